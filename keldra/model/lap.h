#pragma once

#include "keldra/model/tableitem.h"
#include "keldra/util/micdatetime.h"

#include <cstdint>

class ParticiPant;

// One passing of a participant: a row of DBA.LAP.
class Lap : public TableItem {
public:
    // STATUS as passing insertion writes it; only 0 and 5 count as laps.
    using LapStatus = int;

    Lap();                    // id 0, real time at the epoch
    explicit Lap(int autoId); // real time now
    // Copies every field; the copy is an unnamed, unmarked "LAP".
    Lap(const Lap& o);
    ~Lap() override;
    // Copies every field, the base's included.
    Lap& operator=(const Lap& o);

    bool operator==(const Lap& o) const { return AutoId == o.AutoId; }
    using TableItem::operator==;
    operator int() const override;

    int64_t passingTime = 0; // ms on the decoder's clock
    int lapTime = 0;         // ms
    MiCDateTime realTime;
    uint32_t transponder = 0;
    int strength = 0;
    int hit = 0;
    int lapInLap = 0; // lap number of the participant's numbering; 0 when it does not count
    LapStatus status = 0;
    MiCDateTime edited;
    ParticiPant* owner = nullptr; // the participant holding the lap
};

namespace lap {
bool Countlap(Lap::LapStatus status);
}
