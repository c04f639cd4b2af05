/*
 * Runs the list window of race templates and the dialog that creates one against a test database
 * seeded with four templates. The list tests open the window inside the main window and read names
 * back from its grid, while database queries confirm what was stored or removed. The create dialog
 * is modal, so a runner installed by the test operates it while the click on the New button is
 * still in progress.
 */
#include "quorlap/views/modalrun.h"
#include "quorlap/views/racetemplatedlg.h"
#include "tests/quorlap/tablegrid_support.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {
class PropsRaceTemplateTest : public TableGridTest {
protected:
    void SetUp() override {
        TableGridTest::SetUp();
        // Zeta goes in before Alpha, so a list in insertion order would fail the test. The list is
        // expected to leave out DEFAULT and __Dropin2__.
        for (const char* name : {"Zeta", "DEFAULT", "__Dropin2__", "Alpha"})
            m_Db.Exec(QString("INSERT INTO racetemplate (name,typeof_template) VALUES ('%1',1)").arg(name));
        // Gives Zeta the one value row, so a count of 0 after the delete shows that the values
        // went with their template.
        m_Db.Exec("INSERT INTO racetemplatevalue (racetemplate,id,value) SELECT id,5,'x' FROM racetemplate "
                  "WHERE name='Zeta'");
    }
    void TearDown() override {
        // The installed runner refers to locals of the test body, which no longer exist here, so
        // it must not stay for a later test.
        InstallModalRunner(nullptr);
        TableGridTest::TearDown();
    }
    RaceTemplateDlg* Open() {
        auto* w = new RaceTemplateDlg(&m_Main, m_Conn);
        m_Main.AddAndCreatThisDialog(w);
        return w;
    }
    static QStringList Names(RaceTemplateDlg* w) {
        QStringList names;
        // Starts at 1, so row 0 is not taken for a template.
        for (int row = 1; row < w->GetGridCtrl()->GetRowCount(); ++row)
            names << w->GetGridCtrl()->GetItemText(row, 2);
        return names;
    }
};

TEST_F(PropsRaceTemplateTest, ListsNamedTemplatesAndDeletesMarkedOnesWithTheirValues) {
    RaceTemplateDlg probe(nullptr, nullptr);
    EXPECT_EQ(probe.GetWindowName(), "RaceTemplate");
    auto* w = Open();
    EXPECT_EQ(Names(w), (QStringList{"Alpha", "Zeta"}));
    // Row 2 is Zeta, after Alpha in row 1. The buttons are updated before the click because Qt
    // ignores click() on a disabled button.
    w->GetTableGrid()->MarkRow(2, true);
    w->EnableButtons();
    w->GetButton(TableEditDlg::kDeleteId)->click();
    EXPECT_EQ(Names(w), (QStringList{"Alpha"}));
    EXPECT_EQ(V("SELECT count(*) FROM racetemplate WHERE name='Zeta'"), "0");
    EXPECT_EQ(V("SELECT count(*) FROM racetemplatevalue"), "0");
}

TEST_F(PropsRaceTemplateTest, KindClickEmptiesTheNameAndTypingEnablesCreate) {
    NewRaceTemplateDlg dialog(nullptr, m_Conn);
    EXPECT_FALSE(dialog.NameEditBox()->isEnabled());
    dialog.KindRadio(NewRaceTemplate::KindHeat)->click();
    EXPECT_TRUE(dialog.NameEditBox()->isEnabled());
    EXPECT_FALSE(dialog.Create()->isEnabled());
    QTest::keyClicks(dialog.NameEditBox(), "Cup");
    EXPECT_TRUE(dialog.Create()->isEnabled());
    // Choosing another kind drops the typed "Cup", and with the name empty Create is disabled
    // again.
    dialog.KindRadio(NewRaceTemplate::KindQual)->click();
    EXPECT_EQ(dialog.NameEditBox()->text(), "");
    EXPECT_FALSE(dialog.Create()->isEnabled());
}

TEST_F(PropsRaceTemplateTest, CreateStoresTheKindAndTheExactNameOrRefusesANameInUse) {
    struct Case {
        int radio;
        const char* name;
        const char* storedKind; // empty: refused
    };
    // The first two names carry quotes, a percent sign and a backslash that must be stored
    // unchanged. The last differs from the seeded Alpha in case only and must still count as in
    // use.
    const Case cases[] = {{NewRaceTemplate::KindHeat, "O'Hara Cup", "1"},
                          {NewRaceTemplate::KindQualHeat, "Two \"stage\" 50%\\", "7"},
                          {NewRaceTemplate::KindQual, "Quali", "6"},
                          {NewRaceTemplate::KindHeat, "alpha", ""}};
    auto* w = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPrompter().Clear();
        bool accepted = false;
        InstallModalRunner([&](QDialog& d) {
            auto& dialog = static_cast<NewRaceTemplateDlg&>(d);
            // The kind comes first: the name box is disabled until then, and a later kind click
            // would empty it.
            dialog.KindRadio(c.radio)->click();
            QTest::keyClicks(dialog.NameEditBox(), QString::fromUtf8(c.name));
            dialog.Create()->click();
            accepted = dialog.result() == QDialog::Accepted;
            return dialog.result();
        });
        w->GetButton(TableEditDlg::kNewId)->click();
        if (*c.storedKind) {
            EXPECT_TRUE(accepted);
            // The cast to text makes the comparison exact; the plain column finds Alpha when asked
            // for 'alpha', as the last check relies on.
            EXPECT_EQ(V("SELECT typeof_template FROM racetemplate WHERE name::text=" +
                        QString(c.name).replace("'", "''").prepend('\'').append('\'')),
                      c.storedKind);
            EXPECT_TRUE(Names(w).contains(QString::fromUtf8(c.name)));
        } else {
            EXPECT_FALSE(accepted);
            ASSERT_EQ(TestPrompter().Texts().size(), 1);
            EXPECT_EQ(TestPrompter().Texts()[0], CMiString::GetLangString(403));
            EXPECT_EQ(V("SELECT count(*) FROM racetemplate WHERE name='alpha'"), "1");
        }
    }
}
} // namespace
