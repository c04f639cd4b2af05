#pragma once

#include <cstdint>
#include <functional>

// The clocks behind running race times: this computer's clock, which tests
// replace, and the offset of the database server's clock to it, which the
// refresh poll keeps up to date. Local time plus the offset is server time.
class RaceClock {
public:
    static int64_t LocalSeconds();
    static int64_t ServerSeconds() { return LocalSeconds() + ServerOffset(); }

    static int64_t ServerOffset();
    static void SetServerOffset(int64_t seconds);

    // Replaces this computer's clock; an empty function puts the real one back.
    static void SetLocalClock(std::function<int64_t()> clock);
};
