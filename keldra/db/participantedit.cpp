/*
 * Reads and writes what is needed to edit a participant: whether laps exist, which cars are free,
 * a new driver's entry and the panel's fields. WriteParticipantPanel tests for no duplicates
 * itself, so NumberHeldByOther and TransponderHeldByOther have to be asked before it.
 * AddDriverToActivity opens its own transaction, while the panel's write issues up to three
 * statements and leaves the transaction to its caller.
 */
#include "keldra/db/participantedit.h"

#include "keldra/db/dbexception.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/nativecodes.h"
#include "keldra/db/sqltext.h"
#include "keldra/db/transaction.h"
#include "keldra/model/activity.h"
#include "keldra/model/car.h"

#include <QStringList>

bool ParticipantsHaveLaps(CKalveroDB* db, const std::vector<int>& participantIds) {
    // An empty list would produce IN (), which is a syntax error in PostgreSQL.
    if (participantIds.empty())
        return false;
    QStringList ids;
    for (int id : participantIds)
        ids << QString::number(id);
    CKalveroRecord rs(db);
    return rs.Open("SELECT 1 FROM DBA.LAP WHERE PARTICIPANT IN (" + ids.join(',') + ") LIMIT 1", true) &&
           !rs.IsEOF();
}

std::vector<Car> FreeCarsForActivity(CKalveroDB* db, int activityId) {
    const QString id = QString::number(activityId);
    // Stays empty when no participant of the activity has a car yet.
    QString grouping;
    {
        CKalveroRecord rs(db);
        if (rs.Open("SELECT CAR.GROUPING FROM DBA.CAR JOIN DBA.PARTICIPANT ON PARTICIPANT.CAR=CAR.AUTOID "
                    "WHERE PARTICIPANT.ACTIVITY=" +
                        id + " AND PARTICIPANT.CAR IS NOT NULL ORDER BY CAR.GROUPING LIMIT 1",
                    true) &&
            !rs.IsEOF())
            rs.GetFieldValue(0, grouping);
    }
    std::vector<Car> cars;
    CKalveroRecord rs(db);
    // The CAR IS NOT NULL in the subquery is essential: NOT IN against a list holding a NULL is
    // never true, so one participant without a car would make every car look taken.
    rs.GetAvailableCarArray(&cars,
                            "AND CAR.AUTOID NOT IN (SELECT CAR FROM DBA.PARTICIPANT WHERE ACTIVITY=" + id +
                                " AND CAR IS NOT NULL) ",
                            grouping);
    return cars;
}

int AddDriverToActivity(CKalveroDB* db, Activity* activity, const QString& name, int carId) {
    int personId = 0;
    // The person comes first because the entry needs its id. Both failures throw, since leaving
    // the lambda by an exception is what undoes the work.
    RunInTransaction(db, [&] {
        CKalveroRecord rs(db);
        if (!rs.Open("INSERT INTO DBA.PERSON (NAME) VALUES (" + SqlQuote(name) + ") RETURNING AUTOID",
                     true) ||
            rs.IsEOF())
            throw CDBException(StateText("P0002", Native::RunTimeError), "The new person has no id");
        rs.GetFieldValue(0, personId);
        rs.Close();
        // A plain false would let the transaction commit a person who is entered nowhere, so it is
        // turned into an exception.
        if (!activity->InsertDBParticipantCompetition(db, personId, carId, true, 0, 0))
            throw CDBException(StateText("P0002", Native::RunTimeError), "The driver could not be entered");
    });
    db->TimeToRefreshItem("U_PARTICIPANT", nullptr);
    return personId;
}

namespace {
// Only a missing value gives NULL; a value of 0 is written as 0.
QString OrNull(const std::optional<long long>& value) {
    return value ? QString::number(*value) : QStringLiteral("NULL");
}

// Person 5 with reach 12,13 matches that person's rows in both activities; without a person or a
// reach only the participant's own row is matched. The reach goes into the SQL unquoted, so it has
// to be a comma-separated list of numbers.
QString Where(const ParticipantPanelWrite& w) {
    if (w.personId != 0 && !w.reachIds.isEmpty())
        return " WHERE ACTIVITY IN (" + w.reachIds + ") AND PERSON=" + QString::number(w.personId);
    return " WHERE AUTOID=" + QString::number(w.participantId);
}

bool HeldByOther(CKalveroDB* db, const QString& reachIds, int participantId, int personId,
                 const QString& condition) {
    // The IS NULL test is needed because NULL<>5 is not true in SQL, and rows without a person
    // would otherwise never count as holders.
    const QString others = personId != 0 ? "(PERSON IS NULL OR PERSON<>" + QString::number(personId) + ")"
                                         : "AUTOID<>" + QString::number(participantId);
    CKalveroRecord rs(db);
    // An empty reach becomes IN (0) to keep the statement valid. The participant's own row is left
    // out in both cases, so keeping one's own number is no clash.
    return rs.Open("SELECT 1 FROM DBA.PARTICIPANT WHERE ACTIVITY IN (" +
                       (reachIds.isEmpty() ? QStringLiteral("0") : reachIds) + ") AND " + condition +
                       " AND " + others + " AND AUTOID<>" + QString::number(participantId) + " LIMIT 1",
                   true) &&
           !rs.IsEOF();
}
} // namespace

void WriteParticipantPanel(CKalveroDB* db, const ParticipantPanelWrite& w) {
    const QString id = QString::number(w.participantId);
    QString sql = QStringLiteral("UPDATE DBA.PARTICIPANT SET EDITED=") + SqlNow +
                  ",ABANDON=" + (w.abandon ? "1" : "0") + ",VARNING=" + (w.warning ? "1" : "0");
    if (w.notStarted)
        sql += QString(",NOTSTARTED=") + (*w.notStarted ? "1" : "0");
    // Only the chosen penalty column is set; the other keeps what it held.
    sql +=
        (w.penaltyIsPassingTime ? ",PENALTYPASSINGTIME=" : ",PENALTYTIME=") + QString::number(w.penaltyTime);
    // Negative points are raised to 0, so -2 is stored as 0, while penalty time and laps are
    // written as given.
    sql += ",PENALTYPOINT=" + QString::number(std::max(0, w.penaltyPoints));
    sql += ",PENALTYLAP=" + QString::number(w.penaltyLaps) + " WHERE AUTOID=" + id;
    db->ExecuteSQL(sql);
    // Number and transponder need their own statement because Where may reach the person's rows in
    // several activities, while the other fields belong to this one row.
    if (w.writeNumber || w.writeTransponder) {
        QString set = QStringLiteral("UPDATE DBA.PARTICIPANT SET EDITED=") + SqlNow;
        if (w.writeNumber)
            set += ",NUMBER=" + OrNull(w.number ? std::optional<long long>(*w.number) : std::nullopt);
        if (w.writeTransponder)
            set += ",TRANSPONDER=" + OrNull(w.transponder);
        db->ExecuteSQL(set + Where(w));
    }
    // A car change touches only this participant's row, even when the number was written across
    // the whole reach.
    if (w.writeCar)
        db->ExecuteSQL(QStringLiteral("UPDATE DBA.PARTICIPANT SET EDITED=") + SqlNow + ",CAR=" +
                       (w.carId ? QString::number(w.carId) : QStringLiteral("NULL")) + " WHERE AUTOID=" + id);
}

bool NumberHeldByOther(CKalveroDB* db, const QString& reachIds, int participantId, int personId, int number) {
    return HeldByOther(db, reachIds, participantId, personId, "NUMBER=" + QString::number(number));
}

bool TransponderHeldByOther(CKalveroDB* db, const QString& reachIds, int participantId, int personId,
                            long long transponder) {
    return HeldByOther(db, reachIds, participantId, personId, "TRANSPONDER=" + QString::number(transponder));
}
