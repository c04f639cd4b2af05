// The main window's settings commands: the general settings sheet and the tool sheet.
#include "keldra/db/currentracerecord.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/generalsettings.h"
#include "quorlap/dialog/generalsettingsmodel.h"
#include "quorlap/dialog/generalsettingssheet.h"
#include "quorlap/main/kalverodlg.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/service/datetoshow.h"

void CKalveroDlg::RegisterSettingsCommands() {
    SetCommandHandler(KalveroCmd::Settings, [this] { OnSettingsCommand(true); });
    SetCommandHandler(KalveroCmd::FirstUse, [this] { OnSettingsCommand(false); });
}

// The general sheet edits through a model over the database and the profile; the other sheet runs
// without one. Both may ask for a reload of all activities, which is posted and so runs after the
// current handler.
void CKalveroDlg::OnSettingsCommand(bool general) {
    CKalveroDB* db = GetDB();
    if (!db || !db->IsOpen())
        return;
    // Kept to see whether the sheet moved the shown day: a changed date needs the full refresh,
    // the same date only a poll.
    const MiCDateTime shownBefore = DateToShow::Instance().GetDate();
    const auto reloadAll = [this] { PostMessage(KalveroMsg::ReloadAllActivities); };
    bool ok = false;
    if (general) {
        GeneralSettingsModel model(db, &m_Profile);
        ok = RunSettingsSheet(&model, this, reloadAll);
    } else {
        ok = RunSettingsSheet(nullptr, this, reloadAll);
    }
    // The idle limit has to be read again below, because OnTimer itself reads it only while the
    // kept value is 0.
    if (!ok)
        return;
    // The new values reach the parts that keep them: the idle limit, the buttons and windows.
    if (db->IsOpen())
        m_minInative = GetIntValueFromGeneralSettings(21, db);
    CCurrentRaceRecord::DeleteNameTypeRefresh(QStringLiteral("TREE"), QStringLiteral("U_ACTIVITY"));
    if (DateToShow::Instance().GetDate().GetAsDateString() != shownBefore.GetAsDateString())
        OnCommand(KalveroCmd::Refresh);
    else
        RefreshPoll();
    ResfreshToolsMenu();
    ForceRefreshAllDialogs();
}
