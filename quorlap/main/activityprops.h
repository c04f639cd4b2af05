#pragma once

#include "keldra/model/generatestartpos.h"
#include "keldra/util/micdatetime.h"

#include <QString>
#include <vector>

class Activity;
class CGeneralKalveroDialog;
class CKalveroDB;
class Prompter;

// What the race properties panel shows and edits of one activity.
struct ActivityPropValues {
    QString name;
    QString company;
    MiCDateTime date{0};
    QString whenToFinish;
    QString whoToFinish; // "Lap" or "Time"
    QString resultMode;
    int bestLapCount = 1;
    int maxParticipant = 0;
    int groupSet = 0;
    int grouping = 0;
    int sorting = 0;
    QString points;
    QString priorityPoints;
    std::vector<GenerateStartPos> rules;
};

// Which controls the panel shows and enables for the activity.
struct ActivityPropControls {
    bool pointsTab = false;   // the activity has no parent
    bool finishShown = false; // no children
    bool finishEnabled = false;
    bool dateEnabled = false;
    bool timePicker = false; // the time picker instead of the start time
    bool stopTime = false;
    bool sizeEnabled = false; // participants, grouping and group set
    bool editEnabled = false; // rules, name, second text, result mode
    bool pointsEnabled = false;
};

// The window-free part of the race properties panel. It keeps the id of the activity it
// shows and finds the activity through the main window each time, so a dropped model
// leaves it empty rather than pointing into freed memory.
class ActivityProps {
public:
    ActivityProps(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);

    // Shows the activity (0: none); unsaved changes are dropped.
    void Load(int activityId);
    void Reload() { Load(m_ActivityId); }
    void Release() { Load(0); }
    int ActivityId() const { return m_ActivityId; }
    // The activity shown, null when none or when the model no longer holds it.
    Activity* Find() const;

    ActivityPropValues& Values() { return m_Values; }
    const ActivityPropValues& Values() const { return m_Values; }
    ActivityPropControls Controls() const;

    bool FieldsChanged() const;
    bool RulesChanged() const;
    bool PointsChanged() const;
    // Every changed value may be saved.
    bool ChangesAllowed() const;
    bool CanSave() const;
    bool CanReset() const;

    // Writes the changes in one transaction; a failure is shown and nothing stays written.
    // True when something was committed.
    bool Save(Prompter& prompter);
    // Drops the changes and has the other programs reload the rules.
    void Reset();
    // A rule with its defaults, not yet stored.
    void NewRule();
    // Removes the rules at these indexes and stores the rest at once; a refusal is shown and
    // the stored rules stay.
    bool DeleteRules(const std::vector<size_t>& indexes, Prompter& prompter);

    // Values read from an activity; an empty set without one.
    static ActivityPropValues ValuesOf(const Activity* activity);

private:
    bool RulesConsistent() const;
    bool OtherDay(const Activity& activity) const;

    CGeneralKalveroDialog* m_pMainWindow;
    CKalveroDB* m_pDB;
    int m_ActivityId = 0;
    ActivityPropValues m_Values;
};
