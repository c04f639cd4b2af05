// Result orderings of an activity's participants.
//
// Every ordering turns each participant into a list of numbers first and then sorts
// by those lists, compared element by element. A rule that "stops" comparing ends the
// list there; since both lists then hold the same numbers up to that point, they end
// together. So each ordering is a strict weak one, and nothing can throw while the
// participants are being moved.
#include "keldra/model/activity.h"
#include "keldra/model/personindex.h"
#include "keldra/util/textexception.h"

#include <algorithm>
#include <numeric>

namespace {
using Key = std::vector<int64_t>;

// A participant without a start position goes after every placed one.
constexpr int64_t NoStartPos = 999999999;
// A missing lap in the Qualify comparison.
constexpr int64_t MissingLap = 100000000;
// A person who is not active in a heat, or absent from it, in the Position walk.
constexpr int64_t NotInHeat = INT64_MAX;

int64_t StartKey(const ParticiPant& p) {
    return p.GetStartPosition() == 0 ? NoStartPos : p.GetStartPosition();
}

int64_t PersonId(const ParticiPant& p) {
    return p.GetPerson().AutoId;
}

// A flag that puts those who have it after the others; when both have it, the
// person id decides alone. True when the list ends here.
bool LastWithPersonId(Key& key, bool flag, const ParticiPant& p) {
    key.push_back(flag ? 1 : 0);
    if (flag)
        key.push_back(PersonId(p));
    return flag;
}

// Active before inactive; two inactive by person id alone.
bool RuleA(Key& key, const ParticiPant& p) {
    return LastWithPersonId(key, !p.GetActive(), p);
}

bool Disqualified(Key& key, const ParticiPant& p) {
    return LastWithPersonId(key, p.GetDisq(), p);
}

bool Precluded(Key& key, const ParticiPant& p) {
    return LastWithPersonId(key, p.GetPrecluded(), p);
}

std::vector<const Activity*> HeatList(const std::vector<Activity*>& children,
                                      bool (*less)(const Activity*, const Activity*)) {
    std::vector<const Activity*> heats(children.begin(), children.end());
    std::sort(heats.begin(), heats.end(), less);
    return heats;
}
} // namespace

void Activity::SortParticipantsByKey(const std::vector<SortKey>& keys) {
    std::vector<size_t> order(m_Participants.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    ParticiPantList sorted;
    sorted.reserve(order.size());
    for (size_t i : order)
        sorted.push_back(std::move(m_Participants[i]));
    m_Participants.swap(sorted);
}

namespace {
template <class MakeKey> std::vector<Key> Keys(const ParticiPantList& participants, MakeKey make) {
    std::vector<Key> keys;
    keys.reserve(participants.size());
    for (const auto& p : participants) {
        Key key;
        make(key, *p);
        keys.push_back(std::move(key));
    }
    return keys;
}
} // namespace

void Activity::ParticiPantOrderStartPosDebLast() {
    ThrowIfInvalid("ParticiPantOrderStartPosDebLast");
    SortParticipantsByKey(Keys(m_Participants, [](Key& k, const ParticiPant& p) {
        if (RuleA(k, p))
            return;
        k.insert(k.end(), {p.GetIsDebutant() ? 1 : 0, StartKey(p), PersonId(p)});
    }));
}

void Activity::ParticiPantOrderStartPos() {
    ThrowIfInvalid("ParticiPantOrderStartPos");
    SortParticipantsByKey(Keys(m_Participants, [](Key& k, const ParticiPant& p) {
        if (RuleA(k, p))
            return;
        k.insert(k.end(), {StartKey(p), PersonId(p)});
    }));
}

namespace {
// No rule A: inactive drivers go by car number too.
void StartNumberKey(Key& k, const ParticiPant& p) {
    k.insert(k.end(), {p.GetActive() ? 0 : 1, p.GetCar().number, p.AutoId});
}
} // namespace

bool Activity::StartNumberLess(const ParticiPant* a, const ParticiPant* b) {
    Key ka;
    Key kb;
    StartNumberKey(ka, *a);
    StartNumberKey(kb, *b);
    return ka < kb;
}

void Activity::ParticiPantOrderStartNumber() {
    ThrowIfInvalid("ParticiPantOrderStartNumber");
    SortParticipantsByKey(Keys(m_Participants, StartNumberKey));
}

void Activity::ParticiPantOrderPositionDebLastPrecludedLast() {
    ThrowIfInvalid("ParticiPantOrderPositionDebLastPrecludedLast()");
    SortParticipantsByKey(Keys(m_Participants, [](Key& k, const ParticiPant& p) {
        if (RuleA(k, p) || Precluded(k, p))
            return;
        k.insert(k.end(), {p.GetIsDebutant() ? 1 : 0, p.GetResultPosition(), PersonId(p)});
    }));
}

void Activity::ParticiPantOrderQualify() {
    AddSortedLaps();
    ThrowIfInvalid("ParticiPantOrderQualify()");
    // Lap-time lists are compared to the end of the longer one.
    size_t longest = 0;
    for (const auto& p : m_Participants)
        longest = std::max(longest, static_cast<size_t>(p->GetNrLapTime()));
    SortParticipantsByKey(Keys(m_Participants, [longest](Key& k, const ParticiPant& p) {
        if (RuleA(k, p) || Disqualified(k, p))
            return;
        size_t n = 0;
        for (auto it = p.GetLapsOrderLapTime_begin(); it != p.GetLapsOrderLapTime_end(); ++it, ++n)
            k.push_back(int64_t(it->lapTime) + p.GetPenaltyTime());
        k.insert(k.end(), longest - n, MissingLap);
        k.insert(k.end(), {StartKey(p), PersonId(p)});
    }));
}

void Activity::ParticiPantOrderLapResult() {
    ThrowIfInvalid("ParticiPantOrderLapResult()");
    for (auto& p : m_Participants)
        p->AddSortedLaps();
    SortParticipantsByKey(Keys(m_Participants, [](Key& k, const ParticiPant& p) {
        if (RuleA(k, p) || Disqualified(k, p))
            return;
        const int64_t last = p.GetLastPassingTime();
        k.insert(k.end(), {p.GetNotStarted() ? 1 : 0, -int64_t(p.GetResultLaps()), last > 0 ? 0 : 1, last,
                           StartKey(p), PersonId(p)});
    }));
}

void Activity::ParticiPantOrderDiffTime() {
    AddSortedLaps();
    SortParticipantsByKey(Keys(m_Participants, [](Key& k, const ParticiPant& p) {
        if (RuleA(k, p) || Disqualified(k, p))
            return;
        // More than two timed laps, then one or two, then none.
        const int laps = p.GetNrLapTime();
        const int group = !p.GetLapTimeExist() ? 2 : laps > 2 ? 0 : 1;
        k.push_back(group);
        if (group == 0) {
            const int best = p.GetBestLapTime(1);
            k.insert(k.end(), {p.GetIsFinished() ? 0 : 1, int64_t(p.GetWorstLapTime()) - best, best});
        }
        k.insert(k.end(), {StartKey(p), PersonId(p)});
    }));
}

namespace {
// The Position comparison after rule A: stored result positions for a locked activity
// or another mode; otherwise the heats from the last to the first, where a person
// active in a heat goes before one who is not, and two active ones by their place.
void PositionKey(Key& k, const ParticiPant& p, bool storedOnly, const HeatPersonIndex& heats) {
    if (RuleA(k, p))
        return;
    if (storedOnly) {
        k.push_back(p.GetResultPosition());
        return;
    }
    if (Disqualified(k, p))
        return;
    for (size_t h = heats.HeatCount(); h > 0; --h) {
        const ParticiPant* there = heats.FirstWithPersonId(h - 1, p.GetPerson().AutoId);
        k.push_back(there && there->GetActive() ? there->GetResultPosition() : NotInHeat);
    }
    k.push_back(StartKey(p));
}
} // namespace

void Activity::ParticiPantOrderPosition() {
    AddSortedLaps();
    const bool storedOnly = StatusIs("Locked") || m_WhoToCalculateResult != QLatin1String("Position");
    const HeatPersonIndex heats(HeatList(m_Children, ChildOrderLess));
    SortParticipantsByKey(
        Keys(m_Participants, [&](Key& k, const ParticiPant& p) { PositionKey(k, p, storedOnly, heats); }));
}

void Activity::ParticiPantOrderPositionPrecludedLast() {
    AddSortedLaps();
    ThrowIfInvalid("ParticiPantOrderPositionPrecludedLast");
    const bool storedOnly = StatusIs("Locked") || m_WhoToCalculateResult != QLatin1String("Position");
    const HeatPersonIndex heats(HeatList(m_Children, ChildOrderLess));
    SortParticipantsByKey(Keys(m_Participants, [&](Key& k, const ParticiPant& p) {
        if (RuleA(k, p) || Precluded(k, p))
            return;
        PositionKey(k, p, storedOnly, heats);
    }));
}

void Activity::ParticiPantOrderQualifyHerring() {
    AddSortedLaps();
    ThrowIfInvalid("ParticiPantOrderQualifyHerring()");
    // Fastest heat first: all heat winners, the fastest heat's leading, then all seconds ...
    const HeatPersonIndex heats(HeatList(m_Children, HeatFasterThan));
    SortParticipantsByKey(Keys(m_Participants, [&](Key& k, const ParticiPant& p) {
        const ParticiPant* found = nullptr;
        int64_t place = 0;
        for (size_t h = 0; h < heats.HeatCount(); ++h) {
            ++place;
            if ((found = heats.FirstWithPersonId(h, p.GetPerson().AutoId)))
                break;
        }
        if (found) {
            k.push_back(0);
            if (!LastWithPersonId(k, !found->GetActive(), *found))
                k.insert(k.end(), {found->GetResultPosition(), place});
            else
                k.push_back(0);
        } else {
            k.insert(k.end(), {1, 0, 0, 0});
        }
        k.insert(k.end(), {p.GetActive() ? 0 : 1, PersonId(p)});
    }));
}

void Activity::ParticiPantOrderPoint() {
    AddSortedLaps();
    // With sorting 0 fewer points is better, otherwise more.
    const bool moreIsBetter = GetRuleSorting() != 0;
    auto better = [moreIsBetter](int64_t points) { return moreIsBetter ? -points : points; };
    const QString& mode = m_WhoToCalculateResult;
    const bool bestTime = mode == QLatin1String("PointBestTime");
    const bool random = mode == QLatin1String("PointRandom");
    const bool priority = mode == QLatin1String("PointPriority");
    const std::vector<int> heatNumbers = priority ? GetRulePriorityPoints() : std::vector<int>();
    // Each driver's heat totals are looked up once, through one index of the heats.
    const bool byHeats = bestTime || random || !heatNumbers.empty();
    const HeatPersonIndex children(byHeats ? m_Children : std::vector<Activity*>());
    SortParticipantsByKey(Keys(m_Participants, [&](Key& k, const ParticiPant& p) {
        if (RuleA(k, p) || Disqualified(k, p))
            return;
        k.push_back(better(p.GetTotalPoint()));
        const std::vector<int> totals = byHeats ? HeatTotals(&p, &children) : std::vector<int>();
        if (bestTime || random) {
            ThrowIfInvalid("GetMinPoint");
            const int lowest = MinPointOf(totals);
            k.push_back(better(lowest));
            if (random) {
                // With fewer points better, more heats at that value first and the later one first.
                const int64_t count = CountPointOf(totals, lowest);
                const int64_t latest = LatestHeatOf(totals, lowest);
                k.insert(k.end(), {moreIsBetter ? count : -count, moreIsBetter ? latest : -latest});
            }
        }
        for (int n : heatNumbers) {
            ThrowIfInvalid("GetPointFromHeat");
            k.push_back(better(PointOfHeat(totals, n)));
        }
        if (bestTime) {
            const int best = p.GetBestLapTime(1);
            k.insert(k.end(), {best > 0 ? 0 : 1, best});
        }
        k.insert(k.end(), {StartKey(p), PersonId(p)});
    }));
}
