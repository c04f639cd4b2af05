/*
 * Drives the main window by command and message numbers as its menus would, and checks the dialogs
 * and panel that follow. Both tests add a granteduser row and log on before sending anything.
 * Modal dialogs are answered by an installed runner, while the properties panel is read through
 * its logic object.
 */
#include "keldra/model/activity.h"
#include "quorlap/main/activitydlg.h"
#include "quorlap/main/activitytreewidget.h"
#include "quorlap/main/changecardlg.h"
#include "quorlap/views/modalrun.h"
#include "quorlap/views/racetemplatedlg.h"
#include "tests/quorlap/shell_support.h"

#include <QDialog>

namespace {
class PropsMainWindowTest : public ShellTest {
protected:
    void TearDown() override {
        // The runner captures loop variables by reference, so it must not outlive the test.
        InstallModalRunner(nullptr);
        ShellTest::TearDown();
    }
};

TEST_F(PropsMainWindowTest, TemplateCommandOpensOneListAndCarCommandPollsAfterAnExchange) {
    m_Db.Exec("INSERT INTO granteduser (granteduser, raceadmin) VALUES ('KALVEROROOT', 0)");
    auto window = MakeWindow();
    LogOnAs(*window, m_Db.CreateUser("PROPS", "pw", true), "pw");
    ASSERT_TRUE(window->GetDB()->IsOpen());
    ASSERT_NE(window->GetActivityPanel(), nullptr);

    // The second command must find the open list again instead of adding another.
    window->OnCommand(3039);
    window->OnCommand(3039);
    int templates = 0;
    for (Modeless* w : window->Windows().List())
        templates += dynamic_cast<RaceTemplateDlg*>(w) ? 1 : 0;
    EXPECT_EQ(templates, 1);

    for (int answer : {int(QDialog::Rejected), int(QDialog::Accepted)}) {
        int shown = 0;
        // Answers for the dialog without showing it, so no cars are exchanged; the poll depends on
        // the result code alone.
        InstallModalRunner([&](QDialog& d) {
            shown += dynamic_cast<ChangeCarDlg*>(&d) ? 1 : 0;
            return answer;
        });
        // Earlier polls, such as those during log-on, are left out by comparing with this count.
        const int before = window->polls;
        window->OnCommand(348);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(window->polls - before, answer == QDialog::Accepted ? 1 : 0);
    }
}

TEST_F(PropsMainWindowTest, PropertiesPanelFollowsTheSelectedActivityAndTheModel) {
    m_Db.Exec("INSERT INTO granteduser (granteduser, raceadmin) VALUES ('KALVEROROOT', 0)");
    const int id =
        m_Db.Value("INSERT INTO activity (name,status,flags,date,relday) VALUES ('Cup','Prepared',0,"
                   "now(),current_date - DATE '2000-01-01') RETURNING autoid")
            .toInt();
    auto window = MakeWindow();
    LogOnAs(*window, m_Db.CreateUser("PROPS", "pw", true), "pw");
    // Fills the model from the database; the activity cannot be found before this.
    window->GetAllActivity(0, nullptr);
    Activity* cup = window->pFindActivity(id, false);
    ASSERT_NE(cup, nullptr);
    ActivityDlg* panel = window->GetActivityPanel();
    EXPECT_FALSE(panel->isWindow()) << "a child of the main window";
    // Raises the tree's signal directly, in place of a click.
    window->GetTree()->selected(cup);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->Logic().Values().name, "Cup");
    window->GetTree()->selected(nullptr);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(panel->Logic().ActivityId(), 0);

    window->GetTree()->selected(cup);
    // Reloading everything drops the model: the panel lets go in the same step.
    window->OnPrivateMessage(1027, 0, 0);
    // Checked through the id and Find, since cup belonged to the model that was dropped.
    EXPECT_EQ(panel->Logic().ActivityId(), 0);
    EXPECT_EQ(panel->Logic().Find(), nullptr);
}
} // namespace
