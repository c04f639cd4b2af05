/*
 * Runs the new-race command from the choice of a wizard to the refreshed views. OnNewRace asks
 * ChooseWizard, lets the sheet edit a NewRaceData, gives that to RunNewRace and then calls the
 * hooks in a fixed order. The chooser and the sheet runner sit in replaceable static functions, so
 * the same path can run without the built-in dialogs.
 */
#include "quorlap/main/newracecommand.h"

#include "keldra/db/kalverodb.h"
#include "keldra/util/prompter.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/wizard/newracedata.h"
#include "quorlap/wizard/wizardsheet.h"
#include "quorlap/wizard/wizardtext.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kQuestionText = 20326;
constexpr int kRentalText = 20324;
constexpr int kClubText = 20325;
constexpr int kCancelText = 20323;

WizardChooser& Chooser() {
    static WizardChooser chooser;
    return chooser;
}

WizardSheetRunner& SheetRunner() {
    static WizardSheetRunner runner;
    return runner;
}

bool g_Running = false;

std::optional<NewRaceWizard> AskWizard(QWidget* parent) {
    QDialog box(parent);
    box.setWindowTitle(WizText(kQuestionText));
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(new QLabel(WizText(kQuestionText), &box));
    auto* row = new QHBoxLayout;
    auto* rental = new QPushButton(WizText(kRentalText), &box);
    auto* club = new QPushButton(WizText(kClubText), &box);
    auto* cancel = new QPushButton(WizText(kCancelText), &box);
    rental->setDefault(true);
    for (QPushButton* b : {rental, club, cancel})
        row->addWidget(b);
    layout->addLayout(row);
    // Stays empty on Cancel, Escape or the close box, because only the two wizard buttons assign
    // it.
    std::optional<NewRaceWizard> answer;
    QObject::connect(rental, &QPushButton::clicked, &box, [&] {
        answer = NewRaceWizard::Rental;
        box.accept();
    });
    QObject::connect(club, &QPushButton::clicked, &box, [&] {
        answer = NewRaceWizard::Racing;
        box.accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, &box, &QDialog::reject);
    box.exec();
    return answer;
}

// Clears the flag on every way out of OnNewRace, early returns and exceptions included; a flag
// left set would block the command until the program ends. A copy would clear it too early, hence
// no copying.
class RunningGuard {
public:
    RunningGuard() { g_Running = true; }
    ~RunningGuard() { g_Running = false; }
    RunningGuard(const RunningGuard&) = delete;
    RunningGuard& operator=(const RunningGuard&) = delete;
};
} // namespace

void InstallWizardChooser(WizardChooser chooser) {
    Chooser() = std::move(chooser);
}

std::optional<NewRaceWizard> ChooseWizard(QWidget* parent) {
    return Chooser() ? Chooser()(parent) : AskWizard(parent);
}

void InstallWizardSheetRunner(WizardSheetRunner runner) {
    SheetRunner() = std::move(runner);
}

bool NewRaceWizardRunning() {
    return g_Running;
}

int OnNewRace(CGeneralKalveroDialog* mainWindow, const MiCDateTime& shownDate, Prompter& prompter,
              const NewRaceCommandHooks& hooks) {
    // The modal dialogs run event loops, so the command can arrive again before the first call has
    // finished. The test must precede the guard, whose destructor would otherwise clear the flag
    // of the outer call.
    if (g_Running || !mainWindow)
        return 0;
    const RunningGuard guard;
    if (hooks.resetIdle)
        hooks.resetIdle();
    CKalveroDB* db = mainWindow->GetDB();
    if (!db || !db->IsOpen())
        return 0;
    int id = 0;
    try {
        const std::optional<NewRaceWizard> wizard = ChooseWizard(mainWindow);
        if (!wizard)
            return 0;
        NewRaceData data(db, shownDate);
        data.SetChosenActivity(mainWindow->pGetSelectedActivity(0));
        const QString title = QStringLiteral("Hello");
        std::unique_ptr<WizardSheet> sheet;
        if (*wizard == NewRaceWizard::Rental)
            sheet = std::make_unique<RentalWizard>(data, title, mainWindow);
        else
            sheet = std::make_unique<RacingWizard>(data, title, mainWindow);
        const bool finished = SheetRunner() ? SheetRunner()(*sheet) : sheet->exec() == QDialog::Accepted;
        // The wizard window is gone before RunNewRace starts and before anything it may ask
        // through the prompter.
        sheet.reset();
        if (!finished)
            return 0;
        id = RunNewRace(db, data, *wizard, prompter, mainWindow, hooks.services);
    } catch (...) {
        ReportNewRaceError(prompter);
        return 0;
    }
    if (id <= 0)
        return id;
    const auto poll = [&] {
        if (hooks.services.refreshPoll)
            hooks.services.refreshPoll();
    };
    poll();
    if (hooks.printDueStartLists)
        hooks.printDueStartLists();
    if (hooks.closeAllDialogs)
        hooks.closeAllDialogs(false);
    poll();
    if (hooks.selectAfterReload)
        hooks.selectAfterReload();
    if (hooks.selectQueued) {
        // Copied because the queued call runs after OnNewRace has returned, when hooks may no
        // longer exist. With mainWindow as its context, Qt drops the call if the window is
        // destroyed first.
        const std::function<void()> select = hooks.selectQueued;
        QMetaObject::invokeMethod(
            mainWindow,
            [select] {
                // Qt does not support exceptions passing through its event loop, so they end here.
                try {
                    select();
                } catch (...) {
                    ReportNewRaceError(CurrentPrompter());
                }
            },
            Qt::QueuedConnection);
    }
    return id;
}
