#pragma once

#include "keldra/util/prompter.h"

#include <QString>
#include <exception>
#include <functional>
#include <memory>

class Activity;
class CGeneralKalveroDialog;
class CKalveroDB;
class DBInsertNewRace;
class NewRaceData;
class Prompter;

enum class NewRaceWizard { Rental, Racing };

// What the new-race and drop-in commands need of the main window besides its service
// interface. Each may be empty.
struct NewRaceServices {
    // Publishes a new race to the online service.
    std::function<void(Activity*)> publish;
    // Whether the link to the communication program is up, and the main window's
    // refresh poll.
    std::function<bool()> linkUp;
    std::function<void()> refreshPoll;
};

// The race format of the wizard that ran and the description's race type; null when the
// wizard has none for it. The rental wizard clears the chosen activity but for type 9,
// and race type 10 is always built without one. A chosen activity that cannot hold the
// race (a heat) is cleared too, and heatRefused (may be null) is then set.
std::unique_ptr<DBInsertNewRace> MakeRaceFormat(NewRaceWizard wizard, NewRaceData& data,
                                                bool* heatRefused = nullptr);

// Builds the race of the finished description in one transaction, stamps the change
// types, reloads the main window's activities and publishes the race as the settings
// say; errors are shown through the prompter. The description's values are kept as its
// template's values in every case. When the selection was a heat, the race is built on its
// own and the user is told why. Returns the new race's id, 0 when nothing was built.
int RunNewRace(CKalveroDB* db, NewRaceData& data, NewRaceWizard wizard, Prompter& prompter,
               CGeneralKalveroDialog* mainWindow, const NewRaceServices& services = {});
// The same with a given format (none: nothing is built).
int RunNewRace(CKalveroDB* db, NewRaceData& data, DBInsertNewRace* format, Prompter& prompter,
               CGeneralKalveroDialog* mainWindow, const NewRaceServices& services = {});

// After a new race is committed: the change stamps, the main window's reload and, when
// the general setting is above 0, the publishing of the race.
void AnnounceNewRace(CKalveroDB* db, int id, unsigned publishSetting, CGeneralKalveroDialog* mainWindow,
                     const NewRaceServices& services);

// Shows the exception in flight that ended a race's creation (see ReportError).
void ReportNewRaceError(Prompter& prompter, int flags = MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
