/*
 * Stores what a drag in the activity tree changes, then stamps the table concerned. A database
 * error leaves the function before the stamp is reached.
 */
#include "keldra/db/treemoves.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/sqltext.h"
#include "keldra/db/transaction.h"
#include "keldra/util/micdatetime.h"

namespace {
QString NumberOrNull(int value) {
    return value ? QString::number(value) : QStringLiteral("NULL");
}

QString SeatUpdate(const ParticipantSeat& values, int rowId) {
    return QStringLiteral("UPDATE DBA.PARTICIPANT SET EDITED=") + SqlNow +
           ",NUMBER=" + NumberOrNull(values.number) + ",STARTPOS=" + QString::number(values.startPos) +
           ",ACTIVE=" + QString::number(values.active ? 1 : 0) + ",PERSON=" + NumberOrNull(values.person) +
           ",ACTIVITY=" + QString::number(values.activity) + " WHERE AUTOID=" + QString::number(rowId);
}
} // namespace

void MoveActivityDate(CKalveroDB* db, int activityId, const MiCDateTime& date) {
    db->ExecuteSQL(QStringLiteral("UPDATE DBA.ACTIVITY SET EDITED=") + SqlNow + ",DATE=" + SqlTime(date) +
                   " WHERE AUTOID=" + QString::number(activityId));
    db->TimeToRefreshItem(QStringLiteral("U_ACTIVITY"), nullptr);
}

void ExchangeParticipantSeats(CKalveroDB* db, const ParticipantSeat& x, const ParticipantSeat& y) {
    RunInTransaction(db, [&] {
        // Both seats were read beforehand, so the second update does not depend on the first. With
        // ids 5 and 8, row 8 gets x's values, then row 5 gets y's.
        db->ExecuteSQL(SeatUpdate(x, y.id));
        db->ExecuteSQL(SeatUpdate(y, x.id));
    });
    db->TimeToRefreshItem(QStringLiteral("U_PARTICIPANT"), nullptr);
}
