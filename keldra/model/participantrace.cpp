// The live figures of a participant against the others: gaps, lap-time
// differences, overtakes, and its objects for the publishing service.
#include "keldra/model/activity.h"
#include "keldra/model/participant.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/format.h"

#include <algorithm>
#include <climits>

namespace {
// Stops at the int limits instead of wrapping, so a 64-bit gap too large for the int formatters
// keeps its sign: 3000000000 becomes 2147483647.
int ClampToInt(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// Lap times, gaps and differences as the publishing service shows them: always as time.
std::string LapTimeText(int ms, int count = 1) {
    return FormatLapTime(ms, ShowLaptimeTime, 1000, count).toStdString();
}

// __FILE__ and __LINE__ expand inside this helper, so its log entries share one position and the
// message has to tell which method was entered.
void TraceEntry(const char* message, int autoId) {
    OutPutToDebugFile(LogSourceName(__FILE__), __LINE__, QString::fromLatin1(message), DebugLevel::Entry,
                      autoId);
}
} // namespace

// Picks out the two settings that have live figures. Any other setting, or no activity, gives
// None, which leaves gaps, differences and overtakes at 0.
ParticiPant::Mode ParticiPant::ResultMode() const {
    if (!m_Activity)
        return Mode::None;
    const QString& mode = m_Activity->GetWhoToCalculateResult();
    if (mode == QLatin1String("BestLap"))
        return Mode::BestLap;
    if (mode == QLatin1String("NumberOfLaps"))
        return Mode::NumberOfLaps;
    return Mode::None;
}

bool ParticiPant::IsRunning() const {
    return m_Activity && m_Activity->GetStatus() == QLatin1String("Running");
}

// Falls back to single laps when there is no activity to ask.
int ParticiPant::BestLapCount() const {
    return m_Activity ? m_Activity->GetBestLapNrLap() : 1;
}

// Needs an activity. Callers test ResultMode() or IsRunning() first in their conditions, since
// both rule out a null activity before this is evaluated.
ParticiPantIterator ParticiPant::ListEnd() const {
    return m_Activity->GetParticipants().end();
}

// Writes gap and laps only when there is something to report, so the caller must set both to 0
// beforehand.
void ParticiPant::GapTo(const ParticiPant& other, int64_t& gap, int& laps) const {
    if (ResultMode() == Mode::BestLap) {
        // Both bests must be above 0 to give a gap: 61500 against 60000 gives 1500. The lap count
        // stays untouched in this mode.
        const int mine = GetBestLapTime(1);
        const int theirs = other.GetBestLapTime(1);
        if (mine > 0 && theirs > 0)
            gap = mine - theirs;
    } else if (ResultMode() == Mode::NumberOfLaps) {
        const int64_t mine = GetLastPassingTime();
        const int64_t theirs = other.GetLastPassingTime();
        // A gap arises only when this participant's last passing is the later one. With 10 laps at
        // 605000 against 12 laps at 603500, gap becomes 1500 and laps becomes 2.
        if (mine > theirs) {
            gap = mine - theirs;
            if (GetResultLaps() != other.GetResultLaps())
                laps = other.GetResultLaps() - GetResultLaps();
        }
    }
}

// Measures against the row ahead. The leader, a disqualified participant and one with no row ahead
// keep the zeros set at the start.
void ParticiPant::GetGap(ParticiPantIterator leader, ParticiPantIterator ahead, ParticiPantIterator,
                         int64_t& gap, int& laps) const {
    gap = 0;
    laps = 0;
    if (ResultMode() == Mode::None || leader == ListEnd() || leader->get() == this || m_Disq ||
        ahead == ListEnd())
        return;
    GapTo(**ahead, gap, laps);
}

// Guards as GetGap does, but leaves out the test of the row ahead because the gap is measured
// against the leader.
void ParticiPant::GetGapFirst(ParticiPantIterator leader, ParticiPantIterator, ParticiPantIterator,
                              int64_t& gap, int& laps) const {
    gap = 0;
    laps = 0;
    if (ResultMode() == Mode::None || leader == ListEnd() || leader->get() == this || m_Disq)
        return;
    GapTo(**leader, gap, laps);
}

namespace {
// A lap difference of 2 puts "2L " before the time. Zero or a negative difference adds no prefix,
// so only laps behind are shown.
std::string GapText(int64_t gap, int laps) {
    std::string text;
    if (laps > 0)
        text = std::to_string(laps) + "L ";
    return text + TimeFormat(ClampToInt(gap)).toStdString();
}
} // namespace

std::string ParticiPant::GetGapFormatLapTime(ParticiPantIterator leader, ParticiPantIterator ahead,
                                             ParticiPantIterator behind) const {
    int64_t gap = 0;
    int laps = 0;
    GetGap(leader, ahead, behind, gap, laps);
    return GapText(gap, laps);
}

std::string ParticiPant::GetGapFirstFormatLapTime(ParticiPantIterator leader, ParticiPantIterator ahead,
                                                  ParticiPantIterator behind) const {
    TraceEntry("ParticiPant::GetGapFirstFormatLapTime", AutoId);
    int64_t gap = 0;
    int laps = 0;
    GetGapFirst(leader, ahead, behind, gap, laps);
    return GapText(gap, laps);
}

// Tells how the distance between the two has just changed, not how large it is. 0 stands both for
// no change and for too little data.
int64_t ParticiPant::DiffTo(const ParticiPant& other, bool otherAhead) const {
    if (ResultMode() == Mode::BestLap) {
        const int mine = GetBestLapTime(1);
        const int theirs = other.GetBestLapTime(1);
        // Counts only while this participant's last lap is its best. The result is how much more
        // it improved than the other: bests 60000 and 61000 against 59500 and 59800 give 1000 -
        // 300 = 700. Starting from int64_t keeps the whole sum in 64 bits.
        if (theirs > 0 && mine > 0 && mine == GetLastLapTime() && GetBestLapTime(2) > 0 &&
            other.GetBestLapTime(2) > 0)
            return int64_t(theirs) + GetBestLapTime(2) - other.GetBestLapTime(2) - mine;
    } else if (ResultMode() == Mode::NumberOfLaps) {
        const int64_t last = GetLastPassingTime();
        const int64_t second = GetSecondPassingTime();
        const int64_t otherLast = other.GetLastPassingTime();
        const int64_t otherSecond = other.GetSecondPassingTime();
        // Each side's lap duration is the distance between its last two passings, so all four
        // times must be present.
        if (last <= 0 || second <= 0 || otherLast <= 0 || otherSecond <= 0)
            return 0;
        // In both branches a positive result means the one behind was faster. If the one ahead
        // took 60000 and this one 59400, the result is 600; the passing order must agree with
        // otherAhead, or the result is 0.
        if (otherAhead && last >= otherLast)
            return (otherLast - otherSecond) - (last - second);
        if (!otherAhead && otherLast >= last)
            return (last - second) - (otherLast - otherSecond);
    }
    return 0;
}

int64_t ParticiPant::GetDiffBefore(ParticiPantIterator leader, ParticiPantIterator ahead,
                                   ParticiPantIterator) const {
    // IsRunning() comes first because ListEnd() needs the activity. The leader has nobody to catch
    // and gets 0.
    if (!IsRunning() || m_Disq || leader == ListEnd() || leader->get() == this || ahead == ListEnd())
        return 0;
    return DiffTo(**ahead, true);
}

int64_t ParticiPant::GetDiffNext(ParticiPantIterator leader, ParticiPantIterator,
                                 ParticiPantIterator behind) const {
    // Unlike GetDiffBefore this lets the leader through, as it can have a pursuer. The row behind
    // must be active to count.
    if (!IsRunning() || m_Disq || leader == ListEnd() || behind == ListEnd() || !(*behind)->GetActive())
        return 0;
    return DiffTo(**behind, false);
}

// This driver (A) has just passed `other` (B) on best laps: A's last lap is its new
// best and took it ahead of B's best.
bool ParticiPant::HasJustPassed(const ParticiPant& other) const {
    const int best1 = GetBestLapTime(1);
    const int best2 = GetBestLapTime(2);
    const int otherBest = other.GetBestLapTime(1);
    // The new best must be the latest lap, and not older than the other's last passing but one;
    // otherwise the change of places is no longer news.
    if (best1 <= 0 || GetLastPassingTime() < other.GetSecondPassingTime() || GetLastLapTime() != best1)
        return false;
    if (otherBest <= 0 || best2 <= 0)
        return false;
    // Compares the other's best with this one's previous best, to see who was ahead before the
    // last lap. With 61000 improved to 60000 and the other at 60500, the other was ahead until
    // now. That 60000 beats 60500 is not tested here, so the caller's list order has to show it.
    return otherBest < best2 || (otherBest == best2 && best1 < best2);
}

// Gives 2 when a row ahead has just gone past this participant, otherwise 0. The leader cannot
// have been overtaken and is left out.
int ParticiPant::GetOverTaken(ParticiPantIterator leader, ParticiPantIterator ahead,
                              ParticiPantIterator) const {
    const Mode mode = ResultMode();
    if (mode == Mode::None || !IsRunning() || leader == ListEnd() || leader->get() == this ||
        ahead == ListEnd())
        return 0;
    const int laps = GetResultLaps();
    const int64_t last = GetLastPassingTime();
    const int64_t second = GetSecondPassingTime();
    // Walks from the row ahead up to and including the leader. The loop has no other end
    // condition, so leader must not come after ahead in the list.
    for (auto it = ahead;; --it) {
        const ParticiPant& other = **it;
        if (mode == Mode::BestLap) {
            if (other.HasJustPassed(*this))
                return 2;
        } else {
            const int otherLaps = other.GetResultLaps();
            // A row two or more laps up ends the whole search, not just this step.
            if (laps < otherLaps - 1)
                return 0;
            const int64_t otherLast = other.GetLastPassingTime();
            const int64_t otherSecond = other.GetSecondPassingTime();
            // The other's last passing but one closed the lap this participant closed last. With
            // 10 laps closed at 600000, and the other closing its 10th at 602000 and its 11th at
            // 661000, this one was ahead at lap 10 and has been overtaken.
            if (laps == otherLaps - 1 && otherLast > last && last < otherSecond)
                return 2;
            // On equal laps the previous passings show the former order: 540000 against the
            // other's 541000 means this participant led one lap ago, yet the other now stands
            // ahead in the list.
            if (laps == otherLaps && otherLast > second && second < otherSecond)
                return 2;
        }
        if (it == leader)
            return 0;
    }
}

// Gives 1 for having overtaken, 2 for having been overtaken and 0 for neither. The rows behind are
// looked at first, so 1 wins when both apply.
int ParticiPant::GetOverTake(ParticiPantIterator leader, ParticiPantIterator ahead,
                             ParticiPantIterator behind) const {
    if (m_Disq)
        return 0;
    const Mode mode = ResultMode();
    if (mode != Mode::None && behind != ListEnd() && IsRunning()) {
        // Best laps are compared with the nearest row behind only, while the lap mode searches
        // further down the list.
        if (mode == Mode::BestLap) {
            if (HasJustPassed(**behind))
                return 1;
        } else {
            const int laps = GetResultLaps();
            const int64_t last = GetLastPassingTime();
            const int64_t second = GetSecondPassingTime();
            for (auto it = behind; it != ListEnd(); ++it) {
                const ParticiPant& other = **it;
                const int otherLaps = other.GetResultLaps();
                // An inactive or disqualified row, or one more than a lap down, ends the search;
                // rows after it are not considered.
                if (!other.GetActive() || other.GetDisq() || otherLaps + 1 < laps)
                    break;
                const int64_t otherLast = other.GetLastPassingTime();
                const int64_t otherSecond = other.GetSecondPassingTime();
                // This participant is one lap up through its latest passing. Its previous passing
                // closed the same lap as the other's last one, so an earlier otherLast means the
                // other led at that point.
                if (laps == otherLaps + 1 && last > otherLast && otherLast < second)
                    return 1;
                // On equal laps, an other that came by first one lap ago was ahead then: its
                // 540000 against 541000 here gives 1.
                if (laps == otherLaps && last > otherSecond && otherSecond < second)
                    return 1;
                if (laps == otherLaps && last < otherLast && otherSecond < second)
                    return 1;
            }
        }
    }
    return GetOverTaken(leader, ahead, behind);
}

// Writes one complete object without a trailing comma, so separators between participants are up
// to the caller. The unnamed ShowLaptime is ignored, as LapTimeText fixes the format.
void ParticiPant::GetJSON(std::stringstream& out, int pos, ShowLaptime, ParticiPantIterator leader,
                          ParticiPantIterator ahead, ParticiPantIterator behind) const {
    TraceEntry("ParticiPant::GetJSON", AutoId);
    const int unit = BestLapCount();
    const Lap* last = GetPassing(0);
    out << "{\"p\": {";
    out << "\"id\": " << AutoId;
    out << ",\"pos\": " << pos;
    out << ",\"startpos\": " << m_StartPos;
    out << ",\"nr\": " << m_Car.number;
    out << ",\"fname\": " << MakeJSONstring(m_Person.name);
    out << ",\"lname\": " << MakeJSONstring(m_Person.lastName);
    out << ",\"PC\": " << (GetPrecluded() ? 1 : 0);
    out << ",\"D\": " << (m_Disq ? 1 : 0);
    out << ",\"F\": " << (m_Finished ? 1 : 0);
    out << ",\"A\": " << (m_Abandon ? 1 : 0);
    out << ",\"W\": " << (m_Varning ? 1 : 0);
    out << ",\"NS\": " << (m_NotStarted ? 1 : 0);
    out << ",\"club\": " << MakeJSONstring(m_Person.GetText(Person::Club));
    out << ",\"country\": " << MakeJSONstring(m_Person.GetText(Person::Country));
    out << ",\"licens\": " << MakeJSONstring(m_Person.GetText(Person::LicensClass));
    out << ",\"team\": " << MakeJSONstring(m_Person.GetText(Person::Team));
    out << ",\"PT\": " << m_PenaltyTime;
    out << ",\"PP\": " << m_PenaltyPassingTime;
    out << ",\"PL\": " << m_PenaltyLap;
    out << ",\"laps\": " << GetResultLaps();
    // The three best results are each counted over unit laps, and the same unit goes to the
    // formatter so that text and lap numbers belong together.
    for (int k = 1; k <= 3; ++k) {
        out << ",\"lapinlap" << k << "\": " << MakeJSONstring(GetMinLapInLapString(unit, k));
        out << ",\"lap" << k << "\": \"" << LapTimeText(GetBestLapTime(k), unit) << "\"";
    }
    out << ",\"lastlap\": \"" << LapTimeText(GetLastLapTime()) << "\"";
    out << ",\"gap\": " << MakeJSONstring(GetGapFormatLapTime(leader, ahead, behind));
    out << ",\"gapfirst\": " << MakeJSONstring(GetGapFirstFormatLapTime(leader, ahead, behind));
    out << ",\"overtake\": " << GetOverTake(leader, ahead, behind);
    out << ",\"diffbefore\": \"" << LapTimeText(ClampToInt(GetDiffBefore(leader, ahead, behind))) << "\"";
    out << ",\"diffnext\": \"" << LapTimeText(ClampToInt(GetDiffNext(leader, ahead, behind))) << "\"";
    // Without any passing the time is written as 0, which keeps the key present.
    out << ",\"lastptime\": " << (last ? last->realTime.GetSeconds() : int64_t(0));
    out << "}}";
}

// Writes the laps as bare number arrays, where the position gives the meaning; reordering the
// values would change what a reader gets.
void ParticiPant::GetJSONAllLaps(std::stringstream& out) const {
    TraceEntry("ParticiPant::GetJSONAllLaps", AutoId);
    const Lap* first = GetFirstLap();
    // Passing times are sent relative to this one: with a first passing at 1000 seconds, one at
    // 1062 is written as 62. Without a first lap the base is 0.
    const int64_t firstTime = first ? first->realTime.GetSeconds() : 0;
    out << "{\"p\": {";
    out << "\"id\": " << AutoId;
    out << ",\"firstptime\": " << firstTime;
    out << ",\"laps\": [";
    bool separator = false;
    for (const Lap* l : m_Laps) {
        if (separator)
            out << ",";
        separator = true;
        out << "[" << (l->realTime.GetSeconds() - firstTime) << "," << l->lapInLap << "," << l->lapTime << ","
            << l->status << "," << GetBestLapOrderFromLapTime(l->lapTime) << "]";
    }
    out << "]}}";
}
