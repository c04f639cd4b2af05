/*
 * Builds the main window and ties together its menus, fonts, layout and tool windows. The
 * constructor loads the language, creates the child widgets, registers the command handlers and
 * builds the menus; Run then calls OnInitDialog, shows the window and opens the database from the
 * event loop. Menu actions are kept in m_Items by command number, and texts, states and lookups
 * all go through that map, so an action that is deleted must leave it too. Tool windows are
 * tracked in m_Windows, and the tools menu is refreshed when that list changes.
 */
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
#include "quorlap/main/activitydlg.h"
#include "quorlap/main/activitytreehost.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/main/keystate.h"
#include "quorlap/main/mainlayout.h"
#include "quorlap/main/mainmenus.h"
#include "quorlap/main/participanteditdlg.h"
#include "quorlap/main/racecommandhost.h"
#include "quorlap/main/racecommands.h"
#include "quorlap/main/toolbar.h"
#include "quorlap/service/catchall.h"
#include "quorlap/service/datetoshow.h"
#include "quorlap/views/modeless.h"
#include "quorlap/views/pictures.h"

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
const QString kTitle = QStringLiteral("Quorlap");

struct FontEntry {
    int command;
    const char* entry;
};
// The order must match the fonts arrays in LoadFonts and ChangeFontCommand, which pair entry and
// font by index.
constexpr FontEntry kFonts[] = {{KalveroCmd::CommonFont, "COMMONFONT"},
                                {KalveroCmd::PrinterFont, "PRINTERFONT"},
                                {KalveroCmd::PrinterHeaderFont, "PRINTERHEADERFONT"},
                                {KalveroCmd::PrinterFooterFont, "PRINTERFOOTERFONT"}};

// Joins the install folder and setting 49: a PATH of "/opt/q" and the value "abc" give
// "/opt/q/abc.lang". A blank PATH falls back to InstallFolder().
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
    // The texts must be loaded before BuildMenus below asks for them.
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
    MakeTreeAndToolBar();
    RegisterRaceCommands();
    RegisterWindowCommands();
    SetupProps();
    RegisterDisplayCommands();
    RegisterRegisterCommands();
    RegisterPersonCommands();
    for (int i = 0; i < 3; ++i) {
        m_GridButtons[i] = new QPushButton(m_pClient);
        m_GridButtons[i]->setObjectName(QString::number(IDC_GRIDBUTTONS[i]));
        // In a QDialog push buttons are auto-default, so Enter could otherwise press one of these.
        m_GridButtons[i]->setAutoDefault(false);
    }
    RegisterGridCommands();
    RegisterSettingsCommands();
    m_pClient->installEventFilter(this);
    // On the application object the filter sees the events of every window in this thread, not
    // just this one's.
    qApp->installEventFilter(this);
    m_Beep = [](int, int) { QApplication::beep(); };
    m_WaitPump = [](WaitAbortDlg& dialog) { dialog.DoMessagePump(); };
    BuildMenus();
    RegisterAdminCommands();
    setWindowTitle(kTitle);
    // A handler, not a fixed case, so tests can stand in for the wizard.
    SetCommandHandler(KalveroCmd::NewRace, [this] { OnNewRaceCommand(); });
    if (CKalveroDB* db = GetDB())
        db->SetReconnectCancelledHandler([this] { ReconnectCancelled(); });
}

CKalveroDlg::~CKalveroDlg() {
    KELDRA_TRACE("CKalveroDlg::~CKalveroDlg");
    // The connection was handed to the base class, which is destroyed after this part, so it must
    // not keep a handler into this window.
    if (CKalveroDB* db = GetDB())
        db->SetReconnectCancelledHandler(nullptr);
    // Lifts the quiet error mode if the window goes while a lost connection is still waiting to be
    // handled.
    if (m_LostConnectionDue)
        SetErrorsQuiet(false);
    qApp->removeEventFilter(this);
    // A Qt id of 0 means that no timer is running for the entry.
    for (auto& [id, qtId] : m_Timers)
        if (qtId != 0)
            killTimer(qtId);
    m_Timers.clear();
    delete m_pWaitDlg.data();
    // An exception leaving a destructor would end the program, so CatchAll holds it back.
    CatchAll([&] { CleanUpActivitys(); });
}

void CKalveroDlg::OnInitDialog() {
    LoadFonts();
    SetMenuTexts();
    UpdateMenu();
    m_pToolBar->Create(&m_Profile);
    // The administration menu is there only for whoever starts the program holding Shift and Ctrl.
    const Qt::KeyboardModifiers held = HeldModifiers();
    if (!((held & Qt::ShiftModifier) && (held & Qt::ControlModifier)) && m_pAdminMenu) {
        // The menu owns its actions and deletes them with itself. Their entries leave m_Items
        // first, or GetMenuItem would hand out dangling pointers; the null m_pAdminMenu tells
        // SetMenuTexts to skip this menu.
        m_pMenuBar->removeAction(m_pAdminMenu->menuAction());
        for (QAction* action : m_pAdminMenu->actions())
            m_Items.erase(action->objectName().toInt());
        delete m_pAdminMenu;
        m_pAdminMenu = nullptr;
    }
    setWindowTitle(kTitle);
    SetWindowPicture(this, IDI_PROGRAM);
    const int buttonTexts[3] = {208, 112, 113};
    for (int i = 0; i < 3; ++i)
        m_GridButtons[i]->setText(CMiString::GetLangString(buttonTexts[i]));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // Full width and 100 pixels less than the available height, but at least 200: 1040 gives
        // 940, and 250 gives 200.
        setGeometry(QRect(available.left(), available.top(), available.width(),
                          std::max(200, available.height() - 100)));
    }
    CatchAll([&] { ResfreshRace(); });
}

int CKalveroDlg::Run() {
    OnInitDialog();
    showMaximized();
    // Queued, so the database opens only once an event loop runs and the window has been shown.
    QMetaObject::invokeMethod(
        this, [this] { CatchAll([&] { OpenDb(); }); }, Qt::QueuedConnection);
    // The level that the loop started by exec() will have: called with no loop running,
    // loopLevel() is 0 and this stores 1.
    m_RunLoopLevel = QThread::currentThread()->loopLevel() + 1;
    return exec();
}

// ---- menus

void CKalveroDlg::BuildMenus() {
    // Creates every menu and action without text and leaves the texts to SetMenuTexts. The object
    // name of an action is its command number, which OnInitDialog reads back to clear m_Items.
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
        // The administration menu stays out of m_Menus because it can be removed; the other menus
        // are then reached by index there.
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
        // Looks the menu up where BuildMenus put it; the administration menu may be gone by now
        // and is skipped.
        QMenu* menu = int(position) == MainMenus::AdministrationMenu ? m_pAdminMenu : m_Menus[position];
        if (!menu)
            continue;
        QString text = CMiString::GetLangString(bar[position].text);
        // The suffix goes to the menu just before the administration menu: with that one at
        // position n, to menu n - 1.
        if (position + 1 == size_t(MainMenus::AdministrationMenu))
            text += QString::fromLatin1(MainMenus::LastMenuSuffix);
        menu->setTitle(text);
        for (const auto& item : bar[position].items)
            if (QAction* action = GetMenuItem(item.command))
                action->setText(CMiString::GetLangString(item.text));
    }
}

// Turns the user's rights into enabled menus and items. Each right counts only while the database
// is open, so without a connection all four role flags are false. Items that are no longer in
// m_Items are passed over.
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
            // Deleting the action also takes it out of its menu. The map entry goes with it, so
            // later calls find nothing and do not delete twice.
            delete found->second;
            m_Items.erase(found);
        }
    }
    m_pMenuBar->update();
}

// Null for a command without an action, which happens after the administration menu or the
// first-use item was removed; callers must test for it.
QAction* CKalveroDlg::GetMenuItem(int command) const {
    const auto found = m_Items.find(command);
    return found == m_Items.end() ? nullptr : found->second;
}

QMenu* CKalveroDlg::GetMenu(int position) const {
    if (position == MainMenus::AdministrationMenu)
        return m_pAdminMenu;
    // The range test makes a negative or too large position give null.
    return position >= 0 && size_t(position) < m_Menus.size() ? m_Menus[position] : nullptr;
}

// ---- fonts

void CKalveroDlg::LoadFonts() {
    // These are the shared font objects themselves, so assigning through the pointers changes the
    // font for all who use it.
    QFont* fonts[] = {GetCommonFont(), GetPrinterFont(), GetPrinterHeaderFont(), GetPrinterFooterFont()};
    for (size_t i = 0; i < std::size(kFonts); ++i) {
        LOGFONT stored;
        GetProfileFont(QString::fromLatin1(kFonts[i].entry), &stored, &m_Profile);
        *fonts[i] = FontFromLogFont(stored);
    }
}

void CKalveroDlg::ChangeFontCommand(int id) {
    QFont* fonts[] = {GetCommonFont(), GetPrinterFont(), GetPrinterHeaderFont(), GetPrinterFooterFont()};
    // A command that is not in kFonts changes nothing.
    for (size_t i = 0; i < std::size(kFonts); ++i)
        if (kFonts[i].command == id)
            ChangeFont(fonts[i], QString::fromLatin1(kFonts[i].entry), &m_Profile, this);
}

void CKalveroDlg::LayoutChildren(int width, int height) {
    // Sizes of 1 or less are ignored, so the last usable client size stays stored.
    if (width <= 1 || height <= 1)
        return;
    m_ClientWidth = width;
    m_ClientHeight = height;
    const MainLayout layout = ComputeMainLayout(width, height, ToolbarHeight());
    if (m_pToolBar)
        m_pToolBar->setGeometry(0, 0, width, ToolbarHeight());
    m_pTreeArea->setGeometry(layout.tree);
    m_pGridArea->setGeometry(layout.grid);
    // The activity panel and the participant panel get the same rectangle, and each is placed only
    // if it exists.
    if (m_pActivityDlg)
        m_pActivityDlg->setGeometry(layout.panel);
    for (int i = 0; i < 3; ++i)
        m_GridButtons[i]->setGeometry(layout.buttons[i]);
    if (QWidget* panel = GetParticipantPanel())
        panel->setGeometry(layout.panel);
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

void CKalveroDlg::AddAndCreatThisDialog(Modeless* window) {
    // Counts as user activity even when no window is passed.
    ResetIdleCount();
    if (!window)
        return;
    window->Create();
    window->raise();
    window->activateWindow();
    // The window is listed only after Create has returned, so one whose creation throws is not
    // tracked.
    m_Windows.Append(window);
    ResfreshToolsMenu();
}

bool CKalveroDlg::bExistThisDialog(QString windowName) {
    return m_Windows.Exists(windowName);
}

void CKalveroDlg::ImDone(QString windowName) {
    // The menu is refreshed only if a window was really removed, so a report for an unlisted
    // window has no effect.
    if (m_Windows.Remove(windowName))
        ResfreshToolsMenu();
}

void CKalveroDlg::ImDone(Modeless* window) {
    if (m_Windows.Remove(window))
        ResfreshToolsMenu();
}

void CKalveroDlg::ForceRefreshAllDialogs() {
    for (Modeless* window : m_Windows.List())
        window->ForceRefresh();
}
