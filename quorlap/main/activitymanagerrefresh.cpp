// The activity manager's model look-ups, choices, live laps and refresh poll.
#include "keldra/db/activitymanagerload.h"
#include "keldra/db/currentracerecord.h"
#include "keldra/db/kalverodb.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/prompter.h"
#include "keldra/util/textexception.h"
#include "quorlap/main/activitymanager.h"
#include "quorlap/service/catchall.h"

#include <algorithm>

namespace {
// Activities marked deleted can stay in the map: pFindActivity hides them and TemporaryActivityIds
// collects them, while FindActivity and AddLap still find them.
bool Deleted(const Activity* activity) {
    return activity->GetFlags() & Activity::FlagDeleted;
}
} // namespace

ActivityModel::ActivityModel() : schedule(std::make_unique<Activity>(0, QString())) {}
ActivityModel::~ActivityModel() = default;

ActivityModel& TheActivityModel() {
    static ActivityModel model;
    return model;
}

// Maps a tree item to its loaded activity: a participant through its owner, an activity or
// participant array through its own id. Null makes Refresh reload whatever changed.
Activity* ActivityManager::FindActivity(const TableItem* item) const {
    if (!item)
        return nullptr;
    if (item == m_Model.schedule.get())
        return m_Model.schedule.get();
    int id = 0;
    if (item->table == QLatin1String("PARTICIPANT")) {
        // The cast relies on the table name alone, so an item that carries "PARTICIPANT" must be a
        // ParticiPant.
        const Activity* owner = static_cast<const ParticiPant*>(item)->GetActivity();
        id = owner ? owner->AutoId : 0;
    } else if (item->table == QLatin1String("ACTIVITY") ||
               item->table == QLatin1String("PARTICIPANT_ARRAY")) {
        id = item->AutoId;
    }
    const auto found = m_Model.activities.find(id);
    return found == m_Model.activities.end() ? nullptr : found->second.get();
}

void ActivityManager::RefreshActivities(TableItem* item, bool force) {
    if (m_Model.busy)
        return;
    // Held to the end of the call, so code below has to use Reload or LoadNotHeld; the public
    // RefreshActivities would turn back.
    ModelBusy busy(m_Model);
    Refresh(FindActivity(item), force);
}

void ActivityManager::RefreshActivities(const std::vector<int>& ids) {
    if (m_Model.busy)
        return;
    ModelBusy busy(m_Model);
    // Found again by id after the participants' read: a reload may drop an activity another
    // PC deleted.
    LoadNotHeld(
        [&] {
            // pFindActivity also leaves out activities marked deleted, and with check off it does
            // not throw for one that is only partly loaded.
            std::vector<Activity*> found;
            for (int id : ids)
                if (Activity* activity = pFindActivity(id, false))
                    found.push_back(activity);
            return found;
        },
        false);
}

void ActivityManager::Refresh(Activity* activity, bool force) {
    if (!activity) {
        Reload(0, nullptr);
        return;
    }
    LoadNotHeld([activity] { return std::vector<Activity*>{activity}; }, force);
}

// Participants are read before laps because a lap is attached to its participant. Each pass
// collects the activities that need a read, and an empty list means no read at all, so asking for
// something already held costs no database access.
void ActivityManager::LoadNotHeld(const std::function<std::vector<Activity*>()>& activities, bool force) {
    bool reloaded = false;
    std::vector<Activity*> list;
    for (Activity* activity : activities())
        activity->SetRefreshPP(list, force);
    if (!list.empty()) {
        Reload(ActivityLoad::Participants, &list);
        reloaded = true;
    }
    if (m_Model.cancelled)
        return;
    // Emptied so that the lap read covers only activities that lack laps, not those just collected
    // for their participants.
    list.clear();
    for (Activity* activity : activities())
        activity->SetRefreshLap(list, force);
    if (!list.empty()) {
        Reload(ActivityLoad::Laps, &list);
        reloaded = true;
    }
    // Only a real, completed read asks for a poll. Removing the TREE entry makes the poll's
    // question about participants report a change, which is what gets the tree redrawn.
    if (reloaded && !m_Model.cancelled) {
        CCurrentRaceRecord::DeleteNameTypeRefresh(QStringLiteral("TREE"), QStringLiteral("U_PARTICIPANT"));
        m_Host.PostRefreshPoll();
    }
}

bool ActivityManager::AddLap(int activityId, int participantId, Lap* lap) {
    // Frees the lap on every return path, success included, since the model stores a copy.
    std::unique_ptr<Lap> owned(lap);
    if (!lap || m_Model.busy)
        return false;
    ModelBusy busy(m_Model);
    const auto find = [&]() -> Activity* {
        const auto found = m_Model.activities.find(activityId);
        return found == m_Model.activities.end() ? nullptr : found->second.get();
    };
    Activity* activity = find();
    if (!activity) {
        Reload(0, nullptr);
        activity = find();
        if (!activity)
            return false;
    }
    ParticiPant* participant = activity->GetParticiPant(participantId);
    if (!participant) {
        // Clears the participant entries first, so that the reload reads participants again even
        // if they were already noted as up to date.
        CCurrentRaceRecord::DeleteTypeRefresh(QStringLiteral("U_PARTICIPANT"));
        Reload(0, nullptr);
        participant = activity->GetParticiPant(participantId);
        if (!participant)
            return false;
    }
    // The activity's lap index owns the laps; a lap held already stays as it is.
    const bool held = activity->GetPassingMap().count(lap->AutoId) > 0;
    // Whether the lap was held has to be asked before this call, because afterwards the index
    // contains it either way.
    Lap* stored = activity->GetAddLap(participant, lap->AutoId);
    if (!stored)
        return false;
    if (!held) {
        *stored = *lap;
        // Set after the copy, which overwrites the owner with that of the incoming lap.
        stored->owner = participant;
    }
    // The stamp only moves forward: at 10:05, a lap edited at 10:03 leaves it alone and one edited
    // at 10:07 raises it.
    if (m_Model.newestLapEdited < stored->edited)
        m_Model.newestLapEdited = stored->edited;
    return true;
}

bool ActivityManager::CleanUpActivitys() {
    if (m_Model.busy)
        return false;
    // Walks a copy of the list, since a view may unregister itself while it is being emptied.
    for (ActivityModelView* view : std::vector<ActivityModelView*>(m_Model.views))
        view->ActivityModelDropped();
    // The lists of plain pointers are cleared before the map that owns the activities, so none of
    // them points at a freed one.
    m_BackToPrepared.clear();
    m_Model.heats.clear();
    m_Model.running.clear();
    m_Model.schedule = std::make_unique<Activity>(0, QString());
    m_Model.activities.clear();
    // Back to zero, so that the next load does not take the dropped activities and laps as already
    // read.
    m_Model.newestActivityEdited = MiCDateTime(0);
    m_Model.newestLapEdited = MiCDateTime(0);
    return true;
}

Activity* ActivityManager::pFindActivity(int activityId, bool check) const {
    const auto found = m_Model.activities.find(activityId);
    if (found == m_Model.activities.end() || Deleted(found->second.get()))
        return nullptr;
    if (check && !found->second->IsValid())
        throw TextException(QStringLiteral("Activity dirty "));
    return found->second.get();
}

std::vector<Activity*>* ActivityManager::pGetRunningActivitys() {
    GetAllActivity(0, nullptr);
    // This is the model's own list, not a copy; later loads change it under the caller.
    return &m_Model.running;
}

Activity* ActivityManager::GetSchemaActivity() {
    GetAllActivity(0, nullptr);
    return m_Model.schedule.get();
}

const std::vector<Activity*>& ActivityManager::GetSchemaActivityIterator() {
    GetAllActivity(0, nullptr);
    return m_Model.heats;
}

bool ActivityManager::AllActivitiesFinished() {
    GetAllActivity(0, nullptr);
    // With no heats loaded the answer is true.
    return std::all_of(m_Model.heats.begin(), m_Model.heats.end(),
                       [](const Activity* a) { return a->IsActivityFinishedOrLocked(); });
}

// Null is kept away from RefreshActivities, which would take it as a request to reload everything
// that changed.
Activity* ActivityManager::Refreshed(Activity* activity) {
    if (activity)
        RefreshActivities(activity, false);
    return activity;
}

Activity* ActivityManager::GetNextRunningActivity() {
    for (Activity* activity : m_Model.heats)
        if (activity->GetStatus() == QLatin1String("Prepared"))
            return Refreshed(activity);
    return nullptr;
}

// Keeps the heat with the latest stop and the one it displaced. Stops of 10:00, 10:10 and 10:20 in
// list order end with 10:20 kept and 10:10 replaced. An equal stop displaces nothing, and with a
// single finished heat previous still returns that heat.
Activity* ActivityManager::GetLastFinishedActivity(bool previous) {
    Activity* kept = nullptr;
    Activity* replaced = nullptr;
    for (Activity* activity : m_Model.heats) {
        if (!activity->IsActivityFinishedOrLocked())
            continue;
        if (!kept || kept->GetStop() < activity->GetStop()) {
            replaced = kept;
            kept = activity;
        }
    }
    return Refreshed(previous && replaced ? replaced : kept);
}

Activity* ActivityManager::GetActivityToBeSelected() {
    if (!m_pDB || !m_pDB->IsOpen())
        return nullptr;
    if (!m_Model.running.empty())
        return Refreshed(m_Model.running.front());
    return GetNextRunningActivity();
}

Activity* ActivityManager::GetRunningOrLastFinshedActivity() {
    if (!m_Model.running.empty())
        return Refreshed(m_Model.running.front());
    if (Activity* finished = GetLastFinishedActivity(false))
        return finished;
    return GetNextRunningActivity();
}

Activity* ActivityManager::GetPreviousActivity() {
    // While a heat runs, the last finished one is the previous. With none running, the last
    // finished counts as the current one, so the heat before it is wanted.
    return GetLastFinishedActivity(m_Model.running.empty());
}

void ActivityManager::RefreshPoll() {
    if (m_Model.busy || !m_pDB || !m_pDB->IsOpen())
        return;
    try {
        bool tree = false, panel = false, race = false;
        {
            CCurrentRaceRecord refresh(m_pDB);
            const auto changed = [&](const char* reader, const char* type) {
                // An existing entry means that this reader is up to date; a missing one counts as
                // a change.
                return !refresh.RefreshItemExist(QString::fromLatin1(reader), QString::fromLatin1(type));
            };
            if (m_pDB->bUserIsRaceAdmin()) {
                // Both questions are asked before they are combined; inside the || a changed
                // activity would leave the participants unasked in this poll.
                const bool activities = changed("TREE", "U_ACTIVITY");
                const bool participants = changed("TREE", "U_PARTICIPANT");
                tree = activities || participants;
                panel = changed("PUNISHDLG", "U_PARTICIPANT") && m_Host.HasParticipantPanel();
            }
            if (!m_pDB->bUserIsAdmin())
                race = changed("RACE", "U_ACTIVITY");
        }
        if (!tree && !panel && !race)
            return;
        // The model is brought up to date before the views below draw from it.
        GetAllActivity(0, nullptr);
        if (race)
            m_Host.RefreshRace();
        if (panel)
            m_Host.RefillParticipantPanel();
        if (tree)
            m_Host.RefreshTree();
    } catch (const TextException& e) {
        ReportError(std::current_exception(), MessageBox::MB_OK, QStringLiteral("Error"));
    } catch (const CDBException& e) {
        ShowDatabaseError(e, MessageBox::MB_OK, QStringLiteral("Error"));
    }
}

bool ActivityManager::DayChange() {
    if (m_Model.busy)
        return false;
    // Comes before the clean-up, while the objects that the panels show still exist.
    m_Host.RefreshPanels();
    try {
        if (m_pDB && m_pDB->IsOpen())
            for (const char* type : {"U_ACTIVITY", "U_PARTICIPANT", "LAP", "I_D_GENERATESTARTPOS"})
                m_pDB->TimeToRefreshItem(QString::fromLatin1(type), nullptr);
    } catch (const CDBException& e) {
        // A failed stamp is reported but does not stop the change to the new day.
        ShowDatabaseError(e);
    }
    CleanUpActivitys();
    GetAllActivity(0, nullptr);
    return true;
}

std::vector<int> ActivityManager::TemporaryActivityIds() const {
    std::vector<int> ids;
    for (const auto& [id, activity] : m_Model.activities)
        if (Deleted(activity.get()))
            ids.push_back(id);
    return ids;
}

void ActivityManager::RegisterView(ActivityModelView* view) {
    // Null and repeated registrations are ignored, so each view is told once per clean-up.
    if (view && std::find(m_Model.views.begin(), m_Model.views.end(), view) == m_Model.views.end())
        m_Model.views.push_back(view);
}

// The list holds plain pointers, so a view has to unregister before it is destroyed. An unknown
// view changes nothing.
void ActivityManager::UnregisterView(ActivityModelView* view) {
    m_Model.views.erase(std::remove(m_Model.views.begin(), m_Model.views.end(), view), m_Model.views.end());
}
