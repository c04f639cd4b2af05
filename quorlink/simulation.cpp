/*
 * Supplies the simulation's clock, its random passings and its varied delays. The functions keep
 * no changing state: time and random generator come from the caller, so the same seed and the same
 * order of calls give the same results.
 */
#include "quorlink/simulation.h"

#include <algorithm>
#include <limits>

namespace Simulation {

int64_t ClockMs(const QDateTime& localTime) {
    static const QDate kFirstDay(2000, 1, 1);
    const QTime time = localTime.time();
    return kFirstDay.daysTo(localTime.date()) * 86400000 + int64_t(time.hour()) * 3600000 +
           int64_t(time.minute()) * 60000 + int64_t(time.second()) * 1000;
}

Passing MakePassing(uint32_t transponder, const QDateTime& localTime, QRandomGenerator& random) {
    Passing p;
    p.passingTime = ClockMs(localTime) + random.bounded(100);
    for (int bit = 0; bit < 3; ++bit)
        if (random.bounded(10) != 0)
            p.flag |= 1 << bit;
    p.sequence = 0;
    p.transponder = transponder;
    p.strength = random.bounded(100u);
    // Up to 255 so that the two hex digits of the "szAMB130" record carry it unchanged.
    p.hits = random.bounded(256u);
    return p;
}

int JitteredDelay(int delay, QRandomGenerator& random) {
    // Multiplied in 64 bits before dividing, because a long delay times 99 can exceed an int. For
    // a delay of 10000 the jitter is 0 to 990, so the result lies between 9010 and 10990.
    const int64_t jitter = int64_t(delay) * random.bounded(100) / 1000;
    const bool add = random.generate() % 2 == 0;
    const int64_t result = add ? delay + jitter : delay - jitter;
    return int(std::clamp<int64_t>(result, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int ChangedDelay(int delay, bool longer, QRandomGenerator& random) {
    // The upper bound 300 is excluded. Longer and then shorter doesn't lead back: 10000 with a
    // draw of 200 becomes 12000, and the same draw then takes it to 9600.
    const int64_t change = int64_t(delay) * random.bounded(200, 300) / 1000;
    const int64_t result = longer ? delay + change : delay - change;
    return int(std::clamp<int64_t>(result, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace Simulation
