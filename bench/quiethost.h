#pragma once

// The main window as a benchmark's activity manager sees it: nothing is posted anywhere, and
// the shown days are a fixed text.
#include "quorlap/main/activitymanagerhost.h"

#include <QString>
#include <vector>

class QuietHost : public ActivityManagerHost {
public:
    explicit QuietHost(QString days) : m_Days(std::move(days)) {}
    void PostDayChange() override {}
    void PostLogOff() override {}
    void PostActivityRemoved(int) override {}
    void PostRefreshPoll() override {}
    QString GetRelDay(CKalveroDB*) override { return m_Days; }
    bool IsShownDateToday() override { return true; }
    std::vector<int>& ExtraActivityIds() override { return m_Extra; }
    void ForgetDayList() override {}
    void ForgetShownDays() override {}
    std::unique_ptr<LoadProgress> CreateLoadProgress() override { return nullptr; }

private:
    QString m_Days;
    std::vector<int> m_Extra;
};
