/*
 * Tells whether the first lap counts, taking a process-wide override when one is set and asking
 * CKalveroDB otherwise.
 */
#include "keldra/model/lapcounting.h"

#include "keldra/db/kalverodb.h"

#include <atomic>

namespace {
// -1: follow the log-on; 0 or 1: fixed.
std::atomic<int> g_Override{-1};
} // namespace

bool LapCounting::CountFirstLap() {
    // Loaded once, so that a change from another thread cannot fall between the test and the
    // answer.
    const int fixed = g_Override.load();
    return fixed < 0 ? CKalveroDB::GetCountFirstLap() : fixed == 1;
}

void LapCounting::Override(std::optional<bool> on) {
    g_Override.store(on ? (*on ? 1 : 0) : -1);
}
