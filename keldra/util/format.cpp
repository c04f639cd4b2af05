/*
 * Converts values to and from text: times, speeds and lap results for display, JSON and form
 * encoding, names, packet fields and printf-like patterns; it also fits a picture size into a box.
 * The functions keep no state that changes between calls. FormatLapTime builds on TimeFormat and
 * SpeedFormat, and MakeJSONstring on JSONQuoted, which checks non-ASCII bytes with
 * Utf8SequenceLength. A time of 0 means "no value" and gives dashes or a unit label. FormatLapTime
 * and GetValueFromPacket throw TextException on input they cannot use, so their callers must
 * expect it.
 */
#include "keldra/util/format.h"

#include "keldra/util/inifile.h"
#include "keldra/util/textexception.h"

#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

// 83456 gives "1:23:456" and -5007 gives "-05:007". Minutes are not carried into hours: 3600000
// gives "60:00:000".
QString TimeFormat(int milliseconds) {
    if (milliseconds == 0)
        return QStringLiteral("--:---");
    // 64 bits so that the most negative int still has an absolute value.
    const int64_t ms = std::llabs(int64_t(milliseconds));
    const int64_t minutes = ms / 60000;
    const int64_t seconds = (ms / 1000) % 60;
    const int64_t thousandths = ms % 1000;
    const QString sign = milliseconds < 0 ? QStringLiteral("-") : QString();
    if (minutes > 0)
        return sign + QString::asprintf("%lld:%02lld:%03lld", (long long)minutes, (long long)seconds,
                                        (long long)thousandths);
    return sign + QString::asprintf("%02lld:%03lld", (long long)seconds, (long long)thousandths);
}

QString TimeFormat(const QString& milliseconds) {
    return TimeFormat(IniFile::LeadingInt(milliseconds));
}

QString SpeedFormat(int lengthMetres, int milliseconds, int count) {
    if (lengthMetres == 0 || milliseconds == 0)
        return QStringLiteral("--,--");
    // Metres per millisecond times 3600 is km/h: 400 m in 30000 ms gives 48.00, and 96.00 with a
    // count of 2. A count of 0 is left out instead of making the speed 0.
    double speed = double(lengthMetres) / double(milliseconds) * 3600.0;
    if (count != 0)
        speed *= count;
    // asprintf ignores the locale, so the decimal separator is always a point.
    return QString::asprintf("%.2f", speed);
}

// Both speed modes test the length before the time, so with length and time both 0 the result is
// "--:---", not the unit label.
QString FormatLapTime(int milliseconds, ShowLaptime mode, int lengthMetres, int count) {
    switch (mode) {
    case ShowLaptimeNone:
        throw TextException(QStringLiteral("Wrong eHowToShowLapTime"));
    case ShowLaptimeTime:
        return TimeFormat(milliseconds);
    case ShowLaptimeSpeed:
        if (lengthMetres == 0)
            return TimeFormat(milliseconds);
        if (milliseconds == 0)
            return QStringLiteral("km/h");
        return SpeedFormat(lengthMetres, milliseconds, count);
    case ShowLaptimeTimeAndSpeed:
        if (lengthMetres == 0)
            return TimeFormat(milliseconds);
        if (milliseconds == 0)
            return QStringLiteral("sek / km/h");
        return TimeFormat(milliseconds) + QStringLiteral(" / ") +
               SpeedFormat(lengthMetres, milliseconds, count);
    }
    return QStringLiteral("Error");
}

namespace {
// Length of the well-formed UTF-8 sequence at text[i], or 0 when the bytes there are not one.
size_t Utf8SequenceLength(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    size_t len = 0;
    uint32_t code = 0;
    // C0 and C1 could only start overlong forms and F5 upwards only code points past U+10FFFF, so
    // none of them is accepted as a lead byte.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    // Tested before the loop so that it never reads past the end of the text.
    if (i + len > text.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC builds 0x2, then 0x82, then 0x20AC.
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not text.
    if ((len == 3 && code < 0x800) || (len == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return len;
}
} // namespace

// Empty text becomes the bare word null, whereas JSONQuoted would give a pair of quotes.
std::string MakeJSONstring(const std::string& text) {
    if (text.empty())
        return "null";
    return JSONQuoted(text, true);
}

std::string JSONQuoted(const std::string& text, bool escapeSolidus) {
    std::string out;
    out.reserve(text.size() + 8);
    out += '"';
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // Names come from users, imports and the network: a broken byte becomes U+FFFD
            // so the result is always valid JSON.
            const size_t len = Utf8SequenceLength(text, i);
            if (len == 0) {
                out += "\\ufffd";
                ++i;
            } else {
                out.append(text, i, len);
                i += len;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            // A JSON reader takes "\/" and "/" as the same character.
            out += escapeSolidus ? "\\/" : "/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += char(c);
            }
        }
        ++i;
    }
    out += '"';
    return out;
}

// Works byte by byte, so a blank becomes %20 and the UTF-8 pair C3 A9 becomes %C3%A9. The unsigned
// copy matters: a negative char would index outside hex.
std::string FormEncode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

namespace {
QString Capitalised(const QString& piece) {
    QString t = piece.trimmed();
    if (!t.isEmpty())
        t[0] = t[0].toUpper();
    return t;
}
} // namespace

// Works in two passes after lower-casing: the first capitalises at blanks, the second at hyphens
// and apostrophes. "ANNA-LENA o'brien" becomes "Anna-lena O'brien" and then "Anna-Lena O'Brien".
void FixName(QString& name) {
    // An apostrophe belongs to the name (O'Brien); only double quotes are dropped.
    QString text = name;
    text.remove(QLatin1Char('"'));
    text = text.toLower().trimmed();

    QStringList words = text.split(QLatin1Char(' '));
    for (QString& word : words)
        word = Capitalised(word);
    text = words.join(QLatin1Char(' '));

    // A hyphen or an apostrophe stays with the piece before it: "anna-" + "lena", "o'" + "brien".
    QString joined;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != QLatin1Char('-') && text[end] != QLatin1Char('\''))
            ++end;
        // Takes the separator into the piece; the limit holds for the last piece, which may have
        // none. end is then beyond start, so the loop ends.
        end = std::min(end + 1, text.size());
        joined += Capitalised(text.mid(start, end - start));
        start = end;
    }
    name = joined;
}

bool CheckValidCharacter(const QString& text) {
    return !text.contains(QLatin1Char('\'')) && !text.contains(QLatin1Char('"'));
}

QString GetValueFromPacket(const QString& packet, const QString& key) {
    const QString needle = key + QLatin1Char('=');
    // A key counts only where a pair starts, so "id" is not found inside "aid=".
    qsizetype pos = -1;
    // For "id" in "aid=7,id=3," the hit at 1 follows an "a" and is passed over; the hit at 6
    // follows a comma and yields "3".
    for (qsizetype from = 0; (pos = packet.indexOf(needle, from)) >= 0; from = pos + 1)
        if (pos == 0 || packet[pos - 1] == QLatin1Char(','))
            break;
    if (pos < 0)
        throw TextException(QStringLiteral("Can't find key ") + needle + QStringLiteral(" in ") + packet);
    const qsizetype valueStart = pos + needle.size();
    const qsizetype end = packet.indexOf(QLatin1Char(','), valueStart);
    // Every value needs a closing comma, the last one too: "id=3" alone throws, while "id=," gives
    // an empty value.
    if (end < 0)
        throw TextException(QStringLiteral("Can't find endpos in ") + packet.mid(valueStart));
    return packet.mid(valueStart, end - valueStart);
}

// Keeps the proportions and also enlarges small pictures. For a 200 x 100 box and a 400 x 300
// picture, 60000 < 40000 fails, so the height becomes 100 and the width 100 * 400 / 300 = 133.
// Sizes that are not positive leave width and height alone, which also keeps the divisions from
// dividing by zero.
void StretchBltFitSize(int boxWidth, int boxHeight, int& width, int& height) {
    if (boxWidth <= 0 || boxHeight <= 0 || width <= 0 || height <= 0)
        return;
    // boxWidth / width < boxHeight / height, compared exactly and without overflow.
    const int64_t bw = boxWidth, bh = boxHeight, w = width, h = height;
    if (bw * h < bh * w) {
        height = int(bw * h / w);
        width = boxWidth;
    } else {
        width = int(bh * w / h);
        height = boxHeight;
    }
}

// Puts ready-made texts in place of the conversions, so a pattern that does not match its
// arguments cannot read wrong memory as printf would. "Lap %d of %d" with 3 and 12 gives "Lap 3 of
// 12"; with 3 alone it gives the raw pattern and the argument, "Lap %d of %d 3".
QString CheckedFormat(const QString& pattern, const QStringList& args) {
    static const QString flagsAndWidth = QStringLiteral("-+ #0123456789.");
    static const QString lengths = QStringLiteral("hlLqjzt");
    static const QString conversions = QStringLiteral("diuxXscfgeEG");
    QString out;
    int used = 0;
    bool fits = true;
    for (int i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != QLatin1Char('%')) {
            out += pattern[i];
            continue;
        }
        int j = i + 1;
        if (j < pattern.size() && pattern[j] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i = j;
            continue;
        }
        // Flags, width and length are skipped and not applied: "%05d" with "7" gives "7".
        while (j < pattern.size() && flagsAndWidth.contains(pattern[j]))
            ++j;
        while (j < pattern.size() && lengths.contains(pattern[j]))
            ++j;
        if (j >= pattern.size() || !conversions.contains(pattern[j]) || used >= args.size()) {
            fits = false;
            break;
        }
        out += args[used++];
        i = j;
    }
    // Arguments left over count as a mismatch too, so no value is silently lost.
    if (fits && used == args.size())
        return out;
    QString shown = pattern;
    for (const QString& arg : args)
        shown += QLatin1Char(' ') + arg;
    return shown;
}
