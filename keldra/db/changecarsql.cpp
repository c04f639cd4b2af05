/*
 * Finds the open activities and the cars for an exchange, then carries it out on seats, laps and
 * car numbers. Activity ids come from the relative days and narrow both the choice of cars and the
 * exchange itself. The exchange first collects row ids for both cars and then updates by those
 * ids, all in one transaction, and finally stamps the change for readers.
 */
#include "keldra/db/changecarsql.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/sqltext.h"
#include "keldra/db/transaction.h"
#include "keldra/db/viewqueries.h"

#include <QStringList>

namespace ChangeCarSql {
namespace {
// Every status in which a heat counts as running.
const char* const kRunningStatuses = "('Running','Stopped','Red','Yellow')";

struct CarRows {
    std::vector<int> participants;
    std::vector<int> laps;
};

// Seats are matched by car id but laps by transponder number. Only finished activities are
// excluded for seats, so a locked one in ids would still be changed; the caller's list decides.
// ids must not be empty, since IN() is not valid SQL.
CarRows RowsOf(CKalveroDB* db, const Car& car, const QString& ids) {
    CarRows rows;
    rows.participants = ReadIds(
        db, "SELECT PARTICIPANT.AUTOID FROM DBA.PARTICIPANT WHERE CAR=" + QString::number(car.AutoId) +
                " AND ACTIVITY IN(SELECT AUTOID FROM DBA.ACTIVITY WHERE AUTOID IN(" + ids +
                ") AND ACTIVITY.STATUS<>'Finished') ORDER BY PARTICIPANT.AUTOID");
    rows.laps = ReadIds(db, "SELECT LAP.AUTOID FROM DBA.LAP JOIN DBA.PARTICIPANT ON LAP.PARTICIPANT="
                            "PARTICIPANT.AUTOID JOIN DBA.ACTIVITY ON PARTICIPANT.ACTIVITY=ACTIVITY.AUTOID "
                            "WHERE LAP.TRANSPONDER=" +
                                QString::number(car.transponder) + " AND ACTIVITY.AUTOID IN(" + ids +
                                ") AND ACTIVITY.STATUS IN " + kRunningStatuses + " ORDER BY LAP.AUTOID");
    return rows;
}

// An empty list skips its statement, because IN() without values is a syntax error.
void MoveRows(CKalveroDB* db, const CarRows& rows, const Car& to) {
    if (!rows.participants.empty())
        db->ExecuteSQL(QStringLiteral("UPDATE DBA.PARTICIPANT SET EDITED=") + SqlNow + ",CAR=" +
                       QString::number(to.AutoId) + " WHERE AUTOID IN(" + JoinIds(rows.participants) + ")");
    if (!rows.laps.empty())
        db->ExecuteSQL(QStringLiteral("UPDATE DBA.LAP SET EDITED=") + SqlNow + ",TRANSPONDER=" +
                       QString::number(to.transponder) + " WHERE AUTOID IN(" + JoinIds(rows.laps) + ")");
}
} // namespace

std::vector<int> OpenActivityIds(CKalveroDB* db, const QString& relDays) {
    if (relDays.trimmed().isEmpty())
        return {};
    // Each part goes through toInt, so only integers reach the SQL text: "9000, 9001" becomes
    // 9000,9001, and a part that is no number becomes 0.
    QStringList days;
    for (const QString& day : relDays.split(QLatin1Char(','), Qt::SkipEmptyParts))
        days << QString::number(day.trimmed().toInt());
    return ReadIds(db, "SELECT AUTOID FROM DBA.ACTIVITY WHERE ACTIVITY.STATUS<>'Finished' AND "
                       "ACTIVITY.STATUS<>'Locked' AND ACTIVITY.RELDAY IN(" +
                           days.join(QLatin1Char(',')) + ") AND FLAGS & 32 <> 32 ORDER BY AUTOID");
}

std::vector<Car> UsedCars(CKalveroDB* db) {
    std::vector<Car> cars;
    CKalveroRecord rs(db);
    rs.GetAvailableCarArray(&cars, QString(), QString());
    return cars;
}

std::vector<Car> SeatedCars(CKalveroDB* db, const std::vector<int>& activityIds) {
    std::vector<Car> cars;
    if (activityIds.empty())
        return cars;
    CKalveroRecord rs(db);
    rs.GetAvailableCarArray(
        &cars,
        "AND CAR.AUTOID IN (SELECT PARTICIPANT.CAR FROM DBA.PARTICIPANT JOIN DBA.ACTIVITY ON "
        "PARTICIPANT.ACTIVITY=ACTIVITY.AUTOID WHERE ACTIVITY.AUTOID IN (" +
            JoinIds(activityIds) + ") AND ACTIVITY.STATUS<>'Finished' AND ACTIVITY.STATUS<>'Locked') ",
        QString());
    return cars;
}

void SwapCars(CKalveroDB* db, const Car& a, const Car& b, const std::vector<int>& activityIds,
              bool swapNumbers) {
    RunInTransaction(db, [&] {
        if (!activityIds.empty()) {
            const QString ids = JoinIds(activityIds);
            // With seat 10 on car 1 and seat 11 on car 2, the lists are {10} and {11}. Reading the
            // second list after the first move would give {10,11} and put both on car 1.
            const CarRows rowsA = RowsOf(db, a, ids);
            const CarRows rowsB = RowsOf(db, b, ids);
            MoveRows(db, rowsA, b);
            MoveRows(db, rowsB, a);
        }
        if (swapNumbers) {
            // Both numbers come from the passed objects, not from the table, so the second update
            // does not pick up what the first one wrote.
            db->ExecuteSQL("UPDATE DBA.CAR SET NUMBER=" + QString::number(b.number) +
                           " WHERE AUTOID=" + QString::number(a.AutoId));
            db->ExecuteSQL("UPDATE DBA.CAR SET NUMBER=" + QString::number(a.number) +
                           " WHERE AUTOID=" + QString::number(b.AutoId));
        }
    });
    db->TimeToRefreshItem(QStringLiteral("U_PARTICIPANT"), nullptr);
}

} // namespace ChangeCarSql
