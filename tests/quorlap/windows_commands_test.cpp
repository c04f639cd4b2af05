/*
 * Sends menu commands to a main window with a test database and checks by the list of open windows
 * what each one opens, closes or prints. Logging on comes first in every test, because it opens
 * the database and also reopens the windows marked in the settings file. Marks therefore have to
 * be written before the log on. Where only the choice matters, command handlers and an overridden
 * opening record it instead of opening anything.
 */
#include "keldra/grid/gridprint.h"
#include "keldra/util/inifile.h"
#include "quorlap/views/modeless.h"
#include "quorlap/views/programprofile.h"
#include "quorlap/views/startgridwindows.h"
#include "tests/quorlap/print_support.h"
#include "tests/quorlap/shell_support.h"
#include "tests/support/tempdir.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QPrinter>
#include <gtest/gtest.h>

namespace {

// Records the result window's opening with the mode it is asked for.
class StartUpWindow : public TestKalveroDlg {
public:
    QStringList opened;

protected:
    // The mode is noted in any case, but the real window opens only if a test has set real. A test
    // can so check the choice made at log on without a window in the list.
    void OpenResultWindow(const QString& mode) override {
        opened << "result " + mode;
        if (real)
            CKalveroDlg::OpenResultWindow(mode);
    }

public:
    bool real = false;
};

class WindowsCommands : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        SetProgramProfile(&profile);
        SetDbSetting(30, "1");
        window = std::make_unique<StartUpWindow>();
        window->OnInitDialog();
        // Waiting for windows to close works through this pump, which lets posted events run in
        // between.
        window->SetDialogPump([] { QCoreApplication::processEvents(); });
    }
    // The main window goes first, while the profile is still set, then the deletions it leaves
    // behind are run. The chooser is taken out because it can hold references to locals of the
    // test that has just ended.
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetProgramProfile();
        InstallGridPrinterChooser({});
        ShellTest::TearDown();
    }
    QStringList Listed() const {
        QStringList names;
        for (const Modeless* w : window->Windows().List())
            names << w->GetWindowName();
        return names;
    }
    void Mark(const QString& section, int on) { profile.WriteProfileInt(section, "ShowAllways", on); }

    TempDir dir;
    IniFile profile{dir.File("QUORLAP.INI")};
    std::unique_ptr<StartUpWindow> window;
};

} // namespace

TEST_F(WindowsCommands, EachDisplayCommandOpensItsWindowByItsRule) {
    LogOnAs(*window, m_Db.CreateUser("SHOW", "pw", true), "pw");
    ASSERT_TRUE(window->GetDB()->IsOpen());
    struct Case {
        int command;
        QStringList names; // after two presses
    } cases[] = {
        {3053, {"DiffTimeDlg"}},
        {3051, {"QualifyDlg"}},
        {3052, {"RaceResultDlg"}},
        {3055, {"StartGridDlg1"}},
        {3056, {"StartGridDlg11"}},
        {460, {"LapListDlg"}},
        {3040, {"NextRunStartGridDlg1"}},
        {3038, {"DaylyStatistics"}},
        {3041, {"FastestTimeDayDlg1"}},
        {3042, {"FastestTimeHourDlg1"}},
        {3043, {"FastestTimeMonthDlg1"}},
        {3044, {"FastestTimeYearDlg1"}},
        {3045, {"FastestTimeDlg1"}},
        {32994, {"LapListDlgResultSetting"}},
        {32995, {"FastestDayResultSetting"}},
        {32996, {"FastestMonthResultSetting"}},
        {644, {"SecretaryDlg"}},
        {3050, {"Result_DlgBestLap"}}, // no heat shown: the mode of a window without one
    };
    window->real = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        window->OnCommand(c.command);
        // The second press must not add a window: each row expects a single name after both.
        window->OnCommand(c.command);
        EXPECT_EQ(Listed(), c.names);
        window->CloseAllDialog(true);
        // Each round has to end with an empty list, or its window would turn up among the next
        // row's names.
        EXPECT_TRUE(window->WaitForAllDialogsToClose(true));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(WindowsCommands, ClosingTheSecondOfTwoStartListsKeepsTheFirst) {
    LogOnAs(*window, m_Db.CreateUser("LISTS", "pw", true), "pw");
    window->OnCommand(33038);
    window->OnCommand(33038);
    // This is a copy, so the two pointers keep their places when the list shrinks. Unlike the
    // display commands above, this one opens a further window at each press.
    const std::vector<Modeless*> lists = window->Windows().List();
    ASSERT_EQ(lists.size(), 2u);
    QPointer<Modeless> first(lists[0]), second(lists[1]);
    // Both lists come from the same command, so a removal that did not go by the window itself
    // could take out the wrong one.
    second->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(second);
    ASSERT_TRUE(first);
    EXPECT_EQ(window->Windows().List(), std::vector<Modeless*>{first.data()});
    EXPECT_TRUE(first->isVisible());
}

TEST_F(WindowsCommands, AStartPositionWindowClosedAndReopenedInOneStepPrints) {
    QString pdf = dir.File("start.pdf");
    // Stands in for the printer question: it sends the output to a PDF file, and true lets the
    // printing go on.
    InstallGridPrinterChooser([&](QPrinter* printer, QWidget*) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return true;
    });
    LogOnAs(*window, m_Db.CreateUser("REOPEN", "pw", true), "pw");
    SetValueGeneralSettings(12, 1, window->GetDB());
    window->OnCommand(3055);
    QPointer<Modeless> before(window->Windows().List().at(0));
    // As the printout of a start list does: close, wait, open again and print by name.
    window->CloseAllDialog(false);
    EXPECT_TRUE(window->WaitForAllDialogsToClose(false));
    window->OnCommand(3055);
    ASSERT_EQ(Listed(), QStringList{"StartGridDlg1"});
    // The old window may be deleted by now, which makes the QPointer null, or may still wait for
    // it. In both cases the listed one has to be a new object.
    EXPECT_NE(window->Windows().List().at(0), before.data());
    // The name was used by the closed window too. Only if it now leads to the new one does the
    // file get a page.
    window->OnPrinTMiutton("StartGridDlg1");
    EXPECT_GE(PdfPages(pdf), 1);
}

TEST_F(WindowsCommands, MarkedWindowsReopenAtLogOnInTheListsOrder) {
    QStringList ran;
    for (int command : {460, 3054, 3052, 3051, 3057, 3055, 3053, 3038, 3045, 3042, 3041, 3043, 3044, 32980,
                        32984, 3047, 3046, 3040})
        window->SetCommandHandler(command, [&ran, command] { ran << QString::number(command); });
    // Marked first here but run last: the order comes from the program's list, not from the order
    // of marking. A mark of 0 counts as none.
    Mark("TimeDlg1", 1);
    Mark("QualifyDlg", 0);
    Mark("Result_DlgDiffTime", 0);
    Mark("LapListDlg", 1);
    Mark("Result_DlgBestLap", 1);
    // Two result modes are marked, yet the result window is opened once, in BestLap.
    Mark("Result_DlgNumberOfLaps", 1);
    Mark("DaylyStatistics", 1);
    // Only the result window's sections count for it, not the bare name.
    Mark("Result_Dlg", 0);

    LogOnAs(*window, m_Db.CreateUser("MARKS", "pw", true), "pw");
    EXPECT_EQ(ran, (QStringList{"460", "3038", "3046"}));
    EXPECT_EQ(window->opened, QStringList{"result BestLap"});

    window->CloseDb();
    ran.clear();
    window->opened.clear();
    // The marks are still in the file, but this user's log on reopens none of them.
    LogOnAs(*window, "ADMIN", "TORVE");
    ASSERT_TRUE(window->GetDB()->IsOpen());
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_TRUE(window->opened.isEmpty());
}

TEST_F(WindowsCommands, TheResultWindowReopensInTheModeItWasLastShownAlwaysIn) {
    window->real = true;
    Mark("Result_DlgNumberOfLaps", 0);
    // The mark alone carries the mode over to the log on. Without it the command 3050 would open
    // BestLap when no heat is shown, as the table of commands above has it.
    Mark("Result_DlgDiffTime", 1);
    LogOnAs(*window, m_Db.CreateUser("RESULT", "pw", true), "pw");
    EXPECT_EQ(Listed(), QStringList{"Result_DlgDiffTime"});
    window->OnCommand(3050);
    EXPECT_EQ(Listed(), QStringList{"Result_DlgDiffTime"}) << "one result window";
}
