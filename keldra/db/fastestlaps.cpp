#include "keldra/db/currentracerecord.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/periodclock.h"
#include "keldra/util/format.h"
#include "keldra/util/generalsettings.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace {
std::function<MiCDateTime()>& PeriodClock() {
    static std::function<MiCDateTime()> clock;
    return clock;
}

// How many of the period's laps its list is first read from, and the most before it is read from
// every lap of the period.
struct WalkSizes {
    int first = 512;
    int most = 32768;
};
WalkSizes& WalkLimits() {
    static WalkSizes limits;
    return limits;
}

// From one heat to the next a month's list needs about as many laps as it did: the month's next
// walk starts from the read that listed the last one, not from the first size again. Only the
// cost of a walk depends on it, never its list. Each connection keeps its own: a program may
// read two databases.
class MonthWalkStart {
public:
    long long For(const void* db, const QString& month) {
        std::lock_guard lock(m_Mutex);
        const auto found = m_Laps.find({db, month});
        return found == m_Laps.end() ? 0 : found->second;
    }
    void Listed(const void* db, const QString& month, long long laps) {
        std::lock_guard lock(m_Mutex);
        // The months of each connection's settings: a few, unless the month turned.
        if (m_Laps.size() >= 64)
            m_Laps.clear();
        m_Laps[{db, month}] = laps;
    }
    void Forget() {
        std::lock_guard lock(m_Mutex);
        m_Laps.clear();
    }

private:
    std::mutex m_Mutex;
    std::map<std::pair<const void*, QString>, long long> m_Laps;
};
MonthWalkStart& MonthStart() {
    static MonthWalkStart start;
    return start;
}

// The month a walk of this month reads, as this program's clock has it: near the turn of a month
// it may differ from the server's, which costs a walk at most a read.
QString ThisMonthKey() {
    const auto& clock = PeriodClock();
    return (clock ? clock() : MiCDateTime()).GetAsDateString().left(7);
}

// The server's clock alone decides every period: the week's Monday included.
QString ServerNow() {
    if (const auto& clock = PeriodClock()) {
        const MiCDateTime now = clock();
        return QStringLiteral("TIMESTAMP '%1 %2'").arg(now.GetAsDateString(), now.GetAsTimeString());
    }
    return QStringLiteral("LOCALTIMESTAMP");
}

// The laps of the hour, day, month or year that holds now, as a range that the index of
// REALTIME serves: the same laps as comparing to_char texts of both.
QString Within(const char* unit, const QString& now) {
    return QStringLiteral(
               " AND LAP.REALTIME >= date_trunc('%1', %2) AND LAP.REALTIME < date_trunc('%1', %2) + "
               "interval '1 %1'")
        .arg(QLatin1String(unit), now);
}

// A row of table found by its key. Joined freely, the planner may hash or merge the whole
// table, whose size grows with the history (the register of drivers too: each seat Quorlink
// adds brings one); OFFSET 0 keeps it from merging the lookup into such a join.
QString ByKey(const char* table, const char* key) {
    return QStringLiteral(" CROSS JOIN LATERAL (SELECT * FROM DBA.%1 WHERE %1.AUTOID=%2 OFFSET 0) %1")
        .arg(QLatin1String(table), QLatin1String(key));
}
// A short period's few laps each find their participant by its key.
const QString kLookUpSeatOnly = ByKey("PARTICIPANT", "LAP.PARTICIPANT");
// The best lap of each seat, then its activity and person: both are the same for all of a seat's
// laps, so each is looked up once a seat, not once a lap.
const QString kFromSeatsBest = ByKey("ACTIVITY", "LAP.SEATACTIVITY") + ByKey("PERSON", "LAP.SEATPERSON");
// The month's laps in order of lap time, each looking up its seat, heat and person: a hash join
// would lose the order and read the whole month.
const QString kFromLapsInOrder = " FROM DBA.LAP" + kLookUpSeatOnly +
                                 ByKey("ACTIVITY", "PARTICIPANT.ACTIVITY") +
                                 ByKey("PERSON", "PARTICIPANT.PERSON");
// A year or a chosen range holds a large share of the laps: one pass over the tables serves it
// better.
const QString kFromAll =
    QStringLiteral(" FROM DBA.ACTIVITY JOIN DBA.PARTICIPANT ON PARTICIPANT.ACTIVITY=ACTIVITY.AUTOID"
                   " JOIN DBA.PERSON ON PARTICIPANT.PERSON=PERSON.AUTOID"
                   " JOIN DBA.LAP ON LAP.PARTICIPANT=PARTICIPANT.AUTOID");

QString PeriodCondition(CCurrentRaceRecord::Period period, const MiCDateTime* fromDate,
                        const MiCDateTime* toDate, const MiCDateTime* fromTime, const MiCDateTime* toTime) {
    switch (period) {
    case CCurrentRaceRecord::ThisHour:
        return Within("hour", ServerNow());
    case CCurrentRaceRecord::Today:
        return Within("day", ServerNow());
    case CCurrentRaceRecord::ThisWeek:
        return QStringLiteral(" AND LAP.REALTIME >= date_trunc('week', %1)").arg(ServerNow());
    case CCurrentRaceRecord::ThisMonth:
        return Within("month", ServerNow());
    case CCurrentRaceRecord::ThisYear:
        return Within("year", ServerNow());
    case CCurrentRaceRecord::Between:
        if (!fromDate || !toDate || !fromTime || !toTime)
            return QStringLiteral(" AND 2=1");
        return QStringLiteral(
                   " AND LAP.REALTIME >= CAST('%1 %2' AS timestamp) AND LAP.REALTIME <= CAST('%3 %4' AS "
                   "timestamp)")
            .arg(fromDate->GetAsDateString(), fromTime->GetAsTimeString(), toDate->GetAsDateString(),
                 toTime->GetAsTimeString());
    }
    return {};
}
} // namespace

void SetFastestLapPeriodClock(std::function<MiCDateTime()> clock) {
    PeriodClock() = std::move(clock);
}

void SetFastestLapWalk(int firstLaps, int mostLaps) {
    WalkLimits() = {firstLaps, mostLaps};
    MonthStart().Forget();
}

CCurrentRaceRecord::FastestLapSettings CCurrentRaceRecord::ReadFastestLapSettings() {
    FastestLapSettings settings;
    settings.dropInOnly = GetIntValueFromGeneralSettings(27, m_pDatabase) > 0;
    settings.nameFilter = GetIntValueFromGeneralSettings(38, m_pDatabase) > 0;
    settings.onePerName = GetIntValueFromGeneralSettings(65, m_pDatabase) > 0;
    m_pDatabase->sGetCurrentUsedLicens(&settings.minLapTime);
    return settings;
}

QString CCurrentRaceRecord::FastestTimeQuery(Period period, const MiCDateTime* fromDate,
                                             const MiCDateTime* toDate, const MiCDateTime* fromTime,
                                             const MiCDateTime* toTime, int walkedLaps) {
    return FastestTimeQuery(ReadFastestLapSettings(), period, fromDate, toDate, fromTime, toTime, walkedLaps);
}

QString CCurrentRaceRecord::FastestTimeQuery(const FastestLapSettings& settings, Period period,
                                             const MiCDateTime* fromDate, const MiCDateTime* toDate,
                                             const MiCDateTime* fromTime, const MiCDateTime* toTime,
                                             int walkedLaps) {
    const auto [dropInOnly, nameFilter, onePerName, minLapTime] = settings;
    const bool walk = walkedLaps > 0 && (period == ThisMonth || period == ThisYear);

    // The lap time with penalty is computed in full where the original named its alias:
    // an output alias cannot stand in WHERE. Seats the wizard made hold no penalty time and no
    // disqualification value: none counts as none.
    const QString total = QStringLiteral("(LAP.LAPTIME+COALESCE(PARTICIPANT.PENALTYTIME,0))");
    // The reader keeps each driver's first row, read as the key of GetFastestTime reads it (a
    // missing name as an empty one, names exactly as written), and stops after the 30th: the
    // server sends only those rows, not every lap of the period.
    const QString key =
        onePerName ? QStringLiteral("COALESCE(PERSON.NAME::text,'')") : QStringLiteral("PERSON.AUTOID");
    const QString row =
        QStringLiteral("LAP.REALTIME LAPREALTIME,PERSON.NAME,ACTIVITY.NAME AVTIVITYNAME,") + total +
        QStringLiteral(" MINLAPTIME,PERSON.AUTOID PERSONAUTOID,ACTIVITY.AUTOID,LAP.AUTOID LAPAUTOID");
    // The laps that count, each with its seat.
    const QString counted =
        QStringLiteral(" WHERE COALESCE(PARTICIPANT.DISQ,0)=0 AND LAP.LAPTIME > 0 AND LAP.LAPTIME IS "
                       "NOT NULL AND (LAP.STATUS = 0 OR LAP.STATUS = 5) AND ") +
        total + QStringLiteral(" > %1 ").arg(minLapTime);
    QString where = counted;
    if (nameFilter)
        where += QStringLiteral(" AND PERSON.NAME >='A'");
    where += QStringLiteral(" AND ") + total + QStringLiteral(" IS NOT NULL");
    if (dropInOnly)
        where += QStringLiteral(" AND ACTIVITY.ISDROPIN=1 ");
    const QString list = QStringLiteral(" ORDER BY MINLAPTIME, LAPAUTOID LIMIT %1").arg(kMaxFastestLaps);
    const QString select = QStringLiteral(
        "SELECT LAPREALTIME,NAME,AVTIVITYNAME,MINLAPTIME,PERSONAUTOID,AUTOID FROM (SELECT DISTINCT ON (");
    const QString periodLaps = PeriodCondition(period, fromDate, toDate, fromTime, toTime);
    if (!walk && (period == ThisHour || period == Today || period == ThisWeek)) {
        // A short period's laps, found by their time (OFFSET 0: not by walking the seats' index
        // to save a sort), each finding its seat by key. The name and heat filters hold for all
        // of a seat's laps alike, so they wait until each seat has its best lap. Equal times: the
        // earlier lap, in both steps.
        const QString seats = "SELECT DISTINCT ON (LAP.PARTICIPANT) LAP.AUTOID,LAP.REALTIME," + total +
                              " MINLAPTIME,PARTICIPANT.ACTIVITY SEATACTIVITY,PARTICIPANT.PERSON SEATPERSON "
                              "FROM (SELECT * FROM DBA.LAP WHERE TRUE" +
                              periodLaps + " OFFSET 0) LAP" + kLookUpSeatOnly + counted + " AND " + total +
                              " IS NOT NULL ORDER BY LAP.PARTICIPANT, MINLAPTIME, LAP.AUTOID";
        QString drivers = QStringLiteral(" WHERE TRUE");
        if (nameFilter)
            drivers += QStringLiteral(" AND PERSON.NAME >='A'");
        if (dropInOnly)
            drivers += QStringLiteral(" AND ACTIVITY.ISDROPIN=1");
        return select + key +
               QStringLiteral(
                   ") LAP.REALTIME LAPREALTIME,PERSON.NAME,ACTIVITY.NAME AVTIVITYNAME,LAP.MINLAPTIME,"
                   "PERSON.AUTOID PERSONAUTOID,ACTIVITY.AUTOID,LAP.AUTOID LAPAUTOID FROM (") +
               seats + ") LAP" + kFromSeatsBest + drivers + " ORDER BY " + key +
               ", MINLAPTIME, LAP.AUTOID) FASTEST" + list;
    }
    if (!walk) {
        // Equal times: the earlier lap first, whatever order the server would pick.
        return select + key + ") " + row + kFromAll + where + periodLaps + " ORDER BY " + key +
               ", MINLAPTIME, LAP.AUTOID) FASTEST" + list;
    }
    // The period's counted laps, fastest first, up to walkedLaps of them, as an index on the month
    // and the lap time hands them out. Every row tells how many were read, the slowest of them,
    // the last of them and the largest bonus of any seat (a negative penalty time), which bound
    // the laps not read.
    const QString now = ServerNow();
    const auto month = [&](const QString& start) {
        return "SELECT " + row + ",LAP.LAPTIME," + key + " WALKKEY" + kFromLapsInOrder + where +
               " AND date_trunc('month', LAP.REALTIME) = " + start +
               " ORDER BY LAP.LAPTIME, LAP.AUTOID LIMIT " + QString::number(walkedLaps);
    };
    QString walked;
    if (period == ThisMonth) {
        walked = month(QStringLiteral("date_trunc('month', %1)").arg(now));
    } else {
        // A year is its twelve months: the fastest of each month's fastest are the year's.
        QStringList months;
        for (int m = 0; m < 12; ++m)
            months
                << "(" +
                       month(QStringLiteral("date_trunc('year', %1) + interval '%2 month'").arg(now).arg(m)) +
                       ")";
        walked = "SELECT * FROM (" + months.join(QStringLiteral(" UNION ALL ")) +
                 QStringLiteral(") MONTHS ORDER BY LAPTIME, LAPAUTOID LIMIT %1").arg(walkedLaps);
    }
    return "WITH WALKED AS MATERIALIZED (" + walked +
           QStringLiteral(
               ") SELECT FASTEST.LAPREALTIME,FASTEST.NAME,FASTEST.AVTIVITYNAME,"
               "FASTEST.MINLAPTIME,FASTEST.PERSONAUTOID,FASTEST.AUTOID,WALK.LAPS,WALK.SLOWEST,WALK.BONUS,"
               "WALK.LASTLAP,FASTEST.LAPAUTOID FROM (SELECT count(*) LAPS,max(LAPTIME) SLOWEST,(SELECT "
               "COALESCE(min(PENALTYTIME),0) FROM DBA.PARTICIPANT WHERE PENALTYTIME < 0) BONUS,(SELECT "
               "LAPAUTOID FROM WALKED ORDER BY LAPTIME DESC, LAPAUTOID DESC LIMIT 1) LASTLAP FROM WALKED) "
               "WALK LEFT JOIN (SELECT * "
               "FROM (SELECT DISTINCT ON (WALKKEY) * FROM WALKED ORDER BY WALKKEY, MINLAPTIME, "
               "LAPAUTOID) BEST") +
           list + QStringLiteral(") FASTEST ON true ORDER BY FASTEST.MINLAPTIME, FASTEST.LAPAUTOID");
}

namespace {
CCurrentRaceRecord::FastestLap ReadFastestLap(const CKalveroRecord& record) {
    CCurrentRaceRecord::FastestLap row;
    record.GetFieldValue(0, row.realTime);
    record.GetFieldValue(1, row.personName);
    record.GetFieldValue(2, row.activityName);
    record.GetFieldValue(3, row.lapTime);
    record.GetFieldValue(4, row.personId);
    record.GetFieldValue(5, row.activityId);
    return row;
}
} // namespace

CCurrentRaceRecord::Walked CCurrentRaceRecord::WalkFastest(const FastestLapSettings& settings, Period period,
                                                           std::vector<FastestLap>& list) {
    const auto [first, most] = WalkLimits();
    // Each choice of laps has a month of its own.
    const QString month = period == ThisMonth ? QStringLiteral("%1 %2%3%4 %5")
                                                    .arg(ThisMonthKey())
                                                    .arg(int(settings.dropInOnly))
                                                    .arg(int(settings.nameFilter))
                                                    .arg(int(settings.onePerName))
                                                    .arg(settings.minLapTime)
                                              : QString();
    // A read of a year reads in each of its twelve months, and laps that the filters skip cost
    // again on every read: a year is read once, from more laps, before it falls back to one pass.
    long long count = first, last = most;
    if (period == ThisYear)
        count = last = std::min<long long>(most, 8LL * first);
    else if (first > 0)
        count = std::min(last, std::max(count, MonthStart().For(m_pDatabase, month)));
    for (; count > 0 && count <= last; count *= 2) {
        if (!Open(forwardOnly,
                  FastestTimeQuery(settings, period, nullptr, nullptr, nullptr, nullptr, int(count)), 0,
                  false))
            return Walked::Failed;
        list.clear();
        long long laps = 0, slowest = 0, bonus = 0, lastLap = 0, listLastLap = 0;
        for (; !IsEOF(); MoveNext()) {
            GetFieldValue(6, laps);
            GetFieldValue(7, slowest);
            GetFieldValue(8, bonus);
            GetFieldValue(9, lastLap);
            if (!IsFieldNull(5)) {
                list.push_back(ReadFastestLap(*this));
                GetFieldValue(10, listLastLap);
            }
        }
        Close();
        // A counted lap not read is no faster than the slowest read, less the largest bonus, and
        // if just as fast, a later lap than the last read. Once that is behind the list's last
        // row, no such lap can enter the list or change a row of it.
        const long long bound = slowest + bonus;
        if (laps < count ||
            (list.size() == kMaxFastestLaps &&
             (list.back().lapTime < bound || (list.back().lapTime == bound && listLastLap < lastLap)))) {
            if (period == ThisMonth)
                MonthStart().Listed(m_pDatabase, month, count);
            return Walked::Listed;
        }
    }
    list.clear();
    return Walked::TooFar;
}

void CCurrentRaceRecord::GetFastestTime(Period period, std::vector<FastestLap>& out,
                                        const MiCDateTime* fromDate, const MiCDateTime* toDate,
                                        const MiCDateTime* fromTime, const MiCDateTime* toTime) {
    const FastestLapSettings settings = ReadFastestLapSettings();

    // Rows go to out only once all are read: a query that fails on the way leaves it as it was.
    std::vector<FastestLap> list;
    const Walked walked =
        period == ThisMonth || period == ThisYear ? WalkFastest(settings, period, list) : Walked::TooFar;
    if (walked == Walked::Failed)
        return;
    if (walked == Walked::TooFar) {
        if (!Open(forwardOnly, FastestTimeQuery(settings, period, fromDate, toDate, fromTime, toTime, 0), 0,
                  false))
            return;
        for (; !IsEOF(); MoveNext())
            list.push_back(ReadFastestLap(*this));
        Close();
    }
    std::vector<FastestLap> found;
    std::set<std::string> seen;
    for (FastestLap& row : list) {
        const std::string key = settings.onePerName ? row.personName : std::to_string(row.personId);
        if (!seen.insert(key).second)
            continue;
        if (out.size() + found.size() >= kMaxFastestLaps)
            break;
        found.push_back(std::move(row));
    }
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

void CCurrentRaceRecord::FastestLap::GetJSON(std::stringstream* stream, int pos) const {
    if (!stream)
        return;
    std::stringstream& out = *stream;
    out << "{\"lap\": {"
        << "\"pos\": " << pos << ","
        << "\"aid\": " << activityId << ","
        << "\"pid\": " << personId << ","
        << "\"personlastname\": " << MakeJSONstring(personLastName) << ","
        << "\"personname\": " << MakeJSONstring(personName) << ","
        << "\"activityname\": " << MakeJSONstring(activityName) << ","
        << "\"laptime\": " << lapTime << ","
        << "\"realtime\": " << MakeJSONstring(realTime.GetAsTimeString().toStdString()) << ","
        << "\"realdate\": " << MakeJSONstring(realTime.GetAsDateString().toStdString()) << "}}";
}
