#pragma once

#include "keldra/model/activity.h"
#include "keldra/util/micdatetime.h"

#include <map>
#include <memory>
#include <vector>

class ActivityModelView;
class LoadProgress;

// The program's in-memory copy of the races: one instance, owned here and changed only
// by the activity manager.
struct ActivityModel {
    ActivityModel();
    ~ActivityModel();

    // Every loaded activity by id; the map owns them.
    std::map<int, std::unique_ptr<Activity>> activities;
    // Its children are the loaded top-level activities.
    std::unique_ptr<Activity> schedule;
    // Loaded activities without children, by DATE and then id.
    std::vector<Activity*> heats;
    // Loaded activities whose status counts as running.
    std::vector<Activity*> running;
    MiCDateTime newestActivityEdited{0};
    MiCDateTime newestLapEdited{0};
    std::unique_ptr<LoadProgress> progress;
    // A load, poll or reload is under way (a nested event loop must not start another).
    bool busy = false;
    // The progress window's Cancel ended the load under way.
    bool cancelled = false;
    std::vector<ActivityModelView*> views;
};

// Marks the model busy for one outer call of the manager.
class ModelBusy {
public:
    explicit ModelBusy(ActivityModel& model) : m_Model(model) {
        m_Model.busy = true;
        m_Model.cancelled = false;
    }
    ~ModelBusy() { m_Model.busy = false; }
    ModelBusy(const ModelBusy&) = delete;
    ModelBusy& operator=(const ModelBusy&) = delete;

private:
    ActivityModel& m_Model;
};

// The program-wide model.
ActivityModel& TheActivityModel();
