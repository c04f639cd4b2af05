/*
 * Runs the new race command in the main window, with the choice of wizard and the wizard sheet
 * answered by installed functions in place of dialogs. The window records the steps that follow
 * the building, so their order can be checked, and posted events are processed by hand to tell the
 * pending selection from the finished one.
 */
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/main/newracecommand.h"
#include "quorlap/wizard/wizardsheet.h"
#include "tests/quorlap/shell_support.h"

namespace {
// The main window with the steps that follow a new race recorded.
class NewRaceWindow : public TestKalveroDlg {
public:
    QStringList steps;
    using CKalveroDlg::OnNewRaceCommand;

protected:
    void PrintStartPosForAllNeeded() override { steps << "print"; }
    void CloseDialogsNotShownAlways() override { steps << "close"; }
    void RefreshPoll() override { steps << "poll"; }
};

class NewRaceCommandTest : public ShellTest {
protected:
    void TearDown() override {
        // The installed functions outlive a test unless removed, and the sheet runner refers to
        // local variables of the test body.
        InstallWizardChooser(nullptr);
        InstallWizardSheetRunner(nullptr);
        ShellTest::TearDown();
    }
};
} // namespace

TEST_F(NewRaceCommandTest, CommandOneHundredFourBuildsARaceAndSelectsIt) {
    m_Db.Exec("INSERT INTO granteduser (granteduser, raceadmin) VALUES ('KALVEROROOT', 0)");
    NewRaceWindow window;
    window.OnInitDialog();
    LogOnAs(window, m_Db.CreateUser("WIZARD", "pw", true), "pw");
    ASSERT_TRUE(window.GetDB()->IsOpen());
    InstallWizardChooser([](QWidget*) { return NewRaceWizard::Rental; });
    int f9 = -1;
    InstallWizardSheetRunner([&](WizardSheet& sheet) {
        // F9 waits while the wizard runs.
        window.KeyDown(120);
        f9 = window.dropIns;
        // Answering true lets the command go on and build the race.
        return sheet.WizButtons() == WizButton::Next;
    });
    // Drops what start-up and log-on recorded.
    window.steps.clear();
    const int before = m_Db.Value("SELECT count(*) FROM activity").toInt();
    window.OnNewRaceCommand();
    EXPECT_EQ(f9, 0);
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM activity").toInt(), before + 1);
    EXPECT_EQ(window.steps, (QStringList{"poll", "print", "close", "poll"}));
    // The selection waits for a posted event; once that has run, F9 works again.
    EXPECT_TRUE(window.GetSelectAfterReload());
    EXPECT_EQ(window.IdleCount(), 0);
    ProcessPosted();
    EXPECT_FALSE(window.GetSelectAfterReload());
    window.KeyDown(120);
    EXPECT_EQ(window.dropIns, 1);
}
