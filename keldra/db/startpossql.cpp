/*
 * Writes the result of filling a heat's start grid. The statements run in a fixed order inside one
 * transaction: new drivers, new seats, applied rules, unfilled seats and last the flag of the
 * heat, so the flag is not stored without the rows it speaks of.
 */
#include "keldra/db/startpossql.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/sqltext.h"
#include "keldra/db/transaction.h"
#include "keldra/model/activity.h"

namespace {
constexpr int FlagAllRulesApplied = 8;
}

void WriteStartPositions(CKalveroDB* db, const Activity& heat, const StartPosWrites& writes) {
    const QString now = QLatin1String(SqlNow);
    RunInTransaction(db, [&] {
        // The heat is part of the condition, so a participant id of another heat changes nothing.
        for (const auto& w : writes.persons)
            db->ExecuteSQL(
                QStringLiteral("UPDATE DBA.PARTICIPANT SET EDITED=%1,PERSON=%2 WHERE ACTIVITY=%3 AND "
                               "PARTICIPANT.AUTOID=%4")
                    .arg(now)
                    .arg(w.personId)
                    .arg(heat.AutoId)
                    .arg(w.participantId));
        for (const auto& w : writes.seats)
            db->ExecuteSQL(QStringLiteral("INSERT INTO DBA.PARTICIPANT (ACTIVE,ACTIVITY,PERSON,STARTPOS) "
                                          "VALUES (1,%1,%2,%3)")
                               .arg(heat.AutoId)
                               .arg(w.personId)
                               .arg(w.startPos));
        // These three columns are the primary key of the table, so at most one rule is locked.
        for (const auto& w : writes.locks)
            db->ExecuteSQL(QStringLiteral("UPDATE DBA.GENERATESTARTPOS SET LOCKED=1,EDITED=%1 WHERE "
                                          "ACTIVITY=%2 AND ACTIVITYSOURCE=%3 AND RESULTMIN=%4")
                               .arg(now)
                               .arg(heat.AutoId)
                               .arg(w.sourceId)
                               .arg(w.resultMin));
        // Leaving the race keeps the driver on the seat; waiting keeps ACTIVE and empties the
        // driver.
        const QString clear =
            writes.clearsLeaveRace ? QStringLiteral("ACTIVE=0") : QStringLiteral("PERSON=NULL");
        for (int id : writes.clears)
            db->ExecuteSQL(
                QStringLiteral("UPDATE DBA.PARTICIPANT SET EDITED=%1,%2 WHERE PARTICIPANT.AUTOID=%3")
                    .arg(now, clear)
                    .arg(id));
        if (writes.allRulesApplied)
            db->SetActivityFlag(&heat, FlagAllRulesApplied, 0, false);
    });
}
