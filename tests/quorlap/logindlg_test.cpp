/*
 * Opens the log-on dialog in each of its four modes and checks which rows it shows, their texts,
 * its size and what accept() hands back. Widgets are found by object names that equal their
 * control numbers, and texts are compared through their ids in the language files. A second test
 * makes sure that those ids have a text in both languages.
 */
#include "keldra/util/cmistring.h"
#include "quorlap/dialog/logindlg.h"
#include "tests/support/dbfixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

TEST(LoginDialog, ModesShowTheirFieldsAndTexts) {
    struct Case {
        int mode;
        bool second, third;
        // Ids of language strings, not texts; ChangePassword, for example, labels its rows 245 and
        // 244 under the caption 246.
        int secondLabel, thirdLabel, caption;
        bool resized;
    };
    const Case cases[] = {
        {LoginDlg::LogOn, true, false, 240, 239, 241, true},
        {LoginDlg::ThreeFields, true, true, 240, 239, 241, false},
        {LoginDlg::OneField, false, false, 240, 239, 241, true},
        {LoginDlg::ChangePassword, true, true, 245, 244, 246, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        LoginDlg dialog(nullptr, c.mode);
        // ThreeFields is one of the two modes that keep the designed size, so a fresh dialog in
        // that mode serves as the measure.
        const QSize unchanged = LoginDlg(nullptr, LoginDlg::ThreeFields).size();
        // Taken before show(), which may let the window system change the size.
        const QSize size = dialog.size();
        dialog.show();
        auto edit = [&](int id) { return dialog.findChild<QLineEdit*>(QString::number(id)); };
        auto label = [&](int id) { return dialog.findChild<QLabel*>(QString::number(id)); };
        EXPECT_TRUE(edit(1116)->isVisible());
        EXPECT_EQ(edit(1118)->isVisible(), c.second);
        EXPECT_EQ(label(1119)->isVisible(), c.second);
        EXPECT_EQ(edit(1120)->isVisible(), c.third);
        EXPECT_EQ(label(1121)->isVisible(), c.third);
        EXPECT_EQ(label(1117)->text(), CMiString::GetLangString(229));
        EXPECT_EQ(label(1119)->text(), CMiString::GetLangString(c.secondLabel));
        EXPECT_EQ(label(1121)->text(), CMiString::GetLangString(c.thirdLabel));
        EXPECT_EQ(dialog.windowTitle(), CMiString::GetLangString(c.caption));
        EXPECT_EQ(dialog.findChild<QPushButton*>("2")->text(), CMiString::GetLangString(228));
        EXPECT_EQ(edit(1116)->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(edit(1118)->echoMode(), QLineEdit::Password);
        EXPECT_EQ(edit(1120)->echoMode(), QLineEdit::Password);
        // The application has no focus widget while its window is inactive, as can happen on a
        // test machine; then the dialog's own focus widget counts.
        EXPECT_EQ(QApplication::focusWidget() == edit(1116) || dialog.focusWidget() == edit(1116), true);
        EXPECT_EQ(size, c.resized ? QSize(500, 120) : unchanged);

        edit(1116)->setText("anna");
        // Hidden fields are filled as well, to show that accept() leaves them out: OneField gives
        // "anna" and two empty strings.
        edit(1118)->setText("secret");
        edit(1120)->setText("again");
        dialog.accept();
        EXPECT_EQ(dialog.m_First, "anna");
        EXPECT_EQ(dialog.m_Second, c.second ? "secret" : "");
        EXPECT_EQ(dialog.m_Third, c.third ? "again" : "");
        EXPECT_TRUE(dialog.m_Fourth.isEmpty());
        EXPECT_TRUE(dialog.m_Fifth.isEmpty());
    }
}

TEST(LoginDialog, EveryTextItShowsIsInTheLanguageFiles) {
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("sv")}) {
        ASSERT_TRUE(CMiString::LoadFromFile(QStringLiteral(KELDRA_SOURCE_DATA_DIR "/") + language + ".lang"));
        // A plain expectation lets the loop go on, so one run lists each missing text.
        for (int id : {228, 229, 239, 240, 241, 244, 245, 246, 243})
            EXPECT_FALSE(CMiString::GetTranslated(id).text.isEmpty()) << language.toStdString() << " " << id;
    }
}

} // namespace
