#include "keldra/model/activity.h"
#include "keldra/model/lapcounting.h"
#include "quorlink/refreshflags.h"
#include "tests/quorlink/insertionharness.h"

#include <gtest/gtest.h>

namespace {
struct CountFirstLap {
    explicit CountFirstLap(bool on) { LapCounting::Override(on); }
    ~CountFirstLap() { LapCounting::Override(std::nullopt); }
};

class FinishTest : public InsertionTest {
protected:
    void Delay(int seconds) {
        InsertionSettings s;
        s.heatEndDelay = seconds;
        Apply(s);
    }
    // Stored laps of status 0, as earlier passings left them.
    void StoredLaps(int participant, int count) {
        m_Db.Exec(QStringLiteral(
                      "INSERT INTO dba.lap (autoid, participant, transponder, passingtime, laptime, "
                      "status) SELECT 100000 + %1 * 100 + g, %1, 0, g, 0, 0 FROM generate_series(1, %2) g")
                      .arg(participant)
                      .arg(count));
    }
    // A one-lap heat with two drivers of the given transponders.
    int OneLapHeat(uint32_t first, int startedSecondsAgo = 60) {
        const int heat = Heat("Running", "Lap", "1", "NumberOfLaps", startedSecondsAgo);
        Driver(heat, first, 1);
        Driver(heat, first + 1, 2);
        return heat;
    }
    QString Statuses() const {
        return m_Db.Column("SELECT status::text FROM dba.lap ORDER BY autoid").join(',');
    }
    void SetFinished(int participant) {
        m_Db.Exec("UPDATE dba.participant SET finished = 1 WHERE autoid = " + QString::number(participant));
    }
};

struct LapRuleCase {
    const char* name;
    bool countFirstLap;
    int penaltyLaps;
    const char* statuses; // of six passings: the last 0 is the finishing one
};

void PrintTo(const LapRuleCase& c, std::ostream* os) {
    *os << c.name;
}

class LapRule : public FinishTest, public ::testing::WithParamInterface<LapRuleCase> {};
} // namespace

TEST_P(LapRule, FinishesOnThePassingThatCompletesTheLaps) {
    const LapRuleCase& c = GetParam();
    CountFirstLap scope(c.countFirstLap);
    const int heat = Heat("Running", "Lap", "3");
    const int p = Driver(heat, 41, 1);
    Driver(heat, 42, 2);
    // Below zero: no penalty laps recorded at all, as for a participant that insertion added.
    const QString penalty = c.penaltyLaps < 0 ? QString("NULL") : QString::number(c.penaltyLaps);
    m_Db.Exec(
        QStringLiteral("UPDATE dba.participant SET penaltylap = %1 WHERE autoid = %2").arg(penalty).arg(p));
    for (int i = 0; i < 6; ++i)
        Pass(41, 1000 + 60000 * i);
    EXPECT_TRUE(m_Inserter.InsertPassings());
    EXPECT_EQ(Statuses(), c.statuses);
    EXPECT_EQ(Finished(p), "1");
    EXPECT_EQ(HeatStatus(heat), "Running");
    EXPECT_TRUE(m_Inserter.Flags().participantFinished);
}

INSTANTIATE_TEST_SUITE_P(Cases, LapRule,
                         ::testing::Values(LapRuleCase{"FirstPassingIsTheStart", false, 0, "0,0,0,0,2,2"},
                                           LapRuleCase{"FirstPassingCounts", true, 0, "0,0,0,2,2,2"},
                                           LapRuleCase{"PenaltyLapDelays", false, 1, "0,0,0,0,0,2"},
                                           LapRuleCase{"NoPenaltyRecorded", false, -1, "0,0,0,0,2,2"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FinishTest, HeatEndsWhenItsLastActiveParticipantFinishes) {
    CountFirstLap scope(true);
    const int heat = Heat("Running", "Lap", "1");
    const int a = Driver(heat, 51, 1);
    const int b = Driver(heat, 52, 2);
    Driver(heat, 53, 3, false);
    const int disq = Driver(heat, 54, 4);
    const int out = Driver(heat, 55, 5);
    m_Db.Exec(QStringLiteral("UPDATE dba.participant SET disq = 1 WHERE autoid = %1").arg(disq));
    m_Db.Exec(QStringLiteral("UPDATE dba.participant SET abandon = 1 WHERE autoid = %1").arg(out));
    Pass(51, 1000);
    EXPECT_TRUE(m_Inserter.InsertPassings());
    EXPECT_EQ(Finished(a), "1");
    EXPECT_EQ(HeatStatus(heat), "Running");
    EXPECT_FALSE(m_Inserter.Flags().heatStatusChanged);
    Pass(52, 2000);
    EXPECT_TRUE(m_Inserter.InsertPassings());
    EXPECT_EQ(Finished(b), "1");
    EXPECT_EQ(HeatStatus(heat), "Finished");
    // The finishing lap keeps the status of the heat as it was read.
    EXPECT_EQ(Statuses(), "0,0");
    EXPECT_TRUE(m_Inserter.Flags().heatStatusChanged);
    // The stamp is left to the refresh timer.
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM dba.refresh WHERE type = 'U_ACTIVITY'"), "0");
    EXPECT_TRUE(m_Timers.Running(FrameTimer::Refresh));
    EXPECT_EQ(m_Inserter.Finish().WaitingHeats(), 0u);
}

// The wizard and the insertion seat drivers without ABANDON or DISQ values: the first finisher
// must not end the heat for the drivers still out on the track.
TEST_F(FinishTest, SeatsWithoutOutMarksKeepTheHeatRunningUntilTheLastFinishes) {
    CountFirstLap scope(true);
    const int heat = Heat("Running", "Lap", "1");
    const int a = Driver(heat, 61, 1);
    const int b = Driver(heat, 62, 2);
    m_Db.Exec(QStringLiteral("UPDATE dba.participant SET disq = NULL, abandon = NULL WHERE activity = %1")
                  .arg(heat));
    Pass(61, 1000);
    EXPECT_TRUE(m_Inserter.InsertPassings());
    EXPECT_EQ(Finished(a), "1");
    EXPECT_EQ(HeatStatus(heat), "Running");
    Pass(62, 2000);
    EXPECT_TRUE(m_Inserter.InsertPassings());
    EXPECT_EQ(Finished(b), "1");
    EXPECT_EQ(HeatStatus(heat), "Finished");
    EXPECT_EQ(Statuses(), "0,0");
}

TEST_F(FinishTest, PlainTimedHeatFinishesEveryPassingOnceTimeIsUp) {
    const int over = Heat("Running", "Time", "5", "Position", 301);
    const int p = Driver(over, 61, 1);
    Driver(over, 62, 2);
    const int early = Heat("Running", "Time", "5", "Position", 200);
    const int q = Driver(early, 63, 1);
    Driver(early, 64, 2);
    Pass(61, 1000);
    Pass(63, 1000);
    EXPECT_TRUE(m_Inserter.InsertPassings());
    EXPECT_EQ(Finished(p), "1");
    EXPECT_EQ(Finished(q), "0");
}

// The set time is up at its last second exactly: a passing from then on finishes. The race clock
// is the heat's race time as its load read it.
TEST_F(FinishTest, TimedHeatFinishesFromTheSecondItsTimeIsUp) {
    const struct {
        int raceSeconds;
        bool finishes;
    } cases[] = {{299, false}, {300, true}, {301, true}};
    for (const auto& c : cases) {
        const int id = Heat("Running", "Time", "5", "Position");
        const int p = Driver(id, uint32_t(c.raceSeconds * 10 + 1), 1);
        Driver(id, uint32_t(c.raceSeconds * 10 + 2), 2);
        Activity heat(id, QStringLiteral("Heat"));
        heat.SetStatus(QStringLiteral("Running"));
        heat.SetWhoToFinish(QStringLiteral("Time"));
        heat.SetWhenToFinish(QStringLiteral("5"));
        heat.SetWhoToCalculateResult(QStringLiteral("Position"));
        heat.SetRaceTime(QString::number(c.raceSeconds));
        RefreshFlags flags;
        EXPECT_EQ(m_Inserter.Finish().Detect(heat, QString::number(p), flags), c.finishes) << c.raceSeconds;
        EXPECT_EQ(Finished(p), QString::number(c.finishes ? 1 : 0)) << c.raceSeconds;
    }
}

TEST_F(FinishTest, LapCountModeFinishesTheLeaderFirstThenEverybody) {
    const int heat = Heat("Running", "Time", "1", "NumberOfLaps", 120);
    const int a = Driver(heat, 71, 1);
    const int b = Driver(heat, 72, 2);
    Driver(heat, 73, 3);
    StoredLaps(a, 3);
    StoredLaps(b, 2);
    Pass(72, 500000);
    Pass(71, 510000);
    Pass(72, 560000);
    EXPECT_TRUE(m_Inserter.InsertPassings());
    // b is behind at his first passing, a finishes level with the leader, b then by the first finisher.
    EXPECT_EQ(
        m_Db.Column("SELECT status::text FROM dba.lap WHERE transponder <> 0 ORDER BY autoid").join(','),
        "0,0,0");
    EXPECT_EQ(Finished(a), "1");
    EXPECT_EQ(Finished(b), "1");
}

// With two leaders level and one of them finished, the driver a lap behind finishes on his
// next passing, whichever leader the server lists first.
TEST_F(FinishTest, DiffTimeFinishesADriverOneLapBehindAFinishedLeader) {
    for (bool finishedFirst : {true, false}) {
        const int heat = Heat("Running", "Time", "1", "DiffTime", 120);
        const uint32_t base = finishedFirst ? 100 : 200;
        const int first = Driver(heat, base + 1, 1);
        const int second = Driver(heat, base + 2, 2);
        const int behind = Driver(heat, base + 3, 3);
        const int far = Driver(heat, base + 4, 4);
        StoredLaps(first, 3);
        StoredLaps(second, 3);
        StoredLaps(behind, 2);
        StoredLaps(far, 1);
        SetFinished(finishedFirst ? first : second);
        Pass(base + 4, 500000);
        Pass(base + 3, 500000);
        EXPECT_TRUE(m_Inserter.InsertPassings());
        EXPECT_EQ(Finished(behind), "1") << finishedFirst;
        // No "somebody has finished" rule in this mode.
        EXPECT_EQ(Finished(far), "0") << finishedFirst;
    }
}

TEST_F(FinishTest, HeatEndsAfterTheDelayUnlessRestartedOrFlagged) {
    CountFirstLap scope(true);
    Delay(5);
    const int heat = OneLapHeat(81);
    Pass(81, 1000);
    ASSERT_TRUE(m_Inserter.InsertPassings());
    EXPECT_EQ(m_Timers.running, (std::map<int, int>{{6, 600}, {10, 5000}}));

    // Closed database: the timer goes on firing.
    m_Conn.Close();
    m_Inserter.OnHeatEndTimer(10);
    EXPECT_TRUE(m_Timers.Running(10));
    ASSERT_TRUE(m_Conn.OpenZendor());

    // Under a yellow flag the heat stays open, and the timer is free again.
    m_Db.Exec("UPDATE dba.activity SET status = 'Yellow'");
    m_Inserter.OnHeatEndTimer(10);
    EXPECT_FALSE(m_Timers.Running(10));
    EXPECT_EQ(HeatStatus(heat), "Yellow");
    EXPECT_EQ(m_Inserter.Finish().WaitingHeats(), 0u);
}

TEST_F(FinishTest, HeatEndTimerEndsTheRunItBelongsTo) {
    CountFirstLap scope(true);
    RaceRows{m_Db}.RootUser();
    Delay(5);
    const int heat = OneLapHeat(83);
    const int other = OneLapHeat(85, 30);
    Pass(83, 1000);
    Pass(85, 1000);
    ASSERT_TRUE(m_Inserter.InsertPassings());
    ASSERT_TRUE(m_Timers.Running(10) && m_Timers.Running(11));
    // The first heat is restarted and started again meanwhile.
    m_Db.Exec("UPDATE dba.activity SET status = 'Prepared', start = NULL WHERE autoid = " +
              QString::number(heat));
    m_Db.Exec(
        "UPDATE dba.activity SET status = 'Running', start = clock_timestamp()::timestamp WHERE autoid = " +
        QString::number(heat));
    m_Inserter.OnHeatEndTimer(10);
    EXPECT_EQ(HeatStatus(heat), "Running");
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM dba.refresh WHERE type = 'U_ACTIVITY'"), "0");
    m_Inserter.OnHeatEndTimer(11);
    EXPECT_EQ(HeatStatus(other), "Finished");
    // Ended by time, the heat is stamped at once.
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM dba.refresh WHERE type = 'U_ACTIVITY'"), "1");
    EXPECT_TRUE(m_Timers.running.count(10) + m_Timers.running.count(11) == 0);
}

TEST_F(FinishTest, AtMostTwentyHeatsWaitAndAFiredTimerIsTakenAgain) {
    Delay(5);
    Activity heat(Heat(), QString());
    for (int i = 0; i < 21; ++i)
        m_Inserter.Finish().StartHeatEndTimer(heat);
    EXPECT_EQ(m_Timers.running.size(), 20u);
    EXPECT_EQ(m_Timers.running.begin()->first, 10);
    EXPECT_EQ(m_Timers.running.rbegin()->first, 29);
    m_Inserter.OnHeatEndTimer(17);
    EXPECT_FALSE(m_Timers.Running(17));
    m_Inserter.Finish().StartHeatEndTimer(heat);
    EXPECT_TRUE(m_Timers.Running(17));
    EXPECT_EQ(m_Inserter.Finish().WaitingHeats(), 20u);
}

TEST_F(FinishTest, PassingThatFinishesNobodyStartsNoTimer) {
    Delay(5);
    const int heat = Heat("Running", "Lap", "10");
    Driver(heat, 91, 1);
    Pass(91, 1000);
    Pass(91, 61000);
    ASSERT_TRUE(m_Inserter.InsertPassings());
    EXPECT_EQ(m_Inserter.Finish().WaitingHeats(), 0u);
    EXPECT_FALSE(m_Timers.Running(10));
}

// The checks are planned once per connection; statements the server no longer holds are
// prepared again on the next try, and no passing is lost meanwhile.
TEST_F(FinishTest, ChecksArePreparedOncePerConnectionAndAgainWhenTheServerForgetsThem) {
    const int heat = Heat("Running", "Lap", "4");
    const int p = Driver(heat, 81, 1);
    Driver(heat, 82, 2);
    int prepares = 0;
    m_Conn.before = [&](const QString& sql) { prepares += sql.startsWith("PREPARE keldra_finish") ? 1 : 0; };
    for (int i = 0; i < 3; ++i)
        Pass(81, 1000 + 60000 * i);
    EXPECT_TRUE(m_Inserter.InsertPassings());
    EXPECT_EQ(prepares, 1);

    m_Conn.ExecuteSQL("DEALLOCATE ALL");
    Pass(81, 1000 + 60000 * 3);
    Pass(81, 1000 + 60000 * 4);
    for (int tries = 0; tries < 3 && !m_Inserter.Queue().empty(); ++tries)
        m_Inserter.InsertPassings();
    EXPECT_TRUE(m_Inserter.Queue().empty());
    EXPECT_EQ(prepares, 2);
    EXPECT_EQ(Statuses(), "0,0,0,0,2");
    EXPECT_EQ(Finished(p), "1");
}
