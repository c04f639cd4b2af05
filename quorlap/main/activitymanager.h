#pragma once

#include "quorlap/main/activitymanagerhost.h"
#include "quorlap/main/activitymodel.h"

#include <QString>
#include <functional>
#include <vector>

class Activity;
class CKalveroDB;
class Lap;
class TableItem;

// Loads the activities of the shown days with their participants and laps into the
// program-wide model and keeps it current: it asks the REFRESH cache what changed since
// it last looked and reads only that. Laps that arrive over the link are added without
// reading the database. A call that comes from a nested event loop while a load runs
// returns at once (the next timer tick or message does the work).
class ActivityManager {
public:
    // The reader name of every REFRESH question of the loader.
    static constexpr const char* Reader = "KALVERODLGALLACT";

    ActivityManager(CKalveroDB* db, ActivityManagerHost& host, ActivityModel& model = TheActivityModel());

    // Reloads what changed; flags (ActivityLoad::Mode bits) force parts, and a list limits
    // participant and lap reloads to those activities.
    void GetAllActivity(int flags, std::vector<Activity*>* list);
    // The WHERE condition of a reload; empty when there is nothing to read.
    QString BuildActivityRefreshCondition(int flags, const std::vector<Activity*>* list);
    // Loads the participants and laps of the item's activity where they are not held yet
    // (force: every lap of the activities below it too); other items reload everything.
    void RefreshActivities(TableItem* item, bool force);
    // The same for each of these loaded activities, in one read of the participants and one of
    // the laps for all of them; ids no longer loaded are passed over.
    void RefreshActivities(const std::vector<int>& ids);
    // Takes the lap; false (the lap freed) when its activity or participant cannot be found.
    bool AddLap(int activityId, int participantId, Lap* lap);

    // Drops the whole model after emptying the registered views; false (nothing dropped)
    // while a load runs.
    bool CleanUpActivitys();
    // The loaded activity, null when missing or deleted; check throws "Activity dirty "
    // for one that is not fully loaded.
    Activity* pFindActivity(int activityId, bool check) const;

    // Each reloads first.
    std::vector<Activity*>* pGetRunningActivitys();
    Activity* GetSchemaActivity();
    const std::vector<Activity*>& GetSchemaActivityIterator();
    bool AllActivitiesFinished();

    // Choices; each refreshes its result.
    Activity* GetNextRunningActivity();
    Activity* GetLastFinishedActivity(bool previous);
    Activity* GetActivityToBeSelected();
    Activity* GetRunningOrLastFinshedActivity();
    Activity* GetPreviousActivity();

    // The main window's refresh poll (its timer 1).
    void RefreshPoll();
    // Every loaded activity is of an earlier day: stamp the change types, drop the model
    // and load the new day. False when a load runs (post it again).
    bool DayChange();

    // Loaded activities marked deleted, to remove from the database at log-off.
    std::vector<int> TemporaryActivityIds() const;
    bool IsLoading() const { return m_Model.busy; }
    void RegisterView(ActivityModelView* view);
    void UnregisterView(ActivityModelView* view);
    ActivityModel& Model() { return m_Model; }

private:
    void Reload(int flags, std::vector<Activity*>* list);
    void Refresh(Activity* activity, bool force);
    // Reads the participants, then the laps, of the activities not held yet: the list is asked
    // for again between the two reads.
    void LoadNotHeld(const std::function<std::vector<Activity*>()>& activities, bool force);
    void OpenActivity(const QString& condition, int mode);
    void AddAllActivityToTree(const std::vector<Activity*>& added, bool sort);
    void LoadStartPosRules();
    void CheckDayChange();
    void PumpProgress(bool& cancelled);
    void TrackRunning(Activity* activity);
    void Forget(Activity* activity);
    Activity* FindActivity(const TableItem* item) const;
    Activity* Refreshed(Activity* activity);

    CKalveroDB* m_pDB;
    ActivityManagerHost& m_Host;
    ActivityModel& m_Model;
    // Loaded heats that a reload showed back in "Prepared": restarted elsewhere, their laps
    // are read again in full, since a live lap may have hidden the restart's lap stamp.
    std::vector<Activity*> m_BackToPrepared;
};
