/*
 * Checks the figures an Activity works out from its laps and times: best lap, lap counts, latest
 * edits, the race clock and the laps a group collects from its heats. RaceBuilder supplies the
 * races, and its passes are given in milliseconds, so a lap time is the difference between two
 * neighbours. A group is built by giving the heat its parent id and adding it to the parent with
 * WeAddChildHere. Where the clock or the counting of the first lap matters, a scope object sets it
 * for the length of the test.
 */
#include "tests/model/racebuilder.h"

#include <gtest/gtest.h>

TEST(ActivityLaps, BestLapOfTheActiveDrivers) {
    CountFirstLapScope scope(false);
    RaceBuilder race(QStringLiteral("BestLap"));
    // 65535 is the answer when there is no best lap. It is not an upper limit, as the 70000 below
    // shows.
    EXPECT_EQ(race.activity().GetBestLap(), 65535);
    EXPECT_EQ(race.activity().GetLeaderLap(), 0);
    // A best lap of 65.535 s or more is still the best lap.
    ParticiPant* slow = race.Driver(1);
    race.Laps(slow, {0, 70000});
    EXPECT_EQ(race.activity().GetBestLap(), 70000);
    ParticiPant* fast = race.Driver(2);
    race.Laps(fast, {0, 41000, 80500});
    // The second lap counts, 80500 - 41000 = 39500, as it beats the first one of 41000.
    EXPECT_EQ(race.activity().GetBestLap(), 39500);
    fast->SetActive(false);
    EXPECT_EQ(race.activity().GetBestLap(), 70000);
    slow->SetDisq(true);
    // One driver is inactive and the other disqualified, so no lap is left to count and the answer
    // is 65535 again.
    EXPECT_EQ(race.activity().GetBestLap(), 65535);
}

TEST(ActivityLaps, HeatsWithoutABestLapGoLast) {
    CountFirstLapScope scope(false);
    RaceBuilder slow(QStringLiteral("BestLap"), QStringLiteral("Finished"), 1);
    slow.Laps(slow.Driver(1), {0, 70000});
    RaceBuilder fast(QStringLiteral("BestLap"), QStringLiteral("Finished"), 2);
    fast.Laps(fast.Driver(1), {0, 40000});
    RaceBuilder empty(QStringLiteral("BestLap"), QStringLiteral("Finished"), 3);
    empty.Driver(1);
    RaceBuilder alsoEmpty(QStringLiteral("BestLap"), QStringLiteral("Finished"), 0);
    std::vector<const Activity*> heats{&empty.activity(), &slow.activity(), &alsoEmpty.activity(),
                                       &fast.activity()};
    // The 70000 heat must come before the empty ones although their GetBestLap is the smaller
    // 65535, so comparing that number alone would sort wrongly. std::sort keeps no order between
    // equals, so the comparison itself has to put the empty heat with id 0 before the one with id
    // 3.
    std::sort(heats.begin(), heats.end(), Activity::HeatFasterThan);
    EXPECT_EQ(heats, (std::vector<const Activity*>{&fast.activity(), &slow.activity(), &alsoEmpty.activity(),
                                                   &empty.activity()}));
}

TEST(ActivityLaps, LapCountsOfTheField) {
    CountFirstLapScope scope(false);
    RaceBuilder race;
    ParticiPant* a = race.Driver(1);
    race.Laps(a, {0, 40000, 80000, 120000});
    ParticiPant* b = race.Driver(2);
    race.Laps(b, {0, 40000, 80000, 120000, 160000});
    // Four laps driven less two penalty laps leave b with two, behind the three of a.
    b->SetPenaltyLap(2);
    ParticiPant* c = race.Driver(3);
    race.Laps(c, {0, 40000, 80000, 120000, 160000, 200000});
    c->SetActive(false);
    Activity& act = race.activity();
    // The leader and the result count take the penalty into account and give the 3 of a. The plain
    // lap count below gives the 4 of b. The five laps of the inactive c appear in none of them.
    EXPECT_EQ(act.GetLeaderLap(), 3);
    EXPECT_EQ(act.GetMaxResultLapAnyParticipant(), 3);
    EXPECT_EQ(act.GetMaxLapAnyParticipant(), 4);
    // Counts the stored passes of the whole field, the opening ones and those of the inactive
    // driver included.
    EXPECT_EQ(act.GetLapSize(), 4 + 5 + 6);
    EXPECT_TRUE(act.GetHavePassing());
    RaceBuilder quiet;
    quiet.Driver(1);
    EXPECT_FALSE(quiet.activity().GetHavePassing());
}

TEST(ActivityLaps, LatestEditedTimes) {
    RaceBuilder race;
    ParticiPant* p = race.Driver(1);
    race.Laps(p, {0, 40000});
    Activity& a = race.activity();
    // The lap that ends at 40 s carries an edit time of 41 s after the base, later than the
    // participant's 10 and the race's own 5.
    const MiCDateTime lapsEdited(RaceBuilder::RealTimeBase + 41);
    p->SetEdited(MiCDateTime(RaceBuilder::RealTimeBase + 10));
    a.SetEdited(MiCDateTime(RaceBuilder::RealTimeBase + 5));
    EXPECT_EQ(a.GetMaxLapEdited(), lapsEdited);
    EXPECT_EQ(a.GetMaxEdited(), lapsEdited);
    // The same second as the laps, but 1 higher in the second argument, which is enough to make
    // the race's own edit the latest.
    a.SetEdited(MiCDateTime(RaceBuilder::RealTimeBase + 41, 1));
    EXPECT_EQ(a.GetMaxEdited(), MiCDateTime(RaceBuilder::RealTimeBase + 41, 1));
    MiCDateTime own, participants, laps;
    a.GetEdited(own, participants, laps);
    EXPECT_EQ(own, MiCDateTime(RaceBuilder::RealTimeBase + 41, 1));
    EXPECT_EQ(participants, MiCDateTime(RaceBuilder::RealTimeBase + 10));
    EXPECT_EQ(laps, lapsEdited);
    // A race with no edits at all answers zero.
    EXPECT_EQ(RaceBuilder().activity().GetMaxEdited(), MiCDateTime(0));
}

namespace {
// One row of the clock table. Times are in seconds counted from the start, while whenToFinish is
// text holding minutes or laps. The last two fields are the expected answers, and left goes below
// zero once the race runs over its time.
struct ClockCase {
    const char* status;
    const char* whoToFinish;
    const char* whenToFinish;
    int64_t nowAfterStart;  // local clock
    int64_t serverOffset;   // server minus local
    int64_t stopAfterStart; // stop time
    int32_t pause;
    int64_t raced;
    int64_t left;
};

// GoogleTest finds this by the argument's namespace and uses it to name a failing row in place of
// its raw bytes, so it has to stay in the same namespace as ClockCase.
void PrintTo(const ClockCase& c, std::ostream* os) {
    *os << c.status << " " << c.whoToFinish << " " << c.whenToFinish << " at " << c.nowAfterStart;
}

class RaceClockTable : public ::testing::TestWithParam<ClockCase> {};
} // namespace

TEST_P(RaceClockTable, RacedAndLeft) {
    const ClockCase& c = GetParam();
    const int64_t start = 1700000000; // 12:00:00 of some day
    ClockScope clock(start + c.nowAfterStart, c.serverOffset);
    Activity a(1, "Heat");
    a.SetStatus(c.status);
    a.SetWhoToFinish(c.whoToFinish);
    a.SetWhenToFinish(c.whenToFinish);
    // The second arguments of start and stop, 999999 and 1, must not change the answer. The table
    // is worked out from whole seconds alone, such as 600 - 0 - 30 = 570 in the first row.
    a.SetStart(MiCDateTime(start, 999999));
    a.SetStop(MiCDateTime(start + c.stopAfterStart, 1));
    a.SetPauseTime(c.pause);
    EXPECT_EQ(a.GetRaceSeconds(), c.raced);
    EXPECT_EQ(a.GetRaceSecondsCountDown(), c.left);
}

// While the race runs or is yellow, the raced time is the local clock plus the server offset less
// the pause: 100 + 25 - 5 = 120. In red, stopped and finished the stop time takes the place of the
// clock: 615 - 15 = 600. What is left is the finish value times 60 less the raced time, so 10
// gives 600 - 120 = 480, and an empty value counts as 0. Prepared has raced nothing, and Locked
// answers 0 for both.
INSTANTIATE_TEST_SUITE_P(
    Table, RaceClockTable,
    ::testing::Values(ClockCase{"Red", "Time", "10", 9999, 0, 600, 30, 570, 30},
                      ClockCase{"Stopped", "Time", "10", 9999, 0, 600, 0, 600, 0},
                      ClockCase{"Prepared", "Time", "10", 9999, 0, 600, 0, 0, 600},
                      ClockCase{"Running", "Time", "10", 620, 0, 0, 0, 620, -20},
                      ClockCase{"Running", "Time", "10", 100, 25, 0, 5, 120, 480},
                      ClockCase{"Yellow", "Time", "10", 300, 0, 0, 60, 240, 360},
                      ClockCase{"Finished", "Time", "10", 9999, 0, 615, 15, 600, 0},
                      ClockCase{"Locked", "Time", "10", 9999, 0, 615, 15, 0, 0},
                      // A lap race keeps the same clock; its count-down reads the laps as minutes.
                      ClockCase{"Running", "Lap", "15", 200, 0, 0, 20, 180, 720},
                      ClockCase{"Running", "Time", "", 200, 0, 0, 0, 200, -200}));

TEST(ActivityLaps, CountDownOfAGroupWaitsForAllItsHeats) {
    RaceBuilder group(QStringLiteral("Position"), QStringLiteral("Finished"), 1);
    RaceBuilder heat(QStringLiteral("Position"), QStringLiteral("Prepared"), 2);
    group.activity().SetWhenToFinish("5");
    heat.activity().SetParentId(1);
    group.activity().WeAddChildHere(&heat.activity());
    // The group's own status is already Finished, but its heat is still Prepared, so the full 5 *
    // 60 seconds remain.
    EXPECT_EQ(group.activity().GetRaceSecondsCountDown(), 300);
    heat.activity().SetStatus("Locked");
    EXPECT_EQ(group.activity().GetRaceSecondsCountDown(), 0);
}

TEST(ActivityLaps, RemoveAllLapsOnlyFromPreparedWhenAsked) {
    RaceBuilder group(QStringLiteral("Position"), QStringLiteral("Running"), 1);
    RaceBuilder running(QStringLiteral("NumberOfLaps"), QStringLiteral("Running"), 2);
    RaceBuilder prepared(QStringLiteral("NumberOfLaps"), QStringLiteral("Prepared"), 3);
    for (RaceBuilder* heat : {&running, &prepared}) {
        heat->activity().SetParentId(1);
        group.activity().WeAddChildHere(&heat->activity());
        heat->Laps(heat->Driver(1), {0, 40000});
    }
    // The call on the group goes down to its heats. With true the running heat keeps its two laps,
    // and with false, further down, it loses them as well.
    group.activity().RemoveAllLaps(true);
    EXPECT_EQ(running.activity().GetLapSize(), 2);
    EXPECT_EQ(prepared.activity().GetLapSize(), 0);
    // The passings themselves stay when the laps made from them are removed.
    EXPECT_EQ(prepared.activity().GetPassingMap().size(), 2u);
    group.activity().RemoveAllLaps(false);
    EXPECT_EQ(running.activity().GetLapSize(), 0);
}

namespace {
// Walks the laps in order of lap time and pairs each time with its number, so one comparison
// covers both the sorting and the numbering.
std::vector<std::pair<int, int>> TimesAndNumbers(const ParticiPant& p) {
    std::vector<std::pair<int, int>> out;
    for (auto it = p.GetLapsOrderLapTime_begin(); it != p.GetLapsOrderLapTime_end(); ++it)
        out.emplace_back(it->lapTime, it->lapInLap);
    return out;
}
} // namespace

TEST(ActivityLaps, GroupGathersTheLapsOfItsHeats) {
    CountFirstLapScope scope(false);
    RaceBuilder group(QStringLiteral("BestLapHerring"), QStringLiteral("Running"), 1);
    RaceBuilder heat1(QStringLiteral("BestLap"), QStringLiteral("Finished"), 2);
    RaceBuilder heat2(QStringLiteral("BestLap"), QStringLiteral("Running"), 3);
    for (RaceBuilder* heat : {&heat1, &heat2}) {
        heat->activity().SetParentId(1);
        group.activity().WeAddChildHere(&heat->activity());
    }
    ParticiPant* anna = group.Driver(1, 11);
    ParticiPant* bo = group.Driver(2, 12);
    ParticiPant* absent = group.Driver(3, 13);
    absent->push_back_Laptime(Lap(999)); // stale entries are cleared

    ParticiPant* anna1 = heat1.Driver(1, 11);
    heat1.Pass(anna1, 0);
    heat1.Pass(anna1, 41000);
    heat1.Pass(anna1, 81000);
    // The penalty is added to each of her laps in this heat, so 41000 and 40000 are gathered as
    // 41500 and 40500.
    anna1->SetPenaltyTime(500);
    ParticiPant* bo1 = heat1.Driver(2, 12);
    heat1.Pass(bo1, 0);
    heat1.Pass(bo1, 42000);
    ParticiPant* anna2 = heat2.Driver(1, 11);
    heat2.Pass(anna2, 0);
    heat2.Pass(anna2, 39000);
    ParticiPant* bo2 = heat2.Driver(2, 12);
    heat2.Pass(bo2, 0);
    heat2.Pass(bo2, 38000);
    bo2->SetDisq(true);

    // The group has no passes of its own. Its drivers get their laps from this call, which has to
    // come after the heats are filled.
    group.activity().AddSortedLaps();
    // Heat 1 gives 40.0 and 41.0 with its 0.5 s penalty, heat 2 gives 39.0; numbered across the heats in
    // best-lap order.
    EXPECT_EQ(TimesAndNumbers(*anna), (std::vector<std::pair<int, int>>{{39000, 3}, {40500, 1}, {41500, 2}}));
    // Disqualified in heat 2: only heat 1 counts.
    EXPECT_EQ(TimesAndNumbers(*bo), (std::vector<std::pair<int, int>>{{42000, 1}}));
    EXPECT_EQ(absent->GetNrLapTime(), 0);
    EXPECT_EQ(anna->GetBestLapTime(), 39000);
    // Heat 2's own list is untouched by the gathering.
    EXPECT_EQ(TimesAndNumbers(*anna2), (std::vector<std::pair<int, int>>{{39000, 1}}));
    // Bo's lap of 38000 would be faster, but he is disqualified in that heat, so Anna's 39000 is
    // the best.
    EXPECT_EQ(group.activity().GetBestLap(), 39000);
    // Gathered laps do not count as laps driven in the group, so this stays 0 although Anna now
    // has three.
    EXPECT_EQ(group.activity().GetMaxLapAnyParticipant(), 0);
}
