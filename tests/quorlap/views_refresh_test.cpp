/*
 * Drives the one-second refresh of race windows against a test database and counts what each tick
 * causes. A tick asks whether the refresh stamps have changed: a change leads to a full refresh,
 * counted in full, otherwise only the activity is refreshed, counted in light. The stamp answer is
 * cached for the current second of RaceClock, so Tick moves m_Now before it calls the windows, and
 * windows ticked together share one poll. Opening a window may refresh it too, so the tests
 * compare with counts taken after opening.
 */
#include "keldra/db/currentracerecord.h"
#include "keldra/db/dbbusy.h"
#include "keldra/util/raceclock.h"
#include "tests/db/racerows.h"
#include "tests/model/racebuilder.h"
#include "tests/quorlap/views_windows.h"
#include "tests/support/recordingprompter.h"

#include <QTest>
#include <ctime>

namespace {
int Polls(const CountingDB& db) {
    return db.RefreshPolls();
}

// A prompter that runs a step while its question is open.
class StepPrompter : public Prompter {
public:
    explicit StepPrompter(std::function<void()> step) : m_Step(std::move(step)) {}
    // The step runs inside the call that asked, so whatever it does to the window happens while
    // that window is still waiting for its answer.
    int Ask(const QString&, const QString&, int) override {
        m_Step();
        return MessageBox::IDYES;
    }

private:
    std::function<void()> m_Step;
};

class RefreshTest : public ViewsTest {
protected:
    // Members are initialised in the order of declaration, so m_Conn is set before m_Main takes
    // ownership of it. Moving m_Main above m_Conn would hand over an uninitialised pointer.
    RefreshTest() : m_Conn(new CountingDB), m_Main(std::unique_ptr<CKalveroDB>(m_Conn)) {}
    void SetUp() override {
        ViewsTest::SetUp();
        RaceRows{m_Db}.RootUser();
        ASSERT_TRUE(m_Conn->Open(m_Db.CreateUser("VIEWS"), "pw"));
        m_Now = std::time(nullptr);
        // The clock reads m_Now on each call, so raising m_Now is enough to move time on.
        RaceClock::SetLocalClock([this] { return m_Now; });
    }
    void TearDown() override {
        // The clock function is global and points into this fixture. It has to go before the
        // fixture does, or the next test would read a destroyed object.
        RaceClock::SetLocalClock({});
        RaceClock::SetServerOffset(0);
        CCurrentRaceRecord::DeleteUserRefresh();
        ViewsTest::TearDown();
    }
    RaceWindow* OpenRace(const QString& name, CKalveroDB* db) {
        auto* window = new RaceWindow(&m_Main, db, name, {146, 127});
        window->SetProfile(&m_Ini);
        // Uses this fixture's m_Main. The inherited Open would use the m_Main of ViewsTest, which
        // is another main window without the connection.
        m_Main.AddAndCreatThisDialog(window);
        return window;
    }
    // The next second: the stamp cache may poll again.
    void Tick(std::initializer_list<RaceWindow*> windows) {
        // One step for the whole group: the windows see the same second, so the first one's poll
        // answers for the others.
        ++m_Now;
        for (RaceWindow* w : windows)
            w->OnTimer(GridDlg::kRefreshTimerId);
    }

    // Declared first and so destroyed last, after the main window has released its connection to
    // this database.
    TestDatabase m_Db;
    CountingDB* m_Conn; // owned by the main window
    FakeMainWindow m_Main;
    int64_t m_Now = 0;
};

TEST_F(RefreshTest, TimerRunsEverySecondAndAnUnchangedTickRefreshesOnlyTheActivity) {
    RaceWindow* window = OpenRace("LapListDlg", m_Conn);
    EXPECT_TRUE(window->RefreshTimer().isActive());
    EXPECT_EQ(window->RefreshTimer().interval(), 1000);
    const int opened = window->full;
    Tick({window});
    EXPECT_EQ(window->full, opened + 1) << "first question counts as a change";
    const int light = window->light;
    for (int i = 0; i < 3; ++i)
        Tick({window});
    EXPECT_EQ(window->full, opened + 1);
    EXPECT_EQ(window->light, light + 3);
}

TEST_F(RefreshTest, NewStampRefreshesEveryOpenWindowOnceWithOnePoll) {
    RaceWindow* a = OpenRace("LapListDlg", m_Conn);
    RaceWindow* b = OpenRace("LapListDlg2", m_Conn);
    // Uses up the first question, which counts as a change. Without this tick the next one would
    // refresh fully even with no new stamp.
    Tick({a, b});
    const int fullA = a->full, fullB = b->full;
    // Another program stamps a lap.
    m_Db.Exec("UPDATE refresh SET refreshed=clock_timestamp()::timestamp + interval '5 seconds' WHERE "
              "name='ROOT' AND type='LAP'");
    const int polls = Polls(*m_Conn);
    // The stamp lies five seconds ahead of the database clock, so it differs from the one the
    // windows have just seen.
    Tick({a, b});
    EXPECT_EQ(Polls(*m_Conn), polls + 1);
    EXPECT_EQ(a->full, fullA + 1);
    EXPECT_EQ(b->full, fullB + 1);
    // The new stamp is now known, so another second must not bring a second full refresh.
    Tick({a, b});
    EXPECT_EQ(a->full, fullA + 1);
    EXPECT_EQ(b->full, fullB + 1);
}

TEST_F(RefreshTest, NoOrAClosedConnectionPollsNothing) {
    RaceWindow* none = OpenRace("NoDb", nullptr);
    RaceWindow* window = OpenRace("Closed", m_Conn);
    // Closed before the counts are taken, so they hold nothing that closing itself may have sent.
    m_Conn->Close();
    const int statements = int(m_Conn->statements.size());
    const int full = window->full, light = window->light;
    Tick({none, window});
    EXPECT_EQ(int(m_Conn->statements.size()), statements);
    // The window without a database stays at 0 from its creation on; the other one keeps the
    // counts it had.
    EXPECT_EQ(std::vector<int>({window->full, window->light, none->full, none->light}),
              std::vector<int>({full, light, 0, 0}));
}

TEST_F(RefreshTest, ForceRefreshIsAFullRefresh) {
    RaceWindow* window = OpenRace("Forced", m_Conn);
    const int full = window->full;
    m_Main.ForceRefreshAllDialogs();
    EXPECT_EQ(window->full, full + 1);
}

TEST_F(RefreshTest, TicksInsideTheWindowsOwnWaitOrAReconnectDoNothingAndItCannotClose) {
    RaceWindow* window = OpenRace("Waiting", m_Conn);
    const int full = window->full, light = window->light;
    const int statements = int(m_Conn->statements.size());
    // Does what a user or the timer could do while the question is open. The clock moves too, so a
    // cached stamp answer can't be the reason that no poll is made.
    auto prompter = std::make_shared<StepPrompter>([&] {
        ++m_Now;
        window->OnTimer(GridDlg::kRefreshTimerId);
        window->ForceRefresh();
        QTest::keyClick(window, Qt::Key_Escape);
        window->close();
    });
    InstallPrompter(prompter);
    window->AskSomething();
    // The deleter does nothing because TestPrompter() is only referred to here, not owned.
    InstallPrompter(std::shared_ptr<Prompter>(&TestPrompter(), [](Prompter*) {}));
    // The nested calls returned at once: no refill, no poll.
    EXPECT_EQ(window->full, full + 1) << "ForceRefresh was called";
    EXPECT_EQ(window->light, light);
    // RaceWindow counts a refresh before it calls GridDlg, so full went up by one. The unchanged
    // statement count shows that nothing was read.
    EXPECT_EQ(int(m_Conn->statements.size()), statements);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(m_Main.doneWindows.empty());
    {
        // Blocks the tick only within these braces. The Esc that follows must close the window
        // again.
        DatabaseBusy::Scope reconnecting;
        Tick({window});
    }
    EXPECT_EQ(int(m_Conn->statements.size()), statements);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(m_Main.doneWindows.size(), 1u);
}

TEST_F(RefreshTest, ActivityIsTheTreesSelectionElseTheOneShownLast) {
    RaceWindow* window = OpenRace("Chosen", m_Conn);
    m_Main.AddActivity(RaceBuilder("NumberOfLaps", "Running", 7).take());
    m_Main.AddActivity(RaceBuilder("NumberOfLaps", "Running", 8).take());
    struct Case {
        int selected, cached, expected, cachedAfter;
    };
    // A selection wins and is remembered: with 8 selected and 7 cached, both results are 8.
    // Without a selection the cached id is used. Id 9 is not in the model, so no activity is
    // returned, yet the 9 stays cached and can match later.
    const std::vector<Case> cases = {{0, 0, 0, 0}, {7, 0, 7, 7}, {0, 7, 7, 7}, {8, 7, 8, 8}, {0, 9, 0, 9}};
    for (const Case& c : cases) {
        m_Main.selectedId = c.selected;
        window->SetCachedActivity(c.cached);
        Activity* a = window->GetActivityToBeUsed();
        EXPECT_EQ(a ? a->AutoId : 0, c.expected) << c.selected << "/" << c.cached;
        EXPECT_EQ(window->GetCachedActivityAutoId(), c.cachedAfter) << c.selected << "/" << c.cached;
    }
}

TEST_F(RefreshTest, DroppedModelEmptiesTheViewWhichThenShowsTheRebuiltActivity) {
    RaceWindow* window = OpenRace("Dropped", m_Conn);
    auto heat = RaceBuilder("NumberOfLaps", "Running", 41);
    heat.activity().SetWhoToFinish("Lap");
    heat.activity().SetWhenToFinish("10");
    m_Main.AddActivity(heat.take());
    m_Main.selectedId = 41;
    Tick({window});
    CKalveroGridCtrl* grid = window->GetGridCtrl();
    EXPECT_EQ(grid->GetItemText(0, 0), "Heat");
    EXPECT_EQ(window->GetGrid()->GetCurrentActivityId(), 41);

    m_Main.DropModel();
    // Checked before the next tick: the view must let go of the activity when the model is
    // dropped, not a second later.
    EXPECT_EQ(window->GetGrid()->GetCurrentActivityId(), 0);
    EXPECT_EQ(grid->GetItemText(0, 0), "");
    Tick({window});
    EXPECT_EQ(grid->GetItemText(0, 0), "") << "nothing loaded yet";

    // The same id, so the selection of 41 still fits. The new name proves that the rebuilt
    // activity is shown and not a leftover text.
    auto rebuilt = RaceBuilder("NumberOfLaps", "Running", 41);
    rebuilt.activity().name = "Heat again";
    rebuilt.activity().SetWhoToFinish("Lap");
    m_Main.AddActivity(rebuilt.take());
    Tick({window});
    EXPECT_EQ(grid->GetItemText(0, 0), "Heat again");
}

TEST_F(RefreshTest, RaceGridReadsItsSettingsWhileLoggedOn) {
    // Written before the view is made, so the value is in place whenever the view reads it. Only
    // ShowFinished follows it; the other setting stays true.
    m_Db.Exec("UPDATE generalsetting SET value='0' WHERE autoid=46");
    CKalveroGridCtrl grid(&m_Ini, nullptr);
    CommonRaceGrid view(&m_Main, m_Conn, &grid, true);
    EXPECT_FALSE(view.ShowFinished());
    EXPECT_TRUE(view.ShowDropinFinished());
}
} // namespace
