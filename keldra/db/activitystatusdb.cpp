// Status changes of activities and the small race writes of race control.
#include "keldra/db/activitypropsql.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/sqltext.h"
#include "keldra/model/activity.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {
const QString kNow = QString(SqlNow);

bool OneOf(const QString& status, std::initializer_list<const char*> texts) {
    for (const char* text : texts)
        if (status == QLatin1String(text))
            return true;
    return false;
}

QString Id(int id) {
    return QString::number(id);
}

// A null list means the caller does not want the ids.
void Append(std::vector<int>* changed, int id) {
    if (changed)
        changed->push_back(id);
}
} // namespace

// The wanted status picks the branch and the loaded status picks the statement. The WHERE clauses
// then decide in the database whether the row really changes, so true does not prove that it did,
// and changed lists the ids addressed rather than the rows altered. The loaded activity keeps its
// old status. False comes back for a null activity, or for a start or resume from a status that
// allows neither; an unknown wanted status throws.
bool CKalveroDB::UpdateActivityStatus(Activity* activity, const QString& status, bool signal,
                                      std::vector<int>* changed) {
    if (!activity)
        return false;
    const QString cur = activity->GetStatus();
    const int id = activity->AutoId;
    const QString target = SqlQuote(status);
    // The row must still have the status this program loaded. If another program changed it
    // meanwhile, the UPDATE matches nothing instead of overwriting that change.
    const QString expected =
        " AND ACTIVITY.AUTOID=" + Id(id) + " AND ACTIVITY.STATUS IN (" + SqlQuote(cur) + ")";
    const QString set = "UPDATE DBA.ACTIVITY SET EDITED=" + kNow + ",STATUS=" + target;

    if (OneOf(status, {"Running", "Yellow"})) {
        // Excluding the target as well keeps a repeated request from stamping EDITED again.
        const QString notLocked = " WHERE NOT STATUS IN ('Locked'," + target + ")";
        // A PAUSE_TIME of 30 and a stop 20 seconds ago give 50. SQL computes the right-hand sides
        // from the old row, so STOPP can be read and cleared in one statement. Any of the three
        // halted statuses is accepted in the row, not just the loaded one.
        if (OneOf(cur, {"Stopped", "Finished", "Red"})) {
            // Resume: the time it stood still is added to the pause.
            ExecuteSQL(set + ",PAUSE_TIME=COALESCE(PAUSE_TIME,0)+COALESCE(" + SqlSeconds("STOPP", kNow) +
                       ",0),STOPP=NULL" + notLocked + " AND ACTIVITY.AUTOID=" + Id(id) +
                       " AND ACTIVITY.STATUS IN ('Stopped','Finished','Red')");
        } else if (OneOf(cur, {"Yellow", "Running"})) {
            // A switch between Running and Yellow leaves START, STOPP and PAUSE_TIME alone, so the
            // race clock carries on.
            ExecuteSQL(set + notLocked + expected);
        } else if (cur == QLatin1String("Prepared")) {
            ExecuteSQL(set + ",START=" + kNow +
                       ",PAUSE_TIME=0 WHERE NOT STATUS='Running' AND NOT STATUS IN ('Locked','Stopped')" +
                       expected);
        } else {
            // Reached from Locked, for example: nothing is written, listed or signalled.
            return false;
        }
        Append(changed, id);
    } else if (status == QLatin1String("Prepared")) {
        // Keeps the loaded flags in step with the row, which the UPDATE below changes by itself.
        activity->SetFlags(activity->GetFlags() & ~1);
        // Bit 1 is cleared in the row itself, so bits other programs set are kept.
        ExecuteSQL(set +
                   ",START=NULL,STOPP=NULL,PAUSE_TIME=0,FLAGS=COALESCE(FLAGS,0) & ~1 "
                   "WHERE NOT STATUS='Prepared' AND ACTIVITY.AUTOID=" +
                   Id(id));
        Append(changed, id);
        // Resetting a heat resets its parent too, and so on upwards. The inner call gets no list
        // because the parent's id is appended here, and no signal because the outer call sends the
        // refresh.
        if (activity->HasParent()) {
            UpdateActivityStatus(activity->GetParentActivity(), status, false, nullptr);
            Append(changed, activity->GetParentId());
        }
    } else if (OneOf(status, {"Stopped", "Red"})) {
        const QString guard = " NOT STATUS IN ('Locked'," + target + ")" + expected;
        if (cur == QLatin1String("Prepared")) {
            // Stopped before it started: START and STOPP take one instant, a zero length.
            ExecuteSQL(set + ",START=T.NOW,STOPP=T.NOW FROM (SELECT " + kNow + " NOW) T WHERE" + guard);
        } else {
            ExecuteSQL(set + ",STOPP=" + kNow + " WHERE" + guard);
        }
        Append(changed, id);
    } else if (status == QLatin1String("Finished")) {
        QString sql = set;
        // Going from Locked back to Finished is an unlock, so the original stop time must stay.
        if (cur != QLatin1String("Locked"))
            sql += ",STOPP=" + kNow;
        ExecuteSQL(sql + " WHERE NOT STATUS=" + target + " AND ACTIVITY.AUTOID=" + Id(id));
        Append(changed, id);
        // The heat's own UPDATE has already run, so the count below sees it as finished and the
        // last heat to finish closes the group.
        const int parent = activity->GetParentId();
        if (parent != 0) {
            // A heat deleted before it ran must not keep its group from finishing.
            int open = -1;
            {
                // The count stays -1 if the query fails, and the parent is then left as it is.
                // Heats with flag 32 are not counted: two finished heats and an unfinished one
                // carrying that flag give 0. The inner block ends the record's life before the
                // next update starts.
                CKalveroRecord rs(this);
                if (rs.Open("SELECT COUNT(*) FROM DBA.ACTIVITY WHERE NOT STATUS IN ('Finished','Locked') AND "
                            "COALESCE(FLAGS,0) & 32 <> 32 AND ACTIVITY.PARENT=" +
                                Id(parent),
                            true) &&
                    !rs.IsEOF())
                    rs.GetFieldValue(0, open);
            }
            // Goes through the parent's id, so a finished parent in turn checks its own parent.
            if (open == 0)
                UpdateInternalActivityStatus(parent, status, signal, changed);
        }
    } else if (status == QLatin1String("Locked")) {
        // Only a finished row can be locked; with any other status the UPDATE matches nothing.
        ExecuteSQL(set + " WHERE STATUS='Finished' AND ACTIVITY.AUTOID = " + Id(id));
        Append(changed, id);
        // Finished children are locked along with the parent, recursively, while children in other
        // statuses are passed over. They get signal false, as the outer call sends the refresh.
        for (Activity* child : activity->GetChildren())
            if (child->GetStatus() == QLatin1String("Finished"))
                UpdateActivityStatus(child, status, false, changed);
    } else {
        LogAndThrow("Status=" + status + " is undefined", 3);
    }
    if (signal)
        TimeToRefreshItem(QStringLiteral("U_ACTIVITY"), nullptr);
    return true;
}

// Loads the activity afresh, because the update needs its current status and parent and the caller
// has only an id. An id without a row counts as success. The record goes out of scope before the
// update runs.
bool CKalveroDB::UpdateInternalActivityStatus(int activityId, const QString& status, bool signal,
                                              std::vector<int>* changed) {
    Activity loaded(0, QString());
    {
        CKalveroRecord rs(this);
        if (!rs.OpenActivity(&loaded, " ACTIVITY.AUTOID=" + Id(activityId)))
            return true;
    }
    return UpdateActivityStatus(&loaded, status, signal, changed);
}

bool CKalveroDB::SetActivityFlag(const Activity* activity, int setBits, int clearBits, bool signal) {
    if (!activity)
        return false;
    // With nothing to clear and the flag already in the loaded activity, this returns without a
    // write or a refresh, even when signal is true.
    if (clearBits == 0 && setBits != 0 && (activity->GetFlags() & setBits) != 0)
        return true;
    // Computed in the row, never from the loaded flags: another program's bits survive.
    ExecuteSQL("UPDATE DBA.ACTIVITY SET EDITED=" + kNow + ",FLAGS=(COALESCE(FLAGS,0) | " + Id(setBits) +
               ") & ~(" + Id(clearBits) + ") WHERE ACTIVITY.AUTOID=" + Id(activity->AutoId));
    if (signal)
        TimeToRefreshItem(QStringLiteral("U_ACTIVITY"), nullptr);
    return true;
}

// Sends no refresh itself; that is left to the caller.
void CKalveroDB::UpdateParticiPantActive(int participantId, bool active) {
    ExecuteSQL("UPDATE DBA.PARTICIPANT SET EDITED=" + kNow + ",ACTIVE=" + (active ? "1" : "0") +
               " WHERE AUTOID=" + Id(participantId));
}

// Copies the rule template into the activity's own row, with random values drawn for this
// activity. If no RULE row has the id, the SELECT is empty and nothing is inserted.
void CKalveroDB::AddActivityRule(int activityId, int ruleId) {
    const auto [startPos, result] = ActivityPropSql::DrawRandomValues();
    ExecuteSQL("INSERT INTO DBA.ACTIVITY_RULE (ACTIVITY,SORTINGORDERPOINTS,POINTS,PRIORITYPOINTS,"
               "PENALTYPOINT_DISQUALIFY,RANDOMSTARTPOS,RANDOMRESULT) SELECT " +
               Id(activityId) + ",SORTINGORDERPOINTS,POINTS,PRIORITYPOINTS,PENALTYPOINT_DISQUALIFY," +
               QString::number(startPos) + "," + QString::number(result) +
               " FROM DBA.RULE WHERE ID=" + Id(ruleId));
}

void CKalveroDB::CreateCar(long long transponder) {
    const QString number = QString::number(transponder);
    // NUMBER is a 32-bit column; a transponder beyond it gets a car without a number
    // rather than losing its passings to a failing insert.
    const QString carNumber = transponder >= INT32_MIN && transponder <= INT32_MAX ? number : "NULL";
    ExecuteSQL("INSERT INTO DBA.CAR (TRANSPONDER,USED,NAME,NUMBER) VALUES(" + number + ",1," +
               SqlQuote(number) + "," + carNumber + ")");
}
