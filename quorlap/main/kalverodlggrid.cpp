// The main window's participant grid and participant panel: made at the first log-on, they
// follow the tree's selection by ids, never by pointers into the model, and are emptied in
// the same step as the model is dropped.
#include "keldra/grid/gridtypes.h"
#include "keldra/model/activity.h"
#include "keldra/model/participant.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/prompter.h"
#include "quorlap/main/activitymanager.h"
#include "quorlap/main/adddriverdlg.h"
#include "quorlap/main/kalverodlg.h"
#include "quorlap/main/kalverodlgmaingrid.h"
#include "quorlap/main/participantcommands.h"
#include "quorlap/main/participanteditdlg.h"
#include "quorlap/service/catchall.h"
#include "quorlap/views/kalverogridctrl.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;
// Ids under which RegisterGridCommands files its handlers; OnCommand looks them up by these
// numbers once its own switch has found no match.
constexpr int AddCarAtStart = 390;
constexpr int AddParticipant = 405;
// Asked when what the user edits leaves the tree.
constexpr int kUnsavedEditsLeaving = 24790;

// Compares without regard to case. A null activity counts as not locked, so a caller that must
// tell the two apart checks the pointer itself.
bool IsLocked(const Activity* activity) {
    return activity && activity->GetStatus().compare(QLatin1String("Locked"), Qt::CaseInsensitive) == 0;
}
} // namespace

// Owns the grid view, hands it the grid window's notifications and empties both views when
// the activity manager drops its model.
class MainGridHost : public GridNotifyReceiver, public ActivityModelView {
public:
    MainGridHost(CKalveroDlg& dlg, QWidget* gridArea, QWidget* client) : m_Dlg(dlg) {
        grid = new CKalveroGridCtrl(gridArea);
        grid->SetDlgCtrlID(CKalveroDlg::IDC_GRID);
        grid->SetEditable(true);
        auto* layout = new QVBoxLayout(gridArea);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(grid);
        view = std::make_unique<CKalveroDlgMainGrid>(&dlg, dlg.GetDB(), grid.data());
        // Sends the grid's insertions through OpenAddDriver, so a hook set on the main window also
        // replaces the view's default dialog.
        view->addDriver = [&dlg](int activityId) { dlg.OpenAddDriver(activityId); };
        grid->SetOwner(this);
        panel = new ParticipantEditDlg(&dlg, dlg.GetDB(), client);
        // A child panel of the main window, not a window of its own.
        panel->setWindowFlags(Qt::Widget);
        panel->hide();
        // Registration comes last, when both views that ActivityModelDropped empties exist.
        m_Dlg.Manager().RegisterView(this);
    }
    ~MainGridHost() override {
        // Unregistering comes first, so no drop of the model reaches a host that is being torn
        // down. The grid may already be gone; if not, it must forget its owner before the memory
        // goes.
        m_Dlg.Manager().UnregisterView(this);
        if (grid)
            grid->SetOwner(nullptr);
    }

    LRESULT OnGridNotify(unsigned controlId, NMHDR* header) override {
        if (controlId != unsigned(CKalveroDlg::IDC_GRID) || !header || !view)
            return 0;
        const auto* cell = static_cast<const NM_GRIDVIEW*>(header);
        CatchAll([&] {
            switch (header->code) {
            case GridNotify::NM_CLICK:
                view->OnClickCell(cell->iRow, cell->iColumn);
                break;
            case GridNotify::LVN_BEGINLABELEDITA:
                view->OnBeginEdit(cell->iRow, cell->iColumn);
                break;
            case GridNotify::LVN_ENDLABELEDITA:
                view->OnEndEdit(cell->iRow, cell->iColumn);
                break;
            default:
                break;
            }
        });
        // The view settles an edit itself, for example by putting the old text back, so its result
        // is not passed on.
        return 0;
    }

    void ActivityModelDropped() override {
        if (view)
            view->Clear();
        if (panel)
            panel->Clear();
    }

    // Weak pointers, because the widgets sit in Qt's parent tree and may be deleted with it.
    QPointer<CKalveroGridCtrl> grid;
    std::unique_ptr<CKalveroDlgMainGrid> view;
    QPointer<ParticipantEditDlg> panel;

private:
    CKalveroDlg& m_Dlg;
};

// MainGridHost is defined only in this source file, so the deletion has to be compiled here, where
// the type is complete.
void CKalveroDlg::MainGridHostDeleter::operator()(MainGridHost* host) const {
    delete host;
}

// To be called once: a second call would merely replace the handlers, but each button would gain
// another connection and a click would run its command twice. Clicks go through OnCommand and so
// share its settings scope and CatchAll with the key commands.
void CKalveroDlg::RegisterGridCommands() {
    for (int i = 0; i < 3; ++i) {
        const int command = IDC_GRIDBUTTONS[i];
        connect(m_GridButtons[i], &QPushButton::clicked, this, [this, command] { OnCommand(command); });
    }
    SetCommandHandler(AddCarAtStart, [this] { AddCarAtStartCommand(this, GetDB()); });
    SetCommandHandler(AddParticipant, [this] {
        AddParticipantCommand(this, GetDB(), [this](int activityId) { OpenAddDriver(activityId); });
    });
}

// A set hook takes the place of the dialog entirely. Otherwise exec holds the caller until the
// dialog closes, which lets the view's Insert reload the rows right afterwards.
void CKalveroDlg::OpenAddDriver(int activityId) {
    if (m_AddDriverHook) {
        m_AddDriverHook(activityId);
        return;
    }
    AddDriverDlg dialog(this, activityId, GetDB());
    dialog.exec();
}

void CKalveroDlg::SetupMainGrid() {
    // The host is built once and kept over later calls, which only renew the columns and empty the
    // view.
    if (!m_pMainGridHost) {
        m_pMainGridHost.reset(new MainGridHost(*this, m_pGridArea, m_pClient));
        // Widgets made now have missed the client's earlier resizes, so the last known size is
        // laid out again.
        if (m_ClientWidth > 1 && m_ClientHeight > 1)
            LayoutChildren(m_ClientWidth, m_ClientHeight);
    }
    CKalveroDlgMainGrid* view = m_pMainGridHost->view.get();
    view->SetColumns(QStringLiteral("CKalveroDlg"));
    view->Init();
    view->Clear();
    ShowWindowGrid(SW_HIDE, nullptr);
}

CKalveroDlgMainGrid* CKalveroDlg::GetMainGrid() const {
    return m_pMainGridHost ? m_pMainGridHost->view.get() : nullptr;
}

CKalveroGridCtrl* CKalveroDlg::GetMainGridCtrl() const {
    return m_pMainGridHost ? m_pMainGridHost->grid.data() : nullptr;
}

ParticipantEditDlg* CKalveroDlg::GetParticipantPanel() const {
    return m_pMainGridHost ? m_pMainGridHost->panel.data() : nullptr;
}

void CKalveroDlg::ShowWindowGrid(int showCommand, Activity* activity) {
    if (!GetMainGrid())
        return;
    const bool show = showCommand != SW_HIDE;
    m_pGridArea->setVisible(show);
    for (QPushButton* button : m_GridButtons)
        button->setVisible(show);
    if (!show)
        return;
    // A null activity leaves the first two buttons enabled, since it does not count as locked, and
    // disables the third.
    m_GridButtons[0]->setEnabled(!IsLocked(activity));
    m_GridButtons[1]->setEnabled(!IsLocked(activity));
    m_GridButtons[2]->setEnabled(activity && activity->AllowAddParticipant());
}

// A participant opens the participant panel, a PARTICIPANT_ARRAY node the grid, and an activity
// its own panel. A null item leaves the table name empty and the id 0, so the grid and the
// participant panel end up hidden and ShowActivityPanel gets 0.
void CKalveroDlg::NewTableItemselected(TableItem* item) {
    // Only ids are kept: the refresh below may replace what the item points into.
    const QString table = item ? item->table : QString();
    const int itemId = item ? item->AutoId : 0;
    // For an activity or a PARTICIPANT_ARRAY node the item's own id is the activity's; a
    // participant has to ask its owner, and 0 stands for no owner.
    int activityId = itemId;
    if (table == QLatin1String("PARTICIPANT")) {
        const Activity* owner = static_cast<ParticiPant*>(item)->GetActivity();
        activityId = owner ? owner->AutoId : 0;
    }
    if (item)
        RefreshActivities(item, false);
    ParticipantEditDlg* panel = GetParticipantPanel();
    if (panel)
        panel->hide();
    if (table == QLatin1String("PARTICIPANT")) {
        ShowWindowGrid(SW_HIDE, nullptr);
        if (panel) {
            panel->Fill(activityId, itemId);
            panel->show();
        }
    } else if (table == QLatin1String("PARTICIPANT_ARRAY")) {
        Activity* activity = pFindActivity(itemId, false);
        CKalveroDlgMainGrid* view = GetMainGrid();
        if (view && activity) {
            view->SetReadOnly(IsLocked(activity));
            view->SetActivity(itemId);
            ShowWindowGrid(SW_SHOW, pFindActivity(itemId, false));
        } else {
            ShowWindowGrid(SW_HIDE, nullptr);
        }
    } else {
        ShowWindowGrid(SW_HIDE, nullptr);
    }
    ShowActivityPanel(table == QLatin1String("ACTIVITY") ? itemId : 0);
    ForceRefreshAllDialogs();
}

// Unlike a new selection, this hides nothing up front and does not refill the participant panel or
// the grid while they hold unsaved input.
void CKalveroDlg::TableItemReselected(TableItem* item) {
    if (!item)
        return;
    const QString table = item->table;
    const int itemId = item->AutoId;
    int activityId = itemId;
    if (table == QLatin1String("PARTICIPANT")) {
        const Activity* owner = static_cast<ParticiPant*>(item)->GetActivity();
        activityId = owner ? owner->AutoId : 0;
    }
    RefreshActivities(item, false);
    if (table == QLatin1String("PARTICIPANT")) {
        ParticipantEditDlg* panel = GetParticipantPanel();
        if (panel && !panel->HasUnsavedChanges())
            panel->Fill(activityId, itemId);
    } else if (table == QLatin1String("PARTICIPANT_ARRAY")) {
        Activity* activity = pFindActivity(itemId, false);
        CKalveroDlgMainGrid* view = GetMainGrid();
        // Unsaved cells stay as typed; the save writes only them, over what another PC saved.
        if (view && activity && !view->HasUnsavedEdits()) {
            view->SetReadOnly(IsLocked(activity));
            view->ReloadKeepingFocus();
        }
        // Runs even when unsaved cells kept the grid from reloading, so the buttons still follow a
        // changed lock or a vanished activity.
        ShowWindowGrid(activity ? SW_SHOW : SW_HIDE, activity);
    } else if (table == QLatin1String("ACTIVITY")) {
        RefreshActivityPanel(itemId);
    }
    ForceRefreshAllDialogs();
}

void CKalveroDlg::SaveOrDropUnsavedEdits() {
    // A poll during the question rebuilds the tree again: one question is enough.
    if (m_AskingToSave)
        return;
    CKalveroDlgMainGrid* view = GetMainGrid();
    CKalveroGridCtrl* grid = GetMainGridCtrl();
    ParticipantEditDlg* panel = GetParticipantPanel();
    // isHidden asks whether the widget itself was hidden, not whether it can be seen, so edits
    // still count while the main window is out of sight.
    const bool gridEdits = view && grid && !m_pGridArea->isHidden() && view->HasUnsavedEdits();
    const bool panelEdits = panel && !panel->isHidden() && panel->HasUnsavedChanges();
    const bool propsEdits = ActivityPanelHasUnsavedChanges();
    if (!gridEdits && !panelEdits && !propsEdits)
        return;
    m_AskingToSave = true;
    const bool save = KMessageBox(CMiString::GetLangString(kUnsavedEditsLeaving),
                                  MessageBox::MB_YESNO | MessageBox::MB_ICONQUESTION) == MessageBox::IDYES;
    m_AskingToSave = false;
    if (!save)
        return;
    if (gridEdits) {
        // Ends an open cell editor first, so that Update runs with no edit in progress.
        grid->EndEditing();
        view->Update();
    }
    if (panelEdits)
        panel->Save();
    if (propsEdits)
        SaveActivityPanel();
}

// Runs ahead of a full reload, so the panels are emptied before the activities behind them are
// replaced.
void CKalveroDlg::RefreshPanels() {
    ShowActivityPanel(0);
    if (ParticipantEditDlg* panel = GetParticipantPanel())
        panel->Clear();
    if (CKalveroDlgMainGrid* view = GetMainGrid())
        view->Clear();
    ShowWindowGrid(SW_HIDE, nullptr);
}

bool CKalveroDlg::HasParticipantPanel() const {
    return GetParticipantPanel() != nullptr;
}

void CKalveroDlg::RefillParticipantPanel() {
    // Another PC's save must not wipe what the user is typing here.
    if (ParticipantEditDlg* panel = GetParticipantPanel(); panel && !panel->HasUnsavedChanges())
        panel->Reset();
}

// False before the first log-on, when there is no view, as well as when the view's own update
// returns false; GridDelete and GridInsert answer likewise.
bool CKalveroDlg::GridUpdate() {
    CKalveroDlgMainGrid* view = GetMainGrid();
    return view && view->Update();
}

bool CKalveroDlg::GridDelete() {
    CKalveroDlgMainGrid* view = GetMainGrid();
    return view && view->Delete();
}

bool CKalveroDlg::GridInsert() {
    CKalveroDlgMainGrid* view = GetMainGrid();
    return view && view->Insert();
}
