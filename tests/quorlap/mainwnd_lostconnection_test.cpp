/*
 * Stops the database server under a logged-on main window and checks what the user sees when the
 * attempt to reconnect is cancelled. The order is the same in both tests: log on, halt the server,
 * run something that needs the database, resume the server, then process the posted messages. The
 * cancel closes the connection at once, but the message and the new log-on dialog come from the
 * queue. The first test follows the window's state, the second the messages shown from other entry
 * points and in two languages.
 */
#include "keldra/util/cmistring.h"
#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"
#include "quorlap/main/dropin.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/tablegrid.h"
#include "quorlap/wizard/carspage.h"
#include "quorlap/wizard/newracedata.h"
#include "tests/db/testwindows.h"
#include "tests/quorlap/shell_support.h"
#include "tests/support/patience.h"
#include "tests/support/privatecluster.h"
#include "tests/support/tempdir.h"

#include <functional>

namespace {

// The main window on a server of its own, which the test stops and starts again; the box
// of a lost connection is cancelled once it has tried twice.
class MainWindowLostConnection : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        reconnects = ScopedTestWindows::Install();
        reconnects->cancelAfterSteps = 2;
        window = MakeWindow();
        window->SetCloseAllDialogHook([this] { ++closeAll; });
    }
    // The window is destroyed while the test's progress windows are still installed, and only then
    // are they taken away.
    void TearDown() override {
        window.reset();
        InstallProgressWindows(nullptr);
        ShellTest::TearDown();
    }
    // Halting and resuming run as separate processes. Waiting for the exit makes sure that the
    // server is really down, or up again, before the next step.
    static void Finish(std::unique_ptr<QProcess> process) {
        ASSERT_TRUE(process->waitForFinished(kNeverMs));
        ASSERT_EQ(process->exitCode(), 0) << process->readAll().toStdString();
    }
    QStringList Boxes() const {
        QStringList texts;
        for (const BoxRecorder::Box& box : boxes->boxes)
            texts << box.text;
        return texts;
    }

    // Members are built in this order and destroyed in reverse: the database needs the cluster
    // from its constructor on, and the window goes before both.
    PrivateCluster cluster;
    TestDatabase server{cluster.Cluster()};
    std::shared_ptr<WindowLog> reconnects;
    std::unique_ptr<TestKalveroDlg> window;
    int closeAll = 0;
};

TEST_F(MainWindowLostConnection, ACancelledReconnectionLogsOffSaysSoOnceAndOffersTheLogOn) {
    struct Case {
        const char* what;
        std::function<void()> trigger;
    };
    // A lost connection is noticed when a statement is run, so each trigger has to be something
    // that uses the database.
    const Case cases[] = {
        // The first tick of the idle timer reads the idle limit.
        {"a timer", [&] { window->OnTimer(KalveroTimer::Idle); }},
        // The schedule-group view reads and writes its setting.
        {"a command", [&] { window->OnCommand(401); }},
    };
    const QString user = server.CreateUser("LOST", "pw", true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes->boxes.clear();
        asker->modes.clear();
        beeps.clear();
        closeAll = 0;
        LogOnAs(*window, user, "pw");
        ASSERT_TRUE(window->GetDB()->IsOpen());
        // created counts over the whole test, so each round compares with the value from just
        // before the server was halted.
        const int shown = reconnects->created;
        Finish(cluster.Halt());
        c.trigger();
        EXPECT_EQ(reconnects->created, shown + 1) << "the lost connection's box";
        EXPECT_FALSE(window->GetDB()->IsOpen());
        // Nothing may be shown from inside the failing call; the message waits in the queue.
        EXPECT_TRUE(boxes->boxes.empty()) << Boxes().join('\n').toStdString();
        // The server is back right after the cancel; the user logs on again when asked.
        Finish(cluster.Resume());
        // Queued before ProcessPosted, because the log-on dialog is answered from within that
        // call.
        asker->answers.push_back({user, "pw", QString()});
        ProcessPosted();
        EXPECT_EQ(Boxes(), QStringList{CMiString::GetLangString(24581)});
        // The first entry is the log-on at the start of the round, the second the one offered
        // after the message.
        EXPECT_EQ(asker->modes, (std::vector<int>{LoginDlg::LogOn, LoginDlg::LogOn}));
        EXPECT_GE(closeAll, 1) << "display windows closed by the log-off";
        // The idle timer is one of the triggers, so silence tells this log-off from one for
        // idling, which beeps.
        EXPECT_TRUE(beeps.empty()) << "no idle log-off";
        EXPECT_TRUE(window->GetDB()->IsOpen()) << "logged on again";
        EXPECT_TRUE(window->IsTimerRunning(KalveroTimer::Idle));
        window->CloseDb();
    }
}

// Whatever the user was doing when the server went away, the cancel of the reconnection is
// followed by one message: the log-off's, in the language set.
TEST_F(MainWindowLostConnection, EachEntryPointSaysOnlyTheLogOffsMessageInTheSetLanguage) {
    namespace F = TableColumnFlag;
    TempDir dir;
    IniFile ini(dir.File("QUORLAP.INI"));
    CKalveroGridCtrl gridCtrl(&ini, nullptr);
    // These outlive the lambdas because prepare builds them and run uses them after the server has
    // gone.
    std::unique_ptr<TableGrid> cars;
    std::unique_ptr<NewRaceData> data;
    std::unique_ptr<CarsPage> page;
    struct Case {
        const char* what;
        std::function<void()> prepare; // while the server is there
        std::function<void()> run;
    };
    const Case cases[] = {
        {"the drop-in key", [] {},
         [&] { ::MakeDropIn(1, window->GetDB(), MiCDateTime(), CurrentPrompter(), window.get()); }},
        {"a table grid's save",
         [&] {
             cars = std::make_unique<TableGrid>(window.get(), window->GetDB(), &gridCtrl, "DBA.CAR",
                                                QString(), "ORDER BY NUMBER", false);
             cars->SetProfile(&ini);
             cars->AddColumn("CarDlg", "CAR", "AUTOID", 200, F::Hidden | F::ReadOnly | F::Number, true);
             cars->AddColumn("CarDlg", "CAR", "NAME", 131, F::Text, false);
             cars->InitGrid("CarDlg");
             ASSERT_TRUE(cars->ReFresh());
             // The edit below goes to row 1, which exists only if there are at least two rows.
             ASSERT_GE(gridCtrl.GetRowCount(), 2);
             cars->OnClickCell(1, 2);
             // The changed cell gives Update something to write when the server is down.
             gridCtrl.SetItemText(1, 2, "Renamed");
         },
         [&] { cars->Update(); }},
        {"a wizard page",
         [&] {
             data = std::make_unique<NewRaceData>(window->GetDB(), MiCDateTime());
             // The same group as the car inserted below, so the page has a car to deal with.
             data->carGroup = "Junior";
             page = std::make_unique<CarsPage>(*data);
             page->Init();
         },
         [&] { page->OnShow(); }},
    };
    const QString user = server.CreateUser("LOST", "pw", true);
    server.Exec(
        "INSERT INTO car (name,number,used,transponder,grouping) VALUES ('Kart 1',1,1,1001,'Junior')");
    // The expected text is fetched again after each load, so a message in the language of the
    // earlier round fails the comparison.
    for (const char* language : {"en", "sv"}) {
        ASSERT_TRUE(CMiString::LoadFromFile(InstallFolder() + "/" + language + ".lang"));
        const QString loggedOff = CMiString::GetLangString(24581);
        ASSERT_FALSE(loggedOff.isEmpty());
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language) + ": " + c.what);
            LogOnAs(*window, user, "pw");
            ASSERT_TRUE(window->GetDB()->IsOpen());
            c.prepare();
            // Cleared after the preparation, so that only boxes from the interrupted action and
            // the log-off are counted.
            boxes->boxes.clear();
            const int shown = reconnects->created;
            Finish(cluster.Halt());
            c.run();
            EXPECT_EQ(reconnects->created, shown + 1) << "the lost connection's box";
            Finish(cluster.Resume());
            asker->answers.push_back({user, "pw", QString()});
            ProcessPosted();
            // The list has exactly one entry: the interrupted action must not add an error of its
            // own to the log-off's message.
            EXPECT_EQ(Boxes(), QStringList{loggedOff});
            ASSERT_TRUE(window->GetDB()->IsOpen()) << "logged on again";
            // The page was built on *data and goes first. All three are gone before the connection
            // they were given is closed.
            page.reset();
            data.reset();
            cars.reset();
            window->CloseDb();
        }
    }
    // The language texts are shared by the whole process, so the Swedish ones must not stay loaded
    // for later tests.
    CMiString::LoadFromFile(QString());
}

} // namespace
