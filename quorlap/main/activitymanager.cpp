/*
 * Brings the shared ActivityModel up to date with the database. Reload asks which kinds of data
 * changed, turns each into an SQL condition, and has OpenActivity merge the rows into the model in
 * a fixed order: activities, participants, then laps. New activities are then placed in the
 * schedule tree and the sorted list of heats, and start-position rules are reloaded as a whole.
 * The newest edit stamps kept in the model limit later queries to newer rows. The busy flag keeps
 * loads from nesting, and a cancel stops the steps that remain.
 */
#include "quorlap/main/activitymanager.h"

#include "keldra/db/activitymanagerload.h"
#include "keldra/db/currentracerecord.h"
#include "keldra/db/kalverodb.h"
#include "keldra/model/club.h"
#include "keldra/model/racinglicens.h"
#include "keldra/model/transponder.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/prompter.h"
#include "keldra/util/textexception.h"
#include "quorlap/service/catchall.h"

#include <algorithm>
#include <tuple>

namespace {
const QString kReader = QString::fromLatin1(ActivityManager::Reader);

// A deleted activity is only flagged and stays in m_Model.activities, so pointers to it remain
// valid. Loops over that map therefore have to filter with this test.
bool Deleted(const Activity* activity) {
    return activity->GetFlags() & Activity::FlagDeleted;
}

// The result is inverted: a refresh item that is absent for this reader means that the data has
// changed.
bool Changed(CCurrentRaceRecord& refresh, const char* type) {
    return !refresh.RefreshItemExist(kReader, QString::fromLatin1(type));
}

} // namespace

MiCDateTime ActivityManagerHost::ServerTime() const {
    return CCurrentRaceRecord::GetServerTime();
}

ActivityManager::ActivityManager(CKalveroDB* db, ActivityManagerHost& host, ActivityModel& model)
    : m_pDB(db), m_Host(host), m_Model(model) {}

// A call that arrives while a load is under way returns at once and leaves the model to the
// running load; it is not queued.
void ActivityManager::GetAllActivity(int flags, std::vector<Activity*>* list) {
    if (m_Model.busy)
        return;
    ModelBusy busy(m_Model);
    Reload(flags, list);
}

// The caller's flags force a load, and detected changes can only add to them. Without an open
// database, or for an admin user, nothing is loaded. A text or database error is reported here and
// ends the remaining loads; other exceptions go to the caller.
void ActivityManager::Reload(int flags, std::vector<Activity*>* list) {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::GetAllActivity"));
    if (!m_pDB || !m_pDB->IsOpen() || m_pDB->bUserIsAdmin())
        return;
    bool activitiesChanged = false;
    try {
        CCurrentRaceRecord refresh(m_pDB);
        if (Changed(refresh, "U_TRANSPONDER"))
            Transponder::AddAllTransponders(m_pDB);
        if (Changed(refresh, "U_CLUB"))
            Club::AddAllClubs(m_pDB);
        if (Changed(refresh, "U_LICENS"))
            RacingLicens::AddAllRacingLicens(m_pDB);
        if (Changed(refresh, "U_ACTIVITY")) {
            flags |= ActivityLoad::Activities;
            // Set only for a detected change, not when the caller merely forces the load, so a
            // forced reload alone does not lead to the day check at the end.
            activitiesChanged = true;
            // Has to come before the condition is built below, since that asks the host for the
            // days again.
            m_Host.ForgetShownDays();
        }
        if (Changed(refresh, "U_PARTICIPANT"))
            flags |= ActivityLoad::Participants;
        if (Changed(refresh, "LAP"))
            flags |= ActivityLoad::Laps;

        if (flags & ActivityLoad::Activities)
            OpenActivity(BuildActivityRefreshCondition(ActivityLoad::Activities, nullptr),
                         ActivityLoad::Activities);
        // Runs after the activities, so that ones just added can already be chosen for their
        // participants.
        if (flags & ActivityLoad::Participants && !m_Model.cancelled)
            OpenActivity(BuildActivityRefreshCondition(ActivityLoad::Participants, list),
                         ActivityLoad::Participants);
        if (flags & (ActivityLoad::Activities | ActivityLoad::Participants)) {
            // The loop walks a copy because an activity that starts or stops is added to or taken
            // from m_Model.running, which would invalidate the iteration.
            const std::vector<Activity*> running = m_Model.running;
            for (Activity* activity : running)
                if (!m_Model.cancelled)
                    Refresh(activity, false);
        }
        if (flags & ActivityLoad::Laps && !m_Model.cancelled)
            OpenActivity(BuildActivityRefreshCondition(ActivityLoad::Laps, list), ActivityLoad::Laps);
        // These activities fell back to "Prepared" during the load above. Passing them as a list
        // reads their laps without the edit-time limit. The swap empties the member first, so each
        // is handled once.
        std::vector<Activity*> restarted;
        restarted.swap(m_BackToPrepared);
        if (!restarted.empty() && !m_Model.cancelled)
            OpenActivity(BuildActivityRefreshCondition(ActivityLoad::Laps, &restarted), ActivityLoad::Laps);
        if (m_Model.cancelled)
            return;

        // Both questions are asked before the test; written inside the || the second would be
        // skipped whenever the first is true.
        const bool insertedOrDeleted = Changed(refresh, "I_D_GENERATESTARTPOS");
        const bool updated = Changed(refresh, "U_GENERATESTARTPOS");
        if (insertedOrDeleted || updated)
            LoadStartPosRules();
    } catch (const TextException& e) {
        ReportError(std::current_exception(), MessageBox::MB_OK);
    } catch (const CDBException& e) {
        ShowDatabaseError(e);
    }
    // Also reached after a reported error, but not after a cancel, which returned earlier.
    if (activitiesChanged)
        CheckDayChange();
}

// Builds the WHERE part for one kind of load. Activities are chosen by day or id; participants and
// laps by the given list or, without one, by each activity's own refresh mark. An empty result
// means that there is nothing to load, and OpenActivity returns on it.
QString ActivityManager::BuildActivityRefreshCondition(int flags, const std::vector<Activity*>* list) {
    const bool participants = flags & ActivityLoad::Participants;
    const bool laps = flags & ActivityLoad::Laps;
    if (!participants && !laps) {
        QString days = m_Host.GetRelDay(m_pDB);
        // IN() with nothing inside is a syntax error in SQL, while IN(NULL) is valid and matches
        // no row.
        if (days.isEmpty())
            days = QStringLiteral("NULL");
        QString condition = "(ACTIVITY.RELDAY IN(" + days + ")";
        const std::vector<int>& extra = m_Host.ExtraActivityIds();
        if (!extra.empty() || !m_Model.activities.empty()) {
            // The leading 0 lets every id follow with a comma. Days "12,13", extra id 7 and loaded
            // activity 5 give (ACTIVITY.RELDAY IN(12,13)  OR ACTIVITY.AUTOID IN (0,7,5)).
            condition += QStringLiteral("  OR ACTIVITY.AUTOID IN (0");
            for (int id : extra)
                condition += "," + QString::number(id);
            // Activities already loaded are asked for by id as well, so a change still arrives
            // when their day is no longer among the shown ones.
            for (const auto& [id, activity] : m_Model.activities)
                if (!Deleted(activity.get()))
                    condition += "," + QString::number(id);
            condition += ")";
        }
        return condition + ")";
    }
    std::vector<const Activity*> chosen;
    if (list) {
        chosen.assign(list->begin(), list->end());
    } else {
        for (const auto& [id, activity] : m_Model.activities)
            if (!Deleted(activity.get()) &&
                (participants ? activity->GetRefreshPP() : activity->GetRefreshLap()))
                chosen.push_back(activity.get());
    }
    if (chosen.empty())
        return QString();
    QString condition = QStringLiteral(" ACTIVITY.AUTOID IN (0");
    for (const Activity* activity : chosen)
        condition += "," + QString::number(activity->AutoId);
    condition += ")";
    // An explicit list asks for all rows of its activities, so no edit-time limit is added.
    if (list)
        return condition;
    if (participants) {
        MiCDateTime newest(0);
        for (const Activity* activity : chosen)
            newest = std::max(newest, activity->GetMaxParticiPantEdited());
        return condition + CKalveroRecord::sEditedAfter(QStringLiteral("PARTICIPANT.EDITED"), newest);
    }
    return condition + CKalveroRecord::sEditedAfter(QStringLiteral("LAP.EDITED"), m_Model.newestLapEdited);
}

// Brings the running list in line with the activity's present state. Calling it again without a
// change does nothing, and an activity is never listed twice.
void ActivityManager::TrackRunning(Activity* activity) {
    auto& running = m_Model.running;
    const auto found = std::find(running.begin(), running.end(), activity);
    if (activity->IsRunning() && found == running.end())
        running.push_back(activity);
    else if (!activity->IsRunning() && found != running.end())
        running.erase(found);
}

// Takes the activity out of the lists and the schedule but not out of m_Model.activities, which
// owns it.
void ActivityManager::Forget(Activity* activity) {
    const auto drop = [activity](std::vector<Activity*>& list) {
        list.erase(std::remove(list.begin(), list.end(), activity), list.end());
    };
    drop(m_Model.heats);
    drop(m_Model.running);
    m_Model.schedule->RemoveActivity(activity);
}

void ActivityManager::PumpProgress(bool& cancelled) {
    if (!m_Model.progress)
        m_Model.progress = m_Host.CreateLoadProgress();
    if (!m_Model.progress)
        return;
    m_Model.progress->Pump();
    if (m_Model.progress->TimeToCancel()) {
        cancelled = true;
        if (!m_Model.cancelled)
            m_Host.PostLogOff();
        m_Model.cancelled = true;
    }
}

// Reads one joined result in which activity columns repeat on each participant or lap row.
// Activity and participant are handled when their id differs from the row before, so rows that
// belong together should be adjacent. The mode decides how deep a row is read.
void ActivityManager::OpenActivity(const QString& condition, int mode) {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::OpenActivity"));
    if (condition.isEmpty())
        return;
    std::vector<Activity*> added;
    bool sort = false;
    // Runs on success and on failure alike. Activities created before an exception are already in
    // the map, so they must still reach the tree and the heats, and the progress display has to
    // go.
    const auto merge = [&] {
        AddAllActivityToTree(added, sort);
        m_Model.progress.reset();
    };
    try {
        CKalveroRecord rs(m_pDB);
        const bool open =
            rs.Open(CKalveroRecord::forwardOnly,
                    ActivityLoad::Query(condition, mode, m_Model.newestActivityEdited), 0, true);
        Activity* activity = nullptr;
        bool skip = false;
        int lastActivity = 0;
        ParticiPant* participant = nullptr;
        int lastParticipant = 0;
        bool cancelled = false;
        for (; open && !rs.IsEOF() && !cancelled; rs.MoveNext()) {
            const int activityId = ActivityLoad::ActivityId(rs);
            if (activityId != lastActivity) {
                lastActivity = activityId;
                // Without this reset, a participant id that also ends the previous activity would
                // keep the old pointer, and the new activity's laps would be added with it.
                lastParticipant = 0;
                participant = nullptr;
                auto found = m_Model.activities.find(activityId);
                const bool isNew = found == m_Model.activities.end();
                if (isNew) {
                    // The entry is made before the flags are read, so an activity first seen as
                    // deleted is also recorded; AddAllActivityToTree passes over it.
                    auto inserted = m_Model.activities.emplace(
                        activityId, std::make_unique<Activity>(activityId, QString()));
                    if (!inserted.second)
                        throw TextException(QStringLiteral("Didn't insert into Activitys"));
                    found = inserted.first;
                    added.push_back(found->second.get());
                }
                activity = found->second.get();
                const int flags = ActivityLoad::Flags(rs);
                skip = flags & Activity::FlagDeleted;
                if (skip) {
                    // Worked out before SetFlags, after which the activity would always count as
                    // deleted. The host hears of a removal only once, and not for an activity that
                    // was never there.
                    const bool wasShown = !isNew && !Deleted(activity);
                    activity->SetFlags(flags);
                    Forget(activity);
                    if (wasShown)
                        m_Host.PostActivityRemoved(activityId);
                    // skip stays set for the further rows of this activity, which are dropped by
                    // the test below.
                    continue;
                }
                if (mode == ActivityLoad::Activities) {
                    // Copied before ReadActivity overwrites them: the status shows a fall back to
                    // "Prepared", and the other three tell whether the tree has to be sorted
                    // again.
                    const std::string name = activity->name;
                    const int set = activity->GetGroupSet(), grouping = activity->GetGrouping();
                    const QString status = activity->GetStatus();
                    ActivityLoad::ReadActivity(rs, *activity);
                    // An empty status means that the activity's own columns had not been read
                    // before, so its first "Prepared" is no restart.
                    if (!isNew && !status.isEmpty() && status != QLatin1String("Prepared") &&
                        activity->GetStatus() == QLatin1String("Prepared"))
                        m_BackToPrepared.push_back(activity);
                    TrackRunning(activity);
                    m_Model.newestActivityEdited =
                        std::max(m_Model.newestActivityEdited, activity->GetEdited());
                    // One changed activity is enough: |= keeps the request for sorting through all
                    // later rows.
                    sort |= name != activity->name || set != activity->GetGroupSet() ||
                            grouping != activity->GetGrouping();
                }
                // A row without a rule leaves the activity's present rule in place; otherwise the
                // rule is replaced as a whole.
                if (ActivityLoad::RuleOwner(rs) > 0) {
                    auto rule = std::make_unique<Rule>();
                    ActivityLoad::ReadRule(rs, *rule);
                    activity->SetRule(std::move(rule));
                }
            }
            if (skip || mode == ActivityLoad::Activities)
                continue;
            const int participantId = ActivityLoad::ParticipantId(rs);
            // Id 0 marks a row without a participant. Several laps of one participant look it up
            // only on the first row.
            if (participantId != 0 && participantId != lastParticipant) {
                lastParticipant = participantId;
                participant = activity->GetAddParticiPant(participantId);
                if (!participant)
                    KELDRA_TRACE(QStringLiteral("CKalveroDlg::OpenActivity We could not find participant"));
                else if (mode == ActivityLoad::Participants)
                    ActivityLoad::ReadParticipant(rs, *participant);
                PumpProgress(cancelled);
            }
            if (mode != ActivityLoad::Laps || participantId == 0)
                continue;
            // A participant that could not be added is merely traced above, but a lap cannot do
            // without one, so here the load ends with an exception.
            if (!participant)
                throw TextException(QStringLiteral("can't add lap pParticiPant"));
            Lap* lap = activity->GetAddLap(participant, ActivityLoad::LapId(rs));
            if (!lap)
                throw TextException(QStringLiteral("can't add lap"));
            ActivityLoad::ReadLap(rs, *lap);
            // The next lap query without a list starts from this stamp.
            m_Model.newestLapEdited = std::max(m_Model.newestLapEdited, lap->edited);
            // Pumping on every lap would be costly, so passingTime picks out some of them: 86
            // pumps, 87 does not.
            if (lap->passingTime % 43 == 0)
                PumpProgress(cancelled);
        }
        rs.Close();
    } catch (...) {
        merge();
        throw;
    }
    merge();
}

// Hangs each new activity under the schedule or its parent, then updates the heats. An activity
// that cannot be placed ends the method at once, before the sorting and the heats.
void ActivityManager::AddAllActivityToTree(const std::vector<Activity*>& added, bool sort) {
    KELDRA_TRACE(QStringLiteral("CKalveroDlg::AddAllActivityToTree"));
    for (Activity* activity : added) {
        if (Deleted(activity))
            continue;
        if (activity->GetParentId() == 0) {
            if (!m_Model.schedule->WeAddChildHere(activity)) {
                KELDRA_TRACE(
                    QStringLiteral("CKalveroDlg::AddAllActivityToTree Error:We could not add activity 1"));
                return;
            }
            continue;
        }
        KELDRA_TRACE(
            QStringLiteral("CKalveroDlg::AddAllActivityToTree pFindActivity(pTempActivity->m_ParentAutoid)"));
        Activity* parent = pFindActivity(activity->GetParentId(), false);
        if (!parent) {
            std::vector<int>& extra = m_Host.ExtraActivityIds();
            // A parent asked for once already cannot be loaded: no endless reloads.
            if (std::find(extra.begin(), extra.end(), activity->GetParentId()) == extra.end()) {
                // The parent's id becomes part of the next activity condition, which loads it even
                // if its day is not shown. The posted day change is what asks for that load.
                extra.push_back(activity->GetParentId());
                m_Host.PostDayChange();
            }
            KELDRA_LOG("CKalveroDlg::Error:We could not add activity=" +
                           QString::fromStdString(activity->name),
                       DebugLevel::Always);
            return;
        }
        if (!parent->WeAddChildHere(activity)) {
            KELDRA_LOG("CKalveroDlg::Error:We could not WeAddChildHere activity=" +
                           QString::fromStdString(activity->name),
                       DebugLevel::Always);
            return;
        }
    }
    if (sort)
        m_Model.schedule->SortActivity();
    // Heats are the activities without children. One that was a heat until now may just have been
    // given a child, so the whole list is filtered again and not only the additions.
    auto& heats = m_Model.heats;
    for (Activity* activity : added)
        if (!activity->HasChild() && !Deleted(activity))
            heats.push_back(activity);
    heats.erase(std::remove_if(heats.begin(), heats.end(), [](const Activity* a) { return a->HasChild(); }),
                heats.end());
    // Ordered by date, with AutoId deciding between equal dates. CheckDayChange relies on this and
    // takes the first entry as the earliest.
    std::stable_sort(heats.begin(), heats.end(), [](const Activity* a, const Activity* b) {
        if (a->GetDate() != b->GetDate())
            return a->GetDate() < b->GetDate();
        return a->AutoId < b->AutoId;
    });
}

// Replaces the rules of all activities that are not deleted. The lists are cleared first, because
// the rows are appended and would otherwise double; an activity whose last rule was removed is
// left with an empty list.
void ActivityManager::LoadStartPosRules() {
    QStringList ids;
    for (const auto& [id, activity] : m_Model.activities)
        if (!Deleted(activity.get())) {
            ids << QString::number(id);
            activity->GetStartPosRules().clear();
        }
    if (ids.isEmpty())
        return;
    std::vector<GenerateStartPos> rules;
    FillUpGenerateStartPosArray(m_pDB, rules, ids.join(',').toStdString());
    for (const GenerateStartPos& rule : rules) {
        // A rule's AutoId is the id of the activity it belongs to. Rows for an activity that is
        // not in the model are passed over.
        auto found = m_Model.activities.find(rule.AutoId);
        if (found != m_Model.activities.end())
            found->second->GetStartPosRules().push_back(rule);
    }
    for (const auto& [id, activity] : m_Model.activities)
        std::stable_sort(activity->GetStartPosRules().begin(), activity->GetStartPosRules().end(),
                         [](const GenerateStartPos& a, const GenerateStartPos& b) {
                             // Compares startPosMin first and activitySource only when those are
                             // equal; full ties keep the order in which they were loaded.
                             return std::tie(a.startPosMin, a.activitySource) <
                                    std::tie(b.startPosMin, b.activitySource);
                         });
}

// Moves on to a new day only when today is the date shown, the earliest heat is not of the
// server's present date, and every activity is finished or locked. A race that runs past midnight
// therefore keeps its day on screen until it ends.
void ActivityManager::CheckDayChange() {
    const auto& heats = m_Model.heats;
    if (heats.empty() || !m_Host.IsShownDateToday())
        return;
    if (heats.front()->GetDate().GetAsDateString() == m_Host.ServerTime().GetAsDateString())
        return;
    for (const auto& [id, activity] : m_Model.activities)
        if (!Deleted(activity.get()) && !activity->IsActivityFinishedOrLocked())
            return;
    // The stored day list is dropped before the change is posted, so that handling the change does
    // not find the old one.
    m_Host.ForgetDayList();
    m_Host.PostDayChange();
}
