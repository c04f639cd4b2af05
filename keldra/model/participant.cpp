/*
 * Keeps a driver's laps in two forms: m_Laps, the passings ordered by id, and m_LapTimes, copies
 * sorted fastest first. AddLap fills the first and raises m_NewLaps; AddSortedLaps must then run
 * before lap numbers or best laps are read, since it numbers the passings and rebuilds the second.
 * GatherLapTimes instead builds the second from the lists of other participants. The queries read
 * these two forms and add the penalties on the way out, so the stored laps keep their own times.
 */
#include "keldra/model/participant.h"

#include "keldra/model/activity.h"
#include "keldra/model/lapcounting.h"

#include <algorithm>
#include <atomic>

namespace {
// Handed out where a lap is asked for that does not exist; never valid.
const Lap& EmptyLap() {
    static const Lap empty;
    return empty;
}

bool CountFirstLap() {
    return LapCounting::CountFirstLap();
}
} // namespace

ParticiPant::ParticiPant(Activity* activity, const QString& personName, const QString& carName, int personId,
                         int carId, int autoId)
    : TableItem(autoId, QString(), QStringLiteral("PARTICIPANT")), m_Person(personId, personName),
      m_Car(carId, carName), m_Activity(activity) {}

ParticiPant::ParticiPant(Activity* activity, const QString& personName, const Car& car, int personId)
    : TableItem(0, QString(), QStringLiteral("PARTICIPANT")), m_Person(personId, personName), m_Car(car),
      m_Activity(activity) {}

ParticiPant::ParticiPant(const ParticiPant& o) : TableItem(o) {
    *this = o;
    // Cleared after the assignment, because the base's assignment carries the mark over.
    mark = false;
}

ParticiPant& ParticiPant::operator=(const ParticiPant& o) {
    if (this == &o)
        return *this;
    // The laps, the activity and the list versions are left out on purpose of the copy, so the
    // target keeps its own. A new record field must be added here, which also covers the copy
    // constructor.
    TableItem::operator=(o);
    m_Person = o.m_Person;
    m_Car = o.m_Car;
    m_StartPos = o.m_StartPos;
    m_ResultPos = o.m_ResultPos;
    m_Text = o.m_Text;
    m_Finished = o.m_Finished;
    m_Points = o.m_Points;
    m_Edited = o.m_Edited;
    m_PenaltyPoint = o.m_PenaltyPoint;
    m_PenaltyLap = o.m_PenaltyLap;
    m_PenaltyTime = o.m_PenaltyTime;
    m_PenaltyPassingTime = o.m_PenaltyPassingTime;
    m_Disq = o.m_Disq;
    m_Varning = o.m_Varning;
    m_Abandon = o.m_Abandon;
    m_Active = o.m_Active;
    m_NotStarted = o.m_NotStarted;
    return *this;
}

ParticiPant::~ParticiPant() {
    RemoveAllLaps();
}

// Mixed pairs go by the disqualified flag first: comparing a disqualified driver's
// result position with another's start position would not be a consistent order.
bool ParticiPant::operator<(const ParticiPant& o) const {
    if (m_Disq != o.m_Disq)
        return !m_Disq;
    if (m_Disq)
        return m_StartPos < o.m_StartPos;
    return m_ResultPos < o.m_ResultPos;
}

int ParticiPant::GetPoint(int position) const {
    return m_Activity ? m_Activity->GetPoint(position, m_Active, m_NotStarted, m_Disq) : 0;
}

bool ParticiPant::GetIsDebutant() const {
    return m_Person.GetText(Person::LicensClass) == "Deb";
}

std::string ParticiPant::GetFullName() const {
    if (m_Person.name.empty() && m_Person.lastName.empty())
        return std::string();
    return m_Person.name;
}

bool ParticiPant::IsInCompetition() const {
    if (!m_Activity)
        return false;
    const Activity* top = m_Activity->GetParent(Activity::ParentTop);
    const ParticiPant* there = top ? top->GetParticipantFromPerson(m_Person.AutoId) : nullptr;
    return there && there->GetActive();
}

bool ParticiPant::GetPrecluded() const {
    if (!m_Activity)
        return m_Disq;
    const Activity* top = m_Activity->GetParent(Activity::ParentTop);
    const ParticiPant* there = top ? top->GetParticipantFromPerson(m_Person.AutoId) : nullptr;
    // The flag in the top activity decides; the driver's own flag counts only when the person is
    // not found there.
    return there ? there->GetDisq() : m_Disq;
}

bool ParticiPant::AddLap(Lap* lap, Lap*& stored) {
    if (!lap) {
        stored = nullptr;
        return false;
    }
    // The set compares by AutoId alone, so another object with a known id is not inserted but
    // deleted below. The caller must therefore go on with stored and not with the pointer it
    // passed in. Adding the very same object twice deletes nothing.
    auto [it, inserted] = m_Laps.insert(lap);
    if (!inserted) {
        if (*it != lap)
            delete lap;
        stored = *it;
    } else {
        stored = lap;
    }
    stored->owner = this;
    m_NewLaps = true;
    return true;
}

std::uint64_t ParticiPant::NextLapTimesVersion() {
    static std::atomic<std::uint64_t> last{0};
    // The first version handed out is 1, so the initial m_GatheredVersion of 0 matches no list.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void ParticiPant::push_back_Laptime(const Lap& lap) {
    m_LapTimes.push_back(lap);
    m_LapTimesVersion = NextLapTimesVersion();
}

void ParticiPant::SortOrderLapTime() {
    std::vector<LapTimeEntry> entries;
    entries.reserve(m_LapTimes.size());
    for (const Lap& lap : m_LapTimes)
        entries.push_back({&lap, lap.lapTime, lap.lapInLap});
    SetLapTimes(entries);
}

void ParticiPant::SetLapTimes(std::vector<LapTimeEntry>& entries) {
    // std::sort moves elements by the outcomes of its comparisons alone, so sorting the
    // entries puts the laps where sorting the laps themselves would, without copying a
    // whole lap at every step; each lap is then copied once.
    std::sort(entries.begin(), entries.end(),
              [](const LapTimeEntry& a, const LapTimeEntry& b) { return a.lapTime < b.lapTime; });
    // The entries may point into m_LapTimes itself, as they do from SortOrderLapTime, so the new
    // list is built apart and swapped in only when all laps are copied.
    LapTimeList sorted;
    sorted.reserve(entries.size());
    for (const LapTimeEntry& entry : entries) {
        Lap& copy = sorted.emplace_back(*entry.lap);
        copy.lapTime = entry.lapTime;
        copy.lapInLap = entry.lapInLap;
    }
    m_LapTimes.swap(sorted);
    m_LapTimesVersion = NextLapTimesVersion();
}

void ParticiPant::GatherLapTimes(const std::vector<LapTimeSource>& sources) {
    m_Laps.clear();
    // Both checks are needed: the versions show that this list was not changed since it was
    // gathered, and the sources show that no heat's laps, penalty or disqualification changed.
    if (m_GatheredVersion == m_LapTimesVersion && sources == m_LapTimeSources)
        return;
    std::vector<LapTimeEntry> entries;
    int count = 0;
    for (const LapTimeSource& source : sources) {
        if (source.disq)
            continue;
        // With a penalty of 500, a lap of 12000 is listed as 12500. The count runs on across
        // sources: after a heat with 4 laps, the next one starts at 5.
        for (const Lap& lap : source.heat->m_LapTimes)
            entries.push_back({&lap, lap.lapTime + source.penaltyTime, ++count});
    }
    SetLapTimes(entries);
    m_LapTimeSources = sources;
    m_GatheredVersion = m_LapTimesVersion;
}

void ParticiPant::RemoveAllLaps() {
    m_Laps.clear();
    m_LapTimes.clear();
    m_LapTimesVersion = NextLapTimesVersion();
}

void ParticiPant::AddSortedLaps() {
    // Leaving early keeps m_NewLaps set, so a disqualified driver's laps are still built by a
    // later call once the flag is gone.
    if (!m_NewLaps || m_Disq || !m_Activity)
        return;
    m_LapTimes.clear();
    std::vector<LapTimeEntry> entries;
    const int unit = std::max(1, m_Activity->GetBestLapNrLap());
    int number = CountFirstLap() ? 1 : 0;
    bool first = true;
    for (auto it = m_Laps.begin(); it != m_Laps.end(); ++it) {
        Lap* current = *it;
        if (!lap::Countlap(current->status)) {
            current->lapInLap = 0;
            continue;
        }
        current->lapInLap = number++;
        // The first counting passing takes a number but has no lap time to list, because no
        // counting passing comes before it.
        if (first) {
            first = false;
            continue;
        }
        // Such a lap keeps its number and still counts, but starts no timed unit.
        if (current->lapTime <= 0)
            continue;
        int lapTime = current->lapTime;
        // One timed unit is this lap and the next unit-1 passings, whatever their status.
        auto next = std::next(it);
        int added = 0;
        // With unit 3 and laps of 10000, 11000 and 12000, the first is listed with 33000. The last
        // two passings start no unit, as too few follow them.
        for (; added < unit - 1 && next != m_Laps.end(); ++added, ++next)
            lapTime += (*next)->lapTime;
        if (added < unit - 1)
            continue;
        entries.push_back({current, lapTime, current->lapInLap});
    }
    SetLapTimes(entries);
    m_NewLaps = false;
}

int ParticiPant::GetNrLaps() const {
    if (m_Disq)
        return 0;
    const int counting = static_cast<int>(
        std::count_if(m_Laps.begin(), m_Laps.end(), [](const Lap* l) { return lap::Countlap(l->status); }));
    if (counting == 0)
        return 0;
    // Three counting passings make 3 laps when the first is lap 1, and 2 when it is the start.
    return CountFirstLap() ? counting : counting - 1;
}

int ParticiPant::GetResultLaps() const {
    if (m_Disq)
        return 0;
    return std::max(0, GetNrLaps() - m_PenaltyLap);
}

bool ParticiPant::GetHavePassing() const {
    return std::any_of(m_Laps.begin(), m_Laps.end(), [](const Lap* l) { return lap::Countlap(l->status); });
}

bool ParticiPant::GetLapTimeExist() const {
    return !m_Disq && !m_LapTimes.empty();
}

const Lap* ParticiPant::GetFirstLap() const {
    if (m_Disq || m_Laps.empty())
        return nullptr;
    return *m_Laps.begin();
}

const Lap* ParticiPant::GetPassing(int n) const {
    if (m_Disq || n < 0)
        return nullptr;
    // Walks back from the highest id, and n drops only on counting passings, so the others in
    // between do not shift the result.
    for (auto it = m_Laps.rbegin(); it != m_Laps.rend(); ++it) {
        if (!lap::Countlap((*it)->status))
            continue;
        if (n-- == 0)
            return *it;
    }
    return nullptr;
}

const Lap* ParticiPant::GetLastLap() const {
    if (m_Disq)
        return nullptr;
    // This is the number of the first counting passing, which completes no timed lap and so is not
    // returned. The test relies on the numbers AddSortedLaps gave; laps it has not numbered yet
    // hold 0 unless set elsewhere.
    const int lowest = CountFirstLap() ? 1 : 0;
    for (auto it = m_Laps.rbegin(); it != m_Laps.rend(); ++it)
        if (lap::Countlap((*it)->status) && (*it)->lapInLap > lowest)
            return *it;
    return nullptr;
}

int ParticiPant::GetLastLapTime() const {
    const Lap* last = GetLastLap();
    return last ? last->lapTime + m_PenaltyTime : 0;
}

int64_t ParticiPant::GetLastPassingTime() const {
    const Lap* passing = GetPassing(0);
    return passing ? passing->passingTime + m_PenaltyPassingTime : 0;
}

int64_t ParticiPant::GetSecondPassingTime() const {
    const Lap* passing = GetPassing(1);
    return passing ? passing->passingTime + m_PenaltyPassingTime : 0;
}

const Lap& ParticiPant::GetBestLap(int k) const {
    // k counts from 1, and anything lower is read as 1. Past the end comes the empty lap, which
    // converts to false, so callers test the lap before using it.
    const size_t index = k <= 1 ? 0 : static_cast<size_t>(k - 1);
    return index < m_LapTimes.size() ? m_LapTimes[index] : EmptyLap();
}

int ParticiPant::GetBestLapTime(int k) const {
    if (m_Disq)
        return 0;
    const Lap& best = GetBestLap(k);
    if (!best)
        return 0;
    int time = best.lapTime;
    // The penalty is added only to a real time, so a lap without one stays at 0.
    if (m_PenaltyTime != 0 && time > 0)
        time += m_PenaltyTime;
    return time;
}

int ParticiPant::GetWorstLapTime() const {
    return m_LapTimes.empty() ? 0 : m_LapTimes.back().lapTime;
}

int ParticiPant::GetWorstLapInLap() const {
    return m_LapTimes.empty() ? 0 : m_LapTimes.back().lapInLap;
}

int ParticiPant::GetDiffBestWorst() const {
    return m_LapTimes.empty() ? 0 : GetWorstLapTime() - GetBestLapTime(1);
}

// Gives the place from 1, or 0 when no lap has exactly this time; equal times share the first
// place found.
int ParticiPant::GetBestLapOrderFromLapTime(int lapTime) const {
    for (size_t i = 0; i < m_LapTimes.size(); ++i)
        if (m_LapTimes[i].lapTime == lapTime)
            return static_cast<int>(i + 1);
    return 0;
}

MiCDateTime ParticiPant::GetMaxLapEdited() const {
    // Starts at the epoch, which is also the answer when there are no laps.
    MiCDateTime latest(0);
    for (const Lap* l : m_Laps)
        if (latest < l->edited)
            latest = l->edited;
    return latest;
}

std::string ParticiPant::GetMinLapInLapString(int lapCount, int k) const {
    const Lap& best = GetBestLap(k);
    if (!best)
        return std::string();
    // For a best unit of 3 laps starting at lap 5 the text is "5-7"; for a single lap it is "5".
    std::string text = std::to_string(best.lapInLap);
    if (lapCount > 1)
        text += "-" + std::to_string(best.lapInLap + lapCount - 1);
    return text;
}
