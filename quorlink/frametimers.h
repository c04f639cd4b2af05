#pragma once

// The frame's timers as insertion and heat-end detection drive them. The frame maps
// each id to a timer of its own; tests record the calls.
class FrameTimers {
public:
    virtual ~FrameTimers() = default;
    // Starts the timer, or restarts it with the new period when it runs.
    virtual void StartTimer(int id, int ms) = 0;
    virtual void StopTimer(int id) = 0;
};

namespace FrameTimer {
constexpr int InsertRetry = 2;
constexpr int InsertRetryMs = 3000;
constexpr int Refresh = 6;
constexpr int RefreshMs = 600;
// One timer per heat waiting to end.
constexpr int FirstHeatEnd = 10;
constexpr int LastHeatEnd = 29;
} // namespace FrameTimer
