#pragma once

#include <QString>
#include <optional>
#include <vector>

class Activity;
class Car;
class CKalveroDB;

// True when any of the participants has a lap stored.
bool ParticipantsHaveLaps(CKalveroDB* db, const std::vector<int>& participantIds);

// The cars in use that no participant of the activity has, those of the race's lowest car
// grouping first.
std::vector<Car> FreeCarsForActivity(CKalveroDB* db, int activityId);

// A new person of that name (as typed: the caller normalises it) entered with the car
// (0: none) into the activity and every activity above it, in one transaction; its id comes
// back from the insert. "U_PARTICIPANT" is stamped after the commit. Database errors reach
// the caller with nothing written.
int AddDriverToActivity(CKalveroDB* db, Activity* activity, const QString& name, int carId);

// What the participant panel writes of one participant.
struct ParticipantPanelWrite {
    int participantId = 0;
    int personId = 0;
    // The activities a person's number and transponder are written in ("12,13").
    QString reachIds;
    bool abandon = false;
    bool warning = false;
    std::optional<bool> notStarted; // only when changed
    bool penaltyIsPassingTime = false;
    int penaltyTime = 0;
    int penaltyPoints = 0;
    int penaltyLaps = 0;
    bool writeNumber = false;
    std::optional<int> number; // nullopt: NULL
    bool writeTransponder = false;
    std::optional<long long> transponder;
    bool writeCar = false;
    int carId = 0; // 0: none
};

// The panel's UPDATE statements; the caller runs them inside its transaction.
void WriteParticipantPanel(CKalveroDB* db, const ParticipantPanelWrite& w);

// Whether a participant of another person (or, without a person, another participant) in the
// activities of reachIds holds the start number or transponder.
bool NumberHeldByOther(CKalveroDB* db, const QString& reachIds, int participantId, int personId, int number);
bool TransponderHeldByOther(CKalveroDB* db, const QString& reachIds, int participantId, int personId,
                            long long transponder);
