/*
 * Writes the race activity, its persons, seats and start-position rules as database rows, from one
 * shared race description. Create runs the checks and then Build, which makes or reuses the race
 * activity before it adds persons and seats. The persons come first because CreatePP copies their
 * AutoId into the seat row. CreateActivity stamps each activity with the description's current
 * raceTime and can move that time on, so the order of calls decides when sessions run.
 */
#include "quorlap/wizard/dbinsertnewrace.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/newracesql.h"
#include "keldra/model/participant.h"
#include "keldra/util/cmistring.h"
#include "quorlap/wizard/newracedata.h"

#include <ctime>

QString NewRaceText(int id) {
    return CMiString::GetLangString(id);
}

DBInsertNewRace::DBInsertNewRace(CKalveroDB* db, NewRaceData* data, int ruleId)
    : m_pDB(db), m_pData(data), m_RuleId(ruleId) {}

DBInsertNewRace::~DBInsertNewRace() = default;

int DBInsertNewRace::Create() {
    CheckBeforeInsert();
    return Build();
}

int DBInsertNewRace::Build() {
    const int id = CreateRace();
    if (!m_pData->HasChosenActivity()) {
        CreatePerson();
        CreateRaceParticiPant();
    }
    return id;
}

int DBInsertNewRace::CreateRace() {
    // A chosen activity becomes the race as it stands: only its id is taken over, and no row is
    // written.
    if (m_pData->HasChosenActivity()) {
        m_RaceId = m_pData->chosen.id;
        return m_RaceId;
    }
    // The race itself does not advance the clock, so the next activity created still gets the
    // race's own time.
    m_RaceId = CreateActivity(m_pData->raceName, 0, 0, QString(), QString(), QStringLiteral("Position"),
                              false, 0, 2, 1, false, 1, 1);
    return m_RaceId;
}

bool DBInsertNewRace::CreatePerson() {
    for (ParticiPant& participant : m_pData->Rental()) {
        Person& person = participant.GetPerson();
        // An AutoId of 1 or more marks a person who already has a row. The new id is written back
        // into the description, so a second call inserts nobody twice.
        if (person.AutoId >= 1)
            continue;
        person.AutoId =
            NewRaceSql::InsertPerson(m_pDB, QString::fromStdString(person.name), m_pData->secondText);
    }
    return true;
}

// Without a participant the seat is written with person, number and transponder 0, which leaves a
// place for a start-position rule to fill.
bool DBInsertNewRace::CreatePP(int activityId, const ParticiPant* participant, int carId, int startPos) {
    const int person = participant ? participant->GetPerson().AutoId : 0;
    const int number = participant ? participant->GetCar().number : 0;
    const long long transponder = participant ? participant->GetCar().transponder : 0;
    NewRaceSql::InsertParticipant(m_pDB, activityId, person, carId, startPos, number, transponder);
    return true;
}

int DBInsertNewRace::CreateActivity(const QString& name, int parent, int maxParticipant,
                                    const QString& finishValue, const QString& finishUnit,
                                    const QString& resultMode, bool limitedRights, int staticFlags, int flags,
                                    int bestLapCount, bool advanceClock, int groupSet, int grouping) {
    NewRaceSql::ActivityRow row;
    row.name = name;
    row.parent = parent;
    row.date = m_pData->raceTime;
    row.company = m_pData->secondText;
    row.whenToFinish = finishValue;
    row.whoToFinish = finishUnit;
    row.maxParticipant = maxParticipant;
    row.resultMode = resultMode;
    row.limitedRights = limitedRights;
    row.staticFlags = staticFlags;
    row.flags = flags;
    row.bestLapCount = bestLapCount;
    row.dropIn = IsDropinRace();
    row.groupSet = groupSet;
    row.grouping = grouping;
    const int id = NewRaceSql::InsertActivity(m_pDB, row);
    if (advanceClock)
        AdvanceClock();
    // Only an activity without a parent gets the points rule; sessions below it do not.
    if (parent < 1 && m_RuleId > 0)
        m_pDB->AddActivityRule(id, m_RuleId);
    return id;
}

void DBInsertNewRace::AdvanceClock() {
    const int64_t seconds = m_pData->raceTime.GetSeconds();
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    localtime_r(&t, &parts);
    // The limits are tested in local time on the time before the step: 22:58 becomes 23:08, then
    // 23:09, and 23:55:00 becomes 23:55:01.
    int step = 1;
    if (parts.tm_hour < 23)
        step = 600;
    else if (parts.tm_min < 55)
        step = 60;
    m_pData->raceTime = MiCDateTime(seconds + step, m_pData->raceTime.GetMillionOfSeconds());
}

void DBInsertNewRace::CreateGENERATESTARTPOS(int activity, int source, int startMin, int startMax,
                                             int startStep, int resultMin, int resultStep,
                                             bool debutantsLast) {
    if (source < 1)
        return;
    NewRaceSql::InsertStartPosRule(m_pDB, activity, source, startMin, startMax, startStep, resultMin,
                                   resultStep, debutantsLast);
}
