#pragma once

#include "keldra/util/logfont.h"
#include "quorlap/service/heldkey.h"
#include "quorlap/views/programprofile.h"
#include "quorlap/views/windowcommands.h"

#include <QDialog>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>
#include <memory>

class Activity;
class CGeneralKalveroDialog;
class IniFile;

// A display window of the timing program: a window name that is also its profile section,
// remembered place, size, border and font, a popup menu, and keys passed on to the main
// window first. It reaches the main window only through its service interface.
class Modeless : public QDialog {
    Q_OBJECT

public:
    Modeless(unsigned templateId, CGeneralKalveroDialog* mainWindow, QWidget* parent = nullptr);
    ~Modeless() override;

    // Sets the window up from its profile and shows it.
    bool Create();

    virtual void OnTimer(int id);
    virtual void SaveWindowSettings();
    // Tells the main window that this window closed; the main window deletes it later.
    virtual void NotifyClosed();
    virtual unsigned GetTemplateId() const = 0;
    virtual QString GetTitle() const = 0;
    virtual QString GetWindowName() const { return sClassName; }
    virtual bool bOfferShowAllways() const { return false; }
    virtual bool bOfferExternPrint() const { return false; }
    // The activity selected in the main window's tree, else the one shown last.
    virtual Activity* GetActivityToBeUsed();
    virtual void OnPrint() {}
    virtual void OnChangeFont();
    virtual void OnDefaultFont();
    virtual void OnSaveToFile() {}
    virtual void ForceRefresh() {}
    virtual int GetDefaultHaveFont() const { return 0; }
    virtual bool GetDefaultShowAllways() const { return false; }
    virtual bool GetDefaultExternPrint() const { return true; }
    virtual bool Debug();
    virtual void FillPopupMenu(MenuEntries& menu);
    virtual void SetDefaultFont(LOGFONT* font);
    virtual void GetDefaultRect(QRect* /*rect*/) {}
    virtual QRect GetProfileRect();
    // Runs a popup-menu command; false for an id the window does not know.
    virtual bool OnCommand(int id);
    // The main window dropped its race model: nothing may point into it any more.
    virtual void OnModelDropped() {}

    bool IsExternPrint() const;
    bool IsSettingsLocked() const;
    bool HasBorder() const;
    QFont* GetWindowFont() const { return m_pFont.get(); }
    CGeneralKalveroDialog* GetMainWindow() const { return m_pMainWindow; }
    int GetCachedActivityAutoId() const { return m_CachedActivityAutoId; }
    WindowProfile Profile() const { return WindowProfile(m_pProfile, GetWindowName()); }
    // The profile the window uses; the program's by default.
    void SetProfile(IniFile* profile) { m_pProfile = profile; }
    IniFile* GetProfile() const { return m_pProfile; }

    void reject() override { OnCancel(); }
    void accept() override { OnOK(); }
    // OK: saves and tells the main window.
    void OnOK();
    // Esc and the close box: as OK, but only while closing is allowed.
    void OnCancel();
    // Closing by the main window: saves once and hides, without telling it.
    void DestroyWindow();
    bool IsClosed() const { return m_Closed; }

    // A question of the window's own work: while it waits, the window neither closes nor polls.
    int AskUser(const QString& text, int flags, const QString& title = QString());
    bool InOwnLoop() const { return m_OwnLoop > 0; }
    // A refresh tick inside the window's own wait, a reconnect or a load of the main window's
    // races would read half-done state and take the change as seen: it waits for the next tick.
    bool TickMustWait() const;

    // The popup menu's items as FillPopupMenu gives them.
    MenuEntries PopupMenu();

protected:
    virtual bool OnInitDialog();
    virtual void OnDestroy();
    // The window's font and place from its profile section.
    void LoadFontAndPlace();
    // The window font changed: windows with a grid pass it on.
    virtual void ApplyWindowFont() {}

    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Counts a nested loop of the window's own work.
    class OwnLoop {
    public:
        explicit OwnLoop(Modeless* window) : m_Window(window) { ++m_Window->m_OwnLoop; }
        ~OwnLoop() { --m_Window->m_OwnLoop; }
        OwnLoop(const OwnLoop&) = delete;
        OwnLoop& operator=(const OwnLoop&) = delete;

    private:
        Modeless* m_Window;
    };

    std::unique_ptr<QFont> m_pFont;
    CGeneralKalveroDialog* m_pMainWindow;
    QString sClassName;
    bool m_AllowCancel = true;
    bool m_HaveBorder = true;
    int m_CachedActivityAutoId = 0;

private:
    void SetBorder(bool on);
    void KeepStoredRect();
    void Close(int result);
    bool OfferKey(QObject* watched, QEvent* event);
    void ToggleInt(const QString& key, bool current);

    unsigned m_TemplateId;
    IniFile* m_pProfile;
    int m_OwnLoop = 0;
    bool m_Initialised = false;
    bool m_Destroyed = false;
    bool m_Closed = false;
    // A key press travels up from the focus widget; the main window sees it once.
    const QEvent* m_OfferedKey = nullptr;
    int m_OfferedKeyCode = 0;
    quint64 m_OfferedKeyTime = 0;
    QPointer<QObject> m_OfferedTo;
    HeldKey m_HeldKey;
};
