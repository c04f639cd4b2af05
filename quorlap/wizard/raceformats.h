#pragma once

#include "quorlap/wizard/dbinsertnewrace.h"

#include <QString>
#include <array>
#include <vector>

class Car;
class ParticiPant;

// How one stage of equal sessions (training, qualifying, drop-in) runs.
struct StageSpec {
    QString name;
    int rounds = 0;
    int length = 0;
    bool changeCar = false;
    bool randomParticipants = false;
    int seatsPerSession = 0;
    QString unit;
    QString resultMode;
    int startOrder = 0;
    int bestLapCount = 1;
    // Bit 1: drop-in naming; bit 2: limited sessions.
    int wordA = 0;
    int staticFlags = 0;
    int flags = 0;
    // Bit 0: no group; bit 2: limited group.
    int wordD = 0;
    int groupSet = 1;
};

// One heat of a grand-prix template, as collected before anything is written.
struct TemplateHeat {
    int cars = 0;
    int participants = 0;
    int heat = 0;
    int driver = 0;
    int round = 0;
    int offset = 0;
    std::array<int, 15> columns{};
};

// Sizes of count sessions sharing n drivers: the first n mod count one larger.
std::vector<int> SessionSizes(int n, int count);
// Ceiling of a / b for positive b.
int CeilDiv(int a, int b);

// The rental race and the building blocks of the formats built on it: its stages,
// finals and heats.
class RentalRace : public DBInsertNewRace {
public:
    using DBInsertNewRace::DBInsertNewRace;
    bool CreateRaceParticiPant() override;
    int CreateTraining() override;
    int CreateQualifying(int source) override;
    int CreateFinals(int source) override;
    // Heats from the grand-prix template of the drivers and cars.
    int CreateHeat(int source) override;
    int CreateGeneralHeatRace(const QString& name) override;

    // Sessions of one stage; the group's id, or without group the first session's.
    int CreateStage(const StageSpec& spec);
    // The heats of the template, in creation order. Throws for a missing or faulty template.
    std::vector<TemplateHeat> CollectTemplateHeats();
    // The heats of the next round of general heats.
    static void RemixHeats(std::vector<std::vector<int>>& heats);
    // "name counter", with "<round text> round" when there is more than one round.
    static QString SessionName(const QString& name, int counter, int rounds, int round);

protected:
    // Rental races seat their drivers in the race with cars.
    virtual bool SeatsWithCars() const { return true; }
    StageSpec TrainingSpec() const;
    StageSpec QualifyingSpec() const;
    // The k-th (0-based) selected car's id, or 0 past the selection or with start order 2.
    int SelectedCar(size_t k, int startOrder) const;
    int CreateStageGroup(const QString& name, int groupSet, const QString& resultMode, int flags,
                         int staticFlags, int bestLapCount, bool limited, int maxParticipant);
    // False without heat rounds; throws when heats cannot be sized or have no length.
    bool HeatsRun() const;
    // The heat group under the race, with a seat for every driver.
    int CreateHeatGroup(const QString& name, int maxParticipant, const std::vector<ParticiPant>& drivers);
    // A heat of the group with the drivers of order (indexes into drivers) by start position.
    int CreateDriversHeat(const QString& name, int group, int round, int grouping,
                          const std::vector<ParticiPant>& drivers, const std::vector<int>& order);
    // A seat without car for every driver, in order.
    void SeatAll(int activity, const std::vector<ParticiPant>& drivers);
    // Throws "No participants" when a stage would size sessions from no drivers.
    void RequireDrivers(bool stageRuns) const;
    void CheckStage(const StageSpec& spec) const;
    std::vector<TemplateHeat> m_TemplateHeats;
};

class NewLongRace : public RentalRace {
public:
    using RentalRace::RentalRace;
    int CreateTraining() override;
    // The timed race itself.
    int CreateFinals(int source) override;

protected:
    int Build() override;
    void CheckBeforeInsert() override;
};

// A drop-in session without names.
class QualifyRace : public RentalRace {
public:
    using RentalRace::RentalRace;
    int CreateRace() override;
    bool IsDropinRace() const override { return true; }
};

// Drop-in sessions of named drivers.
class DropinWithName : public QualifyRace {
public:
    using QualifyRace::QualifyRace;

protected:
    int Build() override;
    void CheckBeforeInsert() override;
    StageSpec DropInSpec() const;
};

class NewQualFinalRace : public RentalRace {
public:
    using RentalRace::RentalRace;

protected:
    bool SeatsWithCars() const override { return false; }
    int Build() override;
    void CheckBeforeInsert() override;
};

class NewQualHeatFinalRace : public NewQualFinalRace {
public:
    using NewQualFinalRace::NewQualFinalRace;
    // Heats seeded from the qualifying.
    int CreateHeat(int qualifying) override;
    // The pairs of half-heats (1-based) that meet, in heat order, for 3 to 6 half-heats.
    static std::vector<std::pair<int, int>> HalfHeatPairs(int halfHeats);
    // Heats per round, or half-heats when everybody meets everybody.
    int HeatGroups() const;

protected:
    int Build() override;
    void CheckBeforeInsert() override;
};

class NewGPRace : public RentalRace {
public:
    using RentalRace::RentalRace;

protected:
    bool SeatsWithCars() const override { return false; }
    int Build() override;
    void CheckBeforeInsert() override;
};

class NewGeneralHeatRace : public NewGPRace {
public:
    using NewGPRace::NewGPRace;

protected:
    int Build() override;
    void CheckBeforeInsert() override;
};

// Heats of a racing event: the same drivers in a heat every round, debutants behind.
class NewRacingHeatRace : public NewGeneralHeatRace {
public:
    using NewGeneralHeatRace::NewGeneralHeatRace;
    int CreateGeneralHeatRace(const QString& name) override;
    // Start-order numbers of the drivers at positions 0..n-1 of a list of n, in round kind k.
    static std::vector<int> StartOrderRow(int n, int k);
};

// One activity for a racing event, under the chosen activity for race type 9; for race
// type 11 the imported drivers' persons and one activity per class with its drivers.
class RacingRace : public DBInsertNewRace {
public:
    using DBInsertNewRace::DBInsertNewRace;
    int CreateRace() override;

protected:
    int Build() override;
    void CheckBeforeInsert() override;

private:
    int CreateImportedRace();
};
