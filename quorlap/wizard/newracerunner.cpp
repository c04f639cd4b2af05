/*
 * Turns a finished race description into a stored race. The wizard kind and the race type select a
 * format object, a step that may also clear the description's chosen activity. The format then
 * creates the race inside a transaction, and only after that has gone through are the change
 * stamps made, the main window reloaded and the race offered for publishing. Template values are
 * saved last, in a step of their own, so neither a failed build nor a missing format skips it.
 */
#include "quorlap/wizard/newracerunner.h"

#include "keldra/db/errorreport.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/newracesql.h"
#include "keldra/db/transaction.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/prompter.h"
#include "keldra/util/textexception.h"
#include "quorlap/service/datetoshow.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/wizard/newracedata.h"
#include "quorlap/wizard/raceformats.h"

#include <vector>

namespace {
const char* const kBuildError = "Error building new competition";
constexpr int kNotUnderHeatText = 24580;

std::unique_ptr<DBInsertNewRace> RentalFormat(NewRaceData& d) {
    CKalveroDB* db = d.GetDB();
    switch (d.raceType) {
    case 1:
        // Two heat rounds or ordered participants lead to the general format here, whereas
        // RacingFormat looks only at orderParticipants.
        if (d.heatRounds == 2 || d.orderParticipants)
            return std::make_unique<NewGeneralHeatRace>(db, &d);
        return std::make_unique<NewGPRace>(db, &d);
    case 2:
        return std::make_unique<RentalRace>(db, &d);
    case 3:
    case 4:
        return std::make_unique<NewLongRace>(db, &d);
    case 5:
        return std::make_unique<QualifyRace>(db, &d);
    case 6:
        return std::make_unique<NewQualFinalRace>(db, &d);
    case 7:
        return std::make_unique<NewQualHeatFinalRace>(db, &d);
    case 8:
        return std::make_unique<DropinWithName>(db, &d);
    case 9:
    case 10:
        return std::make_unique<RacingRace>(db, &d);
    default:
        return nullptr;
    }
}

std::unique_ptr<DBInsertNewRace> RacingFormat(NewRaceData& d) {
    CKalveroDB* db = d.GetDB();
    switch (d.raceType) {
    case 1:
        if (d.orderParticipants)
            return std::make_unique<NewGeneralHeatRace>(db, &d);
        return std::make_unique<NewRacingHeatRace>(db, &d);
    case 7:
        return std::make_unique<NewQualHeatFinalRace>(db, &d);
    case 9:
    case 10:
    case 11:
        return std::make_unique<RacingRace>(db, &d);
    default:
        return nullptr;
    }
}

} // namespace

void AnnounceNewRace(CKalveroDB* db, int id, unsigned publishSetting, CGeneralKalveroDialog* mainWindow,
                     const NewRaceServices& services) {
    // The stamps come before the window check, so they are made even without a main window;
    // reloading and publishing both need one.
    db->TimeToRefreshItem(QStringLiteral("U_ACTIVITY"), nullptr);
    db->TimeToRefreshItem(QStringLiteral("U_PARTICIPANT"), nullptr);
    db->TimeToRefreshItem(QStringLiteral("U_GENERATESTARTPOS"), nullptr);
    if (!mainWindow)
        return;
    // A race made late in the evening is dated past midnight: the days shown are read again,
    // so that while today is shown the new race's day is among them and the race is loaded.
    DateToShow::Instance().ForgetDays();
    mainWindow->GetAllActivity(0, nullptr);
    // The lookup has to follow the reload, which is what brings the new race into the window's
    // activities; a race not found is not published.
    Activity* activity = mainWindow->pFindActivity(id, false);
    if (activity && services.publish && GetIntValueFromGeneralSettings(publishSetting, db) > 0)
        services.publish(activity);
}

// Call this from within a catch block: elsewhere std::current_exception has no exception to give.
void ReportNewRaceError(Prompter& prompter, int flags) {
    ReportError(std::current_exception(), flags, QString(), prompter, QString::fromLatin1(kBuildError));
}

std::unique_ptr<DBInsertNewRace> MakeRaceFormat(NewRaceWizard wizard, NewRaceData& data, bool* heatRefused) {
    // Clearing comes before the heat check, so a selection dropped here or for type 10 does not
    // raise the heat notice.
    if (wizard == NewRaceWizard::Rental && data.raceType != 9)
        data.ClearChosenActivity();
    if (data.raceType == 10)
        data.ClearChosenActivity();
    std::unique_ptr<DBInsertNewRace> format =
        wizard == NewRaceWizard::Rental ? RentalFormat(data) : RacingFormat(data);
    // An imported race never goes under the selection; any other is built on its own rather
    // than turning a heat into its group.
    if (format && data.raceType != 11 && data.HasChosenActivity() &&
        !NewRaceSql::CanHoldStages(data.GetDB(), data.chosen.id)) {
        // The flag is only raised here and not reset, so the caller must start it at false.
        data.ClearChosenActivity();
        if (heatRefused)
            *heatRefused = true;
    }
    return format;
}

int RunNewRace(CKalveroDB* db, NewRaceData& data, NewRaceWizard wizard, Prompter& prompter,
               CGeneralKalveroDialog* mainWindow, const NewRaceServices& services) {
    bool heatRefused = false;
    const std::unique_ptr<DBInsertNewRace> format = MakeRaceFormat(wizard, data, &heatRefused);
    const int id = RunNewRace(db, data, format.get(), prompter, mainWindow, services);
    // The notice waits until a race exists; after a failed build the error has already been
    // reported.
    if (id > 0 && heatRefused)
        prompter.Ask(CMiString::GetLangString(kNotUnderHeatText), QString(),
                     MessageBox::MB_OK | MessageBox::MB_ICONINFORMATION);
    return id;
}

int RunNewRace(CKalveroDB* db, NewRaceData& data, DBInsertNewRace* format, Prompter& prompter,
               CGeneralKalveroDialog* mainWindow, const NewRaceServices& services) {
    int id = 0;
    bool committed = false;
    if (format) {
        try {
            RunInTransaction(db, [&] {
                id = format->Create();
                // A race that made nothing must not pass for one that was built.
                if (id == 0)
                    throw TextException(QString::fromLatin1(kBuildError));
            });
            committed = true;
            // Types 5 and 8 are published under setting 64, the others under 63.
            AnnounceNewRace(db, id, data.raceType == 5 || data.raceType == 8 ? 64 : 63, mainWindow, services);
        } catch (...) {
            // id is assigned before the commit, so without this a failed commit would return the
            // id of a race that was not kept. Once committed, an error from AnnounceNewRace leaves
            // the id standing, since the race exists.
            if (!committed)
                id = 0;
            ReportNewRaceError(prompter);
        }
    }
    try {
        data.SaveRaceTemplateValue();
    } catch (...) {
        ReportNewRaceError(prompter);
    }
    return id;
}
