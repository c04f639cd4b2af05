#include "quorlap/main/activitydlg.h"
#include "quorlap/main/changecardlg.h"
#include "quorlap/views/modalrun.h"
#include "quorlap/views/racetemplatedlg.h"
#include "tests/quorlap/shell_support.h"

#include <QDialog>

namespace {
class PropsMainWindowTest : public ShellTest {
protected:
    void TearDown() override {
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

    window->OnCommand(3039);
    window->OnCommand(3039);
    int templates = 0;
    for (Modeless* w : window->Windows().List())
        templates += dynamic_cast<RaceTemplateDlg*>(w) ? 1 : 0;
    EXPECT_EQ(templates, 1);

    for (int answer : {int(QDialog::Rejected), int(QDialog::Accepted)}) {
        int shown = 0;
        InstallModalRunner([&](QDialog& d) {
            shown += dynamic_cast<ChangeCarDlg*>(&d) ? 1 : 0;
            return answer;
        });
        const int before = window->polls;
        window->OnCommand(348);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(window->polls - before, answer == QDialog::Accepted ? 1 : 0);
    }
}
} // namespace
