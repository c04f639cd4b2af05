/*
 * Holds the parts that the rental formats share: session sizes and names, the stage specs, their
 * checks, and the creation of a stage. TrainingSpec and QualifyingSpec copy the settings into a
 * StageSpec, CheckStage validates it, and CreateStage turns it into a group with seats and a
 * series of sessions below it. CreateStage works on copies of drivers and cars, but a car shuffle
 * is done in the shared race data and so carries over to later stages.
 */
#include "keldra/db/kalverorecord.h"
#include "keldra/model/participant.h"
#include "keldra/util/textexception.h"
#include "quorlap/wizard/newracedata.h"
#include "quorlap/wizard/raceformats.h"

#include <algorithm>

int CeilDiv(int a, int b) {
    // Adding b - 1 makes the integer division round up: 13 drivers at 6 seats give 18 / 6 = 3.
    // Zero drivers give 0.
    return (a + b - 1) / b;
}

std::vector<int> SessionSizes(int n, int count) {
    std::vector<int> sizes;
    if (count < 1)
        return sizes;
    // 11 drivers in 3 sessions give q = 3 and r = 2, so the sizes are 4, 4 and 3.
    const int q = n / count;
    const int r = n - count * q;
    for (int j = 0; j < count; ++j)
        sizes.push_back(j < r ? q + 1 : q);
    return sizes;
}

QString RentalRace::SessionName(const QString& name, int counter, int rounds, int round) {
    // The counter runs on through the rounds: with two sessions per round, the second round starts
    // at 3.
    QString text = name + " " + QString::number(counter);
    if (rounds > 1)
        text += " " + NewRaceText(435) + " " + QString::number(round);
    return text;
}

int RentalRace::SelectedCar(size_t k, int startOrder) const {
    const std::vector<Car>& cars = m_pData->selectedCars;
    // A seat owed a car beyond the selection gets none; it can be given one later.
    if (startOrder == 2 || k >= cars.size())
        return 0;
    return cars[k].AutoId;
}

void RentalRace::RequireDrivers(bool stageRuns) const {
    if (stageRuns && m_pData->RentalCount() == 0)
        throw TextException(QStringLiteral("No participants"));
}

bool RentalRace::CreateRaceParticiPant() {
    const std::vector<ParticiPant>& drivers = m_pData->Rental();
    // Passing start order 0 hands out the selected cars in list order whatever the stages use.
    // Formats that override SeatsWithCars with false get seats without a car.
    for (size_t k = 0; k < drivers.size(); ++k)
        CreatePP(m_RaceId, &drivers[k], SeatsWithCars() ? SelectedCar(k, 0) : 0, static_cast<int>(k) + 1);
    return true;
}

StageSpec RentalRace::TrainingSpec() const {
    const NewRaceData& d = *m_pData;
    // The bit fields keep their default of 0, which means a group, plain session names and no
    // limit.
    StageSpec s;
    s.name = d.raceName + " " + NewRaceText(149);
    s.rounds = d.trainingRounds;
    s.length = d.trainingLength;
    s.changeCar = d.trainingChangeCar;
    s.randomParticipants = d.trainingRandom;
    s.seatsPerSession = d.participantsPerHeat;
    s.unit = d.trainingUnit;
    s.resultMode = QStringLiteral("BestLap");
    s.startOrder = d.trainingStartOrder;
    s.bestLapCount = d.trainingBestLapCount;
    s.groupSet = 1;
    return s;
}

StageSpec RentalRace::QualifyingSpec() const {
    const NewRaceData& d = *m_pData;
    StageSpec s;
    s.name = d.raceName + " " + NewRaceText(150);
    s.rounds = d.qualifyingRounds;
    s.length = d.qualifyingLength;
    s.changeCar = d.qualifyingChangeCar;
    s.randomParticipants = d.qualifyingRandom;
    s.seatsPerSession = d.participantsPerHeat;
    s.unit = d.qualifyingUnit;
    s.resultMode = d.qualifyingResultMode;
    s.startOrder = d.qualifyingStartOrder;
    s.bestLapCount = d.qualifyingBestLapCount;
    s.groupSet = 2;
    return s;
}

int RentalRace::CreateTraining() {
    return CreateStage(TrainingSpec());
}

int RentalRace::CreateQualifying(int /*source*/) {
    return CreateStage(QualifyingSpec());
}

void RentalRace::CheckStage(const StageSpec& spec) const {
    // A stage without rounds is not created, so its other settings and the driver count do not
    // matter.
    if (spec.rounds <= 0)
        return;
    if (spec.length == 0)
        throw TextException(QStringLiteral("Number of heat or racetime is zero"));
    if (spec.resultMode != QLatin1String("BestLap") && spec.resultMode != QLatin1String("DiffTime"))
        throw TextException(QStringLiteral("Can't create OnTime with BestLap or DiffTime"));
    RequireDrivers(true);
}

int RentalRace::CreateStageGroup(const QString& name, int groupSet, const QString& resultMode, int flags,
                                 int staticFlags, int bestLapCount, bool limited, int maxParticipant) {
    // Length and unit stay empty because they belong to the sessions. The group is placed under
    // m_RaceId, which therefore has to be set before a stage is created.
    return CreateActivity(name, m_RaceId, maxParticipant, QString(), QString(), resultMode, limited,
                          staticFlags, flags, bestLapCount, false, groupSet, 1);
}

void RentalRace::SeatAll(int activity, const std::vector<ParticiPant>& drivers) {
    for (size_t k = 0; k < drivers.size(); ++k)
        CreatePP(activity, &drivers[k], 0, static_cast<int>(k) + 1);
}

int RentalRace::CreateStage(const StageSpec& spec) {
    if (spec.rounds <= 0)
        return 0;
    // Tested again before the first write, since a stage can be created without a preceding
    // CheckBeforeInsert.
    CheckStage(spec);
    NewRaceData& d = *m_pData;
    if (spec.startOrder == 1)
        d.Shuffle(d.selectedCars);
    std::vector<ParticiPant> drivers = d.Rental();
    if (spec.randomParticipants)
        d.Shuffle(drivers);
    std::vector<Car> workCars = d.selectedCars;
    const bool dropInNaming = spec.wordA & 2;
    int firstNumber = 0;
    // Read once before anything is created, so that the group name and the sessions count from the
    // same number.
    if (dropInNaming)
        firstNumber = d.NextDropInNumber(spec.name).toInt();
    int group = 0;
    if (!(spec.wordD & 1)) {
        QString name = spec.name;
        // Starting at 5 with 3 rounds, the name ends in "(5-7)".
        if (dropInNaming)
            name += QStringLiteral("(%1-%2)").arg(firstNumber).arg(firstNumber + spec.rounds - 1);
        group = CreateStageGroup(name, spec.groupSet, spec.resultMode, spec.flags, spec.staticFlags,
                                 spec.bestLapCount, spec.wordD & 4, d.participantsPerHeat);
        SeatAll(group, drivers);
    }
    const int n = static_cast<int>(drivers.size());
    // The sizes are fixed for the whole stage. The lower bound of 1 avoids a division by zero when
    // no seat count is set.
    const std::vector<int> sizes = SessionSizes(n, CeilDiv(n, std::max(1, spec.seatsPerSession)));
    int first = 0;
    int counter = 0;
    for (int round = 1; round <= spec.rounds; ++round) {
        // The whole list is shuffled, so drivers can also move to another session between rounds.
        if (spec.randomParticipants)
            d.Shuffle(drivers);
        int begin = 0;
        for (size_t j = 0; j < sizes.size(); ++j) {
            ++counter;
            QString name;
            if (dropInNaming) {
                // The number follows the round and not the counter, so sessions of the same round
                // share it.
                name = spec.name + " " + QString::number(firstNumber + round - 1);
                if (!d.dropInKindText.isEmpty())
                    name += " " + d.dropInKindText;
            } else {
                name = SessionName(spec.name, counter, spec.rounds, round);
            }
            const int session =
                CreateActivity(name, group, d.participantsPerHeat, QString::number(spec.length), spec.unit,
                               spec.resultMode, spec.wordA & 4, spec.staticFlags, spec.flags,
                               spec.bestLapCount, true, round, static_cast<int>(j) + 1);
            // Kept as the return value for stages without a group.
            if (!first)
                first = session;
            // Restarts for each session, because the sessions run one after another and can use
            // the same cars.
            size_t carIndex = 0;
            for (int u = 0; u < sizes[j]; ++u) {
                const ParticiPant& driver = drivers[static_cast<size_t>(begin + u)];
                int car = 0;
                if (driver.GetCar().AutoId > 0) {
                    car = driver.GetCar().AutoId;
                    // A driver's own car leaves the pool, so that it is not handed to someone
                    // seated after him.
                    std::erase_if(workCars, [car](const Car& c) { return c.AutoId == car; });
                } else if (spec.startOrder != 2 && carIndex < workCars.size()) {
                    car = workCars[carIndex++].AutoId;
                }
                CreatePP(session, &driver, car, u + 1);
            }
            begin += sizes[j];
        }
        // Cars go out by position, so turning each session's drivers by one gives them another
        // car: A B C becomes B C A, and B now gets the car A had. Rotating within the block keeps
        // the drivers in their session. A random stage is reshuffled anyway.
        if (!spec.randomParticipants && spec.changeCar) {
            int from = 0;
            for (int size : sizes) {
                if (size > 1)
                    std::rotate(drivers.begin() + from, drivers.begin() + from + 1,
                                drivers.begin() + from + size);
                from += size;
            }
        }
    }
    // Callers use this id as the source of the next stage; it is 0 when nothing was created.
    return group ? group : first;
}
