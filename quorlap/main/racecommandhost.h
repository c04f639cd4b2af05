#pragma once

#include <QString>
#include <vector>

class Activity;
class CKalveroDB;
class ParticiPant;
class TableItem;

// What the race commands need of the main window; the window implements it, tests use their
// own. The hooks stand for the window side (display windows, printing, the tree, the grid).
class RaceCommandHost {
public:
    virtual ~RaceCommandHost() = default;

    virtual CKalveroDB* Db() = 0;
    virtual bool LinkConnected() = 0;
    // Queues the request that the communication program forget its last passings.
    virtual void SendReset() = 0;
    virtual void ResetIdleCount() = 0;

    // The model: the tree's selection, a look-up by id, reloads and the running heats.
    virtual Activity* SelectedActivity() = 0;
    virtual TableItem* SelectedParticipantItem() = 0;
    virtual Activity* FindActivity(int id, bool check) = 0;
    virtual void Reload() = 0;
    // Loads the activity's participants and laps (force: all laps below it too).
    virtual void RefreshActivity(Activity* activity, bool force) = 0;
    // The same for each of the loaded activities with these ids.
    virtual void RefreshActivities(const std::vector<int>& ids) {
        for (int id : ids)
            if (Activity* activity = FindActivity(id, false))
                RefreshActivity(activity, false);
    }
    virtual std::vector<Activity*>* RunningActivities() = 0;
    // The ids of every loaded activity, in id order.
    virtual std::vector<int> LoadedActivityIds() = 0;
    // Timer 1's poll of the change stamps.
    virtual void RefreshPoll() = 0;

    // Window side.
    virtual void ShowRaceDialogs(Activity* /*activity*/) {}
    virtual void ShowAndPrintLocked(const std::vector<int>& /*ids*/) {}
    virtual void CreateStartPosAndPrint() {}
    virtual void RemoveTreeItem(Activity* /*activity*/) {}
    virtual void RefreshTreeItem(int /*activityId*/) {}
    // Forgets the tree's "U_ACTIVITY" mark, so the tree is rebuilt at the next poll.
    virtual void ForgetTreeMark() {}
    // The main participant grid's slots; false when there is no grid view.
    virtual bool GridUpdate() { return false; }
    virtual bool GridDelete() { return false; }
    virtual bool GridInsert() { return false; }
    // The number typed for the reverse start order; false when cancelled.
    virtual bool AskNumber(const QString& /*title*/, const QString& /*prompt*/, QString& /*value*/) {
        return false;
    }
    virtual void ToolStatesChanged() {}
};
