#pragma once

#include <vector>

class Activity;
class CKalveroDB;

// The rows that filling one heat's start grid from its rules writes.
struct StartPosWrites {
    // A seat of the heat gets another driver.
    struct SeatPerson {
        int participantId;
        int personId;
    };
    // A start position the heat has no seat for yet.
    struct NewSeat {
        int personId;
        int startPos;
    };
    // A rule applied: it names its source and the first place it takes.
    struct RuleLock {
        int sourceId;
        int resultMin;
    };
    std::vector<SeatPerson> persons;
    std::vector<NewSeat> seats;
    std::vector<RuleLock> locks;
    // Seats no rule filled: they leave the race when every source is ready, else they
    // wait without a driver for a later source.
    std::vector<int> clears;
    bool clearsLeaveRace = false;
    // Every rule of the heat is applied now.
    bool allRulesApplied = false;

    bool WritesParticipants() const { return !persons.empty() || !seats.empty(); }
};

// Writes them in one transaction: all or nothing. Stamps nothing; a failure reaches the
// caller after the rollback.
void WriteStartPositions(CKalveroDB* db, const Activity& heat, const StartPosWrites& writes);
