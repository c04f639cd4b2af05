#pragma once

#include "quorlap/main/activitytree.h"

#include <functional>

class CGeneralKalveroDialog;

// The tree's view of the race model through the main window's service interface; the
// heat list comes from the activity manager.
class MainWindowTreeSource : public ActivityTreeSource {
public:
    explicit MainWindowTreeSource(CGeneralKalveroDialog& main,
                                  std::function<const std::vector<Activity*>*()> heats)
        : m_Main(main), m_Heats(std::move(heats)) {}

    bool IsLoggedOn() override;
    bool IsRaceAdmin() override;
    Activity* ScheduleRoot() override;
    const std::vector<Activity*>* HeatList() override { return m_Heats ? m_Heats() : nullptr; }
    Activity* FindActivity(int id) override;
    Activity* LastFinishedActivity() override;
    Activity* ActivityToBeSelected() override;
    void RefreshActivity(Activity* activity) override;
    const std::vector<Activity*>* RunningActivities() override;
    CKalveroDB* Database() override;

private:
    CGeneralKalveroDialog& m_Main;
    std::function<const std::vector<Activity*>*()> m_Heats;
};
