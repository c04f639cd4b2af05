/*
 * Checks the small dialogs: the wait window with its cancel button, the value input box, the
 * result mode combo and the progress window shown while reconnecting. Controls are looked up by
 * object name, which holds the control number as text. The wait window only records a cancel; the
 * working code must pump messages, ask TimeToCancel and close the window itself. The input box is
 * run modally, with its keys sent from a timer.
 */
#include "keldra/util/cmistring.h"
#include "keldra/util/languagefile.h"
#include "keldra/widgets/inputdlg.h"
#include "keldra/widgets/resultmodecombo.h"
#include "keldra/widgets/waitabortdlg.h"
#include "keldra/widgets/waitabortprogress.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
QPushButton* CancelButton(WaitAbortDlg& dlg) {
    return dlg.findChild<QPushButton*>(QString::number(WaitAbortDlg::IDC_CANCEL));
}
} // namespace

TEST(WaitAbortDlg, CancelSetsTheFlagOnceAndDisablesTheButton) {
    WaitAbortDlg dlg;
    dlg.show();
    QPushButton* cancel = CancelButton(dlg);
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(dlg.TimeToCancel());

    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_TRUE(dlg.TimeToCancel());
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_TRUE(dlg.isVisible()) << "the caller ends the work and closes the window";
}

// The box of a lost connection is one of these: its button is read in the set language.
TEST(WaitAbortDlg, TheCancelButtonReadsInTheSetLanguage) {
    // Looks the text up after loading each language, with a new dialog each time, because the
    // button gets its text when the dialog is built.
    const struct {
        const char* language;
        const char* text;
    } cases[] = {{"en", "Cancel"}, {"sv", "Avbryt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        ASSERT_TRUE(CMiString::LoadFromFile(LanguageFilePath(c.language)));
        WaitAbortDlg dlg;
        ASSERT_NE(CancelButton(dlg), nullptr);
        EXPECT_EQ(CancelButton(dlg)->text(), c.text);
    }
    // The language texts are static and outlive the test, hence this last load.
    CMiString::LoadFromFile(QString());
}

TEST(WaitAbortDlg, TheWaitForTheLinkTextShowsWholeInBothLanguages) {
    for (const char* language : {"en", "sv"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(CMiString::LoadFromFile(LanguageFilePath(language)));
        const QString text = CMiString::GetLangString(661);
        WaitAbortDlg dlg;
        dlg.show();
        dlg.SetCurrentDate(text);
        const auto* status = dlg.findChild<QLabel*>(QString::number(WaitAbortDlg::IDC_STATUS));
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->text(), text);
        EXPECT_EQ(dlg.CurrentText(), text);
        // The label's area inside its margins. The text is then measured as wrapped and centred in
        // that area, so a translation with too many lines fails here.
        const QRect room =
            status->rect().adjusted(status->margin(), status->margin(), -status->margin(), -status->margin());
        const QRect needed =
            status->fontMetrics().boundingRect(room, Qt::TextWordWrap | Qt::AlignCenter, text);
        EXPECT_GE(room.height(), needed.height()) << "every line shows";
        EXPECT_GE(room.width(), needed.width());
        EXPECT_TRUE(dlg.rect().contains(status->geometry()));
    }
    CMiString::LoadFromFile(QString());
}

TEST(WaitAbortDlg, ClickDuringCallersLoopIsSeenAfterPump) {
    WaitAbortDlg dlg;
    dlg.show();
    // Queued, the click waits in the event queue as a user's click does during a long loop: the
    // flag is still false until the pump delivers it.
    QMetaObject::invokeMethod(CancelButton(dlg), "click", Qt::QueuedConnection);
    EXPECT_FALSE(dlg.TimeToCancel());
    dlg.DoMessagePump();
    EXPECT_TRUE(dlg.TimeToCancel());
}

TEST(WaitAbortDlg, EscapeCancelsButOwnerCloseDoesNot) {
    WaitAbortDlg dlg;
    dlg.show();
    // Closing from code hides the window without raising the flag, so work that has ended is not
    // taken for cancelled. Escape does the opposite: it raises the flag and leaves the window up.
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.TimeToCancel());

    dlg.show();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_TRUE(dlg.TimeToCancel());
    EXPECT_TRUE(dlg.isVisible());
}

// Position 0 does not mean "go to 0" but "take one step". Without a limit the step stays at 0;
// with limit 3 it runs 1, 2, 3 and then starts again from 0.
TEST(WaitAbortDlg, AutomaticStepWrapsPastTheLimit) {
    WaitAbortDlg dlg;
    dlg.SetPos(0);
    EXPECT_EQ(dlg.GetPos(), 0) << "no limit yet";

    dlg.SetRange32(0, 3);
    std::vector<int> steps;
    for (int i = 0; i < 5; ++i) {
        dlg.SetPos(0);
        steps.push_back(dlg.GetPos());
    }
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 0, 1}));

    dlg.SetRange(0, 100); // the 16-bit range leaves the step's limit alone
    // The position was 1, so two steps reach 3 and the next one wraps to 0. Had SetRange moved the
    // limit to 100, it would have gone on to 4.
    dlg.SetPos(0);
    dlg.SetPos(0);
    EXPECT_EQ(dlg.GetPos(), 3);
    dlg.SetPos(0);
    EXPECT_EQ(dlg.GetPos(), 0);
}

TEST(WaitAbortDlg, ExplicitPositionsStayInsideTheRange) {
    WaitAbortDlg dlg;
    dlg.SetRange32(0, 450);
    struct Case {
        int pos;
        int shown;
    } cases[] = {{120, 120}, {450, 450}, {900, 450}, {-5, 0}};
    // Any position but 0 is set directly and held within 0 to 450: 900 shows as 450 and -5 as 0.
    for (const Case& c : cases) {
        dlg.SetPos(c.pos);
        EXPECT_EQ(dlg.GetPos(), c.shown) << c.pos;
    }
}

TEST(WaitAbortDlg, StatusLineShowsAnyText) {
    WaitAbortDlg dlg;
    dlg.SetCurrentDate("Lost connection to database.");
    auto* status = dlg.findChild<QLabel*>(QString::number(WaitAbortDlg::IDC_STATUS));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), "Lost connection to database.");
    // The status text is for display; the user must not be able to type in it.
    EXPECT_FALSE(status->textInteractionFlags() & Qt::TextEditable);
}

namespace {
// The caller owns the dialog. 1001 and 1002 become the object names of the edit and the prompt,
// and the members are filled in before the dialog is shown, which is when the tests expect to see
// them.
CInputDlg* MakeInput(QWidget* parent = nullptr) {
    auto* dlg = new CInputDlg(154, parent, 1001, 1002);
    dlg->m_Title = " Anna Berg";
    dlg->m_Prompt = "Start number";
    dlg->m_Value = "17";
    return dlg;
}
} // namespace

TEST(CInputDlg, OpensWithTitlePromptAndTheWholeValueSelected) {
    std::unique_ptr<CInputDlg> dlg(MakeInput());
    dlg->show();
    auto* edit = dlg->findChild<QLineEdit*>("1001");
    auto* prompt = dlg->findChild<QLabel*>("1002");
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(dlg->windowTitle(), " Anna Berg");
    EXPECT_EQ(prompt->text(), "Start number");
    EXPECT_EQ(edit->text(), "17");
    // With the whole value selected, the first key typed replaces it.
    EXPECT_EQ(edit->selectedText(), "17");
    EXPECT_EQ(dlg->focusWidget(), edit);
}

TEST(CInputDlg, ModalRunReturnsTheTypedValueOnOk) {
    std::unique_ptr<CInputDlg> dlg(MakeInput());
    // The timer must be started before exec, which blocks until the dialog ends; it then fires
    // inside the dialog's own event loop. With the dialog as context, it is dropped if the dialog
    // goes first.
    QTimer::singleShot(0, dlg.get(), [&] {
        auto* edit = dlg->findChild<QLineEdit*>("1001");
        QTest::keyClicks(edit, "42"); // replaces the selected value
        QTest::keyClick(edit, Qt::Key_Return);
    });
    ASSERT_EQ(dlg->exec(), QDialog::Accepted);
    EXPECT_EQ(dlg->m_Value, "42");
}

TEST(CInputDlg, CancelKeepsTheValue) {
    std::unique_ptr<CInputDlg> dlg(MakeInput());
    QTimer::singleShot(0, dlg.get(), [&] {
        QTest::keyClicks(dlg->findChild<QLineEdit*>("1001"), "99");
        dlg->reject();
    });
    ASSERT_EQ(dlg->exec(), QDialog::Rejected);
    // The typed 99 stays in the edit: the member changes on OK, not while typing.
    EXPECT_EQ(dlg->m_Value, "17");
}

TEST(ResultModeCombo, FillsSelectsAndReadsBackByControlId) {
    QWidget dialog;
    auto* box = new QComboBox(&dialog);
    box->setObjectName(QStringLiteral("1020"));
    // An entry from before, which the fill must remove: 3 single modes and 5 BestLap entries make
    // exactly 8.
    box->addItem(QStringLiteral("old"));
    AddTextComboWhoToCalculateResult(&dialog, 1020, true, nullptr);
    EXPECT_EQ(box->count(), 8); // Position, NumberOfLaps, DiffTime, BestLap over 1 to 5 laps
    SetComboWhoToCalculateResult(&dialog, 1020, QStringLiteral("BestLap"), 3, true, nullptr);
    // Indexes 0 to 2 are the single modes and BestLap over 1 lap is 3, so over 3 laps it is 3 + 2
    // = 5.
    EXPECT_EQ(box->currentIndex(), 5);
    QString mode;
    int laps = 0;
    GetComboWhoToCalculateResult(&dialog, 1020, mode, laps, true, nullptr);
    EXPECT_EQ(mode, QStringLiteral("BestLap"));
    EXPECT_EQ(laps, 3);
    // No such control: nothing happens.
    GetComboWhoToCalculateResult(&dialog, 1021, mode, laps, true, nullptr);
    EXPECT_EQ(laps, 3);
}

TEST(WaitAbortProgress, ReconnectWindowShowsItsTextAndItsCancelIsSeen) {
    WaitAbortProgressWindows factory;
    auto window = factory.Create();
    window->SetText("Lost connection to database.");
    window->SetRange(0, 100);
    window->Step();
    // The factory returns just the interface, so the dialog behind it is searched for among the
    // application's visible top-level windows.
    WaitAbortDlg* dlg = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<WaitAbortDlg*>(w); d && d->isVisible())
            dlg = d;
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->GetPos(), 1);
    EXPECT_NE(dlg->CurrentText().indexOf("Lost"), -1);
    EXPECT_FALSE(window->TimeToCancel());
    QTest::mouseClick(CancelButton(*dlg), Qt::LeftButton);
    EXPECT_TRUE(window->TimeToCancel());
    // Releasing the window must take its dialog off the screen, even after a cancel, which by
    // itself leaves it open.
    window.reset();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<WaitAbortDlg*>(w) && w->isVisible());
}
