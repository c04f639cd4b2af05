#include "quorlap/main/kalverodlg.h"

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
#include "quorlap/main/catchall.h"
#include "quorlap/main/datetoshow.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/main/keystate.h"
#include "quorlap/main/mainlayout.h"
#include "quorlap/main/mainmenus.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

namespace {
const QString kTitle = QStringLiteral("Quorlap");
const QString kSection = QStringLiteral("CKalveroDlg");
constexpr int kIdleLimitSetting = 21;
constexpr int kLinkPeriodSetting = 28;
constexpr int kLinkPortSetting = 30;
constexpr int kTemporary = 32;

struct FontEntry {
    int command;
    const char* entry;
};
constexpr FontEntry kFonts[] = {{KalveroCmd::CommonFont, "COMMONFONT"},
                                {KalveroCmd::PrinterFont, "PRINTERFONT"},
                                {KalveroCmd::PrinterHeaderFont, "PRINTERHEADERFONT"},
                                {KalveroCmd::PrinterFooterFont, "PRINTERFOOTERFONT"}};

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

QString LanguageFile() {
    const IniFile ini(ConfigFile(QString::fromLatin1(GeneralSettings::QuorlapIni)));
    QString folder = ini.GetProfileString(QStringLiteral("INSTALL"), QStringLiteral("PATH")).trimmed();
    if (folder.isEmpty())
        folder = InstallFolder();
    return folder + "/" + GetValueFromGeneralSettings(49, nullptr).trimmed() + ".lang";
}
} // namespace

CKalveroDlg::CKalveroDlg(QWidget* parent, std::unique_ptr<CKalveroDB> db)
    : CGeneralKalveroDialog(parent, std::move(db)),
      m_Profile(ConfigFile(QString::fromLatin1(GeneralSettings::QuorlapIni))), m_Link(this, &m_Profile) {
    DebugLog::SetDebugLevel(GetIntValueFromGeneralSettings(24, nullptr));
    CMiString::LoadFromFile(LanguageFile());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pMenuBar = new QMenuBar(this);
    layout->setMenuBar(m_pMenuBar);
    m_pClient = new QWidget(this);
    layout->addWidget(m_pClient);
    m_pTreeArea = new QWidget(m_pClient);
    m_pTreeArea->setObjectName(QString::number(IDC_TREE));
    m_pGridArea = new QWidget(m_pClient);
    m_pGridArea->setObjectName(QString::number(IDC_GRID));
    for (int i = 0; i < 3; ++i) {
        m_GridButtons[i] = new QPushButton(m_pClient);
        m_GridButtons[i]->setObjectName(QString::number(IDC_GRIDBUTTONS[i]));
        m_GridButtons[i]->setAutoDefault(false);
    }
    m_pClient->installEventFilter(this);
    qApp->installEventFilter(this);
    m_Beep = [](int, int) { QApplication::beep(); };
    m_WaitPump = [](WaitAbortDlg& dialog) { dialog.DoMessagePump(); };
    BuildMenus();
    setWindowTitle(kTitle);
}

CKalveroDlg::~CKalveroDlg() {
    KELDRA_TRACE("CKalveroDlg::~CKalveroDlg");
    qApp->removeEventFilter(this);
    for (auto& [id, qtId] : m_Timers)
        killTimer(qtId);
    m_Timers.clear();
    delete m_pWaitDlg.data();
    CatchAll([&] { CleanUpActivitys(); });
}

void CKalveroDlg::OnInitDialog() {
    LoadFonts();
    SetMenuTexts();
    UpdateMenu();
    // The administration menu is there only for whoever starts the program holding Shift and Ctrl.
    const Qt::KeyboardModifiers held = HeldModifiers();
    if (!((held & Qt::ShiftModifier) && (held & Qt::ControlModifier)) && m_pAdminMenu) {
        m_pMenuBar->removeAction(m_pAdminMenu->menuAction());
        m_pAdminMenu->deleteLater();
        m_pAdminMenu = nullptr;
    }
    setWindowTitle(kTitle);
    const int buttonTexts[3] = {208, 112, 113};
    for (int i = 0; i < 3; ++i)
        m_GridButtons[i]->setText(CMiString::GetLangString(buttonTexts[i]));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        setGeometry(QRect(available.left(), available.top(), available.width(),
                          std::max(200, available.height() - 100)));
    }
    CatchAll([&] { ResfreshRace(); });
}

int CKalveroDlg::Run() {
    OnInitDialog();
    showMaximized();
    QMetaObject::invokeMethod(
        this, [this] { CatchAll([&] { OpenDb(); }); }, Qt::QueuedConnection);
    return exec();
}

// ---- menus

void CKalveroDlg::BuildMenus() {
    const auto& bar = MainMenus::Bar();
    for (size_t position = 0; position < bar.size(); ++position) {
        QMenu* menu = m_pMenuBar->addMenu(QString());
        menu->setObjectName(QStringLiteral("menu%1").arg(position));
        for (const auto& item : bar[position].items) {
            QAction* action = menu->addAction(QString());
            action->setObjectName(QString::number(item.command));
            const int command = item.command;
            connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
            m_Items[command] = action;
        }
        if (int(position) == MainMenus::AdministrationMenu)
            m_pAdminMenu = menu;
        else
            m_Menus.push_back(menu);
    }
    SetMenuTexts();
}

void CKalveroDlg::SetMenuTexts() {
    const auto& bar = MainMenus::Bar();
    for (size_t position = 0; position < bar.size(); ++position) {
        QMenu* menu = int(position) == MainMenus::AdministrationMenu ? m_pAdminMenu : m_Menus[position];
        if (!menu)
            continue;
        QString text = CMiString::GetLangString(bar[position].text);
        if (position + 1 == size_t(MainMenus::AdministrationMenu))
            text += QString::fromLatin1(MainMenus::LastMenuSuffix);
        menu->setTitle(text);
        for (const auto& item : bar[position].items)
            if (QAction* action = GetMenuItem(item.command))
                action->setText(CMiString::GetLangString(item.text));
    }
}

void CKalveroDlg::UpdateMenu() {
    KELDRA_TRACE("CKalveroDlg::UpdateMenu");
    const CKalveroDB* db = GetDB();
    MainMenus::Role role;
    role.open = db && db->IsOpen();
    role.raceAdmin = role.open && db->bUserIsRaceAdmin();
    role.admin = role.open && db->bUserIsAdmin();
    role.dba = role.open && db->bUserIsDBA();
    const MainMenus::States states = MainMenus::ComputeStates(role);
    for (size_t i = 0; i < m_Menus.size() && i < states.menus.size(); ++i)
        m_Menus[i]->menuAction()->setEnabled(states.menus[i]);
    for (const auto& [command, enabled] : states.items)
        if (QAction* action = GetMenuItem(command))
            action->setEnabled(enabled);
    if (states.removeFirstUseItem) {
        auto found = m_Items.find(KalveroCmd::FirstUse);
        if (found != m_Items.end()) {
            delete found->second;
            m_Items.erase(found);
        }
    }
    m_pMenuBar->update();
}

QAction* CKalveroDlg::GetMenuItem(int command) const {
    const auto found = m_Items.find(command);
    return found == m_Items.end() ? nullptr : found->second;
}

QMenu* CKalveroDlg::GetMenu(int position) const {
    if (position == MainMenus::AdministrationMenu)
        return m_pAdminMenu;
    return position >= 0 && size_t(position) < m_Menus.size() ? m_Menus[position] : nullptr;
}

// ---- fonts

void CKalveroDlg::LoadFonts() {
    QFont* fonts[] = {GetCommonFont(), GetPrinterFont(), GetPrinterHeaderFont(), GetPrinterFooterFont()};
    for (size_t i = 0; i < std::size(kFonts); ++i) {
        LOGFONT stored;
        GetProfileFont(QString::fromLatin1(kFonts[i].entry), &stored, &m_Profile);
        *fonts[i] = FontFromLogFont(stored);
    }
}

void CKalveroDlg::ChangeFontCommand(int id) {
    QFont* fonts[] = {GetCommonFont(), GetPrinterFont(), GetPrinterHeaderFont(), GetPrinterFooterFont()};
    for (size_t i = 0; i < std::size(kFonts); ++i)
        if (kFonts[i].command == id)
            ChangeFont(fonts[i], QString::fromLatin1(kFonts[i].entry), &m_Profile, this);
}

// ---- log-on and log-off

QString CKalveroDlg::InstallationName() const {
    return GetValueFromGeneralSettings(67, nullptr).trimmed();
}

void CKalveroDlg::OpenDb() {
    KELDRA_TRACE("CKalveroDlg::OpenDb");
    CKalveroDB* db = GetDB();
    if (db && !db->IsOpen()) {
        for (;;) {
            QString user, password, unused;
            if (!CurrentLoginAsker().Ask(this, LoginDlg::LogOn, user, password, unused))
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
                    KMessageBox(e.m_strError, MessageBox::MB_ICONWARNING);
                db->UserClose();
                break;
            } catch (const CDBException& e) {
                if (e.m_strStateNativeOrigin.contains(QLatin1String("-103")))
                    KMessageBox(CMiString::GetLangString(243), MessageBox::MB_ICONERROR);
                else
                    KMessageBox(e.m_strError, MessageBox::MB_ICONWARNING);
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
    if (open && db->IsOpen())
        ShowWaitDialog();
}

void CKalveroDlg::CloseDb() {
    KELDRA_TRACE("CKalveroDlg::CloseDb");
    CloseDbDirect();
}

void CKalveroDlg::CloseDbDirect() {
    if (m_InWaitPump) {
        m_LogOffPending = true;
        return;
    }
    KELDRA_TRACE("CKalveroDlg::CloseDbDirect");
    KillTimer(KalveroTimer::Poll);
    KillTimer(KalveroTimer::Idle);
    KillTimer(KalveroTimer::Link);
    CatchAll([&] { CloseAllDialog(); });
    CKalveroDB* db = GetDB();
    if (db && db->IsOpen()) {
        CatchAll([&] { DeleteTemporaryActivities(); });
        CatchAll([&] { db->UserClose(); });
    }
    if (db && db->IsOpen())
        db->Close();
    CatchAll([&] { ResfreshRace(); });
    CatchAll([&] { UpdateMenu(); });
    CatchAll([&] { RefreshPanels(); });
    CatchAll([&] { ClearTree(); });
    DateToShow::Instance().Clear();
    CatchAll([&] { StopLink(); });
    m_iCountMinuteForlogOut = 0;
    setWindowTitle(kTitle);
    DropWaitDialog();
}

void CKalveroDlg::DeleteTemporaryActivities() {
    CKalveroDB* db = GetDB();
    // Another user's program may show the same temporary races.
    if (db->OtherUserLoggedOn())
        return;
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
            if (!db->IsOpen())
                return;
        }
    }
    if (removed) {
        db->TimeToRefreshItem(QStringLiteral("I_D_ACTIVITY"), nullptr);
        db->TimeToRefreshItem(QStringLiteral("I_D_GENERATESTARTPOS"), nullptr);
    }
}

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
            db->ExecuteSQL(GrantConnectSql(user, password));
    });
    CatchAll([&] { db->UserClose(); });
    if (db->IsOpen())
        db->Close();
    UpdateMenu();
    CatchAll([&] { ResfreshToolsMenu(); });
}

// ---- timers and the link

void CKalveroDlg::SetTimer(int id, int ms) {
    KillTimer(id);
    m_Timers[id] = startTimer(std::max(KalveroTimer::MinLinkMs, ms));
    m_TimerPeriods[id] = std::max(KalveroTimer::MinLinkMs, ms);
}

void CKalveroDlg::KillTimer(int id) {
    const auto found = m_Timers.find(id);
    if (found == m_Timers.end())
        return;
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
            if (!m_InWaitPump && m_Link.GetConnected())
                RefreshPoll();
            break;
        case KalveroTimer::Idle:
            ++m_iCountMinuteForlogOut;
            if (db && db->IsOpen() && db->bUserIsRaceAdmin()) {
                if (m_minInative == 0)
                    m_minInative = GetIntValueFromGeneralSettings(kIdleLimitSetting, db);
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

void CKalveroDlg::CloseWaitDialog(bool refresh) {
    if (!m_pWaitDlg)
        return;
    DropWaitDialog();
    if (refresh)
        OnCommand(KalveroCmd::Refresh);
}

void CKalveroDlg::DropWaitDialog() {
    WaitAbortDlg* dialog = m_pWaitDlg.data();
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

// ---- commands, messages and keys

void CKalveroDlg::SetCommandHandler(int id, std::function<void()> handler) {
    if (handler)
        m_Commands[id] = std::move(handler);
    else
        m_Commands.erase(id);
}

void CKalveroDlg::OnCommand(int id) {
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
            Manager().DayChange();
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
        CloseAllDialog();
        handled = true;
        break;
    case 116: // F5
        PostCommand(KalveroCmd::Refresh);
        handled = true;
        break;
    case 120: // F9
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
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return CGeneralKalveroDialog::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    if (widget->window() != this)
        return false;
    // An unused key goes on up through the parents: it is offered once, where it was sent.
    if (key == m_OfferedKey.event && key->key() == m_OfferedKey.key && m_OfferedKey.widget &&
        widget->isAncestorOf(m_OfferedKey.widget))
        return false;
    m_OfferedKey = {key, key->key(), widget};
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        return false;
    const unsigned vk = VirtualKeyFromQt(key->key());
    bool used = false;
    if (vk != 0)
        CatchAll([&] { used = KeyDown(int(vk)); });
    return used;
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

void CKalveroDlg::closeEvent(QCloseEvent* event) {
    // Not from inside the wait dialog's pump: the window closes once the pump has returned.
    if (m_InWaitPump) {
        m_ClosePending = true;
        event->ignore();
        return;
    }
    bool close = true;
    CatchAll([&] {
        const CKalveroDB* db = GetDB();
        if (db && db->IsOpen()) {
            const std::vector<Activity*>* running = pGetRunningActivitys();
            if (running && !running->empty() &&
                KMessageBox(CMiString::GetLangString(335),
                            MessageBox::MB_YESNO | MessageBox::MB_ICONQUESTION) == MessageBox::IDNO)
                close = false;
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

void CKalveroDlg::LayoutChildren(int width, int height) {
    if (width <= 1 || height <= 1)
        return;
    m_ClientWidth = width;
    m_ClientHeight = height;
    const MainLayout layout = ComputeMainLayout(width, height, ToolbarHeight());
    m_pTreeArea->setGeometry(layout.tree);
    m_pGridArea->setGeometry(layout.grid);
    for (int i = 0; i < 3; ++i)
        m_GridButtons[i]->setGeometry(layout.buttons[i]);
}

void CKalveroDlg::Debug() {
    OutPutToDebugFile(LogSourceName(__FILE__), __LINE__,
                      QStringLiteral("CKalveroDlg::Debug() m_minInative(%1) m_iCountMinuteForlogOut(%2)")
                          .arg(m_minInative)
                          .arg(m_iCountMinuteForlogOut),
                      DebugLevel::Dump, 0);
}

void CKalveroDlg::OnAppAbout() {
    AboutDlg about(this, GetDB());
    about.exec();
}

// ---- the service interface until its parts are built

void CKalveroDlg::CloseAllDialog() {
    if (m_CloseAllDialogHook)
        m_CloseAllDialogHook();
}

void CKalveroDlg::AddAndCreatThisDialog(Modeless*) {
    ResetIdleCount();
}

void CKalveroDlg::ForceRefreshAllDialogs() {}
