/*
 * Drives the main window's list of open windows with small counting windows: closing them all,
 * waiting until they are gone, printing, the print button and the drop of the model. Open writes a
 * window's marks into a temporary settings file and then hands the window to the main window. From
 * there the tests act on the main window and read the counters and the names still listed. Closed
 * windows are deleted later by a posted event, so a test that needs them gone sends these events
 * itself.
 */
#include "keldra/util/inifile.h"
#include "quorlap/main/toolbar.h"
#include "quorlap/views/modeless.h"
#include "quorlap/views/programprofile.h"
#include "tests/quorlap/shell_support.h"
#include "tests/support/tempdir.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

// A window that counts its closes and prints; it may refuse to close as a printing window does.
class CountingWindow : public Modeless {
public:
    CountingWindow(CGeneralKalveroDialog* main, QString name) : Modeless(1, main) {
        sClassName = std::move(name);
    }
    unsigned GetTemplateId() const override { return 1; }
    QString GetTitle() const override { return sClassName; }
    void OnPrint() override { ++prints; }
    void OnTimer(int id) override { timers.push_back(id); }
    void SetBusy(bool busy) { m_AllowCancel = !busy; }
    // The second window is closed from inside the first one's close, so the list changes while
    // CloseAllDialog is still at work on it. The QPointer becomes null if that window has been
    // deleted already.
    void NotifyClosed() override {
        ++closes;
        Modeless::NotifyClosed();
        if (alsoClose)
            alsoClose->OnOK();
    }
    int closes = 0;
    int prints = 0;
    std::vector<int> timers;
    QPointer<Modeless> alsoClose;
};

class WindowsListTest : public ::testing::Test {
protected:
    void SetUp() override { SetProgramProfile(&profile); }
    // No event loop runs here, so the deletions still waiting are carried out by hand, while the
    // profile is still set.
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetProgramProfile();
    }
    // The marks are written first, so they are in place when the main window takes the new window
    // in. The pointer returned is only for looking: the window goes away after its close, not
    // through the test.
    CountingWindow* Open(const QString& name, bool showAllways = false, bool externPrint = true) {
        profile.WriteProfileInt(name, "ShowAllways", showAllways ? 1 : 0);
        profile.WriteProfileInt(name, "ExternPrint", externPrint ? 1 : 0);
        auto* window = new CountingWindow(&main, name);
        main.AddAndCreatThisDialog(window);
        return window;
    }
    QStringList Listed() const {
        QStringList names;
        for (const Modeless* w : main.Windows().List())
            names << w->GetWindowName();
        return names;
    }

    // Members are destroyed from the last to the first: the main window goes before the profile it
    // may read, and the profile before the directory of its file.
    TempDir dir;
    IniFile profile{dir.File("QUORLAP.INI")};
    TestKalveroDlg main;
};

} // namespace

TEST_F(WindowsListTest, CloseAllClosesEachWindowOpenAtTheCallOnceAndLeavesBusyOnes) {
    struct Case {
        bool all;
        QStringList left;
    } cases[] = {{false, {"Kept", "Busy"}}, {true, {"Busy"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.all);
        auto* kept = Open("Kept", true);
        auto* plain = Open("Plain");
        auto* busy = Open("Busy");
        auto* chained = Open("Chained");
        busy->SetBusy(true);
        // Closing one window closes another meanwhile: it is not closed a second time.
        plain->alsoClose = chained;
        QPointer<CountingWindow> keptAlive(kept);

        EXPECT_TRUE(main.CloseAllDialog(c.all));
        EXPECT_EQ(Listed(), c.left);
        // The closed windows can still be read here, because their deletion waits for the events
        // sent further down.
        EXPECT_EQ(plain->closes, 1);
        EXPECT_EQ(chained->closes, 1);
        EXPECT_EQ(busy->closes, 0);
        EXPECT_EQ(kept->closes, c.all ? 1 : 0);

        busy->SetBusy(false);
        // Clears the list for the next round: Busy may close now, and true takes Kept along, which
        // the first round left open.
        main.CloseAllDialog(true);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(keptAlive);
        EXPECT_TRUE(main.Windows().IsEmpty());
    }
}

TEST_F(WindowsListTest, WaitPumpsFromTheSecondPassAndGivesUpWithFalse) {
    int pumps = 0;
    main.SetDialogPump([&] { ++pumps; });
    // With an empty list the first look is enough, so nothing is pumped.
    EXPECT_TRUE(main.WaitForAllDialogsToClose(true));
    EXPECT_EQ(pumps, 0);

    Open("Kept", true);
    auto* busy = Open("Busy");
    busy->SetBusy(true);
    main.CloseAllDialog(false);
    EXPECT_FALSE(main.WaitForAllDialogsToClose(false));
    // The first pass looks without pumping, so 499 pumps mean 500 passes before the wait gives up.
    // Busy alone holds it up, as Kept does not count with false.
    EXPECT_EQ(pumps, 499);

    // The window closes on the third pump: the wait ends there; always-shown windows may stay.
    pumps = 0;
    main.SetDialogPump([&] {
        if (++pumps == 3) {
            busy->SetBusy(false);
            busy->OnCancel();
        }
    });
    EXPECT_TRUE(main.WaitForAllDialogsToClose(false));
    EXPECT_EQ(pumps, 3);
    EXPECT_EQ(Listed(), QStringList{"Kept"});
    pumps = 0;
    main.SetDialogPump([&] { ++pumps; });
    // The same list that was good enough with false fails with true, because now Kept has to go as
    // well.
    EXPECT_FALSE(main.WaitForAllDialogsToClose(true));
}

TEST_F(WindowsListTest, PrintGoesToMarkedWindowsOrOnlyTheNamedOne) {
    auto* a = Open("A");
    auto* b = Open("B", false, false);
    auto* c = Open("C");
    struct Case {
        int command; // 0: the named call
        QString name;
        // All three commands print A and C and pass over B, whose ExternPrint is 0. The named call
        // does not get round that mark, and it minds upper and lower case: "c" prints nothing.
        std::vector<int> prints;
    } cases[] = {{1000, "", {1, 0, 1}}, {459, "", {1, 0, 1}}, {57607, "", {1, 0, 1}},
                 {0, "C", {0, 0, 1}},   {0, "B", {0, 0, 0}},  {0, "c", {0, 0, 0}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.command ? QString::number(k.command).toStdString() : k.name.toStdString());
        a->prints = b->prints = c->prints = 0;
        if (k.command)
            main.OnCommand(k.command);
        else
            main.OnPrinTMiutton(k.name);
        EXPECT_EQ((std::vector<int>{a->prints, b->prints, c->prints}), k.prints);
    }
}

TEST_F(WindowsListTest, PrintButtonIsEnabledWhileAMarkedWindowIsOpen) {
    // The same bar is asked after each step. The test runs no events in between, so the button has
    // to change within the opening or closing itself.
    main.OnInitDialog();
    const TKalveroToolBarCtrl* bar = main.GetToolBar();
    EXPECT_FALSE(bar->IsButtonEnabled(459));
    auto* unmarked = Open("Unmarked", false, false);
    EXPECT_FALSE(bar->IsButtonEnabled(459));
    auto* marked = Open("Marked");
    EXPECT_TRUE(bar->IsButtonEnabled(459));
    // One window stays open after this, but it is unmarked and cannot keep the button enabled.
    marked->OnOK();
    EXPECT_FALSE(bar->IsButtonEnabled(459));
    unmarked->OnOK();
}

TEST_F(WindowsListTest, ModelDropReachesEveryOpenWindowInTheSameStep) {
    // A view that keeps what it showed would point into the dropped model.
    class Dropping : public CountingWindow {
    public:
        using CountingWindow::CountingWindow;
        void OnModelDropped() override { ++drops; }
        int drops = 0;
    };
    auto* first = new Dropping(&main, "One");
    auto* second = new Dropping(&main, "Two");
    main.AddAndCreatThisDialog(first);
    main.AddAndCreatThisDialog(second);
    // The counts are read straight after the call, with no events sent, so a posted notice would
    // come too late. One drop each also rules out a second notice.
    main.Manager().CleanUpActivitys();
    EXPECT_EQ(first->drops, 1);
    EXPECT_EQ(second->drops, 1);
}
