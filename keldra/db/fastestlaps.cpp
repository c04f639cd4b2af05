#include "keldra/db/currentracerecord.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/periodclock.h"
#include "keldra/util/format.h"
#include "keldra/util/generalsettings.h"

#include <functional>
#include <set>

namespace {
std::function<MiCDateTime()>& PeriodClock() {
    static std::function<MiCDateTime()> clock;
    return clock;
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

// A short period's few laps each find their participant and activity by its key: joined
// freely, the planner may hash the whole PARTICIPANT table, whose size grows with the history.
// OFFSET 0 keeps the planner from merging the lookup into such a join.
const QString kFromLapsOfTheTime = QStringLiteral(
    " FROM DBA.LAP CROSS JOIN LATERAL (SELECT * FROM DBA.PARTICIPANT WHERE PARTICIPANT.AUTOID=LAP.PARTICIPANT"
    " OFFSET 0) PARTICIPANT CROSS JOIN LATERAL (SELECT * FROM DBA.ACTIVITY WHERE"
    " ACTIVITY.AUTOID=PARTICIPANT.ACTIVITY OFFSET 0) ACTIVITY JOIN DBA.PERSON ON "
    "PARTICIPANT.PERSON=PERSON.AUTOID");
// A month or more holds a large share of the laps: one pass over the tables serves it better.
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

QString CCurrentRaceRecord::FastestTimeQuery(Period period, const MiCDateTime* fromDate,
                                             const MiCDateTime* toDate, const MiCDateTime* fromTime,
                                             const MiCDateTime* toTime) {
    const bool dropInOnly = GetIntValueFromGeneralSettings(27, m_pDatabase) > 0;
    const bool nameFilter = GetIntValueFromGeneralSettings(38, m_pDatabase) > 0;
    const bool onePerName = GetIntValueFromGeneralSettings(65, m_pDatabase) > 0;
    int minLapTime = 0;
    m_pDatabase->sGetCurrentUsedLicens(&minLapTime);

    // The lap time with penalty is computed in full where the original named its alias:
    // an output alias cannot stand in WHERE. Seats the wizard made hold no penalty time and no
    // disqualification value: none counts as none.
    const QString total = QStringLiteral("(LAP.LAPTIME+COALESCE(PARTICIPANT.PENALTYTIME,0))");
    // The reader keeps each driver's first row, read as the key of GetFastestTime reads it (a
    // missing name as an empty one, names exactly as written), and stops after the 30th: the
    // server sends only those rows, not every lap of the period.
    const QString key =
        onePerName ? QStringLiteral("COALESCE(PERSON.NAME::text,'')") : QStringLiteral("PERSON.AUTOID");
    QString sql =
        QStringLiteral("SELECT LAPREALTIME,NAME,AVTIVITYNAME,MINLAPTIME,PERSONAUTOID,AUTOID FROM (SELECT "
                       "DISTINCT ON (") +
        key + QStringLiteral(") LAP.REALTIME LAPREALTIME,PERSON.NAME,ACTIVITY.NAME AVTIVITYNAME,") + total +
        QStringLiteral(" MINLAPTIME,PERSON.AUTOID PERSONAUTOID,ACTIVITY.AUTOID,LAP.AUTOID LAPAUTOID") +
        (period == ThisHour || period == Today || period == ThisWeek ? kFromLapsOfTheTime : kFromAll) +
        QStringLiteral(" WHERE COALESCE(PARTICIPANT.DISQ,0)=0 AND LAP.LAPTIME > 0 AND LAP.LAPTIME IS NOT NULL"
                       " AND (LAP.STATUS = 0 OR LAP.STATUS = 5) AND ") +
        total + QStringLiteral(" > %1 ").arg(minLapTime);
    if (nameFilter)
        sql += QStringLiteral(" AND PERSON.NAME >='A'");
    sql += QStringLiteral(" AND ") + total + QStringLiteral(" IS NOT NULL");
    if (dropInOnly)
        sql += QStringLiteral(" AND ACTIVITY.ISDROPIN=1 ");
    sql += PeriodCondition(period, fromDate, toDate, fromTime, toTime);
    // Equal times: the earlier lap first, whatever order the server would pick.
    sql += QStringLiteral(" ORDER BY ") + key +
           QStringLiteral(", MINLAPTIME, LAP.AUTOID) FASTEST ORDER BY MINLAPTIME, LAPAUTOID LIMIT %1")
               .arg(kMaxFastestLaps);
    return sql;
}

void CCurrentRaceRecord::GetFastestTime(Period period, std::vector<FastestLap>& out,
                                        const MiCDateTime* fromDate, const MiCDateTime* toDate,
                                        const MiCDateTime* fromTime, const MiCDateTime* toTime) {
    const bool onePerName = GetIntValueFromGeneralSettings(65, m_pDatabase) > 0;
    const QString sql = FastestTimeQuery(period, fromDate, toDate, fromTime, toTime);

    // Rows go to out only once all are read: a query that fails on the way leaves it as it was.
    if (!Open(forwardOnly, sql, 0, false))
        return;
    std::vector<FastestLap> found;
    std::set<std::string> seen;
    for (; !IsEOF(); MoveNext()) {
        FastestLap row;
        GetFieldValue(0, row.realTime);
        GetFieldValue(1, row.personName);
        GetFieldValue(2, row.activityName);
        GetFieldValue(3, row.lapTime);
        GetFieldValue(4, row.personId);
        GetFieldValue(5, row.activityId);
        std::string key;
        if (onePerName)
            key = row.personName;
        else
            GetFieldValue(4, key);
        if (!seen.insert(key).second)
            continue;
        if (out.size() + found.size() >= kMaxFastestLaps)
            break;
        found.push_back(std::move(row));
    }
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    Close();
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
