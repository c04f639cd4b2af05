/*
 * Connects the tree widget to the race data and to the main window. MainWindowTreeSource answers
 * the tree's questions by passing them to the activity manager's model or to the main window, and
 * keeps no lists of its own. It is also registered with the manager as a view, so a dropped model
 * empties the tree. The CKalveroDlg methods build the tree and the toolbar, route their callbacks
 * back into the window, and read the selection from the tree's logic object.
 */
#include "quorlap/main/activitytreehost.h"

#include "keldra/db/kalverodb.h"
#include "keldra/model/activity.h"
#include "quorlap/main/activitymanager.h"
#include "quorlap/main/activitytreemenu.h"
#include "quorlap/main/activitytreewidget.h"
#include "quorlap/main/kalverodlg.h"
#include "quorlap/main/racecommands.h"
#include "quorlap/main/toolbar.h"

#include <QVBoxLayout>

// The manager must outlive this object, because the destructor calls it again to unregister.
MainWindowTreeSource::MainWindowTreeSource(CGeneralKalveroDialog& main, ActivityManager& manager)
    : m_Main(main), m_Manager(manager) {
    m_Manager.RegisterView(this);
}

MainWindowTreeSource::~MainWindowTreeSource() {
    m_Manager.UnregisterView(this);
}

void MainWindowTreeSource::ActivityModelDropped() {
    // The tree is attached later through SetTree, so a model dropped before that is ignored.
    if (m_pTree)
        m_pTree->ModelDropped();
}

bool MainWindowTreeSource::IsLoggedOn() {
    const CKalveroDB* db = m_Main.GetDB();
    // No database object and a database that is not open both count as logged off.
    return db && db->IsOpen();
}

bool MainWindowTreeSource::IsRaceAdmin() {
    const CKalveroDB* db = m_Main.GetDB();
    return db && db->bUserIsRaceAdmin();
}

// The tree is rebuilt right after a reload, so it reads the lists as they stand.
Activity* MainWindowTreeSource::ScheduleRoot() {
    return m_Manager.Model().schedule.get();
}

const std::vector<Activity*>* MainWindowTreeSource::HeatList() {
    return &m_Manager.Model().heats;
}

Activity* MainWindowTreeSource::FindActivity(int id) {
    return m_Manager.pFindActivity(id, false);
}

Activity* MainWindowTreeSource::LastFinishedActivity() {
    return m_Main.GetLastFinishedActivity(false);
}

Activity* MainWindowTreeSource::ActivityToBeSelected() {
    return m_Main.GetActivityToBeSelected();
}

void MainWindowTreeSource::RefreshActivity(Activity* activity) {
    m_Main.RefreshActivities(activity, false);
}

const std::vector<Activity*>* MainWindowTreeSource::RunningActivities() {
    return m_Main.pGetRunningActivitys();
}

CKalveroDB* MainWindowTreeSource::Database() {
    return m_Main.GetDB();
}

// ---- the main window's tree and toolbar

void CKalveroDlg::MakeTreeAndToolBar() {
    // The order matters: the tree's constructor takes a reference to the source, so the source is
    // made first and learns of the tree afterwards through SetTree.
    m_pTreeSource = std::make_unique<MainWindowTreeSource>(*this, Manager());
    m_pTree = new CKalveroTree(*m_pTreeSource, m_pTreeArea);
    m_pTreeSource->SetTree(m_pTree);
    auto* treeLayout = new QVBoxLayout(m_pTreeArea);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->addWidget(m_pTree);
    // The tree gets the address of the flag, not its value, so each Refresh sees what the window
    // has set by then.
    m_pTree->SetSelectAfterReloadFlag(&m_bSelectAfterReload);
    m_pTree->post = [this](int message, int wParam, int lParam) { PostMessage(message, wParam, lParam); };
    m_pTree->selected = [this](TableItem* item) { NewTableItemselected(item); };
    m_pTree->reselected = [this](TableItem* item) { TableItemReselected(item); };
    m_pTree->leaving = [this] { SaveOrDropUnsavedEdits(); };
    m_pTree->toolStates = [this] { ResfreshToolsMenu(); };
    m_pTree->contextMenu = [this](const QPoint& globalPos) { ShowContextMenu(globalPos); };
    m_pToolBar = new TKalveroToolBarCtrl(m_pClient);
    m_pToolBar->post = [this](int command) { PostCommand(command); };
}

void CKalveroDlg::ShowContextMenu(const QPoint& globalPos) {
    const CKalveroDB* db = GetDB();
    // Commands 668-677 add the drivers this menu lists, whatever a reload changes meanwhile.
    Race().KeepMissingList(pGetSelectedActivity(0));
    ShowTreeContextMenu(BuildTreeContextMenu(*this, db && db->bUserIsRaceAdmin()), globalPos,
                        [this](int command) { PostCommand(command); });
}

Activity* CKalveroDlg::pGetCurrentActivity() {
    return m_pTree->Logic().CurrentActivity();
}

Activity* CKalveroDlg::pGetSelectedActivity(int activityId) {
    return m_pTree->Logic().SelectedActivity(activityId);
}

TableItem* CKalveroDlg::GetSelectedParticipantItem() {
    return m_pTree->Logic().SelectedParticipant();
}

void CKalveroDlg::RefreshTree() {
    m_pTree->Refresh();
}

void CKalveroDlg::ClearTree() {
    m_pTree->Empty();
}

void CKalveroDlg::SelectTreeItem(Activity* activity, int participantId) {
    // Without an activity the current selection stays as it is.
    if (!activity)
        return;
    // A participantId of 0 means that the activity's own row is wanted.
    if (participantId)
        m_pTree->SelectParticipant(activity->AutoId, participantId);
    else
        m_pTree->SelectActivity(activity->AutoId);
}

int CKalveroDlg::ToolbarCommandForKey(int vk, bool /*ctrl*/) {
    return m_pToolBar->CommandForKey(vk);
}

int CKalveroDlg::ToolbarHeight() const {
    // The height is 0 before the toolbar is made and while it has no commands.
    return m_pToolBar && !m_pToolBar->Commands().isEmpty() ? m_pToolBar->sizeHint().height() : 0;
}
