/*
 * Matches a car to a participant row of an open heat, and can add a row to the matched heat. The
 * search over several heats runs the single-heat search on each, and both fill one
 * ParticipantMatch, whose heat AddParticipant then uses. Ids travel as text, with NULL as a word
 * for none, so they fit straight into SQL. The searches read rows through LookupCache;
 * AddParticipant writes to the database and drops nothing from that cache.
 */
#include "quorlink/participantlookup.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/model/activity.h"
#include "quorlink/dbrows.h"
#include "quorlink/lookupcache.h"

bool FindParticipantInHeat(LookupCache& lookups, Activity& heat, const QString& car,
                           ParticipantMatch& match) {
    match.heat = &heat;
    match.participant = QStringLiteral("NULL");
    match.inactiveOfCar = false;
    // A copy: claiming a participant drops the cached rows.
    const ParticipantRows rows = lookups.Participants(heat.AutoId, car);
    for (const ParticipantRow& row : rows) {
        match.finished = row.finished;
        match.disq = row.disq;
        match.abandon = row.abandon;
        match.active = row.active;
        match.participant = row.id.isEmpty() ? QStringLiteral("NULL") : row.id;
        // An inactive row never ends the search; it only leaves a note that the car is there.
        if (!match.active) {
            match.inactiveOfCar = match.inactiveOfCar || row.car != 0;
        } else if (row.car != 0) {
            // Returned even when disqualified or abandoned: the flags stay in the match, so Done()
            // tells the caller.
            return true;
        } else if (!match.disq && !match.abandon) {
            lookups.Forget();
            // CAR IS NULL keeps a car that was set since the rows were read from being
            // overwritten.
            lookups.Db().ExecuteSQL("UPDATE DBA.PARTICIPANT SET EDITED=clock_timestamp()::timestamp,CAR=" +
                                    car + " WHERE AUTOID=" + match.participant + " AND CAR IS NULL");
            match.claimedCar = true;
            return true;
        }
        // A rejected row must not leave its id behind, or Known() would be true without a match.
        match.participant = QStringLiteral("NULL");
    }
    match.finished = match.disq = match.abandon = match.active = false;
    return false;
}

bool FindParticipantInOpenHeats(LookupCache& lookups, std::vector<Activity>& heats, const QString& car,
                                ParticipantMatch& match) {
    match.heat = nullptr;
    for (Activity& heat : heats)
        if (FindParticipantInHeat(lookups, heat, car, match))
            break;
    // True means only that a heat was set, not that a participant was found: after a fruitless
    // loop the match still points to the last heat tried.
    return match.heat != nullptr;
}

namespace {
// The one person who drove the transponder today; "NULL" when none or several did.
QString PersonOfToday(CKalveroDB& db, uint32_t transponder) {
    CKalveroRecord rs(&db);
    if (!rs.Open("SELECT PARTICIPANT.PERSON FROM DBA.PARTICIPANT JOIN DBA.ACTIVITY ON "
                 "ACTIVITY.AUTOID=PARTICIPANT.ACTIVITY WHERE ACTIVITY.DATE>=current_date AND "
                 "COALESCE(ACTIVITY.FLAGS,0) & 32 <> 32 AND PARTICIPANT.TRANSPONDER=" +
                     QString::number(transponder) + " GROUP BY PARTICIPANT.PERSON LIMIT 2",
                 true) ||
        rs.IsEOF())
        return QStringLiteral("NULL");
    QString person;
    rs.GetFieldValue(0, person);
    rs.MoveNext();
    // Grouping folds repeats, so a second row proves a second value: persons 12 and 12 give "12",
    // while 12 and 15 give NULL.
    if (!rs.IsEOF() || person.isEmpty())
        return QStringLiteral("NULL");
    return person;
}
} // namespace

// Needs a match whose heat is set, since its AutoId is read unchecked.
void AddParticipant(CKalveroDB& db, const ParticipantMatch& match, const QString& car, uint32_t transponder,
                    bool active) {
    db.ExecuteSQL("BEGIN TRANSACTION");
    try {
        QString person = QStringLiteral("NULL");
        if (active) {
            // The id comes back with the row: a person that another program adds meanwhile
            // must not be taken for this one.
            CKalveroRecord rs(&db);
            if (rs.Open("INSERT INTO DBA.PERSON (NAME) SELECT CAST(NUMBER AS VARCHAR(50)) FROM DBA.CAR "
                        "WHERE AUTOID=" +
                            car + " RETURNING AUTOID",
                        true) &&
                !rs.IsEOF())
                rs.GetFieldValue(0, person);
            // Without a CAR row of this id the insert returns nothing, and the participant is
            // added without a person.
            if (person.isEmpty())
                person = QStringLiteral("NULL");
        } else {
            person = PersonOfToday(db, transponder);
        }
        db.ExecuteSQL(
            "INSERT INTO DBA.PARTICIPANT (ACTIVE,ACTIVITY,PERSON,CAR,TRANSPONDER,STARTPOS) VALUES (" +
            QString(active ? "1" : "0") + "," + QString::number(match.heat->AutoId) + "," + person + "," +
            car + ",NULL,NULL)");
        db.ExecuteSQL("COMMIT TRANSACTION");
    } catch (...) {
        dbrows::RollbackQuietly(db);
        throw;
    }
}
