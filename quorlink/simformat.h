#pragma once

#include "quorlink/passing.h"

#include <QByteArray>
#include <cstdint>

// Decoder records made from passings, exactly as each dialect's parser reads them, so that a
// simulated passing travels the same road as a real one and comes out unchanged.
// A value too large for a fixed-width field is written as the field's largest value.

// "szAMB130": "$0000" + transponder(6 hex) + time(8 hex) + hits(2 hex) + strength(2 hex) + "\r\n";
// status: "$0000\r\n".
QByteArray FormatAmb130Record(const Passing& passing, bool status);

// The "AMB130_2" decoder's clock as the simulation shows it: the simulation's own clock moved up
// to start just below 2^31 ms, so its times lie past that limit, as a real decoder's may. It holds
// no state of a run, so a restarted program carries on the times it sent before.
class SimulatedDecoderClock {
public:
    static constexpr int64_t Start = 2147463647;
    // Clock value for a passing made at passingTime (ms on the simulation's own clock).
    int64_t Next(int64_t passingTime);
    // The one clock of this run.
    static SimulatedDecoderClock& ForRun();
};

// "AMB130_2": "@\t20\t200\t" + transponder + "\t" + seconds.mmm + "\t" + strength + "\t" + hits +
// "\t2\txE0DE\r\n"; status: "#\t20\t200\t34\txE0DE\r\n".
QByteArray FormatAmb130_2Record(const Passing& passing, bool status, SimulatedDecoderClock& clock);

// "szAMB20": "@" + transponder(2) + HHMMSS + hundredths(2) of the passing time's time of day +
// filler(2) + "\r\n"; status: "@00" + HHMMSS of statusTimeOfDayMs + "\r\n".
QByteArray FormatAmb20Record(const Passing& passing, bool status, int filler, int64_t statusTimeOfDayMs);
