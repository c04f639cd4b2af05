#include "keldra/util/cmistring.h"
#include "keldra/widgets/waitabortdlg.h"
#include "quorlap/main/activitymanagerprogress.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {
WaitAbortDlg* ShownWaitWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<WaitAbortDlg*>(w); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}
} // namespace

TEST(LoadProgressWindow, ShowsTheLoadingTextAndCancels) {
    auto progress = std::make_unique<WaitAbortLoadProgress>();
    WaitAbortDlg* dialog = ShownWaitWindow();
    ASSERT_NE(dialog, nullptr);
    const auto* bar = dialog->findChild<QProgressBar*>(QString::number(WaitAbortDlg::IDC_PROGRESS));
    ASSERT_TRUE(bar);
    EXPECT_EQ(dialog->CurrentText(), CMiString::GetLangString(662));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 450);
    const int before = dialog->GetPos();
    progress->Pump();
    EXPECT_NE(dialog->GetPos(), before);
    EXPECT_FALSE(progress->TimeToCancel());
    dialog->findChild<QPushButton*>(QString::number(WaitAbortDlg::IDC_CANCEL))->click();
    EXPECT_TRUE(progress->TimeToCancel());
    progress.reset();
    EXPECT_EQ(ShownWaitWindow(), nullptr);
}
