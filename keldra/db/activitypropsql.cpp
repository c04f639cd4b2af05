/*
 * Writes the race properties of one activity and its points rule. Typed texts travel as bound
 * parameters, while integers are put into the SQL as digits. UpdateActivity assembles one UPDATE
 * from the fields that are set; WritePointsRule updates or inserts the rule row and then stamps
 * the activity.
 */
#include "keldra/db/activitypropsql.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/sqltext.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace ActivityPropSql {
namespace {
QString Id(int id) {
    return QString::number(id);
}
} // namespace

void UpdateActivity(CKalveroDB* db, int activityId, const ActivityFields& f) {
    SqlParams params;
    // Adds the value and returns its own placeholder, so number and position agree whichever bind
    // call in an expression runs first.
    const auto bind = [&](const QString& value) {
        params.push_back(value);
        return "$" + QString::number(params.size());
    };
    // A heat without a result mode keeps none: the column admits only the known modes.
    const auto bindMode = [&](const QString& mode) {
        params.push_back(mode.isEmpty() ? std::nullopt : std::optional<QString>(mode));
        return "$" + QString::number(params.size());
    };
    QString sql = QStringLiteral("UPDATE DBA.ACTIVITY SET EDITED=") + SqlNow + ",NAME=" + bind(f.name) +
                  ",COMPANY=" + bind(f.company);
    // Columns of unset optionals are left out of the statement, so the row keeps its values there.
    if (f.finish)
        sql += ",WHEN_TO_FINISH=" + bind(f.finish->first) + ",WHO_TO_FINISH=" + bind(f.finish->second);
    if (f.date)
        sql += ",\"date\"=" + bind(f.date->GetAsString()) + "::timestamp";
    if (f.size)
        sql += ",GROUPSET=" + Id(f.size->groupSet) + ",GROUPING=" + Id(f.size->grouping) +
               ",MAXPARTICIPANT=" + Id(f.size->maxParticipant);
    // The placeholder number depends on what came before: with finish and date set the mode is $6,
    // with neither it is $3.
    sql += ",BESTLAP_NRLAP=" + Id(f.bestLapCount) + ",WHO_TO_CALCULATE_RESULT=" + bindMode(f.resultMode) +
           " WHERE AUTOID=" + Id(activityId);
    db->ExecuteSQL(sql, params);
}

// A query that fails to open counts as no row.
bool HasRuleRow(CKalveroDB* db, int activityId) {
    CKalveroRecord rs(db);
    return rs.Open("SELECT 1 FROM DBA.ACTIVITY_RULE WHERE ACTIVITY=" + Id(activityId), true) && !rs.IsEOF();
}

std::pair<int64_t, int64_t> DrawRandomValues() {
    const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    // Reseeds the process-wide std::rand generator on each call, which affects other users of
    // std::rand too.
    std::srand(static_cast<unsigned>(std::time(nullptr) % 100000 + ticks));
    // 15-bit draws, so that each product stays within the column.
    int64_t r[4];
    // The largest product is 32767 * 32767 = 1073676289, below the 32-bit limit of 2147483647.
    for (int64_t& value : r)
        value = std::rand() & 0x7FFF;
    return {r[0] * r[1], r[2] * r[3]};
}

void WritePointsRule(CKalveroDB* db, int activityId, int sorting, const QString& points,
                     const QString& priorityPoints) {
    // Both statements below use $1 for points and $2 for priority points, so one list serves
    // either.
    const SqlParams texts{points, priorityPoints};
    if (HasRuleRow(db, activityId)) {
        db->ExecuteSQL(
            "UPDATE DBA.ACTIVITY_RULE SET RANDOMRESULT=0,RANDOMSTARTPOS=0,SORTINGORDERPOINTS=" + Id(sorting) +
                ",POINTS=$1,PRIORITYPOINTS=$2,EDITED=" + SqlNow + " WHERE ACTIVITY = " + Id(activityId),
            texts);
    } else {
        // A new row also starts with PENALTYPOINT_DISQUALIFY 0; the UPDATE above leaves that
        // column alone.
        const auto [startPos, result] = DrawRandomValues();
        db->ExecuteSQL("INSERT INTO DBA.ACTIVITY_RULE (ACTIVITY,SORTINGORDERPOINTS,POINTS,PRIORITYPOINTS,"
                       "PENALTYPOINT_DISQUALIFY,RANDOMSTARTPOS,RANDOMRESULT) VALUES (" +
                           Id(activityId) + "," + Id(sorting) + ",$1,$2,0," + QString::number(startPos) +
                           "," + QString::number(result) + ")",
                       texts);
    }
    // Activity loads filter on ACTIVITY.EDITED, so a change to the rule row alone would go
    // unnoticed by them.
    db->ExecuteSQL(QStringLiteral("UPDATE DBA.ACTIVITY SET EDITED=") + SqlNow +
                   " WHERE AUTOID=" + Id(activityId));
}

} // namespace ActivityPropSql
