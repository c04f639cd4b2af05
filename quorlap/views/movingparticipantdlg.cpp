/*
 * Moves a race's participants into its child groups and back out, using two database grids with a
 * group list between them. The groups selected in the list set the row conditions of both grids,
 * and the marks in the grids then decide which of the two transfer buttons is enabled. A move is
 * planned from the model and written to the database; a removal deletes there first and then
 * brings the model into line. Nothing from the model is kept between calls: the list stores ids,
 * and race and groups are looked up anew each time. The constructor builds the grids, which
 * OnInitDialog then lays out and fills.
 */
#include "quorlap/views/movingparticipantdlg.h"

#include "keldra/grid/gridctrl.h"
#include "keldra/model/activity.h"
#include "keldra/model/participant.h"
#include "keldra/util/cmistring.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/tablegrid.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace F = TableColumnFlag;

namespace {
// Serves as the window name, and so as the profile section, and is also the section name given to
// the columns of both grids.
constexpr const char* kSection = "MovingParticipantDlg";
// List items carry the group's AutoId under this role, so a lookup never has to parse the
// displayed text.
constexpr int kGroupIdRole = Qt::UserRole;
} // namespace

MovingParticipantDlg::MovingParticipantDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : TableEditDlg(mainWindow, db) {
    sClassName = kSection;
    // Without a database no grid is made and the target pointers stay null, which is why later
    // methods test them before use.
    if (!db)
        return;
    m_pGridCtrl = new CKalveroGridCtrl(this);
    // The condition 1=2 matches no row, so the grid stays empty until ReloadGrids sets one that
    // fits the race and the selected groups.
    auto* source = new TableGrid(mainWindow, db, m_pGridCtrl, "DBA.PERSON", "1=2",
                                 "ORDER BY DBA.PARTICIPANT.NUMBER,RESULTPOS,DBA.PARTICIPANT.STARTPOS", false);
    source->SetFromText("DBA.PERSON JOIN DBA.PARTICIPANT ON PARTICIPANT.PERSON=PERSON.AUTOID");
    source->AddColumn(kSection, "PERSON", "AUTOID", 200, F::Hidden | F::Number, true);
    // OnMoveToGroups reads this id as column 2, so it has to stay the second column added.
    source->AddColumn(kSection, "PARTICIPANT", "AUTOID", 200, F::Hidden | F::Number, false);
    source->AddColumn(kSection, "PARTICIPANT", "NUMBER", 201, F::ReadOnly | F::Number, false);
    source->AddColumn(kSection, "PERSON", "LICENS", 247, F::Lookup | F::ReadOnly, false,
                      "SELECT ID,NAME FROM DBA.LICENS");
    source->AddColumn(kSection, "PERSON", "NAME", 131, F::ReadOnly | F::Text, false);
    source->AddColumn(kSection, "PERSON", "LASTNAME", 260, F::ReadOnly | F::Text, false);
    source->AddColumn(kSection, "PERSON", "COUNTRY", 263, F::ReadOnly | F::Text, false);
    source->SetEnableScrollBar(true);
    SetTableGrid(source);

    m_pTargetCtrl = new CKalveroGridCtrl(this);
    // OnGridNotify uses this id to tell clicks in the target grid from those the base class
    // handles.
    m_pTargetCtrl->SetDlgCtrlID(kTargetGridId);
    m_pTarget =
        new TableGrid(mainWindow, db, m_pTargetCtrl, "DBA.PARTICIPANT", "1=2",
                      "ORDER BY DBA.ACTIVITY.GROUPSET,DBA.ACTIVITY.GROUPING,DBA.PARTICIPANT.NUMBER", false);
    // ACTIVITY is joined in because the two group columns and the leading sort keys come from the
    // group's row, not from the participant's.
    m_pTarget->SetFromText("DBA.PERSON JOIN DBA.PARTICIPANT ON PARTICIPANT.PERSON=PERSON.AUTOID "
                           "JOIN DBA.ACTIVITY ON ACTIVITY.AUTOID=PARTICIPANT.ACTIVITY");
    // OnRemoveFromGroups reads this id as column 1; a column added before it would make the
    // removal use wrong numbers.
    m_pTarget->AddColumn(kSection, "PARTICIPANT", "AUTOID", 200, F::Hidden | F::Number, true);
    m_pTarget->AddColumn(kSection, "ACTIVITY", "GROUPSET", 605, F::ReadOnly | F::Number, false);
    m_pTarget->AddColumn(kSection, "ACTIVITY", "GROUPING", 441, F::ReadOnly | F::Number, false);
    m_pTarget->AddColumn(kSection, "PARTICIPANT", "NUMBER", 201, F::ReadOnly | F::Number, false);
    m_pTarget->AddColumn(kSection, "PERSON", "LICENS", 247, F::Lookup | F::ReadOnly, false,
                         "SELECT ID,NAME FROM DBA.LICENS");
    m_pTarget->AddColumn(kSection, "PERSON", "NAME", 131, F::ReadOnly | F::Text, false);
    m_pTarget->AddColumn(kSection, "PERSON", "LASTNAME", 260, F::ReadOnly | F::Text, false);
    m_pTarget->AddColumn(kSection, "PERSON", "COUNTRY", 263, F::ReadOnly | F::Text, false);
    m_pTarget->SetEnableScrollBar(true);
}

// The view is deleted here while its grid control still exists; the control is a descendant of the
// dialog, and Qt deletes it later, in the base destructors.
MovingParticipantDlg::~MovingParticipantDlg() {
    delete m_pTarget;
    m_pTarget = nullptr;
}

QString MovingParticipantDlg::GetTitle() const {
    return CMiString::GetLangString(602);
}

bool MovingParticipantDlg::OnInitDialog() {
    TableEditDlg::OnInitDialog();
    // The columns are read-only and the transfer buttons write at once, so the base dialog's
    // editing buttons have no role here.
    for (int id : {kSaveId, kNewId, kDeleteId, kChangeId}) {
        GetButton(id)->setEnabled(false);
        GetButton(id)->hide();
    }
    // The object name is the numeric id, by which Control finds the button. Turning autoDefault
    // off keeps Enter from pressing one of these buttons by accident.
    auto button = [](QWidget* parent, int id, const QString& caption) {
        auto* b = new QPushButton(caption, parent);
        b->setObjectName(QString::number(id));
        b->setAutoDefault(false);
        return b;
    };
    // The clicked signal comes from the user's click and not from setChecked, so code that checks
    // a radio button has to see to EnableButtons itself.
    auto radio = [this](int id, int caption) {
        auto* r = new QRadioButton(CMiString::GetLangString(caption), this);
        r->setObjectName(QString::number(id));
        connect(r, &QRadioButton::clicked, this, [this] {
            CGridCtrl::Guarded("MovingParticipantDlg::EnableButtons", [&] { EnableButtons(); });
        });
        return r;
    };
    auto* area = new QWidget(this);
    auto* columns = new QHBoxLayout(area);
    columns->setContentsMargins(0, 0, 0, 0);

    auto* left = new QVBoxLayout;
    auto* leftButtons = new QHBoxLayout;
    auto* markSource = button(area, kMarkSourceId, CMiString::GetLangString(346));
    auto* unmarkSource = button(area, kUnmarkSourceId, CMiString::GetLangString(345));
    leftButtons->addWidget(markSource);
    leftButtons->addWidget(unmarkSource);
    m_EveryGroup = radio(kEveryGroupId, 598);
    m_Random = radio(kRandomId, 606);
    m_Spread = radio(kSpreadId, 607);
    m_ByNumber = radio(kByNumberId, 608);
    for (auto* r : {m_EveryGroup, m_Random, m_Spread, m_ByNumber})
        leftButtons->addWidget(r);
    leftButtons->addStretch();
    left->addLayout(leftButtons);

    auto* middle = new QVBoxLayout;
    m_Move = button(area, kMoveId, "->->->->->");
    m_Remove = button(area, kRemoveId, "<-<-<-<-<-");
    auto* selectGroups = button(area, kSelectGroupsId, CMiString::GetLangString(346));
    auto* deselectGroups = button(area, kDeselectGroupsId, CMiString::GetLangString(345));
    m_Groups = new QListWidget(area);
    m_Groups->setObjectName(QString::number(kGroupListId));
    // In this mode a click toggles one group and leaves the others selected, so several groups can
    // be chosen without a modifier key.
    m_Groups->setSelectionMode(QAbstractItemView::MultiSelection);
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_Move, m_Remove, selectGroups, deselectGroups, m_Groups})
        middle->addWidget(w);
    m_Groups->setFixedWidth(200);

    auto* right = new QVBoxLayout;
    auto* rightButtons = new QHBoxLayout;
    auto* markTarget = button(area, kMarkTargetId, CMiString::GetLangString(346));
    auto* unmarkTarget = button(area, kUnmarkTargetId, CMiString::GetLangString(345));
    rightButtons->addWidget(markTarget);
    rightButtons->addWidget(unmarkTarget);
    rightButtons->addStretch();
    right->addLayout(rightButtons);
    if (m_pGridCtrl) {
        // The base dialog's box layout gives up the source grid before the left column takes it,
        // since a widget may be managed by one layout only.
        if (auto* box = qobject_cast<QVBoxLayout*>(layout()))
            box->removeWidget(m_pGridCtrl);
        left->addWidget(m_pGridCtrl);
    }
    if (m_pTargetCtrl) {
        right->addWidget(m_pTargetCtrl);
        m_pTargetCtrl->SetOwner(this);
        m_pTarget->InitGrid(kSection);
    }
    columns->addLayout(left, 1);
    columns->addLayout(middle);
    columns->addLayout(right, 1);
    if (auto* box = qobject_cast<QVBoxLayout*>(layout()))
        box->addWidget(area, 1);

    // Wraps a handler for use as a slot. Name and work are captured by value because the slot runs
    // long after OnInitDialog has returned; the name is only a pointer, so it must be a string
    // literal.
    auto guarded = [this](const char* name, auto work) {
        return [this, name, work] { CGridCtrl::Guarded(name, [&] { work(); }); };
    };
    // The grid is passed in at click time and may be null when there is no database. EnableButtons
    // follows because both transfer buttons depend on the marks.
    auto marks = [this](TableGrid* view, bool on) {
        if (!view)
            return;
        on ? view->MarkAllRows() : view->UnmarkAllRows();
        EnableButtons();
    };
    connect(m_Move, &QPushButton::clicked, this,
            guarded("MovingParticipantDlg::OnMoveToGroups", [this] { OnMoveToGroups(); }));
    connect(m_Remove, &QPushButton::clicked, this,
            guarded("MovingParticipantDlg::OnRemoveFromGroups", [this] { OnRemoveFromGroups(); }));
    connect(markSource, &QPushButton::clicked, this,
            guarded("MovingParticipantDlg::MarkSource", [this, marks] { marks(m_pTableGrid, true); }));
    connect(unmarkSource, &QPushButton::clicked, this,
            guarded("MovingParticipantDlg::UnmarkSource", [this, marks] { marks(m_pTableGrid, false); }));
    connect(markTarget, &QPushButton::clicked, this,
            guarded("MovingParticipantDlg::MarkTarget", [this, marks] { marks(m_pTarget, true); }));
    connect(unmarkTarget, &QPushButton::clicked, this,
            guarded("MovingParticipantDlg::UnmarkTarget", [this, marks] { marks(m_pTarget, false); }));
    // Counting starts at 1 because item 0 is the heading. The closing reload also runs when no
    // item changed its state and the list therefore sent no signal.
    auto selectAll = [this](bool on) {
        for (int i = 1; i < m_Groups->count(); ++i)
            m_Groups->item(i)->setSelected(on);
        ReloadGrids();
    };
    connect(selectGroups, &QPushButton::clicked, this,
            guarded("MovingParticipantDlg::SelectGroups", [selectAll] { selectAll(true); }));
    connect(deselectGroups, &QPushButton::clicked, this,
            guarded("MovingParticipantDlg::DeselectGroups", [selectAll] { selectAll(false); }));
    connect(m_Groups, &QListWidget::itemSelectionChanged, this,
            guarded("MovingParticipantDlg::OnSelChange", [this] { ReloadGrids(); }));

    // A rule must be checked before the first refresh, which ends in EnableButtons and reads it
    // there.
    m_EveryGroup->setChecked(true);
    ForceRefresh();
    return true;
}

// The search goes through nested widgets too, which the buttons inside the column area need; an
// unknown id gives null.
QWidget* MovingParticipantDlg::Control(int id) const {
    return findChild<QWidget*>(QString::number(id));
}

Activity* MovingParticipantDlg::Race() {
    return GetActivityToBeUsed();
}

// Rebuilds the list but keeps the selection by id: with 12 and 15 selected and children 12 and 14
// now in the race, only 12 is selected afterwards. Signals are blocked so that no reload runs on a
// half-filled list; the caller reloads the grids afterwards.
void MovingParticipantDlg::FillGroupList(const Activity& race) {
    QSignalBlocker block(m_Groups);
    std::vector<int> selected;
    for (const Activity* g : SelectedGroups())
        selected.push_back(g->AutoId);
    m_Groups->clear();
    // The heading takes item 0, so the first group is item 1 and the list holds one item more than
    // the race has children.
    m_Groups->addItem("id\tOmg\t Grupp\t Max");
    for (const Activity* child : race.GetChildren()) {
        auto* item = new QListWidgetItem(QString("%1\t%2\t%3\t%4")
                                             .arg(child->AutoId)
                                             .arg(child->GetGroupSet())
                                             .arg(child->GetGrouping())
                                             .arg(child->GetMaxParticipant()));
        item->setData(kGroupIdRole, child->AutoId);
        m_Groups->addItem(item);
        // The item must already be in the list, since Qt keeps the selection in the view and not
        // in the item.
        item->setSelected(std::find(selected.begin(), selected.end(), child->AutoId) != selected.end());
    }
}

// Matches the ids of the selected items against the present children of the race. An id without a
// child is dropped, and a missing race or list gives an empty result. The pointers belong to the
// model, so they must not be kept past a model reload.
std::vector<Activity*> MovingParticipantDlg::SelectedGroups() {
    std::vector<Activity*> groups;
    Activity* race = m_Groups && m_pMainWindow ? Race() : nullptr;
    if (!race)
        return groups;
    for (int i = 1; i < m_Groups->count(); ++i) {
        if (!m_Groups->item(i)->isSelected())
            continue;
        const int id = m_Groups->item(i)->data(kGroupIdRole).toInt();
        for (Activity* child : race->GetChildren())
            if (child->AutoId == id)
                groups.push_back(child);
    }
    return groups;
}

// EveryGroup is the fallback, also while the radio buttons do not exist yet.
MoveRule MovingParticipantDlg::CheckedRule() const {
    if (m_Random && m_Random->isChecked())
        return MoveRule::Random;
    if (m_Spread && m_Spread->isChecked())
        return MoveRule::Spread;
    if (m_ByNumber && m_ByNumber->isChecked())
        return MoveRule::ByNumber;
    return MoveRule::EveryGroup;
}

// Race and groups are read once so that both grids show the same selection. EnableButtons comes
// last because it depends on the marks left after the refresh.
void MovingParticipantDlg::ReloadGrids() {
    if (!m_pTableGrid || !m_pTarget)
        return;
    Activity* race = Race();
    const auto groups = SelectedGroups();
    m_pTableGrid->SetWhere(MoveSourceWhere(race, groups));
    m_pTableGrid->ReFresh();
    m_pTarget->SetWhere(MoveTargetWhere(race, groups));
    m_pTarget->ReFresh();
    EnableButtons();
}

void MovingParticipantDlg::ReFreshGrid() {
    // While the window waits in a loop of its own, such as a question to the user, the rows must
    // not change under the waiting work.
    if (!InOwnLoop())
        ReloadGrids();
}

// Does nothing until OnInitDialog has made the list. The list is brought up to date before the
// grids, whose conditions depend on its selection.
void MovingParticipantDlg::ForceRefresh() {
    if (!m_Groups)
        return;
    Activity* race = Race();
    if (race) {
        setWindowTitle(GetTitle() + " " + QString::number(race->AutoId) + " " +
                       QString::fromStdString(race->name));
        FillGroupList(*race);
    } else {
        setWindowTitle(GetTitle());
        QSignalBlocker block(m_Groups);
        m_Groups->clear();
    }
    ReloadGrids();
}

void MovingParticipantDlg::OnModelDropped() {
    if (!m_Groups)
        return;
    // Clearing a list with a selection would signal a change, and ReloadGrids would then ask for a
    // race while the model is being dropped.
    QSignalBlocker block(m_Groups);
    m_Groups->clear();
}

// Marks may stand in one grid only: with three rows marked on the left and one on the right, both
// buttons are off. Moving also needs at least one selected group.
void MovingParticipantDlg::EnableButtons() {
    if (!m_Move || !m_pTableGrid || !m_pTarget)
        return;
    Activity* race = Race();
    if (!race)
        return;
    const auto groups = SelectedGroups();
    const bool targetMarked = m_pTarget->IsAnyRowMarked();
    const bool sourceMarked = m_pTableGrid->IsAnyRowMarked();
    // EveryGroup puts no condition on the selected groups; the other rules need a set that
    // IsChildSetGroupValid accepts.
    const bool ruleOk = CheckedRule() == MoveRule::EveryGroup || race->IsChildSetGroupValid(&groups);
    m_Move->setEnabled(!targetMarked && sourceMarked && !groups.empty() && ruleOk);
    m_Remove->setEnabled(targetMarked && !sourceMarked);
}

// View and grid must belong together, as the marks come from one and the ids from the other. Row 0
// is skipped.
std::vector<int> MovingParticipantDlg::MarkedIds(TableGrid* view, CKalveroGridCtrl* grid, int column) const {
    std::vector<int> ids;
    for (int row = 1; row < grid->GetRowCount(); ++row)
        if (view->IsRowMarked(row))
            ids.push_back(grid->GetItemText(row, column).toInt());
    return ids;
}

// Repeats the checks behind the button, since the race may have changed since it was enabled.
// Marked ids become participants of the race, the plan turns them into entries, and the reload
// shows the result.
void MovingParticipantDlg::OnMoveToGroups() {
    Activity* race = Race();
    if (!m_pTableGrid || !race || !m_pTableGrid->IsAnyRowMarked())
        return;
    // Heading plus children is the most the list may hold: with 4 children, 5 items pass, while 6
    // mean that the list still shows groups the race no longer has.
    if (m_Groups->count() > static_cast<int>(race->GetChildren().size()) + 1)
        return;
    const auto groups = SelectedGroups();
    if (groups.empty())
        return;
    std::vector<const ParticiPant*> participants;
    // Ids that the race's model does not know are left out of the plan.
    for (int id : MarkedIds(m_pTableGrid, m_pGridCtrl, 2))
        if (const ParticiPant* p = race->GetParticiPant(id))
            participants.push_back(p);
    if (participants.empty())
        return;
    // The engine is a member, so successive random deals continue one sequence instead of starting
    // it again.
    const auto entries = PlanMoveToGroups(*race, groups, participants, CheckedRule(), m_Engine);
    // An empty plan for a group set the rule cannot use ends here, with nothing written or
    // reloaded.
    if (entries.empty() && CheckedRule() != MoveRule::EveryGroup && !race->IsChildSetGroupValid(&groups))
        return;
    WriteGroupEntries(m_pDB, entries);
    ReloadGrids();
}

void MovingParticipantDlg::OnRemoveFromGroups() {
    if (!m_pTarget || !m_pTarget->IsAnyRowMarked())
        return;
    const auto ids = MarkedIds(m_pTarget, m_pTargetCtrl, 1);
    // The model is changed only after the delete succeeded; otherwise the grids are just reloaded.
    // The marked rows give no group here, so each id is tried on every child group.
    if (DeleteGroupParticipants(m_pDB, ids) && m_pMainWindow) {
        // The main model reloads by EDITED and would keep the deleted rows.
        if (Activity* race = Race())
            for (Activity* group : race->GetChildren())
                for (int id : ids)
                    group->RemoveParticiPant(id);
        // Activities and tree are refreshed before the dialogs, so that these draw from the
        // updated model.
        m_pMainWindow->RefreshActivities(Race(), true);
        m_pMainWindow->RefreshTree();
        m_pMainWindow->ForceRefreshAllDialogs();
    }
    ReloadGrids();
}

LRESULT MovingParticipantDlg::OnGridNotify(unsigned controlId, NMHDR* header) {
    if (controlId != kTargetGridId)
        return TableEditDlg::OnGridNotify(controlId, header);
    // Only a click gets past this test, and its header is the start of an NM_GRIDVIEW, which the
    // cast below relies on.
    if (!header || header->code != GridNotify::NM_CLICK)
        return 0;
    const auto* cell = static_cast<NM_GRIDVIEW*>(header);
    CGridCtrl::Guarded("MovingParticipantDlg::OnGridNotify", [&] {
        // The click is handed to the view before the buttons are set, because it can change the
        // row marks they depend on.
        if (m_pTarget)
            m_pTarget->OnClickCell(cell->iRow, cell->iColumn);
        EnableButtons();
    });
    return 0;
}
