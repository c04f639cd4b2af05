/*
 * Gives windows that stay open beside the main window a common life: a stored place, font and
 * border, a popup menu, and key presses offered to the main window. Create runs OnInitDialog,
 * which loads the stored settings before it sets m_Initialised, and then shows the window. Close
 * and DestroyWindow end it; m_Closed lets just the first call act, and OnDestroy saves the place.
 * A settings lock stops saving, font changes and toggles and holds the window where it was stored.
 * While a menu or question runs under an OwnLoop, OK and Cancel are ignored.
 */
#include "quorlap/views/modeless.h"

#include "keldra/db/dbbusy.h"
#include "keldra/grid/gridctrl.h"
#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/inifile.h"
#include "keldra/util/profilehelpers.h"
#include "keldra/util/prompter.h"
#include "keldra/widgets/changefont.h"
#include "keldra/widgets/fontconv.h"
#include "quorlap/service/generalkalverodialog.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

namespace {
const QString kHaveBorder = QStringLiteral("HaveBorder");
const QString kHaveFont = QStringLiteral("HaveFont");
const QString kShowAllways = QStringLiteral("ShowAllways");
const QString kExternPrint = QStringLiteral("ExternPrint");
const QString kSettingsLocked = QStringLiteral("SettingsLocked");

// The object itself counts as inside; a null object does not.
bool IsInside(const QObject* object, const QObject* ancestor) {
    for (; object; object = object->parent())
        if (object == ancestor)
            return true;
    return false;
}
} // namespace

Modeless::Modeless(unsigned templateId, CGeneralKalveroDialog* mainWindow, QWidget* parent)
    : QDialog(parent ? parent : mainWindow), m_pMainWindow(mainWindow), m_TemplateId(templateId),
      m_pProfile(ProgramProfile()) {
    setModal(false);
    // The filter sits on the application because key events go to the focused child widget;
    // OfferKey sorts out those of other windows.
    qApp->installEventFilter(this);
}

// The derived parts are already gone here, so overrides in derived windows are not reached. After
// an earlier Close, DestroyWindow returns at once.
Modeless::~Modeless() {
    KELDRA_TRACE("Modeless::~Modeless " + sClassName);
    qApp->removeEventFilter(this);
    // Deleted without closing (the main window's own clean-up): the settings are still saved.
    DestroyWindow();
}

bool Modeless::Create() {
    bool ok = false;
    // ok starts false, so an initialisation that does not reach its end is reported as failed.
    // Showing the window does not depend on it.
    CGridCtrl::Guarded("Modeless::Create", [&] { ok = OnInitDialog(); });
    show();
    return ok;
}

bool Modeless::OnInitDialog() {
    const QString title = GetTitle();
    if (!title.isEmpty())
        setWindowTitle(title);
    const WindowProfile profile = Profile();
    if (profile.GetInt(kHaveBorder, m_HaveBorder ? 1 : 0) <= 0)
        SetBorder(false);
    LoadFontAndPlace();
    // Set last: until then KeepStoredRect leaves the geometry alone, and OnDestroy does not save
    // the place of a window that never loaded one.
    m_Initialised = true;
    return true;
}

void Modeless::LoadFontAndPlace() {
    if (Profile().GetInt(kHaveFont, GetDefaultHaveFont()) != 0) {
        LOGFONT lf;
        SetDefaultFont(&lf);
        // GetProfileFont gets lf to write to, so the defaults are passed as a separate copy.
        const LOGFONT defaults = lf;
        GetProfileFont(GetWindowName() + "FONT", &lf, m_pProfile, &defaults);
        m_pFont = std::make_unique<QFont>(FontFromLogFont(lf));
    } else if (m_pMainWindow && m_pMainWindow->GetCommonFont()) {
        // The common font is copied, so a later change to this window's font does not touch the
        // shared one. With neither font m_pFont stays empty, and OnChangeFont then does nothing.
        m_pFont = std::make_unique<QFont>(*m_pMainWindow->GetCommonFont());
    }
    setGeometry(GetProfileRect());
}

bool Modeless::TickMustWait() const {
    return InOwnLoop() || DatabaseBusy::IsBusy() || (m_pMainWindow && m_pMainWindow->IsModelLoading());
}

void Modeless::OnTimer(int id) {
    KELDRA_LOG(QStringLiteral("Modeless::OnTimer %1").arg(id), DebugLevel::Program);
}

QRect Modeless::GetProfileRect() {
    // QRect takes a width and a height: 12 + 788 and 12 + 588 put the far edges at 800 and 600.
    // GetDefaultRect may replace this before the profile is asked.
    QRect start(12, 12, 800 - 12, 600 - 12);
    GetDefaultRect(&start);
    return Profile().GetRect(start);
}

void Modeless::SaveWindowSettings() {
    if (IsSettingsLocked())
        return;
    Profile().WriteRect(geometry());
}

// The service's default lives beside the window it names: the service folder sits below the
// views and cannot know a window's name.
void CGeneralKalveroDialog::ImDone(Modeless* window) {
    if (window)
        ImDone(window->GetWindowName());
}

void Modeless::NotifyClosed() {
    if (m_pMainWindow)
        m_pMainWindow->ImDone(this);
}

bool Modeless::IsExternPrint() const {
    return Profile().IsExternPrint(GetDefaultExternPrint());
}

bool Modeless::IsSettingsLocked() const {
    return Profile().IsSettingsLocked();
}

bool Modeless::HasBorder() const {
    return !(windowFlags() & Qt::FramelessWindowHint);
}

void Modeless::SetBorder(bool on) {
    if (HasBorder() == on)
        return;
    // Both are read before the flag changes, because afterwards isVisible() would be false.
    const bool shown = isVisible();
    const QRect place = geometry();
    setWindowFlag(Qt::FramelessWindowHint, !on);
    // Changing the frame hides a shown window: put it back where it was.
    setGeometry(place);
    if (shown)
        show();
}

Activity* Modeless::GetActivityToBeUsed() {
    KELDRA_LOG(
        QStringLiteral("Modeless::GetActivityToBeUsed m_CachedActivityAutoId %1").arg(m_CachedActivityAutoId),
        DebugLevel::Program);
    if (!m_pMainWindow)
        return nullptr;
    Activity* activity = m_pMainWindow->pGetSelectedActivity(m_CachedActivityAutoId);
    // The id of the activity actually found is kept for the next request; a null result leaves the
    // old id in place.
    if (activity)
        m_CachedActivityAutoId = activity->AutoId;
    return activity;
}

bool Modeless::Debug() {
    OutPutToDebugFile(
        LogSourceName(__FILE__), __LINE__,
        QStringLiteral("Modeless::Debug m_AllowCancel(%1) m_HaveBorder(%2) m_CachedActivityAutoId(%3) "
                       "sClassName(%4)")
            .arg(m_AllowCancel)
            .arg(m_HaveBorder)
            .arg(m_CachedActivityAutoId)
            .arg(sClassName),
        DebugLevel::Dump, 0);
    return true;
}

void Modeless::SetDefaultFont(LOGFONT* font) {
    ::SetDefaultFont(font);
}

void Modeless::FillPopupMenu(MenuEntries& menu) {
    const auto text = [](int id) { return CMiString::GetLangString(id); };
    menu.push_back({WindowCommand::Print, text(314)});
    menu.push_back({});
    if (bOfferShowAllways())
        menu.push_back(
            {WindowCommand::ToggleShowAllways, text(553), Profile().IsShowAllways(GetDefaultShowAllways())});
    // The tick means the opposite of the setting: it shows while IsExternPrint() is false. The
    // border entry works the same way and is ticked when there is no border.
    if (bOfferExternPrint())
        menu.push_back({WindowCommand::ToggleExternPrint, text(554), !IsExternPrint()});
    menu.push_back({WindowCommand::ChangeFont, text(555)});
    menu.push_back({WindowCommand::DefaultFont, text(556)});
    menu.push_back({WindowCommand::ToggleBorder, text(557), !HasBorder()});
    menu.push_back({});
    menu.push_back({WindowCommand::SaveToFile, text(558)});
    menu.push_back({WindowCommand::ToggleLock, text(660), IsSettingsLocked()});
}

MenuEntries Modeless::PopupMenu() {
    MenuEntries menu;
    FillPopupMenu(menu);
    return menu;
}

// The caller passes the value in effect, which may come from a default. With nothing stored and a
// default of on, the first toggle therefore writes 0.
void Modeless::ToggleInt(const QString& key, bool current) {
    Profile().WriteInt(key, current ? 0 : 1);
}

bool Modeless::OnCommand(int id) {
    switch (id) {
    case WindowCommand::Print:
        OnPrint();
        return true;
    case WindowCommand::ChangeFont:
        OnChangeFont();
        return true;
    case WindowCommand::DefaultFont:
        OnDefaultFont();
        return true;
    case WindowCommand::SaveToFile:
        OnSaveToFile();
        return true;
    // Handled before the lock test below; otherwise a locked window could not be unlocked from its
    // menu.
    case WindowCommand::ToggleLock:
        ToggleInt(kSettingsLocked, Profile().GetInt(kSettingsLocked, 0) != 0);
        return true;
    case WindowCommand::ToggleShowAllways:
    case WindowCommand::ToggleExternPrint:
    case WindowCommand::ToggleBorder:
        break;
    default:
        return false;
    }
    // A toggle on a locked window changes nothing but still counts as handled, so the result is
    // true.
    if (IsSettingsLocked())
        return true;
    if (id == WindowCommand::ToggleShowAllways) {
        ToggleInt(kShowAllways, Profile().IsShowAllways(GetDefaultShowAllways()));
    } else if (id == WindowCommand::ToggleExternPrint) {
        ToggleInt(kExternPrint, IsExternPrint());
    } else {
        // A bordered window gives on = false and stores 0, which OnInitDialog reads as no border
        // the next time.
        const bool on = !HasBorder();
        Profile().WriteInt(kHaveBorder, on ? 1 : 0);
        m_HaveBorder = on;
        SetBorder(on);
        update();
    }
    return true;
}

void Modeless::OnChangeFont() {
    if (IsSettingsLocked() || !m_pFont || !m_pProfile)
        return;
    if (!ChangeFont(m_pFont.get(), GetWindowName() + "FONT", m_pProfile, this))
        return;
    // Without this flag LoadFontAndPlace would pass over the stored font next time and use the
    // common one.
    Profile().WriteInt(kHaveFont, 1);
    ApplyWindowFont();
}

void Modeless::OnDefaultFont() {
    if (IsSettingsLocked() || !m_pProfile)
        return;
    // Just the flag is cleared here; the stored font entry is not touched. Without a common font
    // the window keeps its present font until it is opened again.
    Profile().WriteInt(kHaveFont, 0);
    if (m_pFont && m_pMainWindow && m_pMainWindow->GetCommonFont())
        m_pFont = std::make_unique<QFont>(*m_pMainWindow->GetCommonFont());
    ApplyWindowFont();
}

void Modeless::KeepStoredRect() {
    if (!m_Initialised || m_Closed || !IsSettingsLocked())
        return;
    const QRect stored = GetProfileRect();
    // setGeometry sends move and resize events that lead back here; the comparison ends that
    // circle once the place matches.
    if (geometry() != stored)
        setGeometry(stored);
}

void Modeless::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    CGridCtrl::Guarded("Modeless::OnMove", [&] { KeepStoredRect(); });
}

void Modeless::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    CGridCtrl::Guarded("Modeless::OnSize", [&] { KeepStoredRect(); });
}

void Modeless::contextMenuEvent(QContextMenuEvent* event) {
    CGridCtrl::Guarded("Modeless::OnContextMenu", [&] {
        update();
        QMenu menu(this);
        for (const MenuEntry& entry : PopupMenu()) {
            if (entry.IsSeparator()) {
                menu.addSeparator();
                continue;
            }
            QAction* action = menu.addAction(entry.text);
            action->setData(entry.id);
            // An entry can be checked only if it is ticked now. The click's own change of the tick
            // does not matter, since the menu is built afresh each time and OnCommand works from
            // the settings.
            action->setCheckable(entry.checked);
            action->setChecked(entry.checked);
        }
        QAction* chosen = nullptr;
        {
            // The block ends the OwnLoop before OnCommand runs, so the chosen command is not taken
            // for one given while the menu was open.
            OwnLoop loop(this);
            chosen = menu.exec(event->globalPos());
        }
        if (chosen)
            OnCommand(chosen->data().toInt());
    });
}

bool Modeless::OfferKey(QObject* watched, QEvent* event) {
    // Releases are taken before the window test, so a key let go after the focus went to another
    // window still reaches m_HeldKey.
    if (event->type() == QEvent::KeyRelease) {
        m_OfferedKey = nullptr;
        m_HeldKey.Release(*static_cast<QKeyEvent*>(event));
        return false;
    }
    if (event->type() != QEvent::KeyPress || !m_pMainWindow || m_Closed)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // The same press passed up to a parent after the child left it: offered already.
    if (event == m_OfferedKey && key->key() == m_OfferedKeyCode && key->timestamp() == m_OfferedKeyTime &&
        m_OfferedTo && IsInside(m_OfferedTo, watched))
        return false;
    // The event's address alone would not do, since a later event can have the same one; key code
    // and time tell them apart. m_OfferedTo limits the match to the widget first asked and its
    // parents.
    m_OfferedKey = event;
    m_OfferedKeyCode = key->key();
    m_OfferedKeyTime = key->timestamp();
    m_OfferedTo = watched;
    const unsigned vk = VirtualKeyFromQt(key->key());
    if (!vk)
        return false;
    // A true result makes eventFilter stop the event, so the focused widget does not see a key the
    // main window has used.
    return m_HeldKey.Press(*key, [&] {
        bool handled = false;
        CGridCtrl::Guarded("Modeless::PreTranslateMessage",
                           [&] { handled = m_pMainWindow->KeyDown(int(vk)); });
        return handled;
    });
}

bool Modeless::eventFilter(QObject* watched, QEvent* event) {
    if (OfferKey(watched, event))
        return true;
    return QDialog::eventFilter(watched, event);
}

void Modeless::OnDestroy() {
    if (m_Destroyed || !m_Initialised)
        return;
    m_Destroyed = true;
    SaveWindowSettings();
}

void Modeless::Close(int result) {
    if (m_Closed)
        return;
    // Set first, so a close request arriving from done() or NotifyClosed() returns at once. The
    // place is saved before done() hides the window, and the main window is told last.
    m_Closed = true;
    CGridCtrl::Guarded("Modeless::OnDestroy", [&] { OnDestroy(); });
    QDialog::done(result);
    CGridCtrl::Guarded("Modeless::NotifyClosed", [&] { NotifyClosed(); });
}

void Modeless::OnOK() {
    // The menu or question still running belongs to this window, so it must not be closed
    // underneath it.
    if (InOwnLoop())
        return;
    Close(QDialog::Accepted);
}

void Modeless::OnCancel() {
    if (!m_AllowCancel || InOwnLoop())
        return;
    Close(QDialog::Rejected);
}

// Unlike Close, this neither calls done() nor tells the main window; it saves the settings and
// hides.
void Modeless::DestroyWindow() {
    if (m_Closed)
        return;
    m_Closed = true;
    CGridCtrl::Guarded("Modeless::OnDestroy", [&] { OnDestroy(); });
    hide();
}

int Modeless::AskUser(const QString& text, int flags, const QString& title) {
    // Covers the time the question is open, during which OnOK and OnCancel return without closing
    // and TickMustWait() is true.
    OwnLoop loop(this);
    return CurrentPrompter().Ask(text, title, flags);
}
