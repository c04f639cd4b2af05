#pragma once

#include "keldra/util/micdatetime.h"
#include "quorlap/service/datetoshow.h"

#include <QString>
#include <memory>
#include <vector>

class CKalveroDB;

// The window that an activity load pumps while it reads rows.
class LoadProgress {
public:
    virtual ~LoadProgress() = default;
    // Advances the bar and lets waiting window events run.
    virtual void Pump() = 0;
    virtual bool TimeToCancel() const = 0;
};

// What the activity manager asks of the main window: the messages it posts (each is
// handled after the caller has returned), the shown days, its load progress window and
// the views it refreshes after a poll.
class ActivityManagerHost {
public:
    virtual ~ActivityManagerHost() = default;

    // Every loaded activity is of an earlier day: stamp, drop the model and load anew.
    virtual void PostDayChange() = 0;
    // An activity could not be added, or the load was cancelled: log off.
    virtual void PostLogOff() = 0;
    // The loader removed this activity from the model: select what is left.
    virtual void PostActivityRemoved(int activityId) = 0;
    // Run the main window's refresh poll at once.
    virtual void PostRefreshPoll() = 0;

    // The relative days (days since 2000-01-01) whose activities are loaded, "8750,8751".
    virtual QString GetRelDay(CKalveroDB* db) = 0;
    virtual bool IsShownDateToday() = 0;
    // The database server's clock as last read (the day change compares days with it).
    virtual MiCDateTime ServerTime() const;
    // Activities to load whatever their day (parents outside the shown days).
    virtual std::vector<int>& ExtraActivityIds() = 0;
    virtual void ForgetDayList() = 0;
    // Activities changed: the shown days are read again at the next full load, since a new or
    // moved race may have brought a day (one past midnight) that the cached list lacks.
    virtual void ForgetShownDays() = 0;

    virtual std::unique_ptr<LoadProgress> CreateLoadProgress() = 0;

    // What the refresh poll refreshes when the REFRESH table reported a change.
    virtual bool HasParticipantPanel() const { return false; }
    virtual void RefreshRace() {}
    virtual void RefillParticipantPanel() {}
    virtual void RefreshTree() {}
    // The activity and participant panels, before the model is dropped at a day change.
    virtual void RefreshPanels() {}
};

// A view that shows objects of the model (tree items, grids, panels): it is emptied
// before the model frees anything.
class ActivityModelView {
public:
    virtual ~ActivityModelView() = default;
    virtual void ActivityModelDropped() = 0;
};

// The day questions answered by the program's shown date.
class ShownDayManagerHost : public ActivityManagerHost {
public:
    QString GetRelDay(CKalveroDB* db) override { return DateToShow::Instance().GetRelDay(db); }
    bool IsShownDateToday() override { return DateToShow::Instance().IsToday(); }
    MiCDateTime ServerTime() const override { return DateToShow::Instance().ServerTime(); }
    std::vector<int>& ExtraActivityIds() override { return DateToShow::Instance().ExtraIds(); }
    void ForgetDayList() override { DateToShow::Instance().Clear(); }
    void ForgetShownDays() override { DateToShow::Instance().ForgetDays(); }
};
