// The main window's side of the race commands: its adapter for them, the command table's
// entries and the toolbar's states.
#include "keldra/db/kalverodb.h"
#include "keldra/model/activity.h"
#include "keldra/util/generalsettings.h"
#include "quorlap/main/activitymanager.h"
#include "quorlap/main/kalverodlg.h"
#include "quorlap/main/racecommandhost.h"
#include "quorlap/main/racecommands.h"
#include "quorlap/main/toolbar.h"
#include "quorlap/main/toolstates.h"
#include "quorlap/views/modeless.h"
#include "quorlap/views/textasker.h"

// Lets RaceCommands and the generators work against an interface instead of the window class. The
// overrides forward to the dialog or its members and hold no state of their own. The dialog owns
// this object and is referred to by it, so the adapter must not be used after the dialog is gone.
class KalveroDlgRaceHost : public RaceCommandHost {
public:
    explicit KalveroDlgRaceHost(CKalveroDlg& dlg) : m_Dlg(dlg) {}

    CKalveroDB* Db() override { return m_Dlg.GetDB(); }
    bool LinkConnected() override { return m_Dlg.m_Link.GetConnected(); }
    void SendReset() override { m_Dlg.m_Link.SendReset(); }
    void ResetIdleCount() override { m_Dlg.ResetIdleCount(); }
    Activity* SelectedActivity() override { return m_Dlg.pGetSelectedActivity(0); }
    TableItem* SelectedParticipantItem() override { return m_Dlg.GetSelectedParticipantItem(); }
    Activity* FindActivity(int id, bool check) override { return m_Dlg.pFindActivity(id, check); }
    void Reload() override { m_Dlg.GetAllActivity(0, nullptr); }
    void RefreshActivity(Activity* activity, bool force) override {
        m_Dlg.RefreshActivities(activity, force);
    }
    void RefreshActivities(const std::vector<int>& ids) override { m_Dlg.Manager().RefreshActivities(ids); }
    std::vector<Activity*>* RunningActivities() override { return m_Dlg.pGetRunningActivitys(); }
    // Returns ids by value rather than activities, so a caller can walk through them while a
    // reload replaces the model, looking each one up again.
    std::vector<int> LoadedActivityIds() override {
        std::vector<int> ids;
        for (const auto& [id, activity] : m_Dlg.Manager().Model().activities)
            ids.push_back(id);
        return ids;
    }
    void RefreshPoll() override { m_Dlg.RefreshPoll(); }
    void ShowRaceDialogs(Activity* activity) override { m_Dlg.ShowRaceDialogs(activity); }
    void ShowAndPrintLocked(const std::vector<int>& ids) override { m_Dlg.ShowAndPrintLocked(ids); }
    void CreateStartPosAndPrint() override { m_Dlg.CreateStartPos_AndPrint(); }
    // Refreshes the whole tree instead of taking out the single item.
    void RemoveTreeItem(Activity*) override { m_Dlg.RefreshTree(); }
    bool GridUpdate() override { return m_Dlg.GridUpdate(); }
    bool GridDelete() override { return m_Dlg.GridDelete(); }
    bool GridInsert() override { return m_Dlg.GridInsert(); }
    bool AskNumber(const QString& title, const QString& prompt, QString& value) override {
        return m_Dlg.AskNumber(title, prompt, value);
    }
    void ToolStatesChanged() override { m_Dlg.ResfreshToolsMenu(); }

private:
    CKalveroDlg& m_Dlg;
};

// Creates the commands on first use and returns the same object afterwards, which keeps the
// waiting list and the remembered missing drivers alive between commands. The host is created
// first because RaceCommands stores a reference to it. Both are made together, so one test covers
// both.
RaceCommands& CKalveroDlg::Race() {
    if (!m_pRaceCommands) {
        m_pRaceHost = std::make_unique<KalveroDlgRaceHost>(*this);
        m_pRaceCommands = std::make_unique<RaceCommands>(*m_pRaceHost);
    }
    return *m_pRaceCommands;
}

void CKalveroDlg::GenerateResultForAllActivities() {
    Race().Results().GenerateResultForAllActivities();
}

// value carries the proposed text in and the typed text out; OnReverseStartOrder passes "2" this
// way.
bool CKalveroDlg::AskNumber(const QString& title, const QString& prompt, QString& value) {
    return CurrentTextAsker().AskText(title, prompt, value);
}

// Ties command ids to their handlers. The handlers call Race() only when a command is given, so
// registering does not yet create the race commands.
void CKalveroDlg::RegisterRaceCommands() {
    // Each command ends with the buttons showing what the selection now allows.
    auto command = [this](void (RaceCommands::*handler)()) {
        // The returned function outlives this method, so the window pointer and the member pointer
        // are captured by value.
        return [this, handler] {
            (Race().*handler)();
            ResfreshToolsMenu();
        };
    };
    SetCommandHandler(102, command(&RaceCommands::OnStartRace));
    SetCommandHandler(177, command(&RaceCommands::OnPauseRace));
    SetCommandHandler(810, command(&RaceCommands::OnRedRace));
    SetCommandHandler(812, command(&RaceCommands::OnYellowRace));
    SetCommandHandler(103, command(&RaceCommands::OnEndRace));
    SetCommandHandler(141, command(&RaceCommands::OnRestartRace));
    SetCommandHandler(585, command(&RaceCommands::OnLockRace));
    SetCommandHandler(587, command(&RaceCommands::OnUnLockRace));
    SetCommandHandler(142, command(&RaceCommands::OnDeleteRace));
    // Both ids flip the same setting, so it makes no difference which of them arrives.
    SetCommandHandler(401, command(&RaceCommands::OnToggleSchemaGroup));
    SetCommandHandler(402, command(&RaceCommands::OnToggleSchemaGroup));
    // The wrapper accepts only handlers without arguments. This one and the next pass a bool, so
    // they have their own lambdas.
    SetCommandHandler(648, [this] { Race().OnStartPosByStartOrder(false); });
    SetCommandHandler(666, [this] { Race().OnStartPosByStartOrder(true); });
    SetCommandHandler(807, command(&RaceCommands::OnStartPosByNumber));
    SetCommandHandler(654, command(&RaceCommands::OnReverseStartOrder));
    SetCommandHandler(667, command(&RaceCommands::OnAddToCompetition));
    // The id has to be captured by value, since the loop variable is gone when the command runs.
    // The handler turns it into a list index and ignores ids outside 668 to 677.
    for (int id = 668; id <= 677; ++id)
        SetCommandHandler(id, [this, id] { Race().OnAddMissingParticipant(id); });
    // OnCalcToolResult ends by reporting changed tool states through the host, so it needs no
    // wrapper.
    SetCommandHandler(809, [this] { Race().OnCalcToolResult(); });
    SetCommandHandler(366, [this] { StartPos().OnCalcTool(); });
    SetCommandHandler(1100, [this] { Race().OnGridSave(); });
    SetCommandHandler(1041, [this] { Race().OnGridDelete(); });
    SetCommandHandler(1040, [this] { Race().OnGridNew(); });
}

// Gathers the facts about the user, the settings and the race, and leaves the decision on the
// buttons to ComputeToolStates. Does nothing as long as there is no toolbar.
void CKalveroDlg::ResfreshToolsMenu() {
    if (!m_pToolBar)
        return;
    CKalveroDB* db = GetDB();
    ToolStateInput in;
    in.dbOpen = db && db->IsOpen();
    // One window of this kind is enough to set the value, and it is gathered even without an open
    // database.
    for (const Modeless* window : m_Windows.List())
        in.anyExternPrint = in.anyExternPrint || window->IsExternPrint();
    // Without an open database the remaining fields keep their initial values, and the calculation
    // still runs so that the buttons are updated.
    if (in.dbOpen) {
        in.userIsAdmin = db->bUserIsAdmin();
        in.userIsRaceAdmin = db->bUserIsRaceAdmin();
        in.setting23 = GetIntValueFromGeneralSettings(23, db) != 0;
        in.setting20 = GetIntValueFromGeneralSettings(20, db) != 0;
        // The state of the heats is looked up only for a race administrator who is not also an
        // administrator; for other users these fields keep their initial values.
        if (in.userIsRaceAdmin && !in.userIsAdmin) {
            in.allActivitiesFinished = AllActivitiesFinished();
            in.running = pGetRunningActivitys();
            in.selected = pGetSelectedActivity(0);
        }
    }
    for (const auto& [id, state] : ComputeToolStates(in)) {
        m_pToolBar->EnableButton(id, state.enabled);
        m_pToolBar->HideButton(id, state.hidden);
    }
    // Comes last, because hiding or showing buttons changes the room the bar needs.
    m_pToolBar->AutoSize();
}
