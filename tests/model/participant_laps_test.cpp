/*
 * Checks how a driver's passings become numbered laps, a list of lap times sorted by speed, and
 * the figures derived from them with penalties or a disqualification. Passings are added through
 * the race builder, AddSortedLaps numbers them and builds the list, and the getters then read the
 * result. Laps leaves everything built, while tests that use Pass call AddSortedLaps themselves.
 * Whether the first passing counts as a lap is a setting made by CountFirstLapScope, which
 * therefore comes before the race is built. The last tests cover copying, names, points and the
 * ordering of drivers.
 */
#include "tests/model/competition.h"

#include <gtest/gtest.h>

namespace {
// Numbers in passing order, with 0 for a passing that got no lap number.
std::vector<int> LapNumbers(const ParticiPant& p) {
    std::vector<int> numbers;
    for (auto it = p.GetLaps_begin(); it != p.GetLaps_end(); ++it)
        numbers.push_back((*it)->lapInLap);
    return numbers;
}

// Times from fastest to slowest; with units of several laps, each entry is the sum of one unit.
std::vector<int> LapTimes(const ParticiPant& p) {
    std::vector<int> times;
    for (auto it = p.GetLapsOrderLapTime_begin(); it != p.GetLapsOrderLapTime_end(); ++it)
        times.push_back(it->lapTime);
    return times;
}
} // namespace

// Passings at 0, 40 s, 81 s, 120.5 s, 162 s: laps of 40000, 41000, 39500, 41500.
struct NumberingCase {
    // True numbers the first passing 1; false makes it the start with number 0.
    bool countFirst;
    // How many consecutive laps are added up for one entry in the lap time list.
    int unit;
    std::vector<int> numbers;
    std::vector<int> times;
    int nrLaps;
    // Stays the time of a single lap, 162000 - 120500 = 41500, whatever the unit is.
    int lastLapTime;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing case, so it
// must stay in the same namespace as NumberingCase.
void PrintTo(const NumberingCase& c, std::ostream* os) {
    *os << (c.countFirst ? "first passing counts" : "first passing starts") << ", units of " << c.unit;
}

class LapNumbering : public ::testing::TestWithParam<NumberingCase> {};

TEST_P(LapNumbering, NumbersLapsAndBuildsTheLapTimeList) {
    const NumberingCase& c = GetParam();
    CountFirstLapScope scope(c.countFirst);
    RaceBuilder race;
    // Must come before Laps, which builds the lap time list with the unit set at that moment.
    race.activity().SetBestLapNrLap(c.unit);
    ParticiPant* p = race.Driver(1);
    race.Laps(p, {0, 40000, 81000, 120500, 162000});
    EXPECT_EQ(LapNumbers(*p), c.numbers);
    EXPECT_EQ(LapTimes(*p), c.times);
    EXPECT_EQ(p->GetNrLaps(), c.nrLaps);
    EXPECT_EQ(p->GetLastLapTime(), c.lastLapTime);
    // Building the list clears the mark that asks for a rebuild.
    EXPECT_FALSE(p->GetNewLaps());
}

// Four timed laps give 4 - unit + 1 entries. Units of two are 81000, 80500 and 81000, so equal
// sums are both kept. Counting the first passing raises the number of laps to 5 but adds no lap
// time, since nothing comes before that passing to measure from.
INSTANTIATE_TEST_SUITE_P(
    Table, LapNumbering,
    ::testing::Values(NumberingCase{false, 1, {0, 1, 2, 3, 4}, {39500, 40000, 41000, 41500}, 4, 41500},
                      NumberingCase{true, 1, {1, 2, 3, 4, 5}, {39500, 40000, 41000, 41500}, 5, 41500},
                      // Units of three laps: laps 1-3 and 2-4; laps 3 and 4 have too few after them.
                      NumberingCase{false, 3, {0, 1, 2, 3, 4}, {120500, 122000}, 4, 41500},
                      NumberingCase{true, 2, {1, 2, 3, 4, 5}, {80500, 81000, 81000}, 5, 41500}));

// A lap time needs two counting passings. With one, the switch changes the number of laps, but
// there is no last lap to return and the times are 0.
TEST(ParticipantLaps, OneCountingPassingHasNoLastLapWhateverTheSwitch) {
    for (bool countFirst : {false, true}) {
        CountFirstLapScope scope(countFirst);
        RaceBuilder race;
        ParticiPant* p = race.Driver(1);
        race.Laps(p, {5000});
        EXPECT_EQ(p->GetNrLaps(), countFirst ? 1 : 0);
        EXPECT_EQ(p->GetLastLap(), nullptr);
        EXPECT_EQ(p->GetLastLapTime(), 0);
        EXPECT_FALSE(p->GetLapTimeExist());
        EXPECT_EQ(p->GetBestLapTime(), 0);
    }
}

// A driver's first counting passing may carry the time of a formation lap: it is the start (or lap
// 1), never a timed lap, so neither the lap times nor an ordering by them see it.
TEST(ParticipantLaps, AFormationLapOnTheFirstPassingIsNoTimedLap) {
    for (bool countFirst : {false, true}) {
        SCOPED_TRACE(countFirst ? "first passing counts" : "first passing starts");
        CountFirstLapScope scope(countFirst);
        RaceBuilder race(QStringLiteral("BestLap"), QStringLiteral("Finished"));
        ParticiPant* formation = race.Driver(1);
        // The time is written straight into the lap, before AddSortedLaps runs. The real laps are
        // 155000 - 95000 = 60000 and 213000 - 155000 = 58000.
        race.Pass(formation, 95000)->lapTime = 95000;
        race.Pass(formation, 155000);
        race.Pass(formation, 213000);
        formation->AddSortedLaps();
        EXPECT_EQ(LapTimes(*formation), (std::vector<int>{58000, 60000}));
        EXPECT_EQ(formation->GetBestLapTime(), 58000);
        EXPECT_EQ(formation->GetWorstLapTime(), 60000);
        EXPECT_EQ(formation->GetDiffBestWorst(), 2000);
        // 0 means that no entry in the list has this time.
        EXPECT_EQ(formation->GetBestLapOrderFromLapTime(95000), 0);
        EXPECT_EQ(formation->GetNrLaps(), countFirst ? 3 : 2);
        // Laps compared one by one: a third lap of 97 s beats none, however slow the formation lap.
        ParticiPant* three = race.Driver(2);
        race.Laps(three, {0, 58000, 118000, 215000});
        race.activity().ParticiPantOrderQualify();
        // Both drivers have laps of 58000 and 60000, so the third lap decides. Only 1002 has one,
        // 215000 - 118000 = 97000; if the 95000 were counted, 1001 would win instead.
        EXPECT_EQ(PersonOrder(race.activity()), (std::vector<int>{1002, 1001}));
    }
}

TEST(ParticipantLaps, PassingsThatDoNotCountAreKeptButNotNumbered) {
    CountFirstLapScope scope(false);
    RaceBuilder race;
    ParticiPant* p = race.Driver(1);
    race.Pass(p, 0);
    race.Pass(p, 40000);
    race.Pass(p, 41000, 2); // a passing too soon after the last one
    race.Pass(p, 80000, 5);
    p->AddSortedLaps();
    // The passing with status 2 gets 0 and does not use up a number, so the next one is lap 2.
    // Status 5 counts like status 0.
    EXPECT_EQ(LapNumbers(*p), (std::vector<int>{0, 1, 0, 2}));
    EXPECT_EQ(p->GetNrLaps(), 2);
    EXPECT_EQ(p->GetLapSize(), 4);
    // GetPassing counts backwards from the latest and skips passings that do not count, so index 1
    // is 40000 and not 41000. Three passings count, which makes index 3 null, although GetLapSize
    // includes the skipped one.
    EXPECT_EQ(p->GetPassing(0)->passingTime, 80000);
    EXPECT_EQ(p->GetPassing(1)->passingTime, 40000);
    EXPECT_EQ(p->GetPassing(3), nullptr);
    EXPECT_EQ(p->GetLastPassingTime(), 80000);
    EXPECT_EQ(p->GetSecondPassingTime(), 40000);
    EXPECT_EQ(p->GetFirstLap()->passingTime, 0);
}

TEST(ParticipantLaps, BestLastAndWorstWithPenalties) {
    CountFirstLapScope scope(false);
    RaceBuilder race;
    ParticiPant* p = race.Driver(1);
    race.Laps(p, {0, 40000, 79000, 121000});
    p->SetPenaltyTime(500);
    p->SetPenaltyPassingTime(2000);
    p->SetPenaltyLap(1);
    // The laps are 40000, 39000 and 42000, and the time penalty of 500 is added to each when it is
    // read. Place 0 gives the best lap like place 1, and a place past the list gives 0.
    EXPECT_EQ(p->GetBestLapTime(1), 39500);
    EXPECT_EQ(p->GetBestLapTime(2), 40500);
    EXPECT_EQ(p->GetBestLapTime(3), 42500);
    EXPECT_EQ(p->GetBestLapTime(4), 0);
    EXPECT_EQ(p->GetBestLapTime(0), 39500);
    EXPECT_EQ(p->GetLastLapTime(), 42500);
    // The worst lap is shown as driven; the spread compares it with the penalised best.
    EXPECT_EQ(p->GetWorstLapTime(), 42000);
    EXPECT_EQ(p->GetWorstLapInLap(), 3);
    EXPECT_EQ(p->GetDiffBestWorst(), 42000 - 39500);
    // The passing time penalty moves passings, not laps: 121000 + 2000 here and 79000 + 2000 for
    // the one before.
    EXPECT_EQ(p->GetLastPassingTime(), 123000);
    EXPECT_EQ(p->GetSecondPassingTime(), 81000);
    EXPECT_EQ(p->GetNrLaps(), 3);
    EXPECT_EQ(p->GetResultLaps(), 2);
    // The search uses the time as driven; with the penalty, the same lap reads 40500.
    EXPECT_EQ(p->GetBestLapOrderFromLapTime(40000), 2);
    EXPECT_EQ(p->GetBestLapOrderFromLapTime(12345), 0);
    EXPECT_EQ(p->GetMinLapInLapString(1, 1), "2");
    // The first argument is the number of laps in the unit, the second the place in the list. The
    // second fastest lap is lap 1, and three laps from there are 1-3. A place that does not exist
    // gives an empty text.
    EXPECT_EQ(p->GetMinLapInLapString(3, 2), "1-3");
    EXPECT_EQ(p->GetMinLapInLapString(1, 9), "");
    p->SetPenaltyLap(7);
    // More penalty laps than driven laps stop at 0 and never give a negative result.
    EXPECT_EQ(p->GetResultLaps(), 0);
}

// The flag hides laps and passings from these getters without removing them. GetHavePassing and
// GetNrLapTime look past it, so they still tell that the driver has been on the track.
TEST(ParticipantLaps, DisqualifiedDriverHasNoLapsButStillHasPassings) {
    CountFirstLapScope scope(false);
    RaceBuilder race;
    ParticiPant* p = race.Driver(1);
    race.Laps(p, {0, 40000, 80000});
    p->SetDisq(true);
    EXPECT_EQ(p->GetNrLaps(), 0);
    EXPECT_EQ(p->GetResultLaps(), 0);
    EXPECT_EQ(p->GetBestLapTime(), 0);
    EXPECT_FALSE(p->GetLapTimeExist());
    EXPECT_EQ(p->GetFirstLap(), nullptr);
    EXPECT_EQ(p->GetPassing(0), nullptr);
    EXPECT_EQ(p->GetLastLap(), nullptr);
    EXPECT_EQ(p->GetLastPassingTime(), 0);
    EXPECT_TRUE(p->GetHavePassing());
    // The list is kept as it was when the flag was set.
    EXPECT_EQ(p->GetNrLapTime(), 2);
    race.Pass(p, 120000);
    p->AddSortedLaps();
    // A rebuild does nothing for a disqualified driver; otherwise the new passing would make this
    // 3.
    EXPECT_EQ(p->GetNrLapTime(), 2);
}

TEST(ParticipantLaps, AddingAHeldLapIdKeepsTheHeldLap) {
    RaceBuilder race;
    ParticiPant* p = race.Driver(1);
    Lap* held = race.Pass(p, 1000);
    p->SetNewLaps(false);
    Lap* stored = nullptr;
    // AddLap takes over the object it is given. When the id is already held, go on with the
    // pointer returned in stored, since the one passed in no longer exists. The driver is still
    // marked for a rebuild.
    EXPECT_TRUE(p->AddLap(new Lap(held->AutoId), stored)); // the new object is deleted
    EXPECT_EQ(stored, held);
    EXPECT_EQ(held->owner, p);
    EXPECT_TRUE(p->GetNewLaps());
    EXPECT_EQ(p->GetLapSize(), 1);
    // Asking the activity for a mapped lap again marks the driver for a rebuild.
    p->SetNewLaps(false);
    EXPECT_EQ(race.activity().GetAddLap(p, held->AutoId), held);
    EXPECT_TRUE(p->GetNewLaps());
    EXPECT_FALSE(p->AddLap(nullptr, stored));
}

TEST(ParticipantLaps, RemoveAllLapsLeavesTheLapsToTheActivity) {
    RaceBuilder race;
    ParticiPant* p = race.Driver(1);
    race.Laps(p, {0, 40000, 80000});
    p->RemoveAllLaps();
    EXPECT_EQ(p->GetLapSize(), 0);
    EXPECT_EQ(p->GetNrLapTime(), 0);
    // The driver only refers to his laps. The activity's map still holds the three passings after
    // the driver has let go of them.
    EXPECT_EQ(race.activity().GetPassingMap().size(), 3u);
    EXPECT_EQ(p->GetMaxLapEdited().GetSeconds(), 0);
}

TEST(ParticipantLaps, MaxLapEditedIsTheLatest) {
    RaceBuilder race;
    ParticiPant* p = race.Driver(1);
    race.Laps(p, {0, 40000});
    // The later passing was at 40 s, and its edit time is one second after that.
    EXPECT_EQ(p->GetMaxLapEdited().GetSeconds(), RaceBuilder::RealTimeBase + 41);
}

TEST(Participant, CopiesTheRecordButNeverTheLaps) {
    RaceBuilder race;
    ParticiPant* p = race.Driver(3);
    race.Laps(p, {0, 40000});
    p->SetPenaltyPassingTime(3000000000u);
    p->SetDisq(true);
    p->SetText("note");
    p->mark = true;
    // Copy construction takes the data fields, but starts without laps, activity or mark.
    const ParticiPant copy(*p);
    EXPECT_EQ(copy.GetLapSize(), 0);
    EXPECT_EQ(copy.GetActivity(), nullptr);
    EXPECT_EQ(copy.GetPenaltyPassingTime(), 3000000000u);
    EXPECT_TRUE(copy.GetDisq());
    EXPECT_EQ(copy.GetText(), "note");
    EXPECT_EQ(copy.GetCar().transponder, 4000000003u);
    EXPECT_FALSE(copy.mark);
    ParticiPant assigned(nullptr, "", "", 0, 0, 0);
    assigned = *p;
    // Unlike copy construction, assignment carries the mark over.
    EXPECT_TRUE(assigned.mark);
    EXPECT_EQ(assigned.GetStartPosition(), 3);
}

TEST(Participant, NamesPointsAndDebutants) {
    ParticiPant p(nullptr, "", "", 0, 0, 1);
    EXPECT_EQ(p.GetFullName(), "");
    p.GetPerson().lastName = "Berg";
    EXPECT_EQ(p.GetFullName(), "");
    p.GetPerson().name = "Anna";
    EXPECT_EQ(p.GetFullName(), "Anna");
    EXPECT_FALSE(p.GetIsDebutant());
    p.GetPerson().SetText(Person::LicensClass, "Deb");
    EXPECT_TRUE(p.GetIsDebutant());
    p.SetPoints(10);
    p.SetPenaltyPoint(-2);
    // The penalty point is added with its sign, so -2 lowers 10 to 8.
    EXPECT_EQ(p.GetTotalPoint(), 8);
}

TEST(Participant, TwoDisqualifiedAreOrderedByStartPosition) {
    ParticiPant a(nullptr, "", "", 1, 0, 1), b(nullptr, "", "", 2, 0, 2);
    a.SetDisq(true);
    b.SetDisq(true);
    a.SetStartPosition(5);
    b.SetStartPosition(2);
    a.SetResultPosition(1);
    b.SetResultPosition(9);
    // The start positions 2 and 5 decide here; the result positions 9 and 1 would give the
    // opposite order.
    EXPECT_TRUE(b < a);
    EXPECT_FALSE(a < b);
    b.SetDisq(false);
    EXPECT_TRUE(b < a); // a driver still in the race goes first
    a.SetDisq(false);
    // With both back in the race, the order agrees with the result positions, 1 before 9, and no
    // longer with the start positions.
    EXPECT_TRUE(a < b);
}
