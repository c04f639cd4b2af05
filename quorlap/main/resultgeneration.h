#pragma once

class Activity;
class RaceCommandHost;

// Places and points of finished activities: each activity's participants are ordered by its
// result mode, numbered 1..n, given the points of their place, and only what changed is
// written, one transaction per activity. Children are done before their parent, so a
// competition sums results that are already final.
class ResultGeneration {
public:
    explicit ResultGeneration(RaceCommandHost& host) : m_Host(host) {}

    // False without an open database, when a child failed, or when a database error was
    // shown. A "Locked" activity is left as it is. Throws TextException for an activity whose
    // laps cannot be loaded and for an unknown result mode. written is set when a participant
    // row or FLAGS was written.
    bool OnGenerateResult(Activity* activity, bool* written = nullptr);
    // Every loaded activity that may get a result and has none yet; one that fails is shown
    // and the others go on.
    void GenerateResultForAllActivities();

private:
    // Sorts the participants by the activity's mode; false for a mode that is not known.
    bool Order(Activity* activity, bool& written);

    RaceCommandHost& m_Host;
};
