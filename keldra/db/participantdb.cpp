// The participant's own rows in the database.
#include "keldra/db/kalverodb.h"
#include "keldra/model/participant.h"

// Activity and person are required, and without them false comes back before any SQL runs. A car
// below 1 is stored as NULL, but a transponder or number of 0 is stored as 0.
bool ParticiPant::InsertDB(CKalveroDB* db, int activity, int person, int car, int startPos, bool active,
                           uint32_t transponder, int number) {
    if (!db || activity == 0 || person == 0)
        return false;
    db->ExecuteSQL(
        QStringLiteral("INSERT INTO DBA.PARTICIPANT (ACTIVITY,PERSON,CAR,STARTPOS,ACTIVE,TRANSPONDER,"
                       "NUMBER) VALUES (%1,%2,%3,%4,%5,%6,%7)")
            .arg(activity)
            .arg(person)
            .arg(car < 1 ? QStringLiteral("NULL") : QString::number(car))
            .arg(startPos)
            .arg(active ? 1 : 0)
            .arg(transponder)
            .arg(number));
    db->TimeToRefreshItem(QStringLiteral("U_PARTICIPANT"), nullptr);
    return true;
}

// Sets CAR to NULL in this participant's row and leaves the object in memory as it was. A caller
// changing several participants can pass refresh as false and stamp U_PARTICIPANT once at the end.
void ParticiPant::AddCarAtStart(CKalveroDB* db, bool refresh) {
    if (!db)
        return;
    db->ExecuteSQL(
        QStringLiteral(
            "UPDATE DBA.PARTICIPANT SET EDITED=clock_timestamp()::timestamp,CAR=NULL WHERE AUTOID=%1")
            .arg(AutoId));
    if (refresh)
        db->TimeToRefreshItem(QStringLiteral("U_PARTICIPANT"), nullptr);
}
