// Lap facts over an activity's participants, and the race clock.
#include "keldra/model/activity.h"
#include "keldra/model/personindex.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/raceclock.h"
#include "keldra/util/textexception.h"

#include <algorithm>

int Activity::LowestBestLap() const {
    int lowest = 0;
    for (const auto& p : m_Participants) {
        if (!p->GetActive())
            continue;
        const int best = p->GetBestLapTime(1);
        // A time of 0 or less counts as no best lap. Active drivers with 0, 31200 and 30950 give
        // 30950.
        if (best > 0 && (lowest == 0 || best < lowest))
            lowest = best;
    }
    return lowest;
}

int Activity::GetBestLap() const {
    if (!IsValid())
        throw TextException(QStringLiteral("Activity(%1) not valid Activity::GetBestLap()").arg(AutoId));
    const int lowest = LowestBestLap();
    return lowest > 0 ? lowest : NoBestLap;
}

bool Activity::HeatFasterThan(const Activity* a, const Activity* b) {
    // Works on LowestBestLap, where a missing lap is 0, because GetBestLap's 65535 is no upper
    // limit: a heat with a best lap of 70000 ms must still come before one without any.
    const int bestA = a->LowestBestLap();
    const int bestB = b->LowestBestLap();
    if ((bestA > 0) != (bestB > 0))
        return bestA > 0;
    if (bestA != bestB)
        return bestA < bestB;
    // Equal times, and two heats that both lack a best lap, fall through to the id, which keeps
    // the order the same from one sort to the next.
    return a->AutoId < b->AutoId;
}

int Activity::GetLeaderLap() const {
    ThrowIfInvalid("GetLeaderLap");
    int most = 0;
    for (const auto& p : m_Participants)
        if (p->GetActive())
            most = std::max(most, p->GetResultLaps());
    return most;
}

int Activity::GetMaxResultLapAnyParticipant() const {
    ThrowIfInvalid("GetMaxResultLapAnyParticipant");
    int most = 0;
    // The same count as GetLeaderLap: inactive drivers are left out here too.
    for (const auto& p : m_Participants)
        if (p->GetActive())
            most = std::max(most, p->GetResultLaps());
    return most;
}

int Activity::GetMaxLapAnyParticipant() const {
    ThrowIfInvalid("GetMaxLapAnyParticipant");
    // A group answers 0 even when its heats have laps; the count below is of laps driven in a
    // single heat, by GetNrLaps and not by result laps.
    if (HasChild())
        return 0;
    int most = 0;
    for (const auto& p : m_Participants)
        if (p->GetActive())
            most = std::max(most, p->GetNrLaps());
    return most;
}

int Activity::GetLapSize() const {
    int total = 0;
    // Inactive drivers count as well, unlike in the lap maxima above.
    for (const auto& p : m_Participants)
        total += p->GetLapSize();
    return total;
}

bool Activity::GetHavePassing() const {
    KELDRA_TRACE(QStringLiteral("Activity::GetHavePassing()"));
    if (!IsValid())
        throw TextException(QStringLiteral("Activity not valid GetHavePassing()"));
    return std::any_of(m_Participants.begin(), m_Participants.end(),
                       [](const auto& p) { return p->GetHavePassing(); });
}

MiCDateTime Activity::GetMaxLapEdited() const {
    MiCDateTime latest(0);
    for (const auto& p : m_Participants) {
        const MiCDateTime edited = p->GetMaxLapEdited();
        if (latest < edited)
            latest = edited;
    }
    return latest;
}

MiCDateTime Activity::GetMaxEdited() const {
    MiCDateTime latest = std::max(GetMaxParticiPantEdited(), GetMaxLapEdited());
    // The newest of three stamps wins: participants at 100, laps at 140 and the activity at 120
    // give 140.
    return latest < m_Edited ? m_Edited : latest;
}

void Activity::GetEdited(MiCDateTime& activity, MiCDateTime& participants, MiCDateTime& laps) const {
    activity = m_Edited;
    participants = GetMaxParticiPantEdited();
    laps = GetMaxLapEdited();
}

void Activity::RemoveAllLaps(bool onlyWhenPrepared) {
    // The children go first and each is judged by its own status, so a prepared heat loses its
    // laps even when the group above it is no longer prepared and returns below.
    for (Activity* child : m_Children)
        child->RemoveAllLaps(onlyWhenPrepared);
    if (onlyWhenPrepared && !StatusIs("Prepared"))
        return;
    ThrowIfInvalid("RemoveAllLaps");
    for (auto& p : m_Participants)
        p->RemoveAllLaps();
}

void Activity::AddSortedLaps() {
    if (!IsValid())
        throw TextException(QStringLiteral("Activity not valid Activity::AddSortedLaps()"));
    if (IsLeaf()) {
        for (auto& p : m_Participants)
            if (p->GetActive())
                p->AddSortedLaps();
        return;
    }
    // In a group, inactive drivers lose their laps, whereas a leaf leaves its inactive drivers
    // untouched.
    for (auto& p : m_Participants)
        if (!p->GetActive())
            p->RemoveAllLaps();
    // The heats must be sorted before the group gathers from them, since a child may itself be a
    // group whose drivers' lists are built in this call.
    for (Activity* child : m_Children)
        child->AddSortedLaps();
    // A group driver's lap-time list gathers the laps of all its heats, each with
    // that heat's penalty time; one left as it was made stays.
    const HeatPersonIndex heats(m_Children);
    std::vector<ParticiPant::LapTimeSource> sources;
    for (auto& p : m_Participants) {
        if (!p->GetActive())
            continue;
        sources.clear();
        for (size_t h = 0; h < heats.HeatCount(); ++h) {
            for (ParticiPant* c : heats.WithPersonId(h, p->GetPerson().AutoId)) {
                // The index finds candidates by person id alone, so the full person must match
                // too. The break below lets each heat give at most one source, the first active
                // match.
                if (!c->GetActive() || !(c->GetPerson() == p->GetPerson()))
                    continue;
                c->AddSortedLaps();
                // The version is read after AddSortedLaps so that it belongs to the list as
                // sorted.
                sources.push_back({c, c->LapTimesVersion(), c->GetPenaltyTime(), c->GetDisq()});
                break;
            }
        }
        // Also called with no sources, when the driver is active in none of the heats.
        p->GatherLapTimes(sources);
    }
}

int64_t Activity::GetRaceSeconds() const {
    // With a start at 1000, a pause of 30 and the server clock at 1100, the race has run 70
    // seconds. Once it is finished, stopped or red, the stop time replaces the clock and the value
    // stands still.
    if (StatusIs("Running") || StatusIs("Yellow"))
        return RaceClock::ServerSeconds() - m_Start.GetSeconds() - m_PauseTime;
    if (StatusIs("Finished") || StatusIs("Stopped") || StatusIs("Red"))
        return m_Stop.GetSeconds() - m_Start.GetSeconds() - m_PauseTime;
    return 0;
}

int64_t Activity::GetRaceSecondsCountDown() const {
    // The value is taken as minutes and widened before multiplying, so the product cannot overflow
    // an int. A setting of 10 gives 600, and after 70 race seconds 530 remain. Nothing clamps the
    // result: after 640 seconds it is -40.
    const int64_t setSeconds = int64_t(WhenToFinishValue()) * 60;
    if (IsRunning())
        return setSeconds - GetRaceSeconds();
    if (IsActivityFinishedOrLocked())
        return 0;
    return setSeconds;
}
