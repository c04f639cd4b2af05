/*
 * Builds the SELECT for one of three load modes and copies columns of the current row into the
 * model objects. The readers address columns by fixed position, so the column lists from
 * CKalveroRecord, the group starts in the header and the indexes here must change together.
 * Activity and rule values share the first group, participant values start at column 29 and lap
 * values at 57. The small id readers let a caller tell which object a row belongs to before
 * filling it.
 */
#include "keldra/db/activitymanagerload.h"

#include "keldra/db/kalverorecord.h"
#include "keldra/model/activity.h"
#include "keldra/model/club.h"
#include "keldra/model/lap.h"
#include "keldra/model/participant.h"
#include "keldra/model/racinglicens.h"
#include "keldra/model/rule.h"

namespace ActivityLoad {

// mode is compared as a whole value, not tested bit by bit. Pass exactly one Mode: a sum such as
// 24 (Laps and Participants) would select the activity columns alone, with no EDITED filter.
QString Query(const QString& condition, int mode, const MiCDateTime& newestActivityEdited) {
    const bool withParticipants = mode == Participants || mode == Laps;
    QString sql = "SELECT " + CKalveroRecord::GetActivityManagerFromPart();
    // The groups are appended in the order activity, participant, lap, which is what makes the
    // fixed start columns 29 and 57 hold.
    if (withParticipants)
        sql += "," + CKalveroRecord::GetOtherFromPart();
    if (mode == Laps)
        sql += "," + CKalveroRecord::GetLapFromPart();
    sql += " FROM";
    // Inner joins, so a participant without laps gives no row in this mode. The participant mode
    // below uses an outer join instead and keeps activities that have nobody entered.
    if (mode == Laps)
        sql += " DBA.LAP JOIN DBA.PARTICIPANT ON LAP.PARTICIPANT=PARTICIPANT.AUTOID"
               " JOIN DBA.ACTIVITY ON PARTICIPANT.ACTIVITY=ACTIVITY.AUTOID";
    else if (mode == Participants)
        sql += " DBA.PARTICIPANT RIGHT OUTER JOIN DBA.ACTIVITY ON PARTICIPANT.ACTIVITY=ACTIVITY.AUTOID";
    else
        sql += " DBA.ACTIVITY";
    // An outer join again, since an activity without a points rule must still be loaded.
    sql += " LEFT OUTER JOIN DBA.ACTIVITY_RULE ON ACTIVITY_RULE.ACTIVITY=ACTIVITY.AUTOID";
    if (withParticipants)
        sql += " LEFT OUTER JOIN DBA.CAR ON PARTICIPANT.CAR=CAR.AUTOID"
               " LEFT OUTER JOIN DBA.PERSON ON PARTICIPANT.PERSON=PERSON.AUTOID";
    // The condition goes into the text unchanged and must not be empty in the participant and lap
    // modes, where ORDER BY follows directly.
    sql += " WHERE " + condition;
    if (mode == Activities)
        sql += CKalveroRecord::sEditedAfter(QStringLiteral("ACTIVITY.EDITED"), newestActivityEdited);
    // A participant-less activity (right outer join) comes first among its rows.
    sql += " ORDER BY ACTIVITY.AUTOID";
    // Sorting by activity, participant and lap keeps the rows of one object together, so a change
    // of id marks the next object. PostgreSQL sorts nulls last by default, hence NULLS FIRST.
    if (withParticipants)
        sql += ",PARTICIPANT.AUTOID NULLS FIRST";
    if (mode == Laps)
        sql += ",LAP.AUTOID";
    return sql;
}

namespace {
// The value starts as zero or empty, so it is defined even if GetFieldValue leaves it untouched.
template <typename T> T Field(const CKalveroRecord& rs, short index) {
    T value{};
    rs.GetFieldValue(index, value);
    return value;
}
MiCDateTime Time(const CKalveroRecord& rs, short index) {
    MiCDateTime value(0);
    rs.GetFieldValue(index, value);
    return value;
}
} // namespace

int ActivityId(const CKalveroRecord& rs) {
    return Field<int>(rs, 0);
}

// Same column as SetFlags in ReadActivity, readable here without filling an Activity.
int Flags(const CKalveroRecord& rs) {
    return Field<int>(rs, 19);
}

// Skips columns 14, 15, 18 and 26 to 28, which ReadRule takes, and 21, which RuleOwner takes. They
// lie scattered among the activity's own columns.
void ReadActivity(const CKalveroRecord& rs, Activity& activity) {
    activity.AutoId = Field<int>(rs, 0);
    activity.name = Field<std::string>(rs, 2);
    activity.SetDateValue(Time(rs, 3));
    activity.SetStart(Time(rs, 4));
    activity.SetStop(Time(rs, 5));
    activity.SetParentId(Field<int>(rs, 6));
    activity.SetWhenToFinish(Field<QString>(rs, 7));
    activity.SetWhoToFinish(Field<QString>(rs, 8));
    activity.SetMaxParticipant(Field<int>(rs, 9));
    activity.SetStatus(Field<QString>(rs, 10));
    activity.SetWhoToCalculateResult(Field<QString>(rs, 11));
    activity.SetLimitedRights(Field<bool>(rs, 12));
    activity.SetCompany(Field<QString>(rs, 13));
    activity.SetPauseTime(Field<int>(rs, 16));
    activity.SetEdited(Time(rs, 17));
    activity.SetFlags(Field<int>(rs, 19));
    activity.SetStaticFlags(Field<int>(rs, 20));
    activity.SetBestLapNrLap(Field<int>(rs, 22));
    activity.SetIsDropin(Field<bool>(rs, 23));
    activity.SetGroupSet(Field<int>(rs, 24));
    activity.SetGrouping(Field<int>(rs, 25));
}

int RuleOwner(const CKalveroRecord& rs) {
    return Field<int>(rs, 21);
}

void ReadRule(const CKalveroRecord& rs, Rule& rule) {
    rule.edited = Time(rs, 14);
    rule.randomStartPos = Field<int>(rs, 15);
    rule.randomResult = Field<int>(rs, 18);
    rule.sortingOrderPoints = Field<int>(rs, 26);
    rule.SetPoint(Field<std::string>(rs, 27));
    rule.SetPriorityPoint(Field<std::string>(rs, 28));
}

// The id is the second column of its group, 29 + 1 = 30; the group opens with the passing time
// penalty.
int ParticipantId(const CKalveroRecord& rs) {
    return Field<int>(rs, ParticipantColumn + 1);
}

// Needs a row from a Participants or Laps query, as an Activities query selects no participant
// columns.
void ReadParticipant(const CKalveroRecord& rs, ParticiPant& p) {
    const short c = ParticipantColumn;
    p.table = QStringLiteral("PARTICIPANT");
    p.SetPenaltyPassingTime(Field<unsigned int>(rs, c));
    p.AutoId = Field<int>(rs, c + 1);
    p.SetStartPosition(Field<int>(rs, c + 2));
    p.SetResultPosition(Field<int>(rs, c + 3));
    p.SetVarning(Field<bool>(rs, c + 4));
    p.SetDisq(Field<bool>(rs, c + 5));
    p.SetPenaltyPoint(Field<int>(rs, c + 6));
    p.SetPenaltyTime(Field<int>(rs, c + 7));
    p.SetPoints(Field<int>(rs, c + 8));
    p.SetPenaltyLap(Field<int>(rs, c + 9));
    p.SetAbandon(Field<bool>(rs, c + 10));
    p.SetIsFinished(Field<bool>(rs, c + 11));
    p.SetEdited(Time(rs, c + 12));
    p.SetNotStarted(Field<bool>(rs, c + 13));
    p.SetActive(Field<bool>(rs, c + 14));
    Person& person = p.GetPerson();
    person.SetText(Person::Country, Field<std::string>(rs, c + 15));
    person.AutoId = Field<int>(rs, c + 16);
    person.name = Field<std::string>(rs, c + 17);
    person.lastName = Field<std::string>(rs, c + 18);
    person.SetText(Person::Team, Field<std::string>(rs, c + 19));
    // Columns c + 24 and c + 25 (53 and 54) hold ids; the person keeps the names looked up for
    // them.
    person.SetText(Person::LicensClass, RacingLicens::GetName(Field<unsigned int>(rs, c + 24)));
    person.SetText(Person::Club, Club::GetName(Field<unsigned int>(rs, c + 25)));
    Car& car = p.GetCar();
    car.AutoId = Field<int>(rs, c + 20);
    car.number = Field<int>(rs, c + 21);
    car.name = Field<std::string>(rs, c + 22);
    car.transponder = Field<unsigned int>(rs, c + 23);
}

int LapId(const CKalveroRecord& rs) {
    return Field<int>(rs, LapColumn);
}

// Valid only for rows of a Laps query. Offset 6 of the group is not read, so the indexes jump from
// c + 5 to c + 7.
void ReadLap(const CKalveroRecord& rs, Lap& lap) {
    const short c = LapColumn;
    lap.AutoId = Field<int>(rs, c);
    lap.passingTime = Field<long long>(rs, c + 1);
    lap.lapTime = Field<int>(rs, c + 2);
    lap.realTime = Time(rs, c + 3);
    lap.status = Field<int>(rs, c + 4);
    lap.edited = Time(rs, c + 5);
    lap.transponder = Field<unsigned int>(rs, c + 7);
    lap.hit = Field<int>(rs, c + 8);
    lap.strength = Field<int>(rs, c + 9);
}

} // namespace ActivityLoad
