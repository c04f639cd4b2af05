/*
 * Runs the orderings of Activity on small races and compares the person ids they leave in the
 * participant list with a written-out order. A test builds a single activity with RaceBuilder, or
 * a group with heats with Competition, fills in positions, flags, laps or points, and calls an
 * ordering, which sorts the activity's own list in place. kOrderings feeds the two tests that loop
 * over the orderings, and PairwiseLess turns an ordering into a comparison table that
 * ExpectStrictWeakOrder can check. The last test covers an activity that is not valid: the
 * ordering throws and the list keeps its order.
 */
#include "keldra/util/textexception.h"
#include "tests/model/competition.h"
#include "tests/model/strictweak.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <random>

namespace {
using Ordering = void (Activity::*)();

// The name is more than a label for failures: tests compare it to skip an ordering, to pick the
// expected order and to choose the result mode, so renaming an entry changes what is tested.
struct NamedOrdering {
    const char* name;
    Ordering order;
};

// An ordering added here is at once run by the test of inactive drivers and by the strict weak
// ordering test.
const NamedOrdering kOrderings[] = {
    {"StartPosDebLast", &Activity::ParticiPantOrderStartPosDebLast},
    {"StartPos", &Activity::ParticiPantOrderStartPos},
    {"StartNumber", &Activity::ParticiPantOrderStartNumber},
    {"PositionDebLastPrecludedLast", &Activity::ParticiPantOrderPositionDebLastPrecludedLast},
    {"Qualify", &Activity::ParticiPantOrderQualify},
    {"LapResult", &Activity::ParticiPantOrderLapResult},
    {"DiffTime", &Activity::ParticiPantOrderDiffTime},
    {"Position", &Activity::ParticiPantOrderPosition},
    {"PositionPrecludedLast", &Activity::ParticiPantOrderPositionPrecludedLast},
    {"QualifyHerring", &Activity::ParticiPantOrderQualifyHerring},
    {"Point", &Activity::ParticiPantOrderPoint},
};

// Lap times in ms as passings from 0 on.
void Timed(RaceBuilder& race, ParticiPant* p, std::initializer_list<int64_t> laps) {
    // The passing at 0 opens the first lap, so n laps need n + 1 passings: {40100, 40500} becomes
    // passings at 0, 40100 and 80600.
    int64_t t = 0;
    race.Pass(p, t);
    for (int64_t lap : laps)
        race.Pass(p, t += lap);
    p->SetNewLaps(true);
}
} // namespace

// The active driver has the highest person id and the highest car number, so only being active can
// put it first. Of the inactive two, 30 is added first and has the lower car number, so 20 comes
// ahead of it only where the person id decides.
TEST(ResultOrderings, TwoInactiveDriversGoByPersonIdExceptByCarNumber) {
    CountFirstLapScope scope(false);
    for (const NamedOrdering& o : kOrderings) {
        if (std::string(o.name) == "QualifyHerring")
            continue; // looks at the heats first
        // Each ordering gets its own race, because sorting changes the list and the next ordering
        // would otherwise start from that result.
        RaceBuilder race(QStringLiteral("Position"), QStringLiteral("Finished"));
        ParticiPant* high = race.Driver(1, 30); // car 1
        ParticiPant* low = race.Driver(2, 20);  // car 2
        ParticiPant* active = race.Driver(3, 40);
        high->SetActive(false);
        low->SetActive(false);
        active->SetResultPosition(1);
        (race.activity().*o.order)();
        // By car number the inactive pair stays apart: car 1 is person 30 and car 2 is person 20,
        // hence 30 before 20.
        const std::vector<int> expected = std::string(o.name) == "StartNumber" ? std::vector<int>{40, 30, 20}
                                                                               : std::vector<int>{40, 20, 30};
        EXPECT_EQ(PersonOrder(race.activity()), expected) << o.name;
    }
}

TEST(ResultOrderings, StartPositionsAndStartNumbers) {
    RaceBuilder race(QStringLiteral("Position"), QStringLiteral("Prepared"));
    // Start position 0 means no place on the grid and sorts behind 75, although it is the smaller
    // number.
    ParticiPant* unplaced = race.Driver(0, 1);
    race.Driver(75, 2);
    ParticiPant* debutant = race.Driver(3, 3);
    debutant->GetPerson().SetText(Person::LicensClass, "Deb");
    // Only the car number changes, so person 1 still has no start position but comes second by
    // number: 3, 9, 75.
    unplaced->GetCar().number = 9;
    race.activity().ParticiPantOrderStartPos();
    EXPECT_EQ(PersonOrder(race.activity()), (std::vector<int>{3, 2, 1}));
    // The debutant has start position 3, the best of the three, and still drops behind the driver
    // without a position.
    race.activity().ParticiPantOrderStartPosDebLast();
    EXPECT_EQ(PersonOrder(race.activity()), (std::vector<int>{2, 1, 3}));
    race.activity().ParticiPantOrderStartNumber(); // cars 9, 75, 3
    EXPECT_EQ(PersonOrder(race.activity()), (std::vector<int>{3, 1, 2}));
}

TEST(ResultOrderings, PositionDebLastPrecludedLastComparesStoredPositions) {
    RaceBuilder race(QStringLiteral("Position"), QStringLiteral("Finished"));
    race.Driver(1, 1)->SetResultPosition(1);
    // A stored position of 0 is compared as a plain number here: person 2 with 0 goes before
    // person 1 with 1. The debutant also has 0 and still goes behind both.
    race.Driver(2, 2)->SetResultPosition(0);
    ParticiPant* deb = race.Driver(3, 3);
    deb->SetResultPosition(0);
    deb->GetPerson().SetText(Person::LicensClass, "Deb");
    ParticiPant* precluded = race.Driver(4, 4);
    precluded->SetDisq(true); // no competition above: its own flag
    race.activity().ParticiPantOrderPositionDebLastPrecludedLast();
    EXPECT_EQ(PersonOrder(race.activity()), (std::vector<int>{2, 1, 3, 4}));
}

// Both drivers have a best lap of 40100, so the second best decides: 40300 for person 2 against
// 40500 for person 1. A penalty of 300 for person 2 turns this round, since 40100 + 300 is slower
// than 40100.
TEST(ResultOrderings, QualifyComparesLapsPairwiseWithPenalties) {
    CountFirstLapScope scope(false);
    struct Case {
        int secondPenalty;
        std::vector<int> expected;
    } cases[] = {{0, {2, 1}}, {300, {1, 2}}};
    for (const Case& c : cases) {
        RaceBuilder race(QStringLiteral("BestLap"), QStringLiteral("Finished"));
        ParticiPant* first = race.Driver(1, 1);
        ParticiPant* second = race.Driver(2, 2);
        Timed(race, first, {40100, 40500});
        Timed(race, second, {40300, 40100});
        second->SetPenaltyTime(c.secondPenalty);
        race.activity().ParticiPantOrderQualify();
        EXPECT_EQ(PersonOrder(race.activity()), c.expected) << c.secondPenalty;
    }
}

// b = [40.1, 40.2] (start 3), c = [40.1, 40.3] (start 1), a = [40.1] (start 2): a missing
// lap counts as 100000 s, so the order is b, c, a from every starting order.
TEST(ResultOrderings, QualifyTreatsAMissingLapAsSlowest) {
    CountFirstLapScope scope(false);
    // The numbers must start in ascending order: next_permutation returns false after the last
    // arrangement, so only this start goes through all 24.
    std::vector<int> permutation{0, 1, 2, 3};
    do {
        RaceBuilder race(QStringLiteral("BestLap"), QStringLiteral("Finished"));
        ParticiPant* made[4] = {};
        // The permutation sets the order in which the drivers are added, which is the order the
        // sort starts from. The person ids are letters and the start positions are c 1, a 2, b 3,
        // so neither of these alone would give b, c, a.
        for (int i : permutation) {
            switch (i) {
            case 0:
                Timed(race, made[0] = race.Driver(3, 'b'), {40100, 40200});
                break;
            case 1:
                Timed(race, made[1] = race.Driver(1, 'c'), {40100, 40300});
                break;
            case 2:
                Timed(race, made[2] = race.Driver(2, 'a'), {40100});
                break;
            case 3:
                made[3] = race.Driver(4, 'n');
                break; // no laps
            }
        }
        race.activity().ParticiPantOrderQualify();
        EXPECT_EQ(PersonOrder(race.activity()), (std::vector<int>{'b', 'c', 'a', 'n'}));
    } while (std::next_permutation(permutation.begin(), permutation.end()));
}

TEST(ResultOrderings, DiffTimeAndLapResult) {
    CountFirstLapScope scope(false);
    RaceBuilder diff(QStringLiteral("DiffTime"), QStringLiteral("Finished"));
    // Person 1 has the faster laps and the smaller spread, 1 ms against 4000 ms, and is still
    // expected behind person 2, who has three laps against two.
    Timed(diff, diff.Driver(1, 1), {30000, 30001});
    Timed(diff, diff.Driver(2, 2), {45000, 41000, 43000});
    // Disqualified and without laps, person 3 goes last.
    diff.Driver(3, 3)->SetDisq(true);
    diff.activity().ParticiPantOrderDiffTime();
    EXPECT_EQ(PersonOrder(diff.activity()), (std::vector<int>{2, 1, 3}));

    RaceBuilder laps(QStringLiteral("NumberOfLaps"), QStringLiteral("Finished"));
    ParticiPant* eleven = laps.Driver(1, 1);
    ParticiPant* twelveLate = laps.Driver(2, 2);
    ParticiPant* twelveEarly = laps.Driver(3, 3);
    ParticiPant* notStarted = laps.Driver(4, 4);
    notStarted->SetNotStarted(true);
    // The loop bound is inclusive because the passing at 0 only starts the first lap: 13 passings
    // make 12 laps. Person 1 stops at 440000, earlier than the others, but has a lap less and goes
    // behind them. The two with 12 laps are split by the last passing, 480200 before 480500.
    for (int i = 0; i <= 12; ++i) {
        if (i <= 11)
            laps.Pass(eleven, i * 40000);
        laps.Pass(twelveLate, i * 40000 + 500);
        laps.Pass(twelveEarly, i * 40000 + 200);
    }
    laps.activity().ParticiPantOrderLapResult();
    EXPECT_EQ(PersonOrder(laps.activity()), (std::vector<int>{3, 2, 1, 4}));
}

TEST(ResultOrderings, PositionWalksTheHeatsFromTheLast) {
    Competition race(QStringLiteral("Position"));
    RaceBuilder& heat1 = race.AddHeat(11, "Heat 1");
    RaceBuilder& final = race.AddHeat(12, "Final");
    // In the group itself all have position 0, so the order can only come from the heats.
    for (int person : {1, 2, 3, 4})
        race.Place(race.group(), person, 0);
    race.Place(heat1, 1, 1);
    race.Place(heat1, 2, 2);
    race.Place(heat1, 3, 3);
    race.Place(heat1, 4, 4);
    race.Place(final, 3, 1);
    race.Place(final, 1, 2);
    // The third place in the final does not count for an inactive driver, so person 4 falls back
    // to fourth place in heat 1, behind person 2.
    race.Place(final, 4, 3)->SetActive(false);
    race.activity().ParticiPantOrderPosition();
    // The final decides for 3 and 1; 4, inactive in the final, and 2, absent there,
    // go by the heat before it.
    EXPECT_EQ(PersonOrder(race.activity()), (std::vector<int>{3, 1, 2, 4}));

    // Once locked, the stored positions count and the heats no longer do. The list stands as 3, 1,
    // 2, 4 and receives 4, 3, 2, 1, so sorting by the stored values turns it round to 4, 2, 1, 3.
    race.activity().SetStatus(QStringLiteral("Locked"));
    int stored = 4;
    for (auto& p : race.activity().GetParticipants())
        p->SetResultPosition(stored--);
    race.activity().ParticiPantOrderPosition();
    EXPECT_EQ(PersonOrder(race.activity()), (std::vector<int>{4, 2, 1, 3}));
}

// The list is built in layers: first the heat winners 3, 1, 6, 5, then the second places 4 and 2,
// then person 7, who is in no heat. Within a layer the best lap of the heat decides. The second
// places have no laps of their own, yet 4 goes before 2 because heat B has 40000 and heat A 41000.
TEST(ResultOrderings, QualifyHerringTakesHeatWinnersFirstFastestHeatLeading) {
    CountFirstLapScope scope(false);
    Competition race(QStringLiteral("BestLapHerring"));
    RaceBuilder& a = race.AddHeat(11, "A");
    RaceBuilder& b = race.AddHeat(12, "B");
    RaceBuilder& none = race.AddHeat(13, "C"); // no laps: after every heat with a best lap
    RaceBuilder& slow = race.AddHeat(14, "D");
    for (int person : {1, 2, 3, 4, 5, 6, 7})
        race.Place(race.group(), person, 0);
    Timed(a, race.Place(a, 1, 1), {41000});
    race.Place(a, 2, 2);
    Timed(b, race.Place(b, 3, 1), {40000});
    race.Place(b, 4, 2);
    race.Place(none, 5, 1);
    // A lap of 70000 is far slower than the others, but any lap puts this heat before one without
    // laps, even though heat C was added earlier.
    Timed(slow, race.Place(slow, 6, 1), {70000});
    race.activity().ParticiPantOrderQualifyHerring();
    EXPECT_EQ(PersonOrder(race.activity()), (std::vector<int>{3, 1, 6, 5, 4, 2, 7}));
}

// Heat points: 1 -> 1,2,1; 2 -> 1,1,2; 3 -> 1,1,1; 5 -> 2,2,1 (totals 4, 4, 3, 5).
// Start positions are reversed, so where 1 goes before 2 a later step decided.
TEST(ResultOrderings, PointModes) {
    CountFirstLapScope scope(false);
    struct Case {
        const char* mode;
        int sorting;
        std::vector<int> expected;
    } cases[] = {
        {"Point", 0, {3, 2, 1, 5}},         // fewer is better; 1 and 2 tie: start position
        {"Point", 1, {5, 2, 1, 3}},         // more is better
        {"PointStartPos", 1, {5, 2, 1, 3}}, // the same steps
        {"PointBestTime", 0, {3, 1, 2, 5}}, // same lowest heat points: the faster lap
        {"PointBestTime", 1, {5, 1, 2, 3}}, // the lap time is not turned by the sorting
        {"PointRandom", 0, {3, 1, 2, 5}},   // lowest 1 twice for both: the later heat first
        {"PointPriority", 0, {3, 1, 2, 5}}, // heat 3 first: 1 scored fewer there
    };
    for (const Case& c : cases) {
        Competition race(QString::fromLatin1(c.mode));
        // The list "3,1" names the heats in order of weight and shows in the PointPriority case:
        // in heat 3 person 1 has 1 point and person 2 has 2, so 1 leads despite the worse start
        // position.
        race.SetRule(c.sorting, "", "3,1");
        RaceBuilder* heats[] = {&race.AddHeat(11, "H1"), &race.AddHeat(12, "H2"), &race.AddHeat(13, "H3")};
        // Rows follow persons[] and columns follow the heats. The totals are written by hand and
        // must stay equal to the row sums, for example 1 + 1 + 2 = 4 for person 2.
        const int heatPoints[][3] = {{1, 2, 1}, {1, 1, 2}, {1, 1, 1}, {2, 2, 1}};
        const int persons[] = {1, 2, 3, 5};
        const int totals[] = {4, 4, 3, 5};
        for (int i = 0; i < 4; ++i) {
            // Start positions run 4, 3, 2, 1 for persons 1, 2, 3, 5. A tie between 1 and 2 that
            // reaches the start position therefore goes to 2.
            race.Place(race.group(), persons[i], 0, totals[i])->SetStartPosition(4 - i);
            for (int h = 0; h < 3; ++h)
                race.Place(*heats[h], persons[i], i + 1, heatPoints[i][h]);
        }
        // Participants 0 and 1 of the heat are persons 1 and 2, in the order they were placed.
        // Their laps of 40000 and 41000 decide the PointBestTime cases in favour of person 1.
        Timed(*heats[0], heats[0]->activity().GetParticipants()[0].get(), {40000});
        Timed(*heats[0], heats[0]->activity().GetParticipants()[1].get(), {41000});
        race.activity().ParticiPantOrderPoint();
        EXPECT_EQ(PersonOrder(race.activity()), c.expected) << c.mode << " sorting " << c.sorting;
    }
}

namespace {
// The comparison an ordering applies, read back from sorting each pair: a goes before b
// when the pair, put in as (b, a), comes out with a first. Sorting keeps ties in place.
std::vector<std::vector<bool>> PairwiseLess(Activity& activity, Ordering order) {
    // The participants move out into this list, and the emptied list of the activity then serves
    // as the place where two of them at a time are sorted.
    ParticiPantList all;
    all.swap(activity.GetParticipants());
    const size_t n = all.size();
    std::vector<std::vector<bool>> less(n, std::vector<bool>(n, false));
    auto& list = activity.GetParticipants();
    for (size_t a = 0; a < n; ++a) {
        // Equal indexes are skipped, as one participant cannot be in the list twice; the diagonal
        // simply stays false.
        for (size_t b = 0; b < n; ++b) {
            if (a == b)
                continue;
            // The address is kept because all[a] is empty after the move below, and it is the only
            // way to tell the two apart once sorted.
            const ParticiPant* first = all[a].get();
            // b goes in first on purpose. If the two tie, a stable sort leaves b in front and the
            // entry stays false; only a real "a before b" moves a to the front.
            list.push_back(std::move(all[b]));
            list.push_back(std::move(all[a]));
            (activity.*order)();
            less[a][b] = list[0].get() == first;
            // Both go back to their own slots whatever order the sort left, so later pairs find
            // all[] complete.
            for (auto& p : list)
                (p.get() == first ? all[a] : all[b]) = std::move(p);
            // Only emptied pointers are left by now; without clearing them the next pair would be
            // sorted together with them.
            list.clear();
        }
    }
    // Gives the participants back in their first order, so the next ordering is measured on the
    // same indexes.
    list.swap(all);
    return less;
}
} // namespace

// Random fields with many ties in every flag, position and lap time.
TEST(ResultOrderings, EveryOrderingIsAStrictWeakOrdering) {
    CountFirstLapScope scope(false);
    // The fixed seed repeats the same draws from run to run, so a failure can be reproduced.
    std::mt19937 random(1162);
    for (int round = 0; round < 4; ++round) {
        for (bool locked : {false, true}) {
            Competition race(QStringLiteral("PointRandom"));
            // Sorting alternates with the round while the point mode further down changes with
            // round % 3: rounds 0 and 3 run PointRandom with sorting 0 and 1, round 1
            // PointPriority with 1, round 2 PointBestTime with 0.
            race.SetRule(static_cast<int>(round % 2), "", "2,1");
            RaceBuilder* heats[] = {&race.AddHeat(11, "H1"), &race.AddHeat(12, "H2"),
                                    &race.AddHeat(13, "H3")};
            for (int person = 1; person <= 14; ++person) {
                // The ranges are kept tiny so that ties are certain: 14 persons share three
                // positions and four point values. Faults in an ordering tend to show only when
                // several fields tie at once.
                ParticiPant* g = race.Place(race.group(), person, static_cast<int>(random() % 3),
                                            static_cast<int>(random() % 4));
                g->SetStartPosition(static_cast<int>(random() % 3));
                g->SetActive(random() % 5 != 0);
                g->SetDisq(random() % 6 == 0);
                g->SetNotStarted(random() % 6 == 0);
                g->SetIsFinished(random() % 2);
                g->GetCar().number = static_cast<int>(random() % 3);
                g->SetPenaltyTime(random() % 3 == 0 ? 100 : 0);
                if (random() % 4 == 0)
                    g->GetPerson().SetText(Person::LicensClass, "Deb");
                // About one in four is left out of a heat, so the orderings also compare persons
                // who have no entry there.
                for (RaceBuilder* heat : heats) {
                    if (random() % 4 == 0)
                        continue;
                    ParticiPant* p = race.Place(*heat, person, static_cast<int>(random() % 4),
                                                static_cast<int>(random() % 3));
                    p->SetActive(random() % 4 != 0);
                    int64_t t = 0;
                    heat->Pass(p, t);
                    // Zero to four laps of 40000, 40100 or 40200 ms. With zero laps there is still
                    // the one passing at the start.
                    for (int n = static_cast<int>(random() % 5); n > 0; --n)
                        heat->Pass(p, t += 40000 + static_cast<int64_t>(random() % 3) * 100);
                    p->SetNewLaps(true);
                }
            }
            race.activity().SetStatus(locked ? QStringLiteral("Locked") : QStringLiteral("Finished"));
            const char* pointModes[] = {"PointRandom", "PointPriority", "PointBestTime"};
            std::vector<size_t> items(race.activity().GetParticipants().size());
            std::iota(items.begin(), items.end(), size_t(0));
            for (const NamedOrdering& o : kOrderings) {
                const std::string name = o.name;
                // The Position walk over the heats runs only in that mode and unlocked.
                race.activity().SetWhoToCalculateResult(QString::fromLatin1(
                    name.find("Position") != std::string::npos ? "Position" : pointModes[round % 3]));
                // The table is filled once per ordering with 14 * 13 = 182 small sorts; the check
                // over all triples then only looks values up.
                const auto less = PairwiseLess(race.activity(), o.order);
                ExpectStrictWeakOrder(
                    items, [&](size_t a, size_t b) { return bool(less[a][b]); }, o.name);
            }
        }
    }
}

// Qualify and Point report AddSortedLaps in their text, so for them the check sits in a step they
// call and not in the ordering itself.
TEST(ResultOrderings, AnInvalidActivityThrowsAndKeepsItsParticipants) {
    struct Case {
        Ordering order;
        const char* text;
    } cases[] = {
        {&Activity::ParticiPantOrderStartPos, "Activity not valid Activity::ParticiPantOrderStartPos"},
        {&Activity::ParticiPantOrderPositionDebLastPrecludedLast,
         "Activity not valid Activity::ParticiPantOrderPositionDebLastPrecludedLast()"},
        {&Activity::ParticiPantOrderQualify, "Activity not valid Activity::AddSortedLaps()"},
        {&Activity::ParticiPantOrderPoint, "Activity not valid Activity::AddSortedLaps()"},
    };
    for (const Case& c : cases) {
        RaceBuilder race(QStringLiteral("Position"), QStringLiteral("Finished"));
        // Person 2 is added before person 1, against both start position and person id, so a sort
        // that ran before the exception would show in the final check.
        race.Driver(2, 2);
        race.Driver(1, 1);
        // With this flag off the activity counts as not valid, which is what makes the orderings
        // throw.
        race.activity().SetRefreshPPFlag(false);
        try {
            (race.activity().*c.order)();
            ADD_FAILURE() << c.text;
        } catch (const TextException& e) {
            EXPECT_EQ(e.text(), QString::fromLatin1(c.text));
        }
        EXPECT_EQ(PersonOrder(race.activity()), (std::vector<int>{2, 1}));
    }
}
