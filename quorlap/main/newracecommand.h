#pragma once

#include "quorlap/wizard/newracerunner.h"

#include <functional>
#include <optional>

class MiCDateTime;
class QWidget;
class WizardSheet;

// Asks which wizard runs; nothing when the administrator cancels.
using WizardChooser = std::function<std::optional<NewRaceWizard>(QWidget* parent)>;
// Installs the chooser of the new-race command (null: the program's own small dialog).
void InstallWizardChooser(WizardChooser chooser);
std::optional<NewRaceWizard> ChooseWizard(QWidget* parent);

// Runs the wizard sheet modally; true when it ended with Finish.
using WizardSheetRunner = std::function<bool(WizardSheet& sheet)>;
// Installs how sheets are run (null: a modal run).
void InstallWizardSheetRunner(WizardSheetRunner runner);

// What the new-race command needs of the main window besides its service interface.
struct NewRaceCommandHooks {
    // Sets the idle counter of the automatic log-out to 0.
    std::function<void()> resetIdle;
    // Prints the start lists that are due.
    std::function<void()> printDueStartLists;
    // Closes the display windows; true closes also those always shown.
    std::function<void(bool)> closeAllDialogs;
    // Sets the select-after-reload flag.
    std::function<void()> selectAfterReload;
    // Runs, queued on the main window, once the command is done (the tree selects).
    std::function<void()> selectQueued;
    NewRaceServices services;
};

// True while a new-race wizard runs: the new-race and drop-in commands return at once.
bool NewRaceWizardRunning();

// The new-race command: a chosen wizard edits a description of the shown day (under the
// selected activity, when there is one), Finish builds the race, and the views catch up.
// Cancel writes nothing. Returns the new race's id, 0 when none was built.
int OnNewRace(CGeneralKalveroDialog* mainWindow, const MiCDateTime& shownDate, Prompter& prompter,
              const NewRaceCommandHooks& hooks);
