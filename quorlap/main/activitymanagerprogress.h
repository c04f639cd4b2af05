#pragma once

#include "quorlap/main/activitymanagerhost.h"

#include <cstdint>
#include <functional>
#include <memory>

class WaitAbortDlg;

// The load progress window on screen: the wait window with its Cancel button. A load pumps
// it at every participant; most loads end within milliseconds, so the window comes only
// once a load has lasted a while, and waiting events run only every so often.
class WaitAbortLoadProgress : public LoadProgress {
public:
    static constexpr int64_t kShowAfterMs = 500;
    static constexpr int64_t kEventsEveryMs = 50;

    // nowMs: monotonic milliseconds; empty for the clock set below.
    explicit WaitAbortLoadProgress(std::function<int64_t()> nowMs = {});
    // The clock of the windows that the main window makes; empty for the machine's. Tests move it.
    static void SetClock(std::function<int64_t()> nowMs);
    ~WaitAbortLoadProgress() override;
    void Pump() override;
    bool TimeToCancel() const override;

private:
    void Show();

    std::function<int64_t()> m_NowMs;
    int64_t m_Started = 0;
    int64_t m_LastEvents = 0;
    std::unique_ptr<WaitAbortDlg> m_Dialog;
};
