/*
 * Keeps one process-wide switch, on at first; being atomic, it can be read and set from different
 * threads.
 */
#include "keldra/model/lapcounting.h"

#include <atomic>

namespace {
std::atomic<bool> g_CountFirstLap{true};
}

bool LapCounting::CountFirstLap() {
    return g_CountFirstLap.load();
}

void LapCounting::SetCountFirstLap(bool on) {
    g_CountFirstLap.store(on);
}
