/*
 * Keeps a moment as epoch seconds plus microseconds and converts it to and from local wall-clock
 * text. SetAsDateTime cuts a text into numbers and hands them to Set, which takes a remembered
 * hour start when it can and mktime otherwise. The two thread-local variables tie these paths
 * together: one holds known hours, the other the hour mktime was spared, which must be replayed
 * before mktime runs again. The text getters split the seconds with LocalParts and format them
 * with Digits, falling back to asprintf.
 */
#include "keldra/util/micdatetime.h"

#include "keldra/util/prompter.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <tuple>

namespace {
std::tm LocalParts(int64_t seconds) {
    std::tm parts{};
    const time_t t = static_cast<time_t>(seconds);
    localtime_r(&t, &parts);
    return parts;
}

// isDigit alone accepts digits of other scripts, and NumberAt subtracts '0' from whatever isDigit
// accepts. The limit to ASCII here keeps its results right.
bool AllowedChars(const QString& text) {
    for (QChar c : text)
        if (!(c.isDigit() && c.unicode() < 128) && c != '-' && c != ':' && c != ' ' && c != '.')
            return false;
    return true;
}

// Numbers joined by separators, each zero-padded to its width as "%0Nd" writes it; asprintf
// costs more than the rest of a grid cell. Empty when a number does not fit its width.
struct Field {
    int value;
    int width;
    char after; // 0: none
};
template <size_t N> QString Digits(const std::array<Field, N>& fields) {
    qsizetype length = 0;
    for (const Field& f : fields) {
        // The limit becomes 10 to the power of the width, so width 2 takes 0 to 99 and 100 gives
        // the empty text.
        int limit = 1;
        for (int i = 0; i < f.width; ++i)
            limit *= 10;
        if (f.value < 0 || f.value >= limit)
            return QString();
        length += f.width + (f.after ? 1 : 0);
    }
    QString text(length, Qt::Uninitialized);
    QChar* out = text.data();
    for (const Field& f : fields) {
        int value = f.value;
        // Digits are written from the right, so 7 in width 2 gives '7', then the leading '0'. The
        // text starts uninitialised; the length summed above must match what this loop writes.
        for (int i = f.width - 1; i >= 0; --i, value /= 10)
            out[i] = QChar(u'0' + value % 10);
        out += f.width;
        if (f.after)
            *out++ = QLatin1Char(f.after);
    }
    return text;
}

// Leading decimal digits of text from pos; -1 when there are none.
int NumberAt(const QString& text, int pos) {
    // Starting at -1 tells "no digits" from a real 0. Stopping after nine digits keeps the largest
    // result, 999999999, within an int.
    int value = -1;
    for (int i = pos; i < text.size() && text[i].isDigit() && i - pos < 9; ++i)
        value = (value < 0 ? 0 : value * 10) + (text[i].unicode() - '0');
    return value;
}

// A local hour in which the clock neither jumps nor repeats, found without mktime: glibc's
// mktime checks the time-zone file on every call, which dominates reading many times. Such
// an hour's times are its start plus their minutes and seconds, exactly what mktime gives.
// A few hours are remembered per thread (rows mix the times of a day's hours), with the
// TZ they were found under.
struct RegularHour {
    int year = 0, month = 0, day = 0, hour = -1;
    // Empty for an hour found irregular. That answer is remembered too, so the probing below is
    // not repeated while the entry lasts.
    std::optional<time_t> start;
};
struct RegularHours {
    std::array<RegularHour, 8> hours;
    size_t next = 0;
    std::string zone;
    bool zoneSet = false;
};
thread_local RegularHours t_Hours;
// The start of the hour of the last time given without mktime, since mktime last ran.
thread_local std::optional<time_t> t_SkippedHour;

std::optional<time_t> RegularHourStart(int year, int month, int day, int hour) {
    RegularHours& known = t_Hours;
    const char* zone = std::getenv("TZ");
    // Unset and empty TZ are told apart, and a change of either kind drops all remembered hours,
    // whose starts held for the old zone alone.
    if (known.zoneSet != (zone != nullptr) || (zone && known.zone != zone)) {
        known = RegularHours{};
        known.zone = zone ? std::string(zone) : std::string();
        known.zoneSet = zone != nullptr;
    }
    for (const RegularHour& h : known.hours)
        if (h.hour == hour && h.day == day && h.month == month && h.year == year)
            return h.start;
    tzset(); // as mktime would: a changed zone counts from here
    std::tm wall{};
    wall.tm_year = year - 1900;
    wall.tm_mon = month - 1;
    wall.tm_mday = day;
    wall.tm_hour = hour;
    // The wall time is first read as UTC, then shifted by the local offset: 14:00 at +3600 starts
    // at 13:00 UTC. timegm also normalises the parts, so 31 February 2023 becomes 3 March before
    // the comparison below.
    const time_t utc = timegm(&wall);
    std::tm guess{}, before{}, at{}, after{};
    localtime_r(&utc, &guess);
    const time_t start = utc - guess.tm_gmtoff;
    const time_t justBefore = start - 1, next = start + 3600;
    localtime_r(&justBefore, &before);
    localtime_r(&start, &at);
    localtime_r(&next, &after);
    // The start must read back as the same full hour, and the offset must match one second before
    // it and 3600 seconds after it. An hour touching a clock change fails and is left to mktime.
    const bool regular = utc != time_t(-1) && at.tm_year == wall.tm_year && at.tm_mon == wall.tm_mon &&
                         at.tm_mday == wall.tm_mday && at.tm_hour == wall.tm_hour && at.tm_min == 0 &&
                         at.tm_sec == 0 && before.tm_gmtoff == at.tm_gmtoff &&
                         after.tm_gmtoff == at.tm_gmtoff;
    RegularHour& slot = known.hours[known.next];
    // The slots are filled in a ring, so the ninth hour replaces the first.
    known.next = (known.next + 1) % known.hours.size();
    slot = RegularHour{year, month, day, hour, regular ? std::optional<time_t>(start) : std::nullopt};
    return slot.start;
}

// mktime starts from the offset of its last answer, which decides between the two
// readings of a repeated hour: before mktime runs again, it answers once for the hour
// whose times it was spared, as it would have last.
void ReplaySkippedMktime() {
    if (!t_SkippedHour)
        return;
    const time_t start = *t_SkippedHour;
    t_SkippedHour.reset();
    std::tm parts{};
    localtime_r(&start, &parts);
    parts.tm_isdst = -1;
    // The result is dropped; the call is made for the offset mktime remembers from it.
    std::mktime(&parts);
}
} // namespace

MiCDateTime::MiCDateTime() : m_Seconds(static_cast<int64_t>(std::time(nullptr))) {}

MiCDateTime::MiCDateTime(int64_t seconds, int microseconds) : m_Seconds(seconds), m_Micro(microseconds) {}

bool MiCDateTime::operator<(const MiCDateTime& o) const {
    return std::tie(m_Seconds, m_Micro) < std::tie(o.m_Seconds, o.m_Micro);
}

void MiCDateTime::SetSeconds(int64_t seconds, int microseconds) {
    m_Seconds = seconds;
    m_Micro = microseconds;
}

bool MiCDateTime::Set(int year, int month, int day, int hour, int minute, int second, int, int microseconds) {
    const bool inRange = year >= 1000 && year <= 3000 && month >= 1 && month <= 12 && day >= 1 && day <= 31 &&
                         hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 &&
                         second <= 59;
    if (inRange) {
        if (const std::optional<time_t> start = RegularHourStart(year, month, day, hour)) {
            // With the hour's start known, 30 minutes and 15 seconds simply add 1815 seconds.
            m_Seconds = static_cast<int64_t>(*start) + minute * 60 + second;
            m_Micro = microseconds;
            t_SkippedHour = start;
            return true;
        }
    }
    // Must come before the mktime call below, or a repeated hour could get the other of its two
    // readings.
    ReplaySkippedMktime();
    // The current parts stand in for those out of range, so a time alone keeps the date. When all
    // are in range they are not read, which spares the conversion.
    const std::tm now = inRange ? std::tm{} : LocalParts(m_Seconds);
    std::tm parts{};
    parts.tm_year = (year < 1000 || year > 3000 ? now.tm_year + 1900 : year) - 1900;
    parts.tm_mon = month < 1 || month > 12 ? now.tm_mon : month - 1;
    parts.tm_mday = day < 1 || day > 31 ? now.tm_mday : day;
    parts.tm_hour = hour < 0 || hour > 23 ? now.tm_hour : hour;
    parts.tm_min = minute < 0 || minute > 59 ? now.tm_min : minute;
    parts.tm_sec = second < 0 || second > 59 ? now.tm_sec : second;
    parts.tm_isdst = -1;
    // -1 is also a valid answer, the second before the epoch, so errno decides whether mktime
    // failed and has to be cleared first.
    errno = 0;
    const time_t t = std::mktime(&parts);
    if (t == time_t(-1) && errno != 0)
        KMessageBox(QStringLiteral("The parameter is incorrect."),
                    MessageBox::MB_OK | MessageBox::MB_ICONERROR);
    else
        m_Seconds = static_cast<int64_t>(t);
    m_Micro = microseconds;
    return true;
}

bool MiCDateTime::SetAsDateTime(const QString& text, TypeOperation type) {
    // The lengths are those of "2024-05-01 12:30:45", "2024-05-01" and "12:30:45". Another type
    // gives -1 and is refused.
    const int minLength = type == DateAndTime ? 19 : type == DateOnly ? 10 : type == TimeOnly ? 8 : -1;
    if (minLength < 0 || text.size() < minLength || !AllowedChars(text))
        return false;

    // -1 lies outside each range in Set, so a part the text does not give keeps this object's
    // value.
    int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;
    int pos = 0;
    if (type != TimeOnly) {
        const int dash1 = text.indexOf('-');
        const int dash2 = dash1 < 0 ? -1 : text.indexOf('-', dash1 + 1);
        if (dash2 < 0)
            return false;
        year = NumberAt(text, 0);
        month = NumberAt(text, dash1 + 1);
        day = NumberAt(text, dash2 + 1);
        pos = dash2 + 1;
    }
    // A text without a fraction keeps the microseconds already held.
    int microseconds = m_Micro;
    if (type != DateOnly) {
        int timeStart = 0;
        if (type == DateAndTime) {
            const int blank = text.indexOf(' ', pos);
            if (blank < 0)
                return false;
            timeStart = blank + 1;
        }
        const int colon1 = text.indexOf(':', timeStart);
        const int colon2 = colon1 < 0 ? -1 : text.indexOf(':', colon1 + 1);
        if (colon2 < 0)
            return false;
        hour = NumberAt(text, timeStart);
        minute = NumberAt(text, colon1 + 1);
        second = NumberAt(text, colon2 + 1);
        const int point = text.indexOf('.', colon2 + 1);
        if (point >= 0) {
            // The digits are read as a count of microseconds, matching the six digits GetAsString
            // writes: ".000250" gives 250.
            const int fraction = NumberAt(text, point + 1);
            if (fraction >= 0)
                microseconds = fraction;
        }
    }
    return Set(year, month, day, hour, minute, second, 0, microseconds);
}

QString MiCDateTime::GetAsString() const {
    const std::tm p = LocalParts(m_Seconds);
    if (QString text = Digits(std::array<Field, 7>{{{p.tm_year + 1900, 4, '-'},
                                                    {p.tm_mon + 1, 2, '-'},
                                                    {p.tm_mday, 2, ' '},
                                                    {p.tm_hour, 2, ':'},
                                                    {p.tm_min, 2, ':'},
                                                    {p.tm_sec, 2, '.'},
                                                    {m_Micro, 6, 0}}});
        !text.isEmpty())
        return text;
    // Reached when a number does not fit its field, such as microseconds above 999999; asprintf
    // then widens the field instead of cutting the number.
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d.%06d", p.tm_year + 1900, p.tm_mon + 1, p.tm_mday,
                             p.tm_hour, p.tm_min, p.tm_sec, m_Micro);
}

QString MiCDateTime::GetAsTimeString() const {
    const std::tm p = LocalParts(m_Seconds);
    if (QString text =
            Digits(std::array<Field, 3>{{{p.tm_hour, 2, ':'}, {p.tm_min, 2, ':'}, {p.tm_sec, 2, 0}}});
        !text.isEmpty())
        return text;
    return QString::asprintf("%02d:%02d:%02d", p.tm_hour, p.tm_min, p.tm_sec);
}

QString MiCDateTime::GetAsDateString() const {
    const std::tm p = LocalParts(m_Seconds);
    if (QString text = Digits(
            std::array<Field, 3>{{{p.tm_year + 1900, 4, '-'}, {p.tm_mon + 1, 2, '-'}, {p.tm_mday, 2, 0}}});
        !text.isEmpty())
        return text;
    return QString::asprintf("%04d-%02d-%02d", p.tm_year + 1900, p.tm_mon + 1, p.tm_mday);
}

// True when this object's local date comes before the other's. The time of day does not count:
// 23:59 on 1 May against 00:01 on 2 May is true, two times on one day are false.
bool MiCDateTime::IsOtherDateLess(const MiCDateTime& other) const {
    const std::tm a = LocalParts(m_Seconds);
    const std::tm b = LocalParts(other.m_Seconds);
    return std::tie(a.tm_year, a.tm_mon, a.tm_mday) < std::tie(b.tm_year, b.tm_mon, b.tm_mday);
}

// Compares local calendar days, so two moments a minute apart across midnight differ.
bool MiCDateTime::IsOtherDateEqual(const MiCDateTime& other) const {
    const std::tm a = LocalParts(m_Seconds);
    const std::tm b = LocalParts(other.m_Seconds);
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
}
