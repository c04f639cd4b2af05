#pragma once

#include "quorlap/main/activitymanagerhost.h"
#include "quorlap/main/activitytree.h"

class ActivityManager;
class CGeneralKalveroDialog;
class CKalveroTree;

// The tree's view of the race model: the activity manager's lists and the main window's
// answers. It also empties the tree whenever the manager drops the model.
class MainWindowTreeSource : public ActivityTreeSource, public ActivityModelView {
public:
    MainWindowTreeSource(CGeneralKalveroDialog& main, ActivityManager& manager);
    ~MainWindowTreeSource() override;
    void SetTree(CKalveroTree* tree) { m_pTree = tree; }

    bool IsLoggedOn() override;
    bool IsRaceAdmin() override;
    Activity* ScheduleRoot() override;
    const std::vector<Activity*>* HeatList() override;
    Activity* FindActivity(int id) override;
    Activity* LastFinishedActivity() override;
    Activity* ActivityToBeSelected() override;
    void RefreshActivity(Activity* activity) override;
    const std::vector<Activity*>* RunningActivities() override;
    CKalveroDB* Database() override;

    void ActivityModelDropped() override;

private:
    CGeneralKalveroDialog& m_Main;
    ActivityManager& m_Manager;
    CKalveroTree* m_pTree = nullptr;
};
