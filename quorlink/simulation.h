#pragma once

#include "quorlink/passing.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <cstdint>

// What the simulation dialog needs of the program. Window thread only.
class SimulationHost {
public:
    virtual ~SimulationHost() = default;
    // Simulated cars make passings only while the database connection is open.
    virtual bool DatabaseOpen() const = 0;
    // A simulated passing, or with status true a sign of life of the simulated decoder.
    virtual void SimulatedPassing(const Passing& passing, bool status) = 0;
};

namespace Simulation {
// Milliseconds of the simulation's own clock: whole days since 1 January 2000 plus the time of day
// to the second, by the local clock. It grows across midnight and the ends of months and years, and
// holds no state of a run, so a restarted program carries on past what it sent before.
int64_t ClockMs(const QDateTime& localTime);

// A car's passing at localTime: the clock plus 0..99 ms; each of the three flag bits set with a
// probability of 9 in 10; strength 0..99 and hits 0..255, values every decoder record carries.
Passing MakePassing(uint32_t transponder, const QDateTime& localTime, QRandomGenerator& random);

// The delay with up to 9.9 % of it added or taken away, chosen at random.
int JitteredDelay(int delay, QRandomGenerator& random);

// The delay made 20 to 29.9 % longer or shorter (integer arithmetic, toward zero).
int ChangedDelay(int delay, bool longer, QRandomGenerator& random);
} // namespace Simulation
