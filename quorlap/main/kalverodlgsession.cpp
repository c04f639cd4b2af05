/*
 * Logs the main window on to and off the database and drives the timers and the link that belong
 * to a log-on. OpenDb starts the timers and the link; CloseDbDirect kills the timers before it
 * lets go of windows, panels and tree. Ticks of the timers kept in m_Timers go through OnTimer,
 * whose link tick steps the connection and shows or closes the wait dialog. That dialog runs a
 * nested pump, marked by m_InWaitPump; a log-off asked for meanwhile is only noted and carried out
 * by ShowWaitDialog afterwards.
 */
#include "keldra/db/kalverodb.h"
#include "keldra/db/rolesql.h"
#include "keldra/db/shownactivities.h"
#include "keldra/grid/gridctrl.h"
#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/paths.h"
#include "keldra/util/profilehelpers.h"
#include "keldra/util/prompter.h"
#include "keldra/widgets/changefont.h"
#include "keldra/widgets/fontconv.h"
#include "keldra/widgets/waitabortdlg.h"
#include "quorlap/dialog/aboutdlg.h"
#include "quorlap/dialog/logindlg.h"
#include "quorlap/main/activitymanager.h"
#include "quorlap/main/kalverodlg.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/main/keystate.h"
#include "quorlap/main/mainlayout.h"
#include "quorlap/main/mainmenus.h"
#include "quorlap/service/catchall.h"
#include "quorlap/service/datetoshow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

namespace {
const QString kTitle = QStringLiteral("Quorlap");
constexpr int kIdleLimitSetting = 21;
constexpr int kLinkPeriodSetting = 28;
constexpr int kLinkPortSetting = 30;
constexpr int kTemporary = 32;
constexpr int kConnectionLostText = 24581;
} // namespace

// ---- log-on and log-off

QString CKalveroDlg::InstallationName() const {
    return GetValueFromGeneralSettings(67, nullptr).trimmed();
}

void CKalveroDlg::OpenDb() {
    KELDRA_TRACE("CKalveroDlg::OpenDb");
    CKalveroDB* db = GetDB();
    if (db && !db->IsOpen()) {
        // Asks again only when Open returned true and the database still isn't open. A cancelled
        // dialog or a database exception ends the loop and the steps below still run, so menu and
        // grid match the logged-off state; a false return leaves the method at once.
        for (;;) {
            QString user, password, unused;
            // Closing for a signal: nobody is there to log on.
            if (m_Unattended || !CurrentLoginAsker().Ask(this, LoginDlg::LogOn, user, password, unused))
                break;
            try {
                int otherUsers = 0;
                if (!db->Open(user, password, &otherUsers))
                    return;
            } catch (const CKalveroDBException& e) {
                if (e.Code() == 1)
                    KMessageBox(CMiString::GetLangString(327), MessageBox::MB_OK);
                else if (e.Code() == 2)
                    KMessageBox(CMiString::GetLangString(328), MessageBox::MB_ICONWARNING);
                else
                    ReportError(std::current_exception(), MessageBox::MB_ICONWARNING);
                db->UserClose();
                break;
            } catch (const CDBException& e) {
                if (e.m_strStateNativeOrigin.contains(QLatin1String("-103")))
                    KMessageBox(CMiString::GetLangString(243), MessageBox::MB_ICONERROR);
                else
                    ReportError(std::current_exception(), MessageBox::MB_ICONWARNING);
                db->UserClose();
                break;
            }
            if (db->IsOpen())
                break;
        }
    }
    m_iCountMinuteForlogOut = 0;
    CatchAll([&] { CleanUpActivitys(); });
    const bool open = db && db->IsOpen();
    if (open) {
        CatchAll([&] { StartUpShowAllwaysDialog(); });
        SetTimer(KalveroTimer::Poll, KalveroTimer::PollMs);
        SetTimer(KalveroTimer::Idle, KalveroTimer::IdleMs);
        m_iCountMinuteForlogOut = 0;
        setWindowTitle(kTitle + " " + InstallationName());
    }
    UpdateMenu();
    CatchAll([&] { ResfreshToolsMenu(); });
    if (open)
        CatchAll([&] { StartLink(); });
    CatchAll([&] { SetupMainGrid(); });
    // Asked again because a step above may have lost the connection since open was taken. The wait
    // dialog shown here is closed by the first link tick that finds a connection.
    if (open && db->IsOpen())
        ShowWaitDialog();
}

void CKalveroDlg::CloseDb() {
    KELDRA_TRACE("CKalveroDlg::CloseDb");
    CloseDbDirect();
}

void CKalveroDlg::CloseDbDirect() {
    // Logging off here would pull the windows from under the nested pump, so the wish is noted and
    // ShowWaitDialog calls this method again once the pump has returned.
    if (m_InWaitPump) {
        m_LogOffPending = true;
        return;
    }
    KELDRA_TRACE("CKalveroDlg::CloseDbDirect");
    // Timers stop first: closing the windows below pumps messages, and a poll or link tick
    // arriving there would work on a session that is half gone.
    KillTimer(KalveroTimer::Poll);
    KillTimer(KalveroTimer::Idle);
    KillTimer(KalveroTimer::Link);
    CatchAll([&] { CloseWindowsForLogOff(); });
    // The panels and the tree let go of the heats while the connection is still open: a panel
    // refilled after the close would read the database's settings, which is an error then.
    CatchAll([&] { RefreshPanels(); });
    CatchAll([&] { ClearTree(); });
    CKalveroDB* db = GetDB();
    if (db && db->IsOpen()) {
        // Needs the open connection, so it comes before UserClose. The Close further down is the
        // fallback for when UserClose threw or left the connection open.
        CatchAll([&] { DeleteTemporaryActivities(); });
        CatchAll([&] { db->UserClose(); });
    }
    if (db && db->IsOpen())
        db->Close();
    CatchAll([&] { ResfreshRace(); });
    CatchAll([&] { UpdateMenu(); });
    DateToShow::Instance().Clear();
    CatchAll([&] { StopLink(); });
    m_iCountMinuteForlogOut = 0;
    setWindowTitle(kTitle);
    DropWaitDialog();
}

// Many failed calls lead to one log-off: the flag stays set until LogOffLostConnection gets past
// its wait, and errors are kept quiet until that log-off is over.
void CKalveroDlg::ReconnectCancelled() {
    if (m_LostConnectionDue)
        return;
    m_LostConnectionDue = true;
    SetErrorsQuiet(true);
    // Queued, so the log-off starts from the event loop and not inside the call that reported the
    // cancelled reconnect.
    QMetaObject::invokeMethod(
        this, [this] { LogOffLostConnection(); }, Qt::QueuedConnection);
}

void CKalveroDlg::LogOffLostConnection() {
    // A load or the wait dialog's pump still holds the heats the log-off lets go of. Asked again
    // after a pause: posted at once, the question would keep the nested loop spinning.
    if (Manager().IsLoading() || m_InWaitPump) {
        QTimer::singleShot(50, this, [this] { LogOffLostConnection(); });
        return;
    }
    m_LostConnectionDue = false;
    CKalveroDB* db = GetDB();
    // An open connection means it came back in the meantime: error messages are switched on again
    // and the user stays logged on.
    if (!db || db->IsOpen()) {
        SetErrorsQuiet(false);
        return;
    }
    KELDRA_TRACE("CKalveroDlg::LogOffLostConnection");
    CloseDbDirect();
    SetErrorsQuiet(false);
    KMessageBox(CMiString::GetLangString(kConnectionLostText),
                MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
    OpenDb();
}

void CKalveroDlg::DeleteTemporaryActivities() {
    CKalveroDB* db = GetDB();
    // Another user's program may show the same temporary races.
    if (db->OtherUserLoggedOn())
        return;
    // Only the topmost temporary activity of each tree is collected: if 10 and its child 11 both
    // carry the flag, 10 goes in and 11 is skipped. A temporary child of a parent without the flag
    // goes in itself.
    std::set<int> roots;
    for (const Activity* activity : LoadedActivities()) {
        if (!activity || (activity->GetFlags() & kTemporary) != kTemporary)
            continue;
        const Activity* parent = activity->GetParentActivity();
        if (parent && (parent->GetFlags() & kTemporary) == kTemporary)
            continue;
        roots.insert(activity->AutoId);
    }
    bool removed = false;
    for (const int root : roots) {
        try {
            QString why;
            if (DeleteTemporaryTree(db, root, &why))
                removed = true;
            else if (!why.isEmpty())
                KELDRA_ERROR(QStringLiteral("dberror.txt"), why, 0);
        } catch (const CDBException& e) {
            KELDRA_ERROR(QStringLiteral("dberror.txt"),
                         QStringLiteral("Temporary activity %1 not removed: %2 %3")
                             .arg(root)
                             .arg(e.m_strStateNativeOrigin, e.m_strError),
                         0);
            // One tree that fails doesn't hold up the next, but without a connection the rest
            // can't be deleted either.
            if (!db->IsOpen())
                return;
        }
    }
    if (removed) {
        db->TimeToRefreshItem(QStringLiteral("I_D_ACTIVITY"), nullptr);
        db->TimeToRefreshItem(QStringLiteral("I_D_GENERATESTARTPOS"), nullptr);
    }
}

// Logs the user off, sets the password over the owner's connection and leaves the program logged
// off; nothing here logs on again.
void CKalveroDlg::ChangePwd() {
    QString name, password, repeated;
    if (!CurrentLoginAsker().Ask(this, LoginDlg::ChangePassword, name, password, repeated))
        return;
    if (name.isEmpty() || password.isEmpty() || repeated != password) {
        KMessageBox(CMiString::GetLangString(243), MessageBox::MB_ICONERROR);
        return;
    }
    CKalveroDB* db = GetDB();
    if (!db || !db->bIsUser(name))
        return;
    const QString user = db->GetUser();
    CloseDb();
    // The owner's connection never outlives the change, whatever happens in it.
    CatchAll([&] {
        if (db->OpenDBA())
            db->ExecuteSQL(GrantConnectSql(user, db->PasswordVerifier(user, password)));
    });
    CatchAll([&] { db->UserClose(); });
    if (db->IsOpen())
        db->Close();
    UpdateMenu();
    CatchAll([&] { ResfreshToolsMenu(); });
}

// ---- timers and the link

void CKalveroDlg::SetTimer(int id, int ms) {
    // Dropping the earlier Qt timer first keeps one id from having two running. A held id is
    // stored with Qt id 0: it doesn't tick, yet TimerInterval still reports its period. Periods
    // below MinLinkMs are raised to it.
    KillTimer(id);
    m_Timers[id] = m_HeldTimers.count(id) ? 0 : startTimer(std::max(KalveroTimer::MinLinkMs, ms));
    m_TimerPeriods[id] = std::max(KalveroTimer::MinLinkMs, ms);
}

void CKalveroDlg::KillTimer(int id) {
    const auto found = m_Timers.find(id);
    if (found == m_Timers.end())
        return;
    if (found->second != 0)
        killTimer(found->second);
    m_Timers.erase(found);
    m_TimerPeriods.erase(id);
}

int CKalveroDlg::TimerInterval(int id) const {
    const auto found = m_TimerPeriods.find(id);
    return found == m_TimerPeriods.end() ? 0 : found->second;
}

void CKalveroDlg::timerEvent(QTimerEvent* event) {
    for (const auto& [id, qtId] : m_Timers)
        if (qtId == event->timerId()) {
            // Copied, because OnTimer may log off and erase this very map entry; for the same
            // reason the loop is left straight after the call.
            const int ours = id;
            OnTimer(ours);
            return;
        }
    CGeneralKalveroDialog::timerEvent(event);
}

void CKalveroDlg::OnTimer(int id) {
    CatchAll([&] {
        CKalveroDB* db = GetDB();
        switch (id) {
        case KalveroTimer::Poll:
            // No poll from inside the wait dialog's pump or while the link is down;
            // CloseWaitDialog asks for a full refresh once the link is back.
            if (!m_InWaitPump && m_Link.GetConnected()) {
                const SettingsReadScope settings(db);
                RefreshPoll();
            }
            break;
        case KalveroTimer::Idle:
            ++m_iCountMinuteForlogOut;
            if (db && db->IsOpen() && db->bUserIsRaceAdmin()) {
                // The limit is read once and kept; 0 stands for not read yet. With a limit of 10,
                // the tenth tick since the counter was reset brings the count to 10, beeps and
                // logs off.
                if (m_minInative == 0)
                    m_minInative = GetIntValueFromGeneralSettings(kIdleLimitSetting, db);
                // Read while the connection went away: not a limit, and the log-off for that follows.
                if (!db->IsOpen()) {
                    m_minInative = 0;
                    break;
                }
                if (m_iCountMinuteForlogOut >= m_minInative) {
                    m_Beep(2000, 200);
                    m_Beep(50, 100);
                    CloseDbDirect();
                }
            }
            break;
        case KalveroTimer::Link:
            if (m_InWaitPump)
                break;
            // Steps the link before asking for its state. While it is down, each tick calls
            // ShowWaitDialog: the first creates the dialog, later ones run its pump or notice the
            // cancel.
            m_Link.HandlingState();
            if (m_Link.GetConnected())
                CloseWaitDialog(true);
            else if (db && db->IsOpen())
                ShowWaitDialog();
            break;
        default:
            break;
        }
    });
}

void CKalveroDlg::StartLink() {
    CKalveroDB* db = GetDB();
    if (!db || !db->IsOpen())
        return;
    m_Link.SetPort(GetIntValueFromGeneralSettings(kLinkPortSetting, db));
    m_Link.Startup();
    SetTimer(KalveroTimer::Link, GetIntValueFromGeneralSettings(kLinkPeriodSetting, db));
}

void CKalveroDlg::StopLink() {
    KillTimer(KalveroTimer::Link);
    m_Link.DisConnect();
}

void CKalveroDlg::ShowWaitDialog() {
    if (!m_pWaitDlg) {
        m_pWaitDlg = new WaitAbortDlg(nullptr);
        m_pWaitDlg->SetRange32(0, 450);
        m_pWaitDlg->SetCurrentDate(CMiString::GetLangString(661));
        m_pWaitDlg->show();
        return;
    }
    if (m_pWaitDlg->TimeToCancel()) {
        DropWaitDialog();
        CloseDb();
        return;
    }
    m_pWaitDlg->SetPos(0);
    m_pWaitDlg->activateWindow();
    m_pWaitDlg->raise();
    // While this is set, poll and link ticks do nothing and a log-off is deferred. It is cleared
    // before the pending flags are looked at, otherwise CloseDbDirect would only defer itself
    // again.
    m_InWaitPump = true;
    QPointer<WaitAbortDlg> dialog = m_pWaitDlg;
    CatchAll([&] { m_WaitPump(*dialog); });
    m_InWaitPump = false;
    if (m_LogOffPending) {
        m_LogOffPending = false;
        CloseDbDirect();
    }
    if (m_ClosePending) {
        m_ClosePending = false;
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
    }
}

// Without a dialog there is no refresh either, so ticks of a working link do nothing here; only
// the one that ends a wait triggers the full refresh.
void CKalveroDlg::CloseWaitDialog(bool refresh) {
    if (!m_pWaitDlg)
        return;
    DropWaitDialog();
    if (refresh)
        OnCommand(KalveroCmd::Refresh);
}

void CKalveroDlg::DropWaitDialog() {
    WaitAbortDlg* dialog = m_pWaitDlg.data();
    // Cleared before the dialog is hidden or deleted, so a call arriving meanwhile finds no dialog
    // and can't delete it twice.
    m_pWaitDlg = nullptr;
    if (!dialog)
        return;
    dialog->hide();
    // Inside its own pump the dialog is still in use: it goes once the pump has returned.
    if (m_InWaitPump)
        dialog->deleteLater();
    else
        delete dialog;
}
