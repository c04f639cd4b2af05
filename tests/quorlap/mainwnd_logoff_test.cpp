/*
 * Takes a logged-on main window through the routes to a log-off: menu, posted message, closing,
 * the idle limit, and requests that arrive while the wait dialog pumps messages. Timers are not
 * waited for: the tests call OnTimer themselves, and posted messages run when ProcessPosted is
 * called or a pump handles them. Most routes are then held against one shared end state in
 * ExpectLoggedOff. Settings are written to the database before the tick that reads them, and the
 * window keeps the idle limit it has read.
 */
#include "keldra/model/activity.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/service/datetoshow.h"
#include "tests/quorlap/shell_support.h"

#include <QMenu>

namespace {

class MainWindowLogOff : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Port 1 has no listener, so the link stays down and the wait dialog is there after each
        // log-on.
        SetDbSetting(30, "1");
        window = MakeWindow();
        window->SetCloseAllDialogHook([this] { ++closeAll; });
    }
    // The end state is the same for each route, so a new piece of state that a log-off must clear
    // belongs here. The caller has to zero closeAll before a further round, or the count of an
    // earlier one would satisfy the last check.
    void ExpectLoggedOff() {
        EXPECT_FALSE(window->GetDB()->IsOpen());
        for (int timer : {KalveroTimer::Poll, KalveroTimer::Idle, KalveroTimer::Link})
            EXPECT_FALSE(window->IsTimerRunning(timer)) << timer;
        EXPECT_FALSE(window->GetMenuItem(KalveroCmd::LogOff)->isEnabled());
        EXPECT_TRUE(window->GetMenuItem(KalveroCmd::LogOn)->isEnabled());
        EXPECT_FALSE(window->GetMenu(6)->menuAction()->isEnabled());
        EXPECT_EQ(window->windowTitle(), "Quorlap");
        EXPECT_TRUE(DateToShow::Instance().ExtraIds().empty());
        EXPECT_EQ(window->IdleCount(), 0);
        EXPECT_EQ(window->GetWaitDialog(), nullptr);
        // At least one call is asked for, not exactly one, so a route may close the display
        // windows more than once.
        EXPECT_GE(closeAll, 1) << "display windows closed";
    }
    std::unique_ptr<TestKalveroDlg> window;
    int closeAll = 0;
};

TEST_F(MainWindowLogOff, EveryWayOfLoggingOffEndsTheSameWay) {
    const char* ways[] = {"menu", "posted message", "close"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        closeAll = 0;
        LogOnAs(*window, m_Db.CreateUser("OFF", "pw", true), "pw");
        ASSERT_TRUE(window->GetDB()->IsOpen());
        // One tick makes the idle count non-zero and the next line fills the extra ids; otherwise
        // the checks for zero and empty would pass without any clean-up.
        window->OnTimer(KalveroTimer::Idle);
        DateToShow::Instance().ExtraIds().push_back(17);
        if (std::string(way) == "menu") {
            window->OnCommand(KalveroCmd::LogOff);
        } else if (std::string(way) == "posted message") {
            // The menu command logs off before it returns, while the posted message has to leave
            // the connection open until the queue is processed.
            window->PostMessage(KalveroMsg::LogOff);
            EXPECT_TRUE(window->GetDB()->IsOpen()) << "handled later, not at once";
            ProcessPosted();
        } else {
            window->show();
            EXPECT_TRUE(window->close());
            EXPECT_FALSE(window->Profile().GetProfileString("CKalveroDlg", "CKalveroDlgRIGHT").isEmpty())
                << "the window's rectangle is kept";
        }
        ExpectLoggedOff();
    }
}

TEST_F(MainWindowLogOff, ClosingWhileAHeatRunsAsksFirst) {
    Activity heat(5, "Heat");
    // No heat is stored in the database here; the question on closing comes from this list alone.
    window->hasRunningList = true;
    window->running.push_back(&heat);
    LogOnAs(*window, m_Db.CreateUser("RUN", "pw", true), "pw");
    window->show();
    // No must undo nothing: close() returns false, and the connection and the idle timer carry on
    // as before.
    boxes->answers.push_back(MessageBox::IDNO);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->GetDB()->IsOpen());
    EXPECT_TRUE(window->IsTimerRunning(KalveroTimer::Idle));
    // The first attempt asked one question. The second attempt needs an answer of its own, queued
    // before close() is called.
    ASSERT_EQ(boxes->boxes.size(), 1u);
    EXPECT_EQ(boxes->boxes[0].flags & 0xF, MessageBox::MB_YESNO);
    boxes->answers.push_back(MessageBox::IDYES);
    EXPECT_TRUE(window->close());
    ExpectLoggedOff();
}

// With a limit of 3 the count goes 1, 2, back to 0 when a window is opened, then 1, 2, 3, and the
// third tick after the reset logs off. Without that reset the first tick after it would already
// have done so.
TEST_F(MainWindowLogOff, IdleRaceAdministratorIsLoggedOffAtTheLimitWithTwoBeeps) {
    SetDbSetting(21, "3");
    LogOnAs(*window, m_Db.CreateUser("IDLE", "pw", true), "pw");
    window->OnTimer(KalveroTimer::Idle);
    window->OnTimer(KalveroTimer::Idle);
    window->AddAndCreatThisDialog(nullptr); // a window opened: the count starts again
    window->OnTimer(KalveroTimer::Idle);
    window->OnTimer(KalveroTimer::Idle);
    EXPECT_TRUE(window->GetDB()->IsOpen());
    EXPECT_TRUE(beeps.empty());
    window->OnTimer(KalveroTimer::Idle);
    EXPECT_FALSE(window->GetDB()->IsOpen());
    EXPECT_EQ(beeps, (std::vector<std::pair<int, int>>{{2000, 200}, {50, 100}}));
    ExpectLoggedOff();

    // The limit was read once: a new value does not count in this run.
    SetDbSetting(21, "1");
    // Were the new limit of 1 in force, the first tick below would log off. With the 3 still kept
    // by this window the count goes 1, 0 by ResetIdleCount, then 1, 2 with the connection open,
    // and 3 closes it.
    beeps.clear();
    LogOnAs(*window, m_Db.CreateUser("IDLE2", "pw", true), "pw");
    window->OnTimer(KalveroTimer::Idle);
    window->ResetIdleCount();
    window->OnTimer(KalveroTimer::Idle);
    window->OnTimer(KalveroTimer::Idle);
    EXPECT_TRUE(window->GetDB()->IsOpen());
    window->OnTimer(KalveroTimer::Idle);
    EXPECT_FALSE(window->GetDB()->IsOpen());
}

TEST_F(MainWindowLogOff, OtherUsersAreNeverLoggedOffForIdling) {
    // A limit of 1 would end a race administrator's session at the first tick, so five ticks
    // without effect show that the role decides and not the count.
    SetDbSetting(21, "1");
    const std::pair<QString, QString> users[] = {{m_Db.CreateUser("PLAIN", "pw", false), "pw"},
                                                 {"ADMIN", "TORVE"}};
    for (const auto& [user, password] : users) {
        LogOnAs(*window, user, password);
        ASSERT_TRUE(window->GetDB()->IsOpen());
        for (int minute = 0; minute < 5; ++minute)
            window->OnTimer(KalveroTimer::Idle);
        EXPECT_TRUE(window->GetDB()->IsOpen()) << user.toStdString();
        EXPECT_TRUE(beeps.empty());
        // The same window serves the next user, so it has to be logged off by hand.
        window->CloseDb();
    }
}

// Zero does not mean "no limit": the first tick already reaches it.
TEST_F(MainWindowLogOff, IdleLimitZeroLogsOffAtTheFirstTick) {
    SetDbSetting(21, "0");
    LogOnAs(*window, m_Db.CreateUser("ZERO", "pw", true), "pw");
    window->OnTimer(KalveroTimer::Idle);
    EXPECT_FALSE(window->GetDB()->IsOpen());
}

TEST_F(MainWindowLogOff, IdleLogOffWhileTheLinkIsDownLeavesNoWaitDialog) {
    SetDbSetting(21, "1");
    LogOnAs(*window, m_Db.CreateUser("WAIT", "pw", true), "pw");
    ASSERT_NE(window->GetWaitDialog(), nullptr);
    // The link tick runs the wait dialog before the idle tick logs off, so the dialog has been in
    // use when it has to disappear.
    window->OnTimer(KalveroTimer::Link);
    window->OnTimer(KalveroTimer::Idle);
    EXPECT_FALSE(window->GetDB()->IsOpen());
    EXPECT_EQ(window->GetWaitDialog(), nullptr);
}

// The replaced pump calls the window's handlers from inside the wait dialog, as a nested message
// loop would. A link tick that got through would pump again and make both pumps and deepest 2. The
// two log-off requests have to wait, since carrying them out at once would remove the dialog whose
// pump is still on the stack.
TEST_F(MainWindowLogOff, NothingReentersTheWaitDialogsPumpAndALogOffDueInItFollowsAfter) {
    SetDbSetting(21, "1");
    LogOnAs(*window, m_Db.CreateUser("PUMP", "pw", true), "pw");
    ASSERT_NE(window->GetWaitDialog(), nullptr);
    int depth = 0;
    int deepest = 0;
    int pumps = 0;
    bool openInside = false;
    window->SetWaitPump([&](WaitAbortDlg&) {
        ++pumps;
        deepest = std::max(deepest, ++depth);
        window->OnTimer(KalveroTimer::Link); // would pump again
        window->OnTimer(KalveroTimer::Idle); // the idle log-off is due
        window->OnCommand(KalveroCmd::LogOff);
        // Read inside the pump, because after OnTimer has returned the connection is closed in
        // either case.
        openInside = window->GetDB()->IsOpen();
        --depth;
    });
    // The delayed log-off happens before this call returns; the checks below come ahead of
    // ProcessPosted on purpose.
    window->OnTimer(KalveroTimer::Link);
    EXPECT_EQ(pumps, 1);
    EXPECT_EQ(deepest, 1);
    EXPECT_TRUE(openInside) << "no log-off inside the pump";
    EXPECT_FALSE(window->GetDB()->IsOpen()) << "the log-off follows once the pump returned";
    EXPECT_EQ(window->GetWaitDialog(), nullptr);
    ProcessPosted();
    // Objects given to deleteLater are destroyed now, so a mistake in their deletion shows in this
    // test and not in a later one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

namespace {

TEST_F(MainWindowLogOff, WindowClosedFromInsideTheWaitPumpClosesAfterIt) {
    LogOnAs(*window, m_Db.CreateUser("SHUT", "pw", true), "pw");
    window->show();
    // Starts as true, so the test also fails if the pump is never run.
    bool closedInside = true;
    window->SetWaitPump([&](WaitAbortDlg&) {
        closedInside = window->close();
        // A close that was refused by its return value but hid the window or closed the database
        // all the same counts as closed too.
        closedInside = closedInside || !window->isVisible() || !window->GetDB()->IsOpen();
    });
    window->OnTimer(KalveroTimer::Link);
    EXPECT_FALSE(closedInside);
    // Unlike a log-off put off by the pump, the close is still outstanding when the tick returns
    // and is carried out from the message queue.
    EXPECT_TRUE(window->GetDB()->IsOpen());
    ProcessPosted();
    EXPECT_FALSE(window->isVisible());
    ExpectLoggedOff();
}

} // namespace

namespace {

TEST_F(MainWindowLogOff, LogOffPostedBeforeTheRealPumpRunsAfterIt) {
    LogOnAs(*window, m_Db.CreateUser("POSTED", "pw", true), "pw");
    ASSERT_NE(window->GetWaitDialog(), nullptr);
    // No pump is installed here, so the dialog's own one takes the message from the queue while it
    // runs. The log-off must then follow before OnTimer returns, without any ProcessPosted.
    window->PostMessage(KalveroMsg::LogOff);
    window->OnTimer(KalveroTimer::Link); // the wait dialog's own pump handles the posted message
    ExpectLoggedOff();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
