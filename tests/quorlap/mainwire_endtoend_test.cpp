// A heat driven by the real communication program with its simulated decoder: started by the
// race command, finished by the laps, given its result at the next poll and locked.
#include "tests/quorlap/quorlink_window.h"

namespace {
// Equals the number of active drivers in the heat; the inactive one is not counted.
constexpr int kCars = 3;

// Gives each test one heat with three active drivers and a fourth who is entered but inactive and
// must stay without a place.
class MainWireEndToEnd : public QuorlinkWindowTest {
protected:
    void SetUp() override {
        QuorlinkWindowTest::SetUp();
        heat = Heat("Heat", 0, {1, 2, 3});
        // One statement adds both the person and the participant and returns the participant's id.
        // Start position 4 puts the inactive driver behind the other three.
        inactive = m_Db.Value(QStringLiteral("WITH p AS (INSERT INTO person (name,lastname) VALUES "
                                             "('Resting','X') RETURNING autoid) INSERT INTO participant "
                                             "(activity,person,startpos,active) SELECT %1,autoid,4,0 FROM p "
                                             "RETURNING autoid")
                                  .arg(heat))
                       .toInt();
        // Nothing prints; only the heat's own window opens.
        for (unsigned id : {11u, 14u, 25u, 41u, 52u})
            Setting(id, 0);
    }

    int heat = 0, inactive = 0;
};
} // namespace

TEST_F(MainWireEndToEnd, AHeatStartedHereIsFinishedByTheLapsAndGetsItsResultAtTheNextPoll) {
    // A fatal assertion inside a helper leaves only the helper; the wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(StartBoth());
    ASSERT_NO_FATAL_FAILURE(Race(heat, {1, 2, 3}));
    // One place:points pair for each participant, with dashes for a missing value.
    EXPECT_EQ(Places(heat), "-:- -:- -:- -:-") << "nothing before the window has seen the end";

    Poll();
    const std::vector<int> order = FinishingOrder(heat);
    ASSERT_EQ(order.size(), size_t(kCars));
    const int points[] = {10, 8, 6};
    std::map<int, QString> place;
    // Pairs each driver with place and points by finishing order, then lists the pairs in the
    // order of the drivers. If the second driver wins ahead of the first and third, the text is
    // "2:8 1:10 3:6 -:-".
    for (int i = 0; i < kCars; ++i)
        place[order[i]] = QStringLiteral("%1:%2").arg(i + 1).arg(points[i]);
    QStringList expected;
    for (int id : drivers[heat])
        expected << place[id];
    expected << "-:-"; // the inactive driver
    EXPECT_EQ(Places(heat), expected.join(' '));
    // The mask leaves the heat's other flags out of the comparison.
    EXPECT_EQ(rows.Field(heat, "flags & 4"), "4");
    EXPECT_TRUE(window->AwaitedHeats().empty());

    ASSERT_TRUE(window->GetTree()->SelectActivity(heat));
    const TKalveroToolBarCtrl& bar = *window->GetToolBar();
    EXPECT_FALSE(bar.IsButtonEnabled(103));
    EXPECT_TRUE(bar.IsButtonEnabled(809));
    EXPECT_FALSE(bar.IsButtonHidden(585));

    // Neither the next poll nor the result tool writes it again.
    const int mark = int(conn->statements.size());
    Poll();
    ASSERT_TRUE(window->GetTree()->SelectActivity(heat));
    window->OnCommand(809);
    EXPECT_EQ(Writes(mark), 0);
    EXPECT_EQ(Places(heat), expected.join(' '));
    ASSERT_TRUE(window->GetTree()->SelectActivity(heat));
    window->OnCommand(585);
    EXPECT_EQ(Status(heat), "Locked");
}

TEST_F(MainWireEndToEnd, WithSetting34TheHeatRunsFromItsFirstPassing) {
    Setting(34, 1);
    ASSERT_NO_FATAL_FAILURE(StartBoth());
    ASSERT_TRUE(window->GetTree()->SelectActivity(heat));
    window->OnCommand(102);
    // The command leaves the heat stopped with equal start and stop times, so its clock has not
    // begun.
    ASSERT_EQ(rows.Field(heat, "concat_ws('|',status,start=stopp)"), "Stopped|t");
    Drive({1, 2, 3});
    ASSERT_TRUE(WaitFor([&] { return Status(heat) != "Stopped"; })) << frame->GetLog().Text().toStdString();
    Drive({});
    // The poll reacts to change stamps, so it has to wait until the inserter has no flag left to
    // write.
    ASSERT_TRUE(WaitFor([&] { return !frame->Inserter().Flags().Any(); }))
        << "Quorlink has stamped the change";
    Poll();
    // Only leaving Stopped is required, as the laps may have taken the heat further by now.
    EXPECT_NE(window->pFindActivity(heat, false)->GetStatus(), "Stopped");
}
