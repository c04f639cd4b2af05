/*
 * Checks the rules that turn the user's rights, the settings and the selected heat into a state
 * for each toolbar command. ComputeToolStates gets all it needs in a ToolStateInput and returns a
 * map from command number to enabled and hidden flags. The first test builds up one input step by
 * step without a heat; the second takes a stored heat through its statuses and loads it anew for
 * each. A command may be absent from the map, which is not the same as disabled, so the tests look
 * at count() as well as at().
 */
#include "quorlap/main/toolstates.h"
#include "tests/quorlap/racecmd_fixture.h"

namespace {
constexpr ToolState On{true, false};    // enabled and shown
constexpr ToolState Off{false, true};   // disabled and hidden
constexpr ToolState Grey{false, false}; // shown but disabled

class ToolStateTest : public RaceTest {};

TEST_F(ToolStateTest, UserAndSettingsDecideTheGeneralButtons) {
    // The input is kept from step to step, so each block below adds to what the blocks before it
    // have set.
    ToolStateInput in;
    auto states = ComputeToolStates(in);
    // Without an open database the commands are in the map, but disabled.
    EXPECT_FALSE(states.at(104).enabled);
    EXPECT_FALSE(states.at(3050).enabled);

    in.dbOpen = true;
    in.userIsAdmin = true;
    states = ComputeToolStates(in);
    EXPECT_EQ(states.count(3050), 0u); // ADMIN: nothing past the reset
    EXPECT_EQ(states.count(104), 0u);

    in.userIsAdmin = false;
    states = ComputeToolStates(in);
    EXPECT_TRUE(states.at(3050).enabled);
    EXPECT_EQ(states.count(104), 0u); // an ordinary user stops there

    in.userIsRaceAdmin = true;
    states = ComputeToolStates(in);
    EXPECT_TRUE(states.at(104).enabled);
    // 401 and 402 form a pair of which one is shown: 401 by default, and 402 once setting23 is on.
    EXPECT_EQ(states.at(401), On);
    EXPECT_EQ(states.at(402), Off);
    EXPECT_FALSE(states.at(348).enabled);

    in.setting23 = true;
    in.allActivitiesFinished = false;
    states = ComputeToolStates(in);
    EXPECT_TRUE(states.at(401).hidden);
    EXPECT_EQ(states.at(402), On);
    EXPECT_TRUE(states.at(348).enabled);
}

TEST_F(ToolStateTest, TheSelectedHeatsStatusDecidesTheRaceButtons) {
    struct Case {
        const char* status;
        bool places; // every active driver has a place
        std::map<int, ToolState> expected;
    };
    // Each row names only the commands it checks. A flag already out is Grey and not Off: under
    // Red, 810 stays visible but cannot be pressed again, while 812 is still On. A finished heat
    // can be locked with 585 only when its drivers have places; without them 103 stays visible as
    // Grey.
    const std::vector<Case> cases = {
        {"Prepared",
         false,
         {{102, On}, {142, On}, {177, Off}, {810, Off}, {812, Off}, {103, On}, {585, Off}}},
        {"Running", false, {{102, Off}, {177, On}, {810, On}, {812, On}, {103, On}, {809, Off}, {585, Off}}},
        {"Red", false, {{102, On}, {177, Off}, {810, Grey}, {812, On}, {103, On}}},
        {"Yellow", false, {{102, On}, {810, On}, {812, Grey}, {103, On}}},
        {"Stopped", false, {{102, On}, {177, Off}, {810, On}, {812, On}, {103, On}}},
        {"Finished", true, {{103, Off}, {585, On}, {587, Off}, {809, On}, {141, On}}},
        {"Finished", false, {{103, Grey}, {585, Off}, {587, Off}}},
        {"Locked", true, {{103, Off}, {585, Off}, {587, On}, {809, Grey}, {141, Grey}}},
    };
    const int heat = Act("Heat");
    m_Db.Exec(
        QStringLiteral("UPDATE activity SET when_to_finish='5',who_to_calculate_result='NumberOfLaps' WHERE "
                       "autoid=%1")
            .arg(heat));
    const int driver = Part(heat, Person("A", "A"), Car(1), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + (c.places ? " with places" : ""));
        m_Db.Exec(QStringLiteral("UPDATE activity SET status='%1' WHERE autoid=%2").arg(c.status).arg(heat));
        // NULL takes away the place left by an earlier case, so the order of the cases does not
        // matter.
        m_Db.Exec(QStringLiteral("UPDATE participant SET resultpos=%1 WHERE autoid=%2")
                      .arg(c.places ? "1" : "NULL")
                      .arg(driver));
        // Both tables were changed by plain SQL, so they are reported as changed and loaded again
        // before any state is computed.
        External("U_ACTIVITY");
        External("U_PARTICIPANT");
        Load();
        ToolStateInput in;
        in.dbOpen = in.userIsRaceAdmin = true;
        in.running = manager.pGetRunningActivitys();
        manager.RefreshActivities(Find(heat), false);
        // Looked up again in each round, because a pointer from before the reload may no longer be
        // valid.
        in.selected = Find(heat);
        ASSERT_NE(in.selected, nullptr);
        const auto states = ComputeToolStates(in);
        for (const auto& [id, state] : c.expected) {
            SCOPED_TRACE(id);
            // at() throws for an absent command, so a case also fails when the command has no
            // state at all.
            EXPECT_EQ(states.at(id).enabled, state.enabled);
            EXPECT_EQ(states.at(id).hidden, state.hidden);
        }
    }
}
} // namespace
