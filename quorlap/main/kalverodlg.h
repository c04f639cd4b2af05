#pragma once

#include "keldra/db/kalverodb.h"
#include "keldra/util/inifile.h"
#include "keldra/widgets/waitabortdlg.h"
#include "quorlap/main/activitymanager.h"
#include "quorlap/main/kalverolistenclient.h"
#include "quorlap/main/openwindows.h"
#include "quorlap/main/startpositions.h"
#include "quorlap/main/windowopener.h"
#include "quorlap/main/windowsmodelview.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/service/heldkey.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class ActivityDlg;
class CKalveroDlgMainGrid;
class CKalveroGridCtrl;
class MainGridHost;
class MainWindowTreeSource;
class ParticipantEditDlg;
class Publisher;
class RaceCommandHost;
class RaceCommands;
class CKalveroTree;
class QAction;
class TKalveroToolBarCtrl;
class QMenu;
class QMenuBar;
class QPushButton;
class QWidget;

// The timing program's main window: log-on and log-off, menus by role, the three timers,
// the wait while the link to the communication program is down, keys and private messages.
// Parts that other windows fill in (the activity manager, the tree, the toolbar, window
// management, race commands) hang on the protected hooks and the command table.
class CKalveroDlg : public CGeneralKalveroDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 438;
    static constexpr int IDC_TREE = 1039;
    static constexpr int IDC_GRID = 1150;
    static constexpr int IDC_TOOLBAR = 471;
    static constexpr int IDC_GRIDBUTTONS[3] = {1100, 1041, 1040};
    // The program's icon: the main window's, and the application's for windows without one.
    static constexpr int IDI_PROGRAM = 101;

    // db: the connection to use (tests pass their own kind); null makes the program's own.
    explicit CKalveroDlg(QWidget* parent = nullptr, std::unique_ptr<CKalveroDB> db = nullptr);
    ~CKalveroDlg() override;

    // Fonts, menus, toolbar, children and title; the program then shows the window and logs on.
    void OnInitDialog();
    // Start-up of the program: initialises, shows, logs on and runs until closed.
    int Run();
    // A signal (SIGTERM, SIGINT, SIGHUP) closes the window as the user's close does, logging
    // off, but asks nobody: open dialogs end as their Cancel, and a close that a nested wait
    // would hold up follows once the wait has returned.
    void CloseBySignal();

    void OpenDb();
    void CloseDb();
    void CloseDbDirect();
    void ChangePwd();
    void Debug();
    void OnAppAbout();

    // Every timer tick; also what tests call instead of waiting.
    void OnTimer(int id);
    // Commands of the menus, the keys and the toolbar.
    void OnCommand(int id);
    void PostCommand(int id);
    // The private messages (WM_USER to WM_USER+6), posted and handled later by number.
    void PostMessage(int message, long long wParam = 0, long long lParam = 0) override;
    void OnPrivateMessage(int message, long long wParam, long long lParam);
    // The table of commands that other parts of the program handle.
    void SetCommandHandler(int id, std::function<void()> handler);

    // Set by the new-race command and the race refresh, cleared by WM_USER; the tree's refresh reads it.
    bool GetSelectAfterReload() const { return m_bSelectAfterReload; }
    void SetSelectAfterReload(bool select) { m_bSelectAfterReload = select; }

    // A command, key or new window restarts the idle count.
    void ResetIdleCount() { m_iCountMinuteForlogOut = 0; }
    int IdleCount() const { return m_iCountMinuteForlogOut; }
    int IdleLimit() const { return m_minInative; }

    // ---- service interface; the activity manager's operations forward to it
    bool AddLap(int activityId, int participantId, Lap* lap) override;
    QString BuildActivityRefreshCondition(int flags, std::vector<Activity*>* activities) override;
    Activity* GetActivityToBeSelected() override;
    bool AllActivitiesFinished() override;
    Activity* GetNextRunningActivity() override;
    Activity* GetLastFinishedActivity(bool previous) override;
    Activity* GetPreviousActivity() override;
    Activity* GetRunningOrLastFinshedActivity() override;
    Activity* GetSchemaActivity() override;
    std::vector<Activity*>* pGetRunningActivitys() override;
    Activity* pFindActivity(int activityId, bool check) override;
    void GetAllActivity(int flags, std::vector<Activity*>* activities) override;
    void RefreshActivities(TableItem* item, bool force) override;
    void ForceRefreshAllDialogs() override;
    bool KeyDown(int vk) override;
    void AddAndCreatThisDialog(Modeless* window) override;
    bool bExistThisDialog(QString windowName) override;
    using CGeneralKalveroDialog::ImDone;
    void ImDone(QString windowName) override;
    void ImDone(Modeless* window) override;
    void PrintFailed(const QString& docName) override;
    bool IsModelLoading() const override;
    // The tree's selection.
    Activity* pGetCurrentActivity() override;
    Activity* pGetSelectedActivity(int activityId) override;
    TableItem* GetSelectedParticipantItem() override;

    // ---- what tests and the program's parts look at
    // The open display and register windows, and the ways commands open them.
    const OpenWindows& Windows() const { return m_Windows; }
    WindowOpener Opener() { return WindowOpener(*this, m_Windows); }
    KalveroListenClient& GetLink() { return m_Link; }
    CKalveroTree* GetTree() const { return m_pTree; }
    TKalveroToolBarCtrl* GetToolBar() const { return m_pToolBar; }
    // The activity manager over the program's model, made on first use.
    ActivityManager& Manager();
    // The race commands on the tree's selection, made on first use.
    RaceCommands& Race();
    void GenerateResultForAllActivities() override;
    // Pushes the activity and its heats to the online publishing service (true when all
    // went out), or withdraws it (true when every host accepted).
    bool Publish(Activity* activity);
    bool UnPublish(Activity* activity, bool showMessages);
    IniFile& Profile() { return m_Profile; }
    WaitAbortDlg* GetWaitDialog() const { return m_pWaitDlg.data(); }
    QMenuBar* GetMenuBar() const { return m_pMenuBar; }
    QAction* GetMenuItem(int command) const;
    QMenu* GetMenu(int position) const;
    QPushButton* GetGridButton(int index) const { return m_GridButtons[index]; }
    QWidget* GetClient() const { return m_pClient; }
    bool IsTimerRunning(int id) const { return m_Timers.count(id) > 0; }
    int TimerInterval(int id) const;

    // Two tones when the idle log-off comes (frequency in Hz, duration in ms).
    void SetBeepHook(std::function<void(int hz, int ms)> beep) { m_Beep = std::move(beep); }
    // Called whenever the display windows are closed together (log-off, Esc, F1, a heat's end).
    void SetCloseAllDialogHook(std::function<void()> hook) { m_CloseAllDialogHook = std::move(hook); }
    // Pumps the wait dialog's messages once (tests hold it).
    void SetWaitPump(std::function<void(WaitAbortDlg&)> pump) { m_WaitPump = std::move(pump); }

    // ---- the open windows: closing, waiting, printing, reopening, the end of a heat
    // Closes the windows open at the call: all, or those not marked always shown. A window
    // busy in its own loop stays. True.
    virtual bool CloseAllDialog(bool all);
    // Pumps messages until the windows have gone (all) or only always-shown ones remain;
    // false when some are still open after the last pass.
    bool WaitForAllDialogsToClose(bool all);
    // Prints every open window marked for printing, or only the named one.
    void OnPrinTMiutton(const QString& name);
    // Command 32835: every view lets go of the model, which the poll then loads again.
    void OnRefresh();
    // One pass of the wait for closing windows; tests hold it.
    void SetDialogPump(std::function<void()> pump) { m_DialogPump = std::move(pump); }
    // Heats whose end the window waits for.
    std::vector<int>& AwaitedHeats();

    // ---- the main participant grid and the participant panel (kalverodlggrid.cpp)
    // Null until the first log-on made them.
    CKalveroDlgMainGrid* GetMainGrid() const;
    CKalveroGridCtrl* GetMainGridCtrl() const;
    ParticipantEditDlg* GetParticipantPanel() const;
    // Shows (SW_SHOW) or hides (0) the grid and its buttons for the activity.
    void ShowWindowGrid(int showCommand, Activity* activity);
    // The add-driver dialog for an activity, modal; tests put their own in its place.
    void SetAddDriverHook(std::function<void(int activityId)> hook) { m_AddDriverHook = std::move(hook); }

    // Neither Esc nor anything else but closing ends the window.
    void reject() override;

    // Lays the children out for a client size; h is the toolbar's height.
    void LayoutChildren(int width, int height);

protected:
    // ---- hooks the other parts of the window fill in
    virtual void ResfreshRace();
    virtual void StartUpShowAllwaysDialog();
    virtual void CleanUpActivitys();
    virtual void ResfreshToolsMenu();
    // Window side of the race commands: the display windows of a started heat, showing and
    // printing the results of locked heats, and the start positions a lock makes possible.
    virtual void ShowRaceDialogs(Activity* activity);
    virtual void ShowAndPrintLocked(const std::vector<int>& ids);
    virtual void CreateStartPos_AndPrint();
    // The main participant grid's slots; false while there is no grid view.
    virtual bool GridUpdate();
    virtual bool GridDelete();
    virtual bool GridInsert();
    // The one-line input of the reverse start order; false when cancelled.
    virtual bool AskNumber(const QString& title, const QString& prompt, QString& value);
    // The tree's newly selected record (null for none): the panels and the grid follow it.
    virtual void NewTableItemselected(TableItem* item);
    // The tree was rebuilt with the same record selected: what shows it is brought up to date,
    // except a grid or panel holding unsaved edits, which stays as the user left it.
    virtual void TableItemReselected(TableItem* item);
    // The selected record left the tree: unsaved edits of the grid or a panel are saved when
    // the user says so, else dropped.
    virtual void SaveOrDropUnsavedEdits();
    virtual void RefreshPanels();
    virtual void ClearTree();
    virtual void SetupMainGrid();
    // Timer 1 while the link is up: the change-stamp poll of the views.
    virtual void RefreshPoll();
    // The loaded activities, for the clean-up of temporary ones at log-off.
    virtual std::vector<const Activity*> LoadedActivities();
    // What the refresh poll refreshes besides the race (the tree and the participant panel).
    void RefreshTree() override;
    virtual bool HasParticipantPanel() const;
    virtual void RefillParticipantPanel();
    // The toolbar's key table: the command of a key, 0 for none.
    virtual int ToolbarCommandForKey(int vk, bool ctrl);
    // The tree's selection after a private message: an activity, or a participant of one
    // (the activity itself when it has no participant of that id).
    virtual void SelectTreeItem(Activity* activity, int participantId = 0);
    // A drop-in session of kind 1-3 made at once (F9), published as setting 64 says.
    virtual void MakeDropIn(int kind);
    // After a new race: print the start lists that are due, and close the display
    // windows that are not always shown.
    virtual void PrintStartPosForAllNeeded();
    virtual void CloseDialogsNotShownAlways();
    // Command 104: a wizard builds a new race.
    void OnNewRaceCommand();
    // The result window in the mode it was last shown always in ("DiffTime", ...); empty:
    // the mode of the selected heat.
    virtual void OpenResultWindow(const QString& mode);
    virtual int ToolbarHeight() const;

    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    // These timers (KalveroTimer ids) are started and stopped as the others but never tick by
    // themselves: only OnTimer calls count their periods.
    void HoldTimers(std::set<int> ids) { m_HeldTimers = std::move(ids); }

private:
    friend class KalveroDlgManagerHost;
    friend class KalveroDlgRaceHost;
    void BuildMenus();
    void SetMenuTexts();
    void UpdateMenu();
    void LoadFonts();
    void ChangeFontCommand(int id);
    void SetTimer(int id, int ms);
    void KillTimer(int id);
    void StartLink();
    void StopLink();
    void ShowWaitDialog();
    void CloseWaitDialog(bool refresh);
    void DropWaitDialog();
    void DeleteTemporaryActivities();
    QString InstallationName() const;
    // The user cancelled the reconnection of the lost connection: once the work that ran into
    // it has unwound, logs off, says so and offers the log-on again.
    void ReconnectCancelled();
    void LogOffLostConnection();
    // Runs work and reports whatever it throws, so no exception leaves an event handler.
    template <class Work> void Guarded(Work&& work);

    IniFile m_Profile;
    OpenWindows m_Windows;
    // Window management: the display commands, the views that follow the model, and the
    // guard that keeps a nested loop from running the end of a heat again.
    WindowsModelView m_WindowsView{m_Windows};
    void RegisterWindowCommands();
    void CloseWindowsForLogOff();
    void RunCommandHandler(int id);
    void RefreshAllWindowsNow();
    void HandleFinishedHeat(int heatId);
    std::function<void()> m_DialogPump;
    bool m_InRaceRefresh = false;
    bool m_RaceRefreshAgain = false;
    // While a heat end prints, failed jobs are counted and told once when it is over.
    bool m_HeatEndPrinting = false;
    int m_HeatEndPrintFailures = 0;
    KalveroListenClient m_Link;
    std::unique_ptr<ActivityManagerHost> m_pManagerHost;
    std::unique_ptr<ActivityManager> m_pManager;
    std::unique_ptr<RaceCommandHost> m_pRaceHost;
    std::unique_ptr<RaceCommands> m_pRaceCommands;
    void RegisterRaceCommands();
    // The administrator's commands and the publishing commands.
    void RegisterAdminCommands();
    void OnLoginAdmin();
    Publisher MakePublisher();
    // The race properties panel, the change-car command and the race templates.
    void SetupProps();
    void OnSwitchCar();
    // Shows the race properties panel filled with the activity, or hides and empties it (0).
    void ShowActivityPanel(int activityId);
    // As ShowActivityPanel, but unsaved changes of the activity already shown stay.
    void RefreshActivityPanel(int activityId);
    bool ActivityPanelHasUnsavedChanges() const;
    void SaveActivityPanel();
    bool m_AskingToSave = false;
    ActivityDlg* m_pActivityDlg = nullptr;

public:
    ActivityDlg* GetActivityPanel() const { return m_pActivityDlg; }

private:
    // The general settings sheet and the tool sheet.
    void RegisterSettingsCommands();
    void OnSettingsCommand(bool general);
    // The total-result and big-screen windows' commands.
    void RegisterDisplayCommands();
    // The register and passing windows' commands.
    void RegisterRegisterCommands();
    // The person register's and the participant mover's commands.
    void RegisterPersonCommands();
    // ---- start positions of following heats and their start lists (kalverodlgstartpos.cpp)
public:
    StartPositions& StartPos();

private:
    friend class KalveroDlgStartListPrinting;
    std::unique_ptr<StartListPrinting> m_pStartListPrinting;
    std::unique_ptr<StartPositions> m_pStartPositions;
    QMenuBar* m_pMenuBar = nullptr;
    std::vector<QMenu*> m_Menus;
    std::map<int, QAction*> m_Items;
    QMenu* m_pAdminMenu = nullptr;
    QWidget* m_pClient = nullptr;
    QWidget* m_pTreeArea = nullptr;
    // The tree reads the model through the source; both live as long as the window.
    std::unique_ptr<MainWindowTreeSource> m_pTreeSource;
    CKalveroTree* m_pTree = nullptr;
    TKalveroToolBarCtrl* m_pToolBar = nullptr;
    // Makes the tree and the toolbar and ties them to the window.
    void MakeTreeAndToolBar();
    void ShowContextMenu(const QPoint& globalPos);
    QWidget* m_pGridArea = nullptr;
    QPushButton* m_GridButtons[3] = {nullptr, nullptr, nullptr};
    bool m_bSelectAfterReload = false;
    QPointer<WaitAbortDlg> m_pWaitDlg;
    int m_iCountMinuteForlogOut = 0;
    int m_minInative = 0;
    int m_ClientWidth = -1;
    int m_ClientHeight = -1;
    std::map<int, int> m_Timers; // our id -> Qt's timer id (0 for a held one)
    std::set<int> m_HeldTimers;
    std::map<int, int> m_TimerPeriods; // our id -> period
    std::map<int, std::function<void()>> m_Commands;
    std::function<void(int, int)> m_Beep;
    std::function<void()> m_CloseAllDialogHook;
    std::function<void(WaitAbortDlg&)> m_WaitPump;
    // The wait dialog's pump runs timers and commands: nothing re-enters the link or a
    // log-off meanwhile; a log-off asked for then runs once the pump has returned.
    bool m_InWaitPump = false;
    bool m_LogOffPending = false;
    bool m_ClosePending = false;
    // Closing for a signal: nobody is there to answer or to log on.
    bool m_Unattended = false;
    bool m_Closing = false;
    bool m_CloseDue = false;
    // The depth of the event loop the window runs in; a deeper one is a dialog's or a wait's.
    int m_RunLoopLevel = 0;
    // The log-off of a cancelled reconnection is due.
    bool m_LostConnectionDue = false;
    struct OfferedKey {
        const QEvent* event = nullptr;
        int key = 0;
        QPointer<QWidget> widget;
    } m_OfferedKey;
    HeldKey m_HeldKey;
    friend class MainGridHost;
    struct MainGridHostDeleter {
        void operator()(MainGridHost* host) const;
    };
    std::unique_ptr<MainGridHost, MainGridHostDeleter> m_pMainGridHost;
    std::function<void(int)> m_AddDriverHook;
    void OpenAddDriver(int activityId);
    void RegisterGridCommands();
};
