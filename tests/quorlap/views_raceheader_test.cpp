/*
 * Checks the laps, time left, length and race time that a heat shows, first as plain texts from
 * RaceHeaderTexts::Of, then in the top row of a race grid and in the one-cell clock views. Heats
 * are built relative to kNow and ClockScope holds the clock at the same instant, so elapsed
 * seconds give exact texts. The grid tests call InitGrid first, pass a heat to ReFreshActivity and
 * read the cells back from the grid control.
 */
#include "quorlap/views/clockgrids.h"
#include "quorlap/views/raceheader.h"
#include "tests/model/racebuilder.h"
#include "tests/quorlap/leaderheat.h"
#include "tests/quorlap/views_windows.h"

namespace {
// Heats and clock scopes must share this instant. With different ones, an elapsed value of 307
// would no longer read 5:07.
constexpr int64_t kNow = 1800000000;

// The caller owns the heat and the views get only a raw pointer, so the result has to be kept in a
// local while a view works with it.
std::unique_ptr<Activity> Heat(const QString& who, const QString& length, const QString& status,
                               int64_t elapsed, int id = 100) {
    return LeaderOnLapThree(who, length, status, elapsed, kNow, id);
}

TEST(RaceHeader, TextsFollowTheRuleAndTheState) {
    struct Case {
        const char* who;
        const char* length;
        const char* status;
        int64_t elapsed;
        RaceHeaderTexts expected; // laps, time left, length, race time
    };
    // By laps, time left repeats the race time: 307 s is 5:07. By time, 12 minutes are 720 s, so
    // 125 s leave 595 s or 9:55, and 725 s give -0:05 while running but 00:00 once finished. A
    // prepared heat by laps shows 0 laps although its leader is on lap 3; one by time shows 3.
    const std::vector<Case> cases = {
        {"Lap", "10", "Running", 307, {"3 av 10", "5:07", "10:00", "5:07"}},
        {"Lap", "10", "Prepared", 307, {"0 av 10", "00:00", "10:00", "00:00"}},
        {"Lap", "10", "Finished", 65, {"3 av 10", "1:05", "10:00", "1:05"}},
        {"Time", "12", "Prepared", 0, {"3", "12:00", "12:00", "00:00"}},
        {"Time", "12", "Running", 125, {"3", "9:55", "12:00", "2:05"}},
        {"Time", "12", "Running", 725, {"3", "-0:05", "12:00", "12:05"}},
        {"Time", "12", "Red", 600, {"3", "2:00", "12:00", "10:00"}},
        {"Time", "12", "Finished", 725, {"3", "00:00", "12:00", "12:05"}},
    };
    // Both scopes must outlive the loop, because the texts are worked out inside it.
    ClockScope clock(kNow);
    CountFirstLapScope firstLap(true);
    for (const Case& c : cases) {
        auto heat = Heat(c.who, c.length, c.status, c.elapsed);
        // The expected lap texts all rest on a leader on lap 3, so a wrong heat stops the test
        // here.
        ASSERT_EQ(heat->GetLeaderLap(), 3);
        const RaceHeaderTexts texts = RaceHeaderTexts::Of(*heat);
        const std::string what = std::string(c.who) + " " + c.status + " " + std::to_string(c.elapsed);
        EXPECT_EQ(texts.laps, c.expected.laps) << what;
        EXPECT_EQ(texts.timeLeft, c.expected.timeLeft) << what;
        EXPECT_EQ(texts.length, c.expected.length) << what;
        EXPECT_EQ(texts.raceTime, c.expected.raceTime) << what;
    }
}

TEST(RaceHeader, HeatByTimeWithoutLapsShowsZeroLaps) {
    ClockScope clock(kNow);
    RaceBuilder race(QStringLiteral("NumberOfLaps"), QStringLiteral("Prepared"));
    race.activity().SetWhoToFinish("Time");
    race.activity().SetWhenToFinish("12");
    EXPECT_EQ(RaceHeaderTexts::Of(race.activity()).laps, "0");
}

class HeaderGridTest : public ViewsTest {
protected:
    QStringList Row(const CGridCtrl& grid, int row) const {
        QStringList texts;
        for (int col = 0; col < grid.GetColumnCount(); ++col)
            texts << grid.GetItemText(row, col);
        return texts;
    }
    // An object is enough: the grid refuses to refresh only for a null database, as noDb shows
    // below.
    CKalveroDB m_Db; // present, not open
    CKalveroGridCtrl m_Grid{&m_Ini, nullptr};
};

TEST_F(HeaderGridTest, RaceGridWritesTheHeaderRowByTheRule) {
    ClockScope clock(kNow);
    CountFirstLapScope firstLap(true);
    // Six columns, one for each text expected in the header row.
    ColumnsRaceGrid view(&m_Main, &m_Db, &m_Grid, true, {146, 127, 186, 188, 189, 314});
    view.InitGrid("Header");
    EXPECT_EQ(m_Grid.GetFixedRowCount(), 2);
    EXPECT_EQ(m_Grid.GetFixedColumnCount(), 1);
    EXPECT_EQ(m_Grid.GetItemText(1, 0), T(146)) << "captions below the header row";

    auto byLaps = Heat("Lap", "10", "Running", 307);
    ASSERT_TRUE(view.ReFreshActivity(byLaps.get()));
    EXPECT_EQ(Row(m_Grid, 0), QStringList({"Heat", T(186), byLaps->GetStart().GetAsTimeString(), T(146),
                                           "3 av 10", T(127) + " 5:07"}));
    // Win32 text flags: the laps text stays on one line, may run past its cell, and shows an
    // ampersand as it is.
    EXPECT_EQ(m_Grid.GetItemFormat(0, 4),
              TextFormat::DT_SINGLELINE | TextFormat::DT_NOCLIP | TextFormat::DT_NOPREFIX);

    auto byTime = Heat("Time", "12", "Running", 125);
    ASSERT_TRUE(view.ReFreshActivity(byTime.get()));
    // The first three cells hold name and start in both rules, so only the rest is compared. The
    // fourth now carries the caption for time left, and the last the length instead of the race
    // time.
    EXPECT_EQ(Row(m_Grid, 0).mid(3), QStringList({T(188), "9:55", T(189) + " 12:00"}));

    // A null activity is no error: the view reports false and forgets the heat, so its id drops to
    // 0.
    EXPECT_FALSE(view.ReFreshActivity(nullptr));
    EXPECT_EQ(view.GetCurrentActivityId(), 0);
}

TEST_F(HeaderGridTest, RaceGridWithoutHeaderHasOneFixedRowAndNeedsAConnection) {
    // Without the header the captions move up to row 0 and are the only row until data arrives.
    ColumnsRaceGrid plain(&m_Main, &m_Db, &m_Grid, false, {146});
    plain.InitGrid("Plain");
    EXPECT_EQ(m_Grid.GetFixedRowCount(), 1);
    EXPECT_EQ(m_Grid.GetRowCount(), 1);
    ClockScope clock(kNow);
    auto heat = Heat("Lap", "10", "Running", 30);
    EXPECT_TRUE(plain.ReFreshActivity(heat.get()));
    EXPECT_EQ(m_Grid.GetItemText(0, 0), T(146)) << "no header written";
    // The same heat and grid control as before, so the null database alone makes this refresh
    // fail.
    CommonRaceGrid noDb(&m_Main, nullptr, &m_Grid, false);
    EXPECT_FALSE(noDb.ReFreshActivity(heat.get()));
    EXPECT_TRUE(noDb.ShowFinished() && noDb.ShowDropinFinished()) << "defaults while logged off";
}

TEST_F(HeaderGridTest, ClockViewsShowOneBigCell) {
    ClockScope clock(kNow);
    CountFirstLapScope firstLap(true);
    struct Case {
        std::function<std::unique_ptr<ClockGrid>(CKalveroGridCtrl*)> make;
        int caption;
        QString text;
    };
    // The heat below runs 2:05 of 12:00 with its leader on lap 3, which gives 3 for the laps view
    // and 12:00 - 2:05 = 9:55 for the time view.
    const std::vector<Case> cases = {
        {[&](CKalveroGridCtrl* g) { return std::make_unique<TimeLapLeftGrid>(&m_Main, &m_Db, g); }, 146, "3"},
        {[&](CKalveroGridCtrl* g) { return std::make_unique<TimeGrid>(&m_Main, &m_Db, g); }, 127, "9:55"},
    };
    for (const Case& c : cases) {
        // A new control and a section of its own, Clock146 or Clock127, keep one view's layout out
        // of the other's.
        CKalveroGridCtrl grid(&m_Ini, nullptr);
        auto view = c.make(&grid);
        view->InitGrid(QStringLiteral("Clock%1").arg(c.caption));
        EXPECT_EQ(grid.GetRowCount(), 2);
        EXPECT_EQ(grid.GetFixedRowCount(), 1);
        EXPECT_EQ(grid.GetColumnCount(), 1);
        EXPECT_EQ(grid.GetItemText(0, 0), T(c.caption));
        // The caption text is still in row 0; only its zero height hides it and leaves the whole
        // height to row 1.
        EXPECT_EQ(grid.GetRowHeight(0), 0) << "caption hidden";
        EXPECT_EQ(grid.GetRowHeight(1), 100);
        EXPECT_EQ(grid.GetColumnWidth(0), 400);
        EXPECT_FALSE(view->GetEnableScrollBar());
        auto heat = Heat("Time", "12", "Running", 125);
        ASSERT_TRUE(view->ReFreshActivity(heat.get()));
        EXPECT_EQ(grid.GetItemText(1, 0), c.text);
        // Without a heat the cell must be emptied, or the last time would stay on the screen.
        view->ReFreshActivity(nullptr);
        EXPECT_EQ(grid.GetItemText(1, 0), "");
    }
}
} // namespace
