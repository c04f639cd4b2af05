// What an activity's status and contents allow.
#include "keldra/model/activity.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/textexception.h"

#include <algorithm>

namespace {
// Surrounding blanks are accepted; empty, non-numeric or overflowing text gives 0. So " 12 " is
// 12, but "12.5" is 0.
int DecimalOrZero(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}
} // namespace

int Activity::WhenToFinishValue() const {
    return DecimalOrZero(m_WhenToFinish);
}

// Places count from 1, so 0 means no result yet. With no active participant this is true.
bool Activity::AllActiveHaveResult() const {
    return std::all_of(m_Participants.begin(), m_Participants.end(),
                       [](const auto& p) { return !p->GetActive() || p->GetResultPosition() >= 1; });
}

// True without rules, so an activity whose start positions are not generated can still start.
bool Activity::AllStartPosRulesLocked() const {
    return std::all_of(m_StartPosRules.begin(), m_StartPosRules.end(),
                       [](const GenerateStartPos& r) { return r.locked; });
}

bool Activity::AllChildrenFinishedOrLocked() const {
    return std::all_of(m_Children.begin(), m_Children.end(),
                       [](const Activity* c) { return c->IsActivityFinishedOrLocked(); });
}

// An interrupted race still counts as running, because it has begun and not reached an end state.
bool Activity::IsRunning() const {
    return StatusIs("Running") || StatusIs("Stopped") || StatusIs("Red") || StatusIs("Yellow");
}

bool Activity::IsInEndState() const {
    return StatusIs("Finished") || StatusIs("Locked");
}

// Calls itself through the children, so one unfinished heat at any depth makes the whole branch
// unfinished.
bool Activity::IsActivityFinishedOrLocked() const {
    return IsInEndState() && AllChildrenFinishedOrLocked();
}

bool Activity::IsActivityPossiblyToGenerateResult() const {
    return IsActivityFinishedOrLocked() && AllChildrenFinishedOrLocked();
}

bool Activity::bPossiblyToSwitchcarOnThisActivity() const {
    return !StatusIs("Locked") && !IsActivityPossiblyToGenerateResult();
}

// Looks at this activity's own status and places only; unlike IsActivityPossiblyLock, it does not
// ask the children.
bool Activity::IsActivityPossiblyToReturnResult() const {
    if (!IsValid())
        throw TextException(QStringLiteral("invalid IsActivityPossiblyToReturnResult()"));
    return IsInEndState() && AllActiveHaveResult();
}

bool Activity::IsActivityPossiblyLock() const {
    ThrowIfInvalid("IsActivityPossiblyLock");
    return StatusIs("Finished") && AllActiveHaveResult() && AllChildrenFinishedOrLocked();
}

// True when the children are done and only this activity has not ended. One without children
// passes the child test at once.
bool Activity::IsPossiblyEndrace() const {
    return !IsActivityPossiblyLock() && !IsActivityFinishedOrLocked() && AllChildrenFinishedOrLocked();
}

bool Activity::IsActivityPossiblyToDelete() const {
    ThrowIfInvalid("IsActivityPossiblyToDelete");
    KELDRA_TRACE(QStringLiteral("Activity::IsActivityPossiblyToDelete"));
    // The own status matters only without children; a group is judged by its children and by the
    // laps of its own participants.
    if (!HasChild() && !StatusIs("Prepared"))
        return false;
    for (const Activity* child : m_Children)
        if (!child->IsActivityPossiblyToDelete())
            return false;
    return std::none_of(m_Participants.begin(), m_Participants.end(),
                        [](const auto& p) { return p->GetLapSize() > 0; });
}

bool Activity::IsActivityPossiblyRestart(bool checkRights) const {
    if (checkRights && m_LimitedRights)
        return false;
    if (!IsLeaf() || m_WhenToFinish.isEmpty() || StatusIs("Locked"))
        return false;
    return StatusIs("Running") || StatusIs("Finished") || StatusIs("Stopped");
}

bool Activity::IsActivityPossiblyStart(const std::vector<Activity*>* others, bool allowRestart) const {
    ThrowIfInvalid("IsActivityPossiblyStart");
    if (!IsLeaf())
        return false;
    // Resuming an interrupted race skips the rule and transponder checks below, which apply to a
    // fresh start or a restart.
    if (StatusIs("Stopped") || StatusIs("Red") || StatusIs("Yellow"))
        return true;
    if (!AllStartPosRulesLocked())
        return false;
    if (!StatusIs("Prepared") && !(allowRestart && StatusIs("Finished")))
        return false;
    if (!others)
        return true;
    // A transponder can only be in one race at a time.
    for (const auto& p : m_Participants) {
        const uint32_t transponder = p->GetCar().transponder;
        // 0 means the car has no transponder; comparing it could make two such cars look like the
        // same one.
        if (transponder == 0)
            continue;
        for (const Activity* other : *others)
            if (other && other->TransponderExists(transponder, true))
                return false;
    }
    return true;
}

bool Activity::IsActivityPossiblyUpdateStartpos() const {
    return IsLeaf() && AllStartPosRulesLocked() && StatusIs("Prepared");
}

bool Activity::IsActivityPossiblyToGenerateStartPos() const {
    KELDRA_TRACE(QStringLiteral("Activity::IsActivityPossiblyToGenerateStartPos"));
    if (!StatusIs("Prepared") || m_StartPosRules.empty())
        return false;
    // A rule's source may lie in another branch, so the search begins at the top parent, or at the
    // direct parent if there is no top.
    const Activity* root = this;
    if (const Activity* parent = GetParent(ParentDirect)) {
        const Activity* top = parent->GetParent(ParentTop);
        root = top ? top : parent;
    }
    int locked = 0;
    int lockedWithResult = 0;
    for (const GenerateStartPos& rule : m_StartPosRules) {
        const Activity* source = root->SearchActivityFromAutoId(rule.activitySource);
        if (!source)
            return false;
        if (source->IsActivityPossiblyToReturnResult()) {
            // One unlocked rule with a finished source is enough, and the rules after it are not
            // looked at. A source that cannot be found before that point ends the check with
            // false.
            if (!rule.locked)
                return true;
            ++lockedWithResult;
        }
        if (rule.locked)
            ++locked;
    }
    // With no unlocked rule ready, generating again is allowed only if exactly one rule is locked
    // and its source has a result. Two locked rules give false.
    return locked == 1 && lockedWithResult == 1;
}

bool Activity::AllowAddCompetition() const {
    if (!StatusIs("Prepared") || m_DropIn)
        return false;
    const Activity* parent = GetParent(ParentDirect);
    // Passes at the top level and directly below it; a parent that has a parent itself means the
    // activity is too deep.
    return !(parent && parent->HasParent());
}

bool Activity::AllowChangeWhoToCalculateResult() const {
    return !StatusIs("Locked");
}

bool Activity::AllowChangeWhenAndWhoToFinish() const {
    ThrowIfInvalid("AllowChangeWhenAndWhoToFinish");
    const bool running = IsRunning();
    if (!running && !StatusIs("Prepared"))
        return false;
    // The first driver to finish fixes the finish rule, since a change would then apply to only
    // part of the field.
    if (std::any_of(m_Participants.begin(), m_Participants.end(),
                    [](const auto& p) { return p->GetIsFinished(); }))
        return false;
    // Only a running race on time has a deadline. The value is in minutes: 10 allows changes up to
    // second 585.
    if (!running || m_WhoToFinish != QLatin1String("Time"))
        return true;
    // Until 15 s before the set time.
    return GetRaceSeconds() <= int64_t(WhenToFinishValue()) * 60 - 15;
}

bool Activity::AllowChangeWhenAndWhoToFinish(const QString& whenToFinish, const QString& whoToFinish) const {
    ThrowIfInvalid("AllowChangeWhenAndWhoToFinish");
    if (!AllowChangeWhenAndWhoToFinish())
        return false;
    const int value = DecimalOrZero(whenToFinish);
    // The new end must be more than 30 s away: with 10 minutes, second 569 passes and 570 does
    // not.
    if (whoToFinish == QLatin1String("Time"))
        return GetRaceSeconds() < int64_t(value) * 60 - 30;
    // The new lap count must exceed the laps already driven: with 7 as the highest, 8 is accepted
    // and 7 refused.
    if (whoToFinish == QLatin1String("Lap"))
        return GetMaxResultLapAnyParticipant() < value;
    return false;
}

bool Activity::AllowAddParticipant() const {
    return IsLeaf() && StatusIs("Prepared");
}

bool Activity::AllowAddCarAtStart() const {
    return IsLeaf() && StatusIs("Prepared") && !m_Participants.empty();
}

// HasChild is needed because the test over the children would be true for an empty list.
bool Activity::AllowHerringBoneCalculateResult() const {
    return HasChild() && std::all_of(m_Children.begin(), m_Children.end(), [](const Activity* c) {
               return c->m_GroupSet == 1 && c->m_WhoToCalculateResult == QLatin1String("BestLap");
           });
}

bool Activity::AllowChangedate() const {
    return m_ParentId == 0 && StatusIs("Prepared") &&
           std::all_of(m_Children.begin(), m_Children.end(),
                       [](const Activity* c) { return c->StatusIs("Prepared"); });
}

bool Activity::AllowChangeMaxparticipants(unsigned) const {
    return true;
}

bool Activity::MayHaveLap() const {
    return !m_Participants.empty() && m_Children.empty();
}

bool Activity::NeedRefreshLap() const {
    if (StatusIs("Prepared") || StatusIs("Locked"))
        return false;
    // A finished activity keeps refreshing its laps until the flag marks them as final.
    return !(StatusIs("Finished") && (m_Flags & FlagFinishedLapsFinal));
}

bool Activity::AllWithStartPosAndNameChildIsNumberOfLaps() const {
    if (HasChild())
        return std::all_of(m_Children.begin(), m_Children.end(),
                           [](const Activity* c) { return c->AllWithStartPosAndNameChildIsNumberOfLaps(); });
    // A heat still lacking a start position or a name does not count against the result; only
    // completed heats must use NumberOfLaps.
    if (HaveAllParticipantStartPosAndName())
        return m_WhoToCalculateResult == QLatin1String("NumberOfLaps");
    return true;
}

bool Activity::IsCalculateResultPoint() const {
    // GetMaxPoint relies on this list through the parent: a point mode left out of it would make
    // each heat use its own field size as the maximum.
    static const char* const modes[] = {"Point", "PointBestTime", "PointRandom", "PointStartPos",
                                        "PointPriority"};
    return std::any_of(std::begin(modes), std::end(modes),
                       [this](const char* m) { return m_WhoToCalculateResult == QLatin1String(m); });
}
