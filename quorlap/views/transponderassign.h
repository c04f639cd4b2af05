#pragma once

#include <QString>
#include <cstdint>
#include <vector>

class Activity;
class CKalveroDB;
class ParticiPant;

// Hands the free rental transponders to the participants of chosen heats that have none.
class TransponderAssignment {
public:
    static constexpr int kTooFewText = 634;
    static constexpr int kDoneText = 635;

    struct Outcome {
        int served = 0;
        int left = 0;
        bool tooFew = false;
        bool failed = false;
        QString message; // shown to the user; empty when nothing is to be told
    };

    // Active participants of the heats, in heat and participant order, that have no
    // transponder and sit a person (an empty seat gets nothing).
    static std::vector<const ParticiPant*> Needing(const std::vector<const Activity*>& heats);

    // Participant k gets code k: the transponder is marked handed out and the person carries
    // it in the heat and every activity below it. All in one transaction, stamped after it.
    static Outcome Run(CKalveroDB* db, const std::vector<const Activity*>& heats,
                       const std::vector<uint32_t>& freeCodes);
};
