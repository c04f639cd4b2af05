/*
 * Writes a Passing as the text record of one of three decoder dialects, or a short status record
 * when status is true. Fixed pads and caps the fixed-width fields, so their numbers can't shift
 * the fields behind them. The time goes out as a 32-bit count, as seconds on a shifted clock or as
 * a time of day without its date, depending on the dialect.
 */
#include "quorlink/simformat.h"

#include <algorithm>

namespace {
// Unsigned value in width digits of the given base; too large gives the field's largest value.
QByteArray Fixed(uint64_t value, int width, int base) {
    // Ends as base to the power of width, less one: two hexadecimal digits give 256 - 1 = 255, so
    // 300 comes out as "FF".
    uint64_t largest = 1;
    for (int i = 0; i < width; ++i)
        largest *= uint64_t(base);
    --largest;
    return QByteArray::number(qulonglong(std::min(value, largest)), base)
        .toUpper()
        .rightJustified(width, '0');
}

QByteArray TimeOfDay(int64_t ms, bool withHundredths) {
    constexpr int64_t day = 86400000;
    // A negative number has a negative remainder in C++, so a day is added and the remainder taken
    // again: -1 becomes 86399999, the last millisecond of a day.
    ms = ((ms % day) + day) % day;
    QByteArray out = Fixed(uint64_t(ms / 3600000), 2, 10) + Fixed(uint64_t(ms / 60000 % 60), 2, 10) +
                     Fixed(uint64_t(ms / 1000 % 60), 2, 10);
    if (withHundredths)
        out += Fixed(uint64_t(ms % 1000 / 10), 2, 10);
    return out;
}
} // namespace

QByteArray FormatAmb130Record(const Passing& passing, bool status) {
    if (status)
        return QByteArrayLiteral("$0000\r\n");
    // The parser reads the time as a signed 32-bit count.
    const int64_t time = std::clamp<int64_t>(passing.passingTime, INT32_MIN, INT32_MAX);
    return "$0000" + Fixed(passing.transponder, 6, 16) + Fixed(uint32_t(int32_t(time)), 8, 16) +
           Fixed(passing.hits, 2, 16) + Fixed(passing.strength, 2, 16) + "\r\n";
}

int64_t SimulatedDecoderClock::Next(int64_t passingTime) {
    return std::max<int64_t>(0, Start + passingTime);
}

SimulatedDecoderClock& SimulatedDecoderClock::ForRun() {
    static SimulatedDecoderClock clock;
    return clock;
}

QByteArray FormatAmb130_2Record(const Passing& passing, bool status, SimulatedDecoderClock& clock) {
    if (status)
        return QByteArrayLiteral("#\t20\t200\t34\txE0DE\r\n");
    const int64_t time = clock.Next(passing.passingTime);
    // Next returns no less than 0, so the remainder fits Fixed's unsigned parameter. A passingTime
    // of 1000 gives 2147464647 ms, written as "2147464.647".
    return "@\t20\t200\t" + QByteArray::number(passing.transponder) + "\t" + QByteArray::number(time / 1000) +
           "." + Fixed(uint64_t(time % 1000), 3, 10) + "\t" + QByteArray::number(passing.strength) + "\t" +
           QByteArray::number(passing.hits) + "\t2\txE0DE\r\n";
}

QByteArray FormatAmb20Record(const Passing& passing, bool status, int filler, int64_t statusTimeOfDayMs) {
    if (status)
        return "@00" + TimeOfDay(statusTimeOfDayMs, false) + "\r\n";
    return "@" + Fixed(passing.transponder, 2, 10) + TimeOfDay(passing.passingTime, true) +
           Fixed(uint64_t(std::max(filler, 0)), 2, 10) + "\r\n";
}
