#include "keldra/db/dbbusy.h"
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
#include "keldra/widgets/signalclose.h"
#include "keldra/widgets/waitabortdlg.h"
#include "quorlap/dialog/aboutdlg.h"
#include "quorlap/dialog/logindlg.h"
#include "quorlap/main/kalverodlg.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/main/keystate.h"
#include "quorlap/main/mainlayout.h"
#include "quorlap/main/mainmenus.h"
#include "quorlap/main/newracecommand.h"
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
#include <QThread>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

namespace {
const QString kSection = QStringLiteral("CKalveroDlg");

// Ctrl + key: the command it runs.
const std::map<int, int>& CtrlKeys() {
    using namespace KalveroCmd;
    static const std::map<int, int> keys = {
        {36, RestartRace},   {46, DeleteRace}, {66, Cars},       {68, Debug},
        {69, Debug},         {70, LapList},    {71, StartGrid},  {72, ResultWindow},
        {73, Settings},      {75, Settings},   {74, DiffTime},   {76, Tracks},
        {77, RaceTemplates}, {80, Passings},   {82, ShowResult}, {83, StartPosDisplay}};
    return keys;
}

} // namespace

// ---- commands, messages and keys

void CKalveroDlg::SetCommandHandler(int id, std::function<void()> handler) {
    if (handler)
        m_Commands[id] = std::move(handler);
    else
        m_Commands.erase(id);
}

void CKalveroDlg::OnCommand(int id) {
    const SettingsReadScope settings(GetDB());
    CatchAll([&] {
        switch (id) {
        case KalveroCmd::LogOn:
            OpenDb();
            return;
        case KalveroCmd::LogOff:
            CloseDb();
            return;
        case KalveroCmd::ChangePassword:
            ChangePwd();
            return;
        case KalveroCmd::CommonFont:
        case KalveroCmd::PrinterFont:
        case KalveroCmd::PrinterHeaderFont:
        case KalveroCmd::PrinterFooterFont:
            ChangeFontCommand(id);
            return;
        case KalveroCmd::About:
            OnAppAbout();
            return;
        case KalveroCmd::Debug:
            Debug();
            return;
        default:
            break;
        }
        const auto found = m_Commands.find(id);
        if (found != m_Commands.end())
            found->second();
    });
}

void CKalveroDlg::OnNewRaceCommand() {
    NewRaceCommandHooks hooks;
    hooks.resetIdle = [this] { ResetIdleCount(); };
    hooks.printDueStartLists = [this] { PrintStartPosForAllNeeded(); };
    hooks.closeAllDialogs = [this](bool) { CloseDialogsNotShownAlways(); };
    hooks.selectAfterReload = [this] { m_bSelectAfterReload = true; };
    hooks.selectQueued = [this] { OnPrivateMessage(KalveroMsg::SelectActivity, 0, 0); };
    hooks.services.refreshPoll = [this] { RefreshPoll(); };
    hooks.services.publish = [this](Activity* activity) { Publish(activity); };
    OnNewRace(this, DateToShow::Instance().GetDate(), CurrentPrompter(), hooks);
}

void CKalveroDlg::PostCommand(int id) {
    QMetaObject::invokeMethod(
        this, [this, id] { OnCommand(id); }, Qt::QueuedConnection);
}

void CKalveroDlg::PostMessage(int message, long long wParam, long long lParam) {
    QMetaObject::invokeMethod(
        this, [this, message, wParam, lParam] { OnPrivateMessage(message, wParam, lParam); },
        Qt::QueuedConnection);
}

void CKalveroDlg::OnPrivateMessage(int message, long long wParam, long long lParam) {
    // A message handled from a nested event loop of a load waits until the load is over.
    if (Manager().IsLoading()) {
        PostMessage(message, wParam, lParam);
        return;
    }
    CatchAll([&] {
        CKalveroDB* db = GetDB();
        switch (message) {
        case KalveroMsg::SelectActivity:
        case KalveroMsg::SelectParticipant: {
            if (message == KalveroMsg::SelectActivity)
                m_bSelectAfterReload = false;
            const long long activityId = message == KalveroMsg::SelectActivity ? wParam : lParam;
            const int participantId = message == KalveroMsg::SelectParticipant ? int(wParam) : 0;
            if (activityId > 0) {
                if (Activity* activity = pFindActivity(int(activityId), false)) {
                    RefreshActivities(activity, false);
                    SelectTreeItem(activity, participantId);
                }
            } else {
                SelectTreeItem(GetActivityToBeSelected());
            }
            break;
        }
        case KalveroMsg::RefreshActivity:
            if (wParam > 0)
                if (Activity* activity = pFindActivity(int(wParam), false))
                    RefreshActivities(activity, false);
            break;
        case KalveroMsg::ReloadEverything:
            RefreshPanels();
            if (db && db->IsOpen())
                for (const char* type : {"U_ACTIVITY", "U_PARTICIPANT", "LAP", "I_D_GENERATESTARTPOS"})
                    db->TimeToRefreshItem(QString::fromLatin1(type), nullptr);
            CleanUpActivitys();
            GetAllActivity(0, nullptr);
            break;
        case KalveroMsg::LogOff:
            CloseDb();
            break;
        case KalveroMsg::SelectRemovedActivity:
            SelectTreeItem(pFindActivity(int(wParam), false));
            break;
        case KalveroMsg::ReloadAllActivities:
            GetAllActivity(0, nullptr);
            break;
        default:
            break;
        }
    });
}

bool CKalveroDlg::KeyDown(int vk) {
    KELDRA_TRACE("CKalveroDlg::KeyDown");
    const CKalveroDB* db = GetDB();
    if (!db || !db->IsOpen())
        return false;
    const bool ctrl = HeldModifiers() & Qt::ControlModifier;
    bool handled = false;
    switch (vk) {
    case 27:  // Esc
    case 112: // F1
        CloseAllDialog(true);
        handled = true;
        break;
    case 116: // F5
        PostCommand(KalveroCmd::Refresh);
        handled = true;
        break;
    case 120: // F9
        if (!NewRaceWizardRunning())
            MakeDropIn(1);
        handled = true;
        break;
    case 121: // F10
        handled = true;
        break;
    default:
        if (ctrl) {
            const auto found = CtrlKeys().find(vk);
            if (found != CtrlKeys().end())
                OnCommand(found->second);
        }
        break;
    }
    if (const int command = ToolbarCommandForKey(vk, ctrl)) {
        PostCommand(command);
        return true;
    }
    return handled;
}

bool CKalveroDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pClient && event->type() == QEvent::Resize) {
        LayoutChildren(m_pClient->width(), m_pClient->height());
        return false;
    }
    // Qt builds each press in the same place, so the address alone cannot tell a new press from
    // the one on its way up. A press that reaches a window comes from the window system, and a
    // release ends a keystroke: either way the next press to a widget is a new one.
    if (event->type() == QEvent::KeyRelease ||
        (event->type() == QEvent::KeyPress && !watched->isWidgetType()))
        m_OfferedKey = {};
    if (event->type() == QEvent::KeyRelease)
        m_HeldKey.Release(*static_cast<QKeyEvent*>(event));
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return CGeneralKalveroDialog::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    if (widget->window() != this)
        return false;
    // A key that a widget leaves unused goes on up through its parents as the same event, and
    // the client sees it twice (this filter sits on it and on the application): it is offered
    // once, where it was sent.
    if (key == m_OfferedKey.event && key->key() == m_OfferedKey.key && m_OfferedKey.widget &&
        widget->isAncestorOf(m_OfferedKey.widget))
        return false;
    m_OfferedKey = {key, key->key(), widget};
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        return false;
    const unsigned vk = VirtualKeyFromQt(key->key());
    if (vk == 0)
        return false;
    return m_HeldKey.Press(*key, [&] {
        bool used = false;
        CatchAll([&] { used = KeyDown(int(vk)); });
        return used;
    });
}

void CKalveroDlg::keyPressEvent(QKeyEvent* event) {
    // Neither Enter nor Esc closes the main window.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CKalveroDlg::reject() {}

void CKalveroDlg::CloseBySignal() {
    m_Unattended = true;
    SignalClose::RejectModalDialogs();
    if (m_Closing)
        return; // the close under way asks nobody from here on
    // A dialog's loop, the wait dialog's pump or a database wait returns first: closed from
    // inside it, the window would go while the code that opened it still runs.
    const bool nested = QThread::currentThread()->loopLevel() > m_RunLoopLevel;
    if (!SignalClose::Deferred(this, m_CloseDue, nested || m_InWaitPump || DatabaseBusy::IsBusy(),
                               [this] { CloseBySignal(); }))
        close();
}

void CKalveroDlg::closeEvent(QCloseEvent* event) {
    // Not from inside the wait dialog's pump: the window closes once the pump has returned.
    if (m_InWaitPump) {
        m_ClosePending = true;
        event->ignore();
        return;
    }
    // A close from inside the close's own waits.
    if (m_Closing) {
        event->ignore();
        return;
    }
    m_Closing = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_Closing};
    bool close = true;
    CatchAll([&] {
        const CKalveroDB* db = GetDB();
        // The heats go on running in the database; a signal's close has nobody to ask.
        if (db && db->IsOpen() && !m_Unattended) {
            const std::vector<Activity*>* running = pGetRunningActivitys();
            if (running && !running->empty() &&
                KMessageBox(CMiString::GetLangString(335),
                            MessageBox::MB_YESNO | MessageBox::MB_ICONQUESTION) == MessageBox::IDNO &&
                !m_Unattended)
                close = false; // a No that a signal gave in the user's place closes all the same
        }
    });
    if (!close) {
        event->ignore();
        return;
    }
    CloseDbDirect();
    // What the window leaves behind when it goes.
    DropWaitDialog();
    OnCommand(KalveroCmd::Refresh);
    CatchAll([&] { SetRect(kSection, kSection, geometry(), &m_Profile); });
    event->accept();
    QDialog::done(QDialog::Accepted);
}
