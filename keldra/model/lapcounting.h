#pragma once

// Whether a participant's first counting passing is lap 1 (on) or the start,
// lap 0 (off); general setting 7, taken at every log-on. On by default.
class LapCounting {
public:
    static bool CountFirstLap();
    static void SetCountFirstLap(bool on);
};
