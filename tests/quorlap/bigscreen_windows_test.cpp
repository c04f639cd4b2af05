/*
 * Checks the clock windows that show the laps and the time of the main window's current heat, and
 * the commands that open the big-screen windows. Where the contents matter, CurrentHeat makes a
 * heat current before a window opens, and Tick has an open window look again. The command test
 * stands apart: it has its own main window and follows its window list as commands open windows
 * and closing removes them.
 */
#include "keldra/widgets/fontconv.h"
#include "quorlap/views/clockwindows.h"
#include "tests/quorlap/grids_harness.h"
#include "tests/quorlap/leaderheat.h"
#include "tests/quorlap/shell_support.h"

namespace {

class BigScreenWindowsTest : public GridsTest {
protected:
    // A heat by laps or by time, its leader on lap 3, started elapsed seconds ago; the main
    // window's current heat.
    Activity* CurrentHeat(const QString& who, const QString& length, int64_t elapsed) {
        Activity* heat =
            m_Main.AddActivity(LeaderOnLapThree(who, length, QStringLiteral("Running"), elapsed, m_Now));
        m_Main.currentId = heat->AutoId;
        return heat;
    }
    CountFirstLapScope firstLap{true};
};

TEST_F(BigScreenWindowsTest, ClockWindowsAreBorderlessSmallAndBig) {
    struct Case {
        std::function<ClockWindow*()> open;
        QString name;
        QRect rect;
    };
    // The windows stack without a gap: the first starts at y = 12 and is 100 high, so the second
    // starts at 112.
    const std::vector<Case> cases{
        {[this] { return OpenWindow<TimeLapLeftDlg>(); }, "TimeLapLeftDlg1", QRect(12, 12, 400, 100)},
        {[this] { return OpenWindow<TimeDlg>(); }, "TimeDlg1", QRect(12, 112, 400, 100)},
    };
    for (const Case& c : cases) {
        ClockWindow* w = c.open();
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(w->GetWindowName(), c.name);
        EXPECT_EQ(w->GetTemplateId(), 156u);
        EXPECT_EQ(w->windowTitle(), "Dummy");
        EXPECT_EQ(w->property("iconResource").toInt(), 216);
        EXPECT_FALSE(w->HasBorder());
        EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(w->geometry(), c.rect);
        ASSERT_NE(w->GetWindowFont(), nullptr);
        // A negative lfHeight gives the character height rather than the cell height: 80 units in
        // a window 100 high.
        EXPECT_EQ(LogFontFromFont(*w->GetWindowFont()).lfHeight, -80);
        EXPECT_FALSE(w->IsExternPrint());
        EXPECT_TRUE(w->bOfferShowAllways());
        EXPECT_TRUE(w->bOfferExternPrint());
        w->OnCancel();
    }
}

TEST_F(BigScreenWindowsTest, ClockWindowsShowLapsAndTimeOfTheCurrentHeat) {
    CurrentHeat("Lap", "10", 125);
    auto* laps = OpenWindow<TimeLapLeftDlg>();
    EXPECT_EQ(Text(laps, 1, 0), "3 av 10");

    struct Case {
        int64_t elapsed;
        QString shown;
    };
    // 12 minutes are 720 seconds: 720 - 125 = 595 gives 9:55, and 720 - 725 = -5 gives -0:05. Past
    // the full time the clock runs on below zero, and the sign shows although the minutes are 0.
    for (const Case& c : std::vector<Case>{{125, "9:55"}, {725, "-0:05"}}) {
        m_Main.activities.clear();
        CurrentHeat("Time", "12", c.elapsed);
        auto* time = OpenWindow<TimeDlg>();
        EXPECT_EQ(Text(time, 1, 0), c.shown);
        time->OnCancel();
    }
    m_Main.currentId = 0;
    Tick({laps});
    EXPECT_EQ(Text(laps, 1, 0), "");
}

TEST_F(BigScreenWindowsTest, EachClassCountsItsOwnWindows) {
    // Later counts are compared with these starting values, so windows alive from elsewhere do not
    // matter.
    const int laps = InstanceCounter<TimeLapLeftDlg>::Count();
    const int times = InstanceCounter<TimeDlg>::Count();
    {
        TimeLapLeftDlg probe(nullptr, nullptr);
        EXPECT_EQ(probe.GetGrid(), nullptr);
        EXPECT_EQ(InstanceCounter<TimeLapLeftDlg>::Count(), laps + 1);
        EXPECT_EQ(InstanceCounter<TimeDlg>::Count(), times);
    }
    EXPECT_EQ(InstanceCounter<TimeLapLeftDlg>::Count(), laps);
}

TEST(BigScreenCommands, DisplayCommandsOpenTheirWindowOnceAndAgainAfterClosing) {
    TestKalveroDlg main;
    const std::vector<std::pair<int, QString>> cases{{3054, "TotalResultDlg"},
                                                     {32984, "PreviousRaceDlg1"},
                                                     {32980, "CurrentRaceDlg1"},
                                                     {3047, "TimeLapLeftDlg1"},
                                                     {3046, "TimeDlg1"}};
    const auto named = [&main](const QString& name) {
        const auto list = main.Windows().List();
        return std::count_if(list.begin(), list.end(),
                             [&](Modeless* w) { return w->GetWindowName() == name; });
    };
    for (const auto& [command, name] : cases) {
        SCOPED_TRACE(command);
        main.OnCommand(command);
        main.OnCommand(command);
        ASSERT_EQ(named(name), 1);
        // The window just opened is last in the list, after those that earlier cases left open.
        // QPointer turns null when its object is destroyed, which the check below relies on.
        QPointer<Modeless> first = main.Windows().List().back();
        first->OnCancel();
        // Closing leaves the deletion to a posted event, and no event loop runs here to deliver
        // it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(first);
        EXPECT_EQ(named(name), 0);
        main.OnCommand(command);
        EXPECT_EQ(named(name), 1);
    }
    // The last command of each case left a window open; these are destroyed while main still
    // exists.
    for (Modeless* w : main.Windows().List())
        w->DestroyWindow();
}

} // namespace
