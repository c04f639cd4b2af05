#pragma once

#include "keldra/model/car.h"
#include "keldra/model/participant.h"
#include "keldra/util/micdatetime.h"

#include <QString>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Activity;
class CKalveroDB;

// One final of the race: its letter (or, once the format has sized it, its full name),
// how it runs and, once sized, its seats.
struct FinalDescription {
    virtual ~FinalDescription() = default;
    int firstResult = 0;
    int participants = 0;
    int promoted = 0;
    QString resultMode = QStringLiteral("NumberOfLaps");
    QString name;
    QString unit = QStringLiteral("Lap");
    int length = 5;
    int bestLapCount = 1;
};

// What the race is built under, copied when it is chosen, so that a reload of the model
// meanwhile cannot leave the description pointing at freed memory.
struct ChosenActivity {
    int id = 0;
    QString name;
    QString company;
    MiCDateTime date{0};
    int maxParticipant = 0;
    std::vector<ParticiPant> drivers;
};

// The description of a race about to be created: the wizard's pages edit it in place,
// a race format reads it, and its values are kept as the values of its race template.
class NewRaceData {
public:
    static constexpr const char* RentalClass = "RENTAL";
    static constexpr int FinalCount = 8;
    static constexpr int MaxRacingParticipants = 60;

    NewRaceData(CKalveroDB* db, const MiCDateTime& date);
    virtual ~NewRaceData();

    // The number of the next drop-in session called name, made now by the track's (the server's)
    // clock: one past every drop-in of the race day, which runs past midnight with its evening.
    QString NextDropInNumber(const QString& name) const;

    // Reads the values of the template named templateName; values it lacks stay.
    void SelectRaceTemplateValue();
    // Stores every value under templateName in one transaction.
    void SaveRaceTemplateValue();
    void SaveRaceTemplateValue(int id, const QString& text);
    void SaveRaceTemplateValue(int id, int value);
    // (ID, text) of every value that SaveRaceTemplateValue stores, in its order.
    std::vector<std::pair<int, QString>> TemplateValueTexts() const;

    int GetNumberOfFinals() const;
    int GetNumberOfReelFinals() const;

    std::vector<ParticiPant>& Rental() { return participants[RentalClass]; }
    int RentalCount() const;

    void SetChosenActivity(const Activity* activity);
    void ClearChosenActivity() { chosen = ChosenActivity(); }
    bool HasChosenActivity() const { return chosen.id > 0; }

    // The description's own generator: 15-bit draws, reproducible from its seed.
    void Seed(uint32_t seed) { m_RandState = seed; }
    // Seeds with the local hour times the local second.
    void SeedFromClock();
    int Rand();
    // For every position i from 1 on, swaps it with a drawn position in 0..i.
    template <class T> void Shuffle(std::vector<T>& items) {
        for (size_t i = 1; i < items.size(); ++i)
            std::swap(items[i], items[static_cast<size_t>(Rand()) % (i + 1)]);
    }

    CKalveroDB* GetDB() const { return m_pDB; }

    QString raceName;
    QString dropInKindText;
    QString secondText;
    int dropInLength = 10;
    int timedRaceLength = 60;
    int participantsPerHeat = 8;
    int heatLength = 5;
    QString heatUnit = QStringLiteral("Lap");
    int heatRounds = 3;
    int heatStartPosRule = 0;
    QString heatResultMode = QStringLiteral("NumberOfLaps");
    int heatBestLapCount = 1;
    int heatStartOrder = 0;
    QString heatPointsRule = QStringLiteral("Point");
    bool orderParticipants = false;
    int biggerFinalsFirst = 0;
    int promotedPerFinal = 1;
    int participantsPerFinal = 8;
    int finalsStartOrder = 0;
    int qualifyingRounds = 1;
    int qualifyingLength = 5;
    bool qualifyingChangeCar = true;
    bool qualifyingRandom = true;
    QString qualifyingUnit = QStringLiteral("Lap");
    QString qualifyingResultMode = QStringLiteral("BestLap");
    int qualifyingBestLapCount = 1;
    int qualifyingStartOrder = 0;
    int trainingRounds = 1;
    int trainingLength = 5;
    QString trainingUnit = QStringLiteral("Time");
    bool trainingChangeCar = false;
    bool trainingRandom = false;
    int trainingBestLapCount = 1;
    int trainingStartOrder = 0;
    int raceType = 0;
    MiCDateTime raceTime;
    std::map<std::string, std::vector<ParticiPant>> participants;
    std::vector<Car> selectedCars;
    std::vector<Car> availableCars;
    QString carGroup;
    std::vector<FinalDescription> finals;
    ChosenActivity chosen;
    int dropInGrouping = 1;
    QString templateName = QStringLiteral("DEFAULT");

private:
    void ReadValue(int id, const QString& text);
    void SelectCars(const QString& list);
    void SetRaceTime(const MiCDateTime& day);

    CKalveroDB* m_pDB;
    uint32_t m_RandState = 1;
};
