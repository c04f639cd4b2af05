/*
 * Builds and runs the UPDATEs that mark an activity's participants and laps when a heat is started
 * again, restarted or ended. LockStatus comes first in a command, because the row lock it takes
 * has to be held before the other methods write. Each UPDATE sets EDITED in the same statement as
 * the marks.
 */
#include "keldra/db/racecontrolsql.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/sqltext.h"

namespace RaceControlSql {

QString LockStatus(CKalveroDB* db, int activityId) {
    CKalveroRecord rs(db);
    // Stays empty when the query does not open or no activity has this id, so an empty result
    // means that nothing was locked.
    QString status;
    if (rs.Open("SELECT STATUS FROM DBA.ACTIVITY WHERE AUTOID=" + QString::number(activityId) +
                " FOR UPDATE") &&
        !rs.IsEOF())
        rs.GetFieldValue(0, status);
    return status;
}

void ResetForNewStart(CKalveroDB* db, int activityId) {
    db->ExecuteSQL(QStringLiteral("UPDATE DBA.PARTICIPANT SET EDITED=%1,ABANDON=0,FINISHED=0,RESULTPOS=NULL,"
                                  "NOTSTARTED=0 WHERE ACTIVITY=%2")
                       .arg(QLatin1String(SqlNow))
                       .arg(activityId));
}

void Abandon(CKalveroDB* db, const std::vector<int>& participantIds, const std::vector<int>& notStarted) {
    if (participantIds.empty())
        return;
    // With participantIds 4,7 and notStarted 7, both rows get ABANDON=1, but only 7 gets
    // NOTSTARTED=1 and 4 keeps its value. An id found only in notStarted is not touched, since the
    // WHERE lists participantIds alone.
    const QString notStartedNow = notStarted.empty()
                                      ? QString()
                                      : QStringLiteral(",NOTSTARTED=CASE WHEN AUTOID IN (%1) THEN 1 ELSE "
                                                       "NOTSTARTED END")
                                            .arg(JoinIds(notStarted));
    db->ExecuteSQL(QStringLiteral("UPDATE DBA.PARTICIPANT SET EDITED=%1,ABANDON=1%2 WHERE AUTOID IN (%3)")
                       .arg(QLatin1String(SqlNow), notStartedNow, JoinIds(participantIds)));
}

void ResetForRestart(CKalveroDB* db, int activityId) {
    db->ExecuteSQL(
        QStringLiteral("UPDATE DBA.PARTICIPANT SET EDITED=%1,ABANDON=0,FINISHED=0,RESULTPOS=NULL,"
                       "POINT=NULL,PENALTYLAP=0,VARNING=0,PENALTYPOINT=0,PENALTYTIME=0,NOTSTARTED=0 "
                       "WHERE ACTIVITY=%2")
            .arg(QLatin1String(SqlNow))
            .arg(activityId));
    // The lap rows are kept and only change status: 0 and 5 become 3, other statuses stay.
    db->ExecuteSQL(
        QStringLiteral("UPDATE DBA.LAP SET EDITED=%1,STATUS=3 WHERE STATUS IN (0,5) AND PARTICIPANT IN "
                       "(SELECT AUTOID FROM DBA.PARTICIPANT WHERE ACTIVITY=%2)")
            .arg(QLatin1String(SqlNow))
            .arg(activityId));
}

} // namespace RaceControlSql
