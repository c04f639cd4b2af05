/*
 * Defines, format by format, which stages are checked and in which order they are written. A Build
 * override first lets the base create the race, then adds training, qualifying, heats and finals
 * as the format needs them, handing the id of one stage to the next as its source. The matching
 * CheckBeforeInsert tests the same stage specs, so a bad setting throws instead of surfacing
 * halfway through the stages. Racing events differ: they write plain activities, or one activity
 * per class for imported drivers.
 */
#include "quorlap/wizard/raceformats.h"

#include "keldra/db/importsql.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/newracesql.h"
#include "keldra/model/participant.h"
#include "keldra/util/textexception.h"
#include "quorlap/wizard/newracedata.h"
#include "quorlap/wizard/participantimport.h"

// ---- Timed race

void NewLongRace::CheckBeforeInsert() {
    StageSpec training = TrainingSpec();
    // A session as large as the field puts all drivers on track together, one session per round.
    // CreateTraining has to set the same size, or the check would cover a different stage.
    training.seatsPerSession = m_pData->RentalCount();
    CheckStage(training);
}

int NewLongRace::CreateTraining() {
    StageSpec training = TrainingSpec();
    training.seatsPerSession = m_pData->RentalCount();
    training.flags = 4;
    return CreateStage(training);
}

int NewLongRace::Build() {
    const int id = RentalRace::Build();
    CreateTraining();
    // There is no qualifying to start from, so the source is 0 and CreateFinals ignores it.
    CreateFinals(0);
    return id;
}

int NewLongRace::CreateFinals(int /*source*/) {
    NewRaceData& d = *m_pData;
    const int race =
        CreateActivity(NewRaceText(108), m_RaceId, d.participantsPerHeat, QString::number(d.timedRaceLength),
                       QStringLiteral("Time"), QStringLiteral("NumberOfLaps"), false, 0, 0, 1, false, 4, 1);
    // A copy, so the shuffle changes the start positions of this race but not the order kept in
    // the race data.
    std::vector<ParticiPant> drivers = d.Rental();
    if (d.finalsStartOrder == 1)
        d.Shuffle(drivers);
    // The front driver's car decides whether the field uses its own cars or takes the selected
    // ones by list position.
    const bool ownCars = !drivers.empty() && drivers.front().GetCar().AutoId > 0;
    for (size_t k = 0; k < drivers.size(); ++k) {
        const int car = ownCars ? drivers[k].GetCar().AutoId : SelectedCar(k, d.finalsStartOrder);
        CreatePP(race, &drivers[k], car, static_cast<int>(k) + 1);
    }
    return race;
}

// ---- Drop-in sessions

int QualifyRace::CreateRace() {
    const NewRaceData& d = *m_pData;
    m_RaceId = CreateActivity(d.raceName, 0, d.participantsPerHeat, QString::number(d.dropInLength),
                              QStringLiteral("Time"), QStringLiteral("BestLap"), true, 0, 0, 1, false, 1,
                              d.dropInGrouping);
    return m_RaceId;
}

StageSpec DropinWithName::DropInSpec() const {
    // The training's values under the drop-in's own name, numbered and limited; one
    // round needs no group.
    StageSpec s = TrainingSpec();
    s.name = NewRaceText(299);
    // 6 sets bits 1 and 2, drop-in naming and limited sessions. For wordD, 5 sets bits 0 and 2, so
    // a single round gets no group, while 4 keeps the limited group for several rounds.
    s.wordA = 6;
    s.wordD = m_pData->trainingRounds < 2 ? 5 : 4;
    return s;
}

void DropinWithName::CheckBeforeInsert() {
    CheckStage(DropInSpec());
}

// No race activity is created here. The result is the id of the stage's group, or of its first
// session when there is a single round.
int DropinWithName::Build() {
    CreatePerson();
    return CreateStage(DropInSpec());
}

// ---- Qualifying and finals

void NewQualFinalRace::CheckBeforeInsert() {
    // A stage with no rounds passes its check, so either of the two can be switched off.
    CheckStage(TrainingSpec());
    CheckStage(QualifyingSpec());
}

int NewQualFinalRace::Build() {
    const int id = RentalRace::Build();
    CreateTraining();
    const int qualifying = CreateQualifying(0);
    CreateFinals(qualifying);
    return id;
}

int NewQualHeatFinalRace::Build() {
    const int id = RentalRace::Build();
    CreateTraining();
    const int qualifying = CreateQualifying(0);
    // The finals take the heats as their source here, where the base format passes the qualifying.
    const int heats = CreateHeat(qualifying);
    CreateFinals(heats);
    return id;
}

// ---- Heat races

void NewGPRace::CheckBeforeInsert() {
    CheckStage(TrainingSpec());
    // Asked for separately because CheckStage skips the driver test when there are no training
    // rounds, yet the heats need drivers in that case too.
    RequireDrivers(true);
    // Collecting throws for a missing or faulty template, so this belongs in the check and not in
    // Build. The result is kept in the member.
    m_TemplateHeats = CollectTemplateHeats();
}

int NewGPRace::Build() {
    const int id = RentalRace::Build();
    CreateTraining();
    const int heats = CreateHeat(0);
    CreateFinals(heats);
    return id;
}

void NewGeneralHeatRace::CheckBeforeInsert() {
    CheckStage(TrainingSpec());
    // Called for its exceptions only; false just means that no heats are wanted. The template of
    // the grand-prix format is not collected, as these heats do without it.
    HeatsRun();
}

int NewGeneralHeatRace::Build() {
    const int id = RentalRace::Build();
    CreateTraining();
    const int heats = CreateGeneralHeatRace(m_pData->raceName + " " + NewRaceText(147));
    CreateFinals(heats);
    return id;
}

// ---- Racing event

void RacingRace::CheckBeforeInsert() {
    if (m_pData->raceType != 11)
        return;
    // One class with drivers is enough, since empty classes are passed over when the activities
    // are created.
    for (const auto& [name, drivers] : m_pData->participants)
        if (!drivers.empty())
            return;
    throw TextException(QStringLiteral("No participants"));
}

int RacingRace::Build() {
    // The imported drivers are the whole race: no persons step of the base.
    if (m_pData->raceType == 11)
        return CreateRace();
    return DBInsertNewRace::Build();
}

int RacingRace::CreateImportedRace() {
    NewRaceData& d = *m_pData;
    for (auto& [className, drivers] : d.participants)
        for (ParticiPant& p : drivers) {
            Person& person = p.GetPerson();
            // A driver with an id is already stored. The others are written and get their new id
            // back in the race data, where the second loop reads it, so this loop has to finish
            // first.
            if (person.AutoId >= 1)
                continue;
            ImportSql::ImportedPerson row;
            row.firstName = QString::fromStdString(person.name);
            row.lastName = QString::fromStdString(person.lastName);
            row.licenceNumber = QString::fromStdString(person.GetText(kLicenceNumberText));
            row.licenceClass = QString::fromStdString(person.GetText(Person::LicensClass));
            row.country = QString::fromStdString(person.GetText(Person::Country));
            row.club = QString::fromStdString(person.GetText(Person::Club));
            row.team = QString::fromStdString(person.GetText(Person::Team));
            row.className = QString::fromStdString(className);
            row.startNumber = p.GetCar().number;
            row.transponder = p.GetCar().transponder;
            person.AutoId = ImportSql::WritePerson(m_pDB, row);
        }
    for (const auto& [className, drivers] : d.participants) {
        if (drivers.empty())
            continue;
        const QString cls = QString::fromStdString(className);
        const QString name = d.raceName.isEmpty() ? cls : d.raceName + " " + cls;
        // m_RaceId is overwritten for each class, so the id returned is that of the last class
        // with drivers. The activity name joins race and class, "Cup" and "Mini" giving "Cup
        // Mini".
        m_RaceId =
            CreateActivity(name, 0, NewRaceData::MaxRacingParticipants, QStringLiteral("0"),
                           QStringLiteral("Time"), QStringLiteral("Position"), true, 0, 0, 1, false, 1, 1);
        for (const ParticiPant& p : drivers)
            NewRaceSql::InsertParticipant(m_pDB, m_RaceId, p.GetPerson().AutoId, 0, p.GetStartPosition(),
                                          p.GetCar().number, p.GetCar().transponder);
    }
    return m_RaceId;
}

int RacingRace::CreateRace() {
    if (m_pData->raceType == 11)
        return CreateImportedRace();
    const NewRaceData& d = *m_pData;
    int parent = 0;
    if (d.raceType == 9 && d.HasChosenActivity()) {
        // For race type 9 the chosen activity becomes the parent and is marked as prepared;
        // otherwise the race stands at the top level with parent 0.
        parent = d.chosen.id;
        m_pDB->UpdateInternalActivityStatus(parent, QStringLiteral("Prepared"), false, nullptr);
    }
    m_RaceId = CreateActivity(d.raceName, parent, NewRaceData::MaxRacingParticipants, QStringLiteral("1440"),
                              QStringLiteral("Time"), QStringLiteral("BestLap"), true, 0, 0, 1, false, 1, 1);
    return m_RaceId;
}
