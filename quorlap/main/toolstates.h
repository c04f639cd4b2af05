#pragma once

#include <map>
#include <vector>

class Activity;

// The enabled and hidden state of the race buttons, worked out from the user, the settings
// and the selected activity; the window applies it to its toolbar.
struct ToolState {
    bool enabled = true;
    bool hidden = false;
    bool operator==(const ToolState& o) const { return enabled == o.enabled && hidden == o.hidden; }
};

struct ToolStateInput {
    bool dbOpen = false;
    bool userIsAdmin = false; // the "ADMIN" account
    bool userIsRaceAdmin = false;
    bool setting23 = false; // heats by schedule group
    bool setting20 = false; // a finished heat may start again
    bool allActivitiesFinished = true;
    bool anyExternPrint = false;
    const Activity* selected = nullptr;
    const std::vector<Activity*>* running = nullptr;
};

// States of the ids that the rules touch; ids not in the map keep their state.
std::map<int, ToolState> ComputeToolStates(const ToolStateInput& in);
