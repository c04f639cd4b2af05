#pragma once

#include <optional>

// Whether a participant's first counting passing is lap 1 (on) or the start, lap 0
// (off): general setting 7 as the last log-on read it (CKalveroDB::GetCountFirstLap).
class LapCounting {
public:
    static bool CountFirstLap();
    // Fixes the switch regardless of the log-on (tests and tools); nullopt follows the log-on again.
    static void Override(std::optional<bool> on);
};
