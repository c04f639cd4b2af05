#pragma once

#include "quorlap/main/activitymanagerhost.h"

#include <memory>

class WaitAbortDlg;

// The load progress window on screen: the wait window with its Cancel button.
class WaitAbortLoadProgress : public LoadProgress {
public:
    WaitAbortLoadProgress();
    ~WaitAbortLoadProgress() override;
    void Pump() override;
    bool TimeToCancel() const override;

private:
    std::unique_ptr<WaitAbortDlg> m_Dialog;
};
