/*
 * Keeps the start grids up to date by polling. At each refresh tick the base dialog asks the
 * database for changes of the types that PollTypes names, and reloads the activity and refills the
 * grid when one of them reports a change. The two concrete dialogs add the view, the change types
 * and, for the coming heats, another activity. m_Filling is shared by the timer and ReFreshGrid,
 * so a tick or call that comes during a fill is dropped, not queued.
 */
#include "quorlap/views/startgridwindows.h"

#include "keldra/db/currentracerecord.h"
#include "keldra/db/kalverodb.h"
#include "keldra/util/debuglog.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/views/startpositiongrid.h"

const ListWindowKind StartGridDlg::kKind{"StartGridDlg1", false, 153, 371, true, true};
const ListWindowKind NextRunStartGridDlg::kKind{"NextRunStartGridDlg1", false, 224, 371, true, true};

void StartGridBaseDlg::OnTimer(int id) {
    CGridCtrl::Guarded("StartGridDlg::OnTimer", [&] {
        Modeless::OnTimer(id);
        KELDRA_LOG(LogName() + QStringLiteral(" %1").arg(id), DebugLevel::Program);
        if (id != kRefreshTimerId || TickMustWait() || m_Filling)
            return;
        if (!m_pDB || !m_pDB->IsOpen())
            return;
        bool unchanged = true;
        {
            // RefreshItemExist stands left of && so that it runs for each type even after one has
            // returned false. Turned round, a changed U_ACTIVITY would leave U_PARTICIPANT unasked
            // in this tick. The block ends the record's life before the refill begins.
            CCurrentRaceRecord record(m_pDB);
            for (const QString& type : PollTypes())
                unchanged = record.RefreshItemExist(GetWindowName(), type) && unchanged;
        }
        if (!unchanged) {
            ReFreshActivity();
            ReFreshGrid();
        }
    });
}

void StartGridBaseDlg::ReFreshGrid() {
    if (m_Filling)
        return;
    m_Filling = true;
    ListGridDlg::ReFreshGrid();
    m_Filling = false;
}

StartGridDlg::StartGridDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : StartGridDlg(mainWindow, db, kKind) {}

StartGridDlg::StartGridDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, const ListWindowKind& kind)
    : StartGridBaseDlg(mainWindow, db, kind) {
    MakeView<StartPositionGrid>();
}

QStringList StartGridDlg::PollTypes() const {
    return {QStringLiteral("U_ACTIVITY"), QStringLiteral("U_PARTICIPANT")};
}

NextRunStartGridDlg::NextRunStartGridDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : StartGridBaseDlg(mainWindow, db, kKind) {
    MakeView<NextRunStartPositionGrid>();
}

QStringList NextRunStartGridDlg::PollTypes() const {
    return {QStringLiteral("U_ACTIVITY"), QStringLiteral("I_D_ACTIVITY"), QStringLiteral("U_PARTICIPANT")};
}

Activity* NextRunStartGridDlg::GetActivityToBeUsed() {
    return m_pMainWindow ? m_pMainWindow->GetNextRunningActivity() : nullptr;
}

void NextRunStartGridDlg::SaveWindowSettings() {
    StartGridBaseDlg::SaveWindowSettings();
    CCurrentRaceRecord::DeleteNameTypeRefresh(GetWindowName(), QStringLiteral("U_ACTIVITY"));
}
