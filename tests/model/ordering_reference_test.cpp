// The result orderings of a group against a plain reference on many generated fields:
// heat rows found by walking every heat's list, a group driver's lap times gathered and
// sorted as whole laps, and the keys compared pair by pair. The field changes between
// sorts, so lists kept from an earlier sort must follow every change.
#include "tests/model/competition.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace {
using Key = std::vector<int64_t>;

// heats points at the builders that race owns. Each builder is its own heap object, so the
// pointers stay valid while heats are added and when a Field is moved.
struct Field {
    std::unique_ptr<Competition> race;
    std::vector<RaceBuilder*> heats;
};

Field MakeField(const QString& mode, std::mt19937& random) {
    Field f;
    f.race = std::make_unique<Competition>(mode);
    f.race->SetRule(int(random() % 2), random() % 2 ? "" : "5,3,1", "2,1");
    const int heats = 2 + int(random() % 3);
    for (int h = 0; h < heats; ++h)
        f.heats.push_back(&f.race->AddHeat(11 + h, "Heat", QStringLiteral("BestLap")));
    const int drivers = 4 + int(random() % 12);
    for (int person = 1; person <= drivers; ++person) {
        // Small ranges force ties: at least four drivers share the result positions 0 to 3 and
        // points 0 to 4, so the later parts of the keys get to decide.
        ParticiPant* g = f.race->Place(f.race->group(), person, int(random() % 4), int(random() % 5));
        g->SetStartPosition(int(random() % 3));
        g->SetActive(random() % 6 != 0);
        g->SetDisq(random() % 8 == 0);
        for (RaceBuilder* heat : f.heats) {
            if (random() % 5 == 0)
                continue; // not in this heat
            ParticiPant* p =
                f.race->Place(*heat, person, int(random() % 4), int(random() % 5), int(random() % 2));
            p->SetActive(random() % 5 != 0);
            p->SetDisq(random() % 7 == 0);
            p->SetPenaltyTime(random() % 3 == 0 ? 1000 : 0);
            int64_t t = 0;
            const int laps = int(random() % 5);
            for (int lap = 0; lap <= laps; ++lap)
                heat->Pass(p, t += 30000 + 1000 * int64_t(random() % 3)); // ties on purpose
            p->SetNewLaps(true);
        }
    }
    return f;
}

// Changes of the kind a refresh brings between two sorts.
void Change(Field& f, std::mt19937& random) {
    RaceBuilder& heat = *f.heats[random() % f.heats.size()];
    auto& rows = heat.activity().GetParticipants();
    // A heat can end up without rows, since MakeField leaves drivers out at random, and the modulo
    // below needs a size above 0.
    if (rows.empty())
        return;
    ParticiPant* p = rows[random() % rows.size()].get();
    switch (random() % 5) {
    case 0:
        p->SetPenaltyTime(p->GetPenaltyTime() + 500);
        break;
    case 1:
        p->SetDisq(!p->GetDisq());
        break;
    case 2:
        p->SetActive(!p->GetActive());
        break;
    case 3:
        heat.Pass(p, 10000000 + 1000 * int64_t(random() % 50));
        p->SetNewLaps(true);
        break;
    default:
        // MakeField gives a person at most one row per heat, so FirstOfPerson finds the same row
        // after the shuffle, only at another index.
        std::shuffle(rows.begin(), rows.end(), random);
        break;
    }
}

// Given same, rows match by Person's own ==, and personId is ignored; without it they match by id,
// and id 0 finds nobody. With activeOnly an inactive row is passed over and the search goes on to
// a later row of that person. Returns null if none fits.
const ParticiPant* FirstOfPerson(const Activity& heat, int personId, bool activeOnly, const Person* same) {
    for (const auto& p : heat.GetParticipants()) {
        if (same ? !(p->GetPerson() == *same) : (personId == 0 || p->GetPerson().AutoId != personId))
            continue;
        if (!activeOnly || p->GetActive())
            return p.get();
    }
    return nullptr;
}

// A group driver's lap times: every lap of the first active row of the person in each heat,
// numbered across the heats, with the heat's penalty time, sorted as whole laps.
std::vector<Lap> ReferenceLapTimes(const Activity& group, const ParticiPant& p) {
    std::vector<Lap> laps;
    if (!p.GetActive())
        return laps;
    int count = 0;
    for (const Activity* heat : group.GetChildren()) {
        const ParticiPant* row = FirstOfPerson(*heat, 0, true, &p.GetPerson());
        if (!row || row->GetDisq())
            continue;
        for (auto it = row->GetLapsOrderLapTime_begin(); it != row->GetLapsOrderLapTime_end(); ++it) {
            Lap copy(*it);
            // Numbers run on across heats: two laps from the first heat get 1 and 2, the next heat
            // starts at 3. They are given before the sort, so they follow the gathering order, not
            // the final one.
            copy.lapInLap = ++count;
            copy.lapTime += row->GetPenaltyTime();
            laps.push_back(copy);
        }
    }
    // Only the time is compared, while the test also compares id and number, so the gathering
    // order above matters for laps of equal time.
    std::sort(laps.begin(), laps.end(), [](const Lap& a, const Lap& b) { return a.lapTime < b.lapTime; });
    return laps;
}

int64_t StartKey(const ParticiPant& p) {
    return p.GetStartPosition() == 0 ? 999999999 : p.GetStartPosition();
}

// Active, not disqualified (each otherwise last, by person id alone), then the mode's own key.
Key ReferenceKey(const Activity& group, const ParticiPant& p, const QString& mode) {
    // Keys compare element by element, smaller first, so they may differ in length: {1, person}
    // falls behind every {0, ...} at the first element.
    const int64_t person = p.GetPerson().AutoId;
    // Handled before the active check because here the group row's own active flag only breaks
    // ties, and its disqualification is not read.
    if (mode == "BestLapHerring") {
        std::vector<const Activity*> heats(group.GetChildren().begin(), group.GetChildren().end());
        std::sort(heats.begin(), heats.end(), Activity::HeatFasterThan);
        // The fastest heat holding a row of the person decides, even if that row is inactive.
        // Position outranks heat: first place in heat 1 gives {0, 0, 1, 1, ...}, first in heat 2
        // {0, 0, 1, 2, ...}, second in heat 1 {0, 0, 2, 1, ...}. Inactive rows follow, by person
        // id.
        for (size_t h = 0; h < heats.size(); ++h)
            if (const ParticiPant* row = FirstOfPerson(*heats[h], int(person), false, nullptr))
                return row->GetActive()
                           ? Key{0,     0, row->GetResultPosition(), int64_t(h + 1), p.GetActive() ? 0 : 1,
                                 person}
                           : Key{0, 1, row->GetPerson().AutoId, 0, p.GetActive() ? 0 : 1, person};
        return {1, 0, 0, 0, p.GetActive() ? 0 : 1, person};
    }
    if (!p.GetActive())
        return {1, person};
    if (p.GetDisq())
        return {0, 1, person};
    Key k{0, 0};
    if (mode == "Position") {
        std::vector<const Activity*> heats(group.GetChildren().begin(), group.GetChildren().end());
        std::sort(heats.begin(), heats.end(), Activity::ChildOrderLess);
        // The last heat weighs most: for heats A and B the key holds B's position, then A's.
        // INT64_MAX puts a missing or inactive row behind any result.
        for (auto it = heats.rbegin(); it != heats.rend(); ++it) {
            const ParticiPant* row = FirstOfPerson(**it, int(person), false, nullptr);
            k.push_back(row && row->GetActive() ? row->GetResultPosition() : INT64_MAX);
        }
        // The person id is left out here, so full ties stay ties and must keep the order the list
        // had before the sort.
        k.push_back(StartKey(p));
        return k;
    }
    const bool more = group.GetRuleSorting() != 0;
    // Negating turns the order around: with more, 5 and 3 points become -5 and -3, so 5 comes
    // first.
    const auto better = [more](int64_t points) { return more ? -points : points; };
    k.push_back(better(p.GetTotalPoint()));
    if (mode == "PointBestTime" || mode == "PointRandom") {
        const int lowest = group.GetMinPoint(&p);
        k.push_back(better(lowest));
        if (mode == "PointRandom") {
            // These signs are opposite to better: with more, the lower count of the lowest score
            // ranks first, then the lower latest heat.
            const int64_t count = group.GetCountPoint(&p, lowest);
            const int64_t latest = group.GetLatestHeatForThisPoint(&p, lowest);
            k.insert(k.end(), {more ? count : -count, more ? latest : -latest});
        }
    }
    if (mode == "PointPriority")
        for (int n : group.GetRulePriorityPoints())
            k.push_back(better(group.GetPointFromHeat(&p, n)));
    if (mode == "PointBestTime") {
        // The leading 1 keeps a driver without a best lap, whose time is not above 0, behind one
        // with 31000.
        const int best = p.GetBestLapTime(1);
        k.insert(k.end(), {best > 0 ? 0 : 1, best});
    }
    k.insert(k.end(), {StartKey(p), person});
    return k;
}

void Order(Activity& group, const QString& mode) {
    if (mode == "Position")
        group.ParticiPantOrderPosition();
    else if (mode == "BestLapHerring")
        group.ParticiPantOrderQualifyHerring();
    else
        group.ParticiPantOrderPoint();
}

std::string Describe(const Lap& lap) {
    return std::to_string(lap.AutoId) + "/" + std::to_string(lap.lapTime) + "/" +
           std::to_string(lap.lapInLap);
}
} // namespace

class OrderingReference : public testing::TestWithParam<const char*> {};

TEST_P(OrderingReference, SameOrderAndLapTimesAsThePlainWalk) {
    const QString mode = QString::fromLatin1(GetParam());
    CountFirstLapScope scope(false);
    std::mt19937 random(4711);
    for (int field = 0; field < 60; ++field) {
        Field f = MakeField(mode, random);
        Activity& group = f.race->activity();
        for (int round = 0; round < 4; ++round) {
            if (round > 0)
                for (int n = int(random() % 4); n >= 0; --n)
                    Change(f, random);
            auto& list = group.GetParticipants();
            // Mixing the list removes the order left by the previous round's sort, so the next
            // sort cannot succeed by leaving it alone.
            std::shuffle(list.begin(), list.end(), random);
            // The group's lap times are gathered before its order is decided.
            group.AddSortedLaps();
            std::vector<std::pair<Key, int>> expected;
            for (const auto& p : list)
                expected.emplace_back(ReferenceKey(group, *p, mode), p->GetPerson().AutoId);
            std::stable_sort(expected.begin(), expected.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            Order(group, mode);
            std::vector<int> want;
            for (const auto& e : expected)
                want.push_back(e.second);
            ASSERT_EQ(PersonOrder(group), want) << "field " << field << " round " << round;
            for (const auto& p : list) {
                std::vector<std::string> got, ref;
                for (auto it = p->GetLapsOrderLapTime_begin(); it != p->GetLapsOrderLapTime_end(); ++it)
                    got.push_back(Describe(*it));
                for (const Lap& lap : ReferenceLapTimes(group, *p))
                    ref.push_back(Describe(lap));
                ASSERT_EQ(got, ref) << "person " << p->GetPerson().AutoId << " field " << field << " round "
                                    << round;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, OrderingReference,
                         testing::Values("Position", "Point", "PointBestTime", "PointRandom", "PointStartPos",
                                         "PointPriority", "BestLapHerring"));
