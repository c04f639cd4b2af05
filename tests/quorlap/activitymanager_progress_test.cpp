/*
 * Drives the progress window of a long load with a millisecond clock held in a local variable, so
 * no test waits in real time. One test walks the clock to the show threshold and then checks the
 * window's text, range, movement and cancel button. The other steps through chosen clock readings
 * and checks at which of them Pump lets queued Qt events run. Both look for the window among the
 * application's visible top-level widgets.
 */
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

TEST(LoadProgressWindow, ComesOnceTheLoadLastsShowsTheLoadingTextAndCancels) {
    int64_t now = 1000;
    auto progress = std::make_unique<WaitAbortLoadProgress>([&] { return now; });
    for (now = 1000; now < 1000 + WaitAbortLoadProgress::kShowAfterMs; now += 100) {
        progress->Pump();
        EXPECT_EQ(ShownWaitWindow(), nullptr) << "at " << now;
        EXPECT_FALSE(progress->TimeToCancel());
    }
    now = 1000 + WaitAbortLoadProgress::kShowAfterMs;
    progress->Pump();
    WaitAbortDlg* dialog = ShownWaitWindow();
    ASSERT_NE(dialog, nullptr);
    const auto* bar = dialog->findChild<QProgressBar*>(QString::number(WaitAbortDlg::IDC_PROGRESS));
    ASSERT_TRUE(bar);
    EXPECT_EQ(dialog->CurrentText(), CMiString::GetLangString(662));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 450);
    // The clock stands still between the two pumps, so the bar must move with the pump itself, not
    // with elapsed time.
    const int before = dialog->GetPos();
    progress->Pump();
    EXPECT_NE(dialog->GetPos(), before);
    EXPECT_FALSE(progress->TimeToCancel());
    dialog->findChild<QPushButton*>(QString::number(WaitAbortDlg::IDC_CANCEL))->click();
    EXPECT_TRUE(progress->TimeToCancel());
    progress.reset();
    EXPECT_EQ(ShownWaitWindow(), nullptr);
}

TEST(LoadProgressWindow, WaitingEventsRunEveryIntervalOfTheLoadAndNotAtItsStart) {
    int64_t now = 1000;
    auto progress = std::make_unique<WaitAbortLoadProgress>([&] { return now; });
    int ran = 0;
    QObject receiver;
    struct Step {
        int64_t at;
        bool runs;
    };
    // The steps fit an interval of 50 ms since the start or the last run: 1049 is one short, 1050
    // runs, and 1099 is only 49 after that run.
    const Step steps[] = {{1000, false}, {1049, false}, {1050, true}, {1050, false}, {1099, false},
                          {1300, true},  {1301, false}, {1700, true}, {1720, false}};
    for (const Step& step : steps) {
        now = step.at;
        QMetaObject::invokeMethod(
            &receiver, [&] { ++ran; }, Qt::QueuedConnection);
        const int before = ran;
        progress->Pump();
        EXPECT_EQ(ran > before, step.runs) << "at " << step.at;
        // Drains an event Pump left queued; otherwise the next step would count it as its own.
        QCoreApplication::processEvents();
    }
    EXPECT_NE(ShownWaitWindow(), nullptr);
}
