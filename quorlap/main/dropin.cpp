/*
 * Creates a drop-in race from general settings and announces it once it is stored. NewRaceData
 * collects length and name, QualifyRace writes the race inside a transaction, and the announcement
 * and refresh calls follow only after that.
 */
#include "quorlap/main/dropin.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/transaction.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/prompter.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/wizard/newracedata.h"
#include "quorlap/wizard/raceformats.h"

int MakeDropIn(int kind, CKalveroDB* db, const MiCDateTime& shownDate, Prompter& prompter,
               CGeneralKalveroDialog* mainWindow, const NewRaceServices& services) {
    // Both tables are indexed by kind - 1: kind 3 reads its length from setting 19 and its text
    // from setting 44.
    static const unsigned lengthSetting[] = {1, 2, 19};
    static const unsigned textSetting[] = {42, 43, 44};
    if (kind < 1 || kind > 3 || !db || !db->IsOpen() || !db->bUserIsRaceAdmin())
        return 0;
    int id = 0;
    bool committed = false;
    try {
        NewRaceData data(db, shownDate);
        data.dropInLength = GetIntValueFromGeneralSettings(lengthSetting[kind - 1], db);
        const QString dropIn = NewRaceText(299);
        // With next number 4 and the kind text "Kids" the name is text 299 followed by "4 Kids";
        // an empty kind text adds nothing.
        data.raceName = dropIn + " " + data.NextDropInNumber(dropIn);
        const QString kindText = GetValueFromGeneralSettings(textSetting[kind - 1], db);
        if (!kindText.isEmpty())
            data.raceName += " " + kindText;
        QualifyRace format(db, &data);
        RunInTransaction(db, [&] { id = format.Create(); });
        // From here the race exists, so an error while announcing it is still shown but the id is
        // returned.
        committed = true;
        AnnounceNewRace(db, id, 64, mainWindow, services);
        db->TimeToRefreshItem(QStringLiteral("U_ACTIVITY"), nullptr);
        if (services.refreshPoll && services.linkUp && services.linkUp())
            services.refreshPoll();
    } catch (...) {
        if (!committed)
            id = 0;
        ReportNewRaceError(prompter, MessageBox::MB_OK | MessageBox::MB_ICONERROR);
    }
    return id;
}
