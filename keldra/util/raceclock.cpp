/*
 * Supplies the two parts of server time, the local clock and an atomic offset that one thread can
 * store while others read it.
 */
#include "keldra/util/raceclock.h"

#include <atomic>
#include <ctime>

namespace {
std::atomic<int64_t> g_Offset{0};
std::function<int64_t()>& LocalClock() {
    static std::function<int64_t()> clock;
    return clock;
}
} // namespace

int64_t RaceClock::LocalSeconds() {
    const auto& clock = LocalClock();
    // An empty function tests as false and selects the system time.
    return clock ? clock() : static_cast<int64_t>(std::time(nullptr));
}

int64_t RaceClock::ServerOffset() {
    return g_Offset.load();
}

void RaceClock::SetServerOffset(int64_t seconds) {
    g_Offset.store(seconds);
}

void RaceClock::SetLocalClock(std::function<int64_t()> clock) {
    LocalClock() = std::move(clock);
}
