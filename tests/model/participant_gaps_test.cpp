#include "tests/model/racebuilder.h"

#include <gtest/gtest.h>

namespace {
struct DriverLaps {
    std::vector<int64_t> passings;
    bool active = true;
    bool disq = false;
};

// A race whose list order is the order of the drivers given.
struct SmallRace {
    SmallRace(const QString& mode, const std::vector<DriverLaps>& drivers,
              const QString& status = QStringLiteral("Running"))
        : race(mode, status) {
        int start = 1;
        for (const DriverLaps& d : drivers) {
            ParticiPant* p = race.Driver(start++);
            for (int64_t t : d.passings)
                race.Pass(p, t);
            p->AddSortedLaps();
            p->SetActive(d.active);
            p->SetDisq(d.disq);
        }
    }

    const ParticiPantList& list() { return race.activity().GetParticipants(); }
    ParticiPantIterator leader() { return list().begin(); }
    ParticiPantIterator ahead(size_t i) { return list().begin() + (i == 0 ? 0 : i - 1); }
    ParticiPantIterator behind(size_t i) { return list().begin() + i + 1; }
    const ParticiPant& at(size_t i) { return *list()[i]; }

    std::string Gap(size_t i) { return at(i).GetGapFormatLapTime(leader(), ahead(i), behind(i)); }
    std::string GapFirst(size_t i) { return at(i).GetGapFirstFormatLapTime(leader(), ahead(i), behind(i)); }
    int64_t DiffBefore(size_t i) { return at(i).GetDiffBefore(leader(), ahead(i), behind(i)); }
    int64_t DiffNext(size_t i) { return at(i).GetDiffNext(leader(), ahead(i), behind(i)); }
    int OverTake(size_t i) { return at(i).GetOverTake(leader(), ahead(i), behind(i)); }

    RaceBuilder race;
};

// Three drivers on laps: the second one lap-level 3 s behind, the third lapped.
const std::vector<DriverLaps> LapRace = {
    {{0, 40000, 80000, 120000}},
    {{0, 41000, 82000, 123000}},
    {{0, 60000, 121000}},
};
} // namespace

TEST(ParticipantGaps, NumberOfLapsGapsCountTimeAndLaps) {
    CountFirstLapScope scope(false);
    SmallRace r(QStringLiteral("NumberOfLaps"), LapRace);
    EXPECT_EQ(r.Gap(0), "--:---");
    EXPECT_EQ(r.GapFirst(0), "--:---");
    EXPECT_EQ(r.Gap(1), "03:000");
    EXPECT_EQ(r.GapFirst(1), "03:000");
    // Behind the driver ahead on the line: no gap is shown.
    EXPECT_EQ(r.Gap(2), "--:---");
    EXPECT_EQ(r.GapFirst(2), "1L 01:000");
    int64_t gap = -1;
    int laps = -1;
    r.at(2).GetGapFirst(r.leader(), r.ahead(2), r.behind(2), gap, laps);
    EXPECT_EQ(gap, 1000);
    EXPECT_EQ(laps, 1);
}

TEST(ParticipantGaps, NumberOfLapsDifferencesCompareTheLastLaps) {
    CountFirstLapScope scope(false);
    SmallRace r(QStringLiteral("NumberOfLaps"), LapRace);
    const struct {
        size_t driver;
        int64_t before, next;
    } expected[] = {
        {0, 0, -1000}, // the leader has no one ahead; 40 s against the next driver's 41 s
        {1, -1000, 0}, // the lapped driver behind passed the line earlier
        {2, 0, 0},     // ahead passed the line later; no one behind
    };
    for (const auto& e : expected) {
        EXPECT_EQ(r.DiffBefore(e.driver), e.before) << e.driver;
        EXPECT_EQ(r.DiffNext(e.driver), e.next) << e.driver;
    }
}

TEST(ParticipantGaps, FiguresAreZeroOutsideTheirModesAndStatuses) {
    CountFirstLapScope scope(false);
    for (const char* mode : {"Position", "DiffTime", "Point"}) {
        SmallRace r(QString::fromLatin1(mode), LapRace);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(r.Gap(i), "--:---") << mode;
            EXPECT_EQ(r.GapFirst(i), "--:---") << mode;
            EXPECT_EQ(r.DiffBefore(i), 0) << mode;
            EXPECT_EQ(r.DiffNext(i), 0) << mode;
            EXPECT_EQ(r.OverTake(i), 0) << mode;
        }
    }
    // Gaps stay after the race; differences and overtakes only while it runs.
    SmallRace stopped(QStringLiteral("NumberOfLaps"), LapRace, QStringLiteral("Stopped"));
    EXPECT_EQ(stopped.Gap(1), "03:000");
    EXPECT_EQ(stopped.DiffBefore(1), 0);
    EXPECT_EQ(stopped.DiffNext(0), 0);
}

TEST(ParticipantGaps, DisqualifiedDriverHasNoFigures) {
    CountFirstLapScope scope(false);
    std::vector<DriverLaps> drivers = LapRace;
    drivers[1].disq = true;
    SmallRace r(QStringLiteral("NumberOfLaps"), drivers);
    EXPECT_EQ(r.Gap(1), "--:---");
    EXPECT_EQ(r.DiffBefore(1), 0);
    EXPECT_EQ(r.DiffNext(1), 0);
    EXPECT_EQ(r.OverTake(1), 0);
}

TEST(ParticipantGaps, NextDifferenceNeedsAnActiveDriverBehind) {
    CountFirstLapScope scope(false);
    std::vector<DriverLaps> drivers = LapRace;
    drivers[1].active = false;
    SmallRace r(QStringLiteral("NumberOfLaps"), drivers);
    EXPECT_EQ(r.DiffNext(0), 0);
}

namespace {
struct OvertakeCase {
    const char* name;
    const char* mode;
    std::vector<DriverLaps> drivers;
    std::vector<int> overtake; // GetOverTake of each driver in list order
};

void PrintTo(const OvertakeCase& c, std::ostream* os) {
    *os << c.name;
}

class Overtakes : public ::testing::TestWithParam<OvertakeCase> {};
} // namespace

TEST_P(Overtakes, MarkWhoPassedWhom) {
    CountFirstLapScope scope(false);
    const OvertakeCase& c = GetParam();
    SmallRace r(QString::fromLatin1(c.mode), c.drivers);
    for (size_t i = 0; i < c.overtake.size(); ++i)
        EXPECT_EQ(r.OverTake(i), c.overtake[i]) << c.name << " driver " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Overtakes,
    ::testing::Values(
        // Level on laps: the second was ahead at the previous passing, the first now leads.
        OvertakeCase{"level pass", "NumberOfLaps", {{{0, 42000, 80000}}, {{0, 41000, 81000}}}, {1, 2}},
        OvertakeCase{"level no change", "NumberOfLaps", {{{0, 40000, 80000}}, {{0, 41000, 81000}}}, {0, 0}},
        // The leader laps the second driver.
        OvertakeCase{"lapping", "NumberOfLaps", {{{0, 40000, 80000, 120000}}, {{0, 39000, 79000}}}, {1, 2}},
        // Two laps apart nobody passes anybody.
        OvertakeCase{"two laps", "NumberOfLaps", {{{0, 40000, 80000, 120000}}, {{0, 70000}}}, {0, 0}},
        OvertakeCase{"lapped inactive",
                     "NumberOfLaps",
                     {{{0, 40000, 80000, 120000}}, {{0, 39000, 79000}, false}},
                     {0, 2}},
        // The first sets a 39.0 best on his last lap, under the second's 39.5.
        OvertakeCase{"best lap pass", "BestLap", {{{0, 40000, 79000}}, {{0, 39500, 79500}}}, {1, 2}},
        // The best lap was not the last one.
        OvertakeCase{"best lap earlier", "BestLap", {{{0, 39000, 79000}}, {{0, 39500, 79500}}}, {0, 0}},
        OvertakeCase{"walks to the first",
                     "BestLap",
                     {{{0, 40000, 79000}}, {{0, 39500, 79500}}, {{0, 39800, 80000}}},
                     {1, 2, 2}},
        OvertakeCase{
            "disqualified", "NumberOfLaps", {{{0, 42000, 80000}, true, true}, {{0, 41000, 81000}}}, {0, 0}}),
    [](const ::testing::TestParamInfo<OvertakeCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(ParticipantGaps, BestLapGapsAndDifferences) {
    CountFirstLapScope scope(false);
    // Laps: first 40.0 then 39.0 (best on the last lap); second 39.5 then 40.0.
    SmallRace r(QStringLiteral("BestLap"), {{{0, 40000, 79000}}, {{0, 39500, 79500}}});
    EXPECT_EQ(r.Gap(1), "00:500");
    EXPECT_EQ(r.GapFirst(1), "00:500");
    // 39.5 + 40.0 - 40.0 - 39.0: how much the best lap gained on the one behind.
    EXPECT_EQ(r.DiffNext(0), 500);
    // The second's last lap was not his best.
    EXPECT_EQ(r.DiffBefore(1), 0);
}
