/*
 * Shows one activity's properties in four tabbed panels and carries edits between the widgets and
 * m_Logic. Loading, saving and resetting go through m_Logic and end in Fill, which copies Values()
 * into the widgets; a user edit travels the other way through Changed, which stores the one field
 * and updates the buttons. m_Filling separates the two directions, so that values set by Fill are
 * not taken for edits. The rule grid is handled apart: FillRules writes it, and ReadRules fetches
 * it back after a grid notification. Build must run before anything else, as the other methods use
 * its widgets unchecked.
 */
#include "quorlap/main/activitydlg.h"

#include "keldra/model/activity.h"
#include "keldra/model/rule.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/prompter.h"
#include "keldra/widgets/resultmodecombo.h"
#include "quorlap/main/activitymodel.h"
#include "quorlap/service/catchall.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/programprofile.h"
#include "quorlap/views/tablegrid.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <set>

namespace {
constexpr const char* kRuleSection = "ActivityDlg_2";

QString T(int id) {
    return CMiString::GetLangString(id);
}

// The id becomes the object name, which is what Control() searches for. Returning the widget lets
// Build create, name, store and place it in one expression.
template <class W> W* Named(W* widget, int id) {
    widget->setObjectName(QString::number(id));
    return widget;
}

// fromSecsSinceEpoch yields local time, and the date handler in Build also composes a local
// QDateTime, so a moment shown and read back keeps its seconds count.
QDateTime LocalOf(const MiCDateTime& t) {
    return QDateTime::fromSecsSinceEpoch(t.GetSeconds());
}

// The current value is added to the permitted ones, so findText always has a match and a value
// outside the permitted set stays visible. Permitted 1, 2, 4 with current 3 gives the items 1, 2,
// 3, 4 and index 2. The set is taken by value, so the caller's copy is not changed.
void FillNumbers(QComboBox* box, std::set<int> values, int current) {
    values.insert(current);
    box->clear();
    for (int v : values)
        box->addItem(QString::number(v));
    box->setCurrentIndex(box->findText(QString::number(current)));
}

struct RuleColumn {
    const char* field;
    int caption;
    unsigned flags;
    bool key;
};
constexpr RuleColumn kRuleColumns[] = {
    {"ACTIVITY", 200, 34, true},          {"ACTIVITYSOURCE", 593, 32, true},
    {"STARTPOSMIN", 589, 32, true},       {"STARTPOSMAX", 590, 32, false},
    {"STARTPOSBETWEEN", 804, 32, false},  {"RESULTMIN", 591, 32, false},
    {"RESULTPOSBETWEEN", 592, 32, false}, {"LOCKED", 594, 64, false},
    {"DEBUTANTLAST", 630, 64, false},
};
} // namespace

// Without a database no grid is made: m_GridCtrl and m_RuleGrid stay null, and the methods that
// use them have to check. Build comes first because the grid goes into the layout of panel 453,
// and Fill comes last because it also fills the grid.
ActivityDlg::ActivityDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, QWidget* parent)
    : QDialog(parent), m_Logic(mainWindow, db), m_pDB(db) {
    setObjectName(QStringLiteral("ActivityDlg"));
    Build();
    if (db) {
        m_GridCtrl = new CKalveroGridCtrl(ProgramProfile(), m_Panel[1]);
        m_GridCtrl->setObjectName(QString::number(Grid));
        m_GridCtrl->SetDlgCtrlID(Grid);
        m_GridCtrl->SetOwner(this);
        m_Panel[1]->layout()->addWidget(m_GridCtrl);
        m_RuleGrid = new GenerateStartPosGrid(mainWindow, db, m_GridCtrl);
        m_RuleGrid->SetProfile(ProgramProfile());
        for (const RuleColumn& c : kRuleColumns)
            m_RuleGrid->AddColumn(kRuleSection, QStringLiteral("GENERATESTARTPOS"), c.field, c.caption,
                                  c.flags, c.key);
        m_RuleGrid->InitGrid(kRuleSection);
    }
    Fill();
}

ActivityDlg::~ActivityDlg() {
    // The model outlives every main window; it must not call a panel that is gone.
    if (m_pModel)
        std::erase(m_pModel->views, static_cast<ActivityModelView*>(this));
    // The rule grid is not part of the widget tree, so it is deleted by hand. Its grid control
    // belongs to panel 453 and goes later, with the child widgets, so it still exists at this
    // point.
    delete m_RuleGrid;
}

// Registering twice has no effect, so the model calls the panel once. m_pModel remembers the model
// whose list the destructor must clear of this panel.
void ActivityDlg::WatchModel(ActivityModel& model) {
    m_pModel = &model;
    if (std::find(model.views.begin(), model.views.end(), this) == model.views.end())
        model.views.push_back(this);
}

// Creates the widgets with their fixed texts and connects them; the activity's values come later,
// from Fill. The edit handlers are connected at the end, so the items added here reach no handler.
void ActivityDlg::Build() {
    auto* layout = new QVBoxLayout(this);
    m_Tabs = Named(new QTabBar(this), Tabs);
    // Only three tabs are made although there are four panels. The fourth tab depends on the
    // activity and is added or removed by FollowActivity.
    for (int i = 0; i < 3; ++i)
        m_Tabs->addTab(T(kTabTexts[i]));
    layout->addWidget(m_Tabs);
    for (int i = 0; i < 4; ++i) {
        m_Panel[i] = Named(new QWidget(this), kPanels[i]);
        layout->addWidget(m_Panel[i]);
    }
    // Connected only now because SelectTab touches all four panels. The first addTab already
    // changes the current index, at a time when no panel exists.
    connect(m_Tabs, &QTabBar::currentChanged, this, [this](int index) { SelectTab(index); });

    // Panel 452: name, second text, times, finish and result rules.
    auto* p1 = new QGridLayout(m_Panel[0]);
    p1->addWidget(Named(new QLabel(T(131), m_Panel[0]), 1110), 0, 0);
    p1->addWidget(m_Name = Named(new QLineEdit(m_Panel[0]), Name), 0, 1);
    p1->addWidget(Named(new QLabel(T(109), m_Panel[0]), 1111), 1, 0);
    p1->addWidget(m_Company = Named(new QLineEdit(m_Panel[0]), Company), 1, 1);
    p1->addWidget(Named(new QLabel(T(187), m_Panel[0]), 1109), 2, 0);
    p1->addWidget(m_Date = Named(new QDateEdit(m_Panel[0]), Date), 2, 1);
    p1->addWidget(Named(new QLabel(T(404), m_Panel[0]), 1106), 3, 0);
    p1->addWidget(m_Time = Named(new QTimeEdit(m_Panel[0]), Time), 3, 1);
    m_Time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_StartLabel = Named(new QLabel(T(186), m_Panel[0]), StartLabel);
    p1->addWidget(m_StartLabel, 4, 0);
    p1->addWidget(m_StartField = Named(new QLineEdit(m_Panel[0]), StartField), 4, 1);
    p1->addWidget(m_StartExtra = Named(new QLineEdit(m_Panel[0]), StartExtra), 4, 2);
    m_StopLabel = Named(new QLabel(T(351), m_Panel[0]), StopLabel);
    p1->addWidget(m_StopLabel, 5, 0);
    p1->addWidget(m_StopField = Named(new QLineEdit(m_Panel[0]), StopField), 5, 1);
    // These fields only display times taken from the activity; no handler reads them back.
    for (QLineEdit* e : {m_StartField, m_StartExtra, m_StopField})
        e->setReadOnly(true);
    m_FinishFrame = Named(new QGroupBox(T(350), m_Panel[0]), FinishFrame);
    auto* finish = new QHBoxLayout(m_FinishFrame);
    finish->addWidget(m_FinishValue = Named(new QLineEdit(m_FinishFrame), FinishValue));
    finish->addWidget(m_FinishUnit = Named(new QComboBox(m_FinishFrame), FinishUnit));
    // The order matters: the handler below stores index 0 as "Lap" and any other index as "Time",
    // and Fill selects by the same rule.
    m_FinishUnit->addItems({T(146), T(111)});
    p1->addWidget(m_FinishFrame, 6, 0, 1, 3);
    auto* resultFrame = Named(new QGroupBox(T(352), m_Panel[0]), 1241);
    auto* result = new QHBoxLayout(resultFrame);
    result->addWidget(m_Result = Named(new QComboBox(resultFrame), ResultMode));
    p1->addWidget(resultFrame, 7, 0, 1, 3);

    // Panel 453: the start-position rules.
    auto* p2 = new QVBoxLayout(m_Panel[1]);
    auto* ruleButtons = new QHBoxLayout;
    ruleButtons->addWidget(m_NewRule = Named(new QPushButton(T(113), m_Panel[1]), NewRule));
    ruleButtons->addWidget(m_DeleteRule = Named(new QPushButton(T(112), m_Panel[1]), DeleteRule));
    ruleButtons->addStretch();
    p2->addLayout(ruleButtons);

    // Panel 457: size and grouping.
    auto* p3 = new QGridLayout(m_Panel[2]);
    p3->addWidget(Named(new QLabel(T(266), m_Panel[2]), 1327), 0, 0);
    p3->addWidget(m_Participants = Named(new QLineEdit(m_Panel[2]), Participants), 0, 1);
    // At most six digits can be typed, so toInt in the handler cannot overflow. An emptied field
    // passes the validator and is stored as 0.
    m_Participants->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), m_Participants));
    p3->addWidget(Named(new QLabel(T(605), m_Panel[2]), 1329), 1, 0);
    p3->addWidget(m_GroupSet = Named(new QComboBox(m_Panel[2]), GroupSet), 1, 1);
    p3->addWidget(Named(new QLabel(T(402), m_Panel[2]), 1330), 2, 0);
    p3->addWidget(m_Grouping = Named(new QComboBox(m_Panel[2]), Grouping), 2, 1);

    // Panel 468: the points rule.
    auto* p4 = new QGridLayout(m_Panel[3]);
    // The widgets are created while the table is being initialised, from top to bottom, and the
    // loop below gives each its own grid row in the same order.
    const std::pair<int, QWidget*> rows[] = {
        {826, m_Sorting = Named(new QComboBox(m_Panel[3]), Sorting)},
        {832, m_RandomStartPos = Named(new QLineEdit(m_Panel[3]), RandomStartPos)},
        {833, m_RandomResult = Named(new QLineEdit(m_Panel[3]), RandomResult)},
        {827, m_Points = Named(new QLineEdit(m_Panel[3]), Points)},
        {828, m_PriorityPoints = Named(new QLineEdit(m_Panel[3]), PriorityPoints)},
        {536, m_RuleStamp = Named(new QLabel(m_Panel[3]), RuleStamp)},
    };
    int row = 0;
    for (const auto& [caption, widget] : rows) {
        p4->addWidget(new QLabel(T(caption), m_Panel[3]), row, 0);
        p4->addWidget(widget, row++, 1);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_Save = Named(new QPushButton(T(208), this), SaveId));
    buttons->addWidget(m_Reset = Named(new QPushButton(T(kResetText), this), ResetId));
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();

    // The handlers hold on to this object for the life of the panel, so Values() has to keep
    // returning the same one, also after another activity is loaded.
    ActivityPropValues& v = m_Logic.Values();
    connect(m_Name, &QLineEdit::textChanged, this,
            [this, &v](const QString& t) { Changed([&] { v.name = t; }); });
    connect(m_Company, &QLineEdit::textChanged, this,
            [this, &v](const QString& t) { Changed([&] { v.company = t; }); });
    connect(m_FinishValue, &QLineEdit::textChanged, this,
            [this, &v](const QString& t) { Changed([&] { v.whenToFinish = t; }); });
    connect(m_FinishUnit, &QComboBox::currentIndexChanged, this, [this, &v](int i) {
        Changed([&] { v.whoToFinish = i == 0 ? QStringLiteral("Lap") : QStringLiteral("Time"); });
    });
    // One combo entry stands for two values, the mode and the best-lap count, so the helper reads
    // both instead of the index being stored.
    connect(m_Result, &QComboBox::currentIndexChanged, this, [this, &v](int) {
        Changed([&] {
            GetComboWhoToCalculateResult(m_Panel[0], ResultMode, v.resultMode, v.bestLapCount, true,
                                         m_Logic.Find());
        });
    });
    // Date and time are two widgets but one stored moment, so either change reads both; picking
    // another day keeps the time of day, even while the time widget is hidden. The value is
    // replaced only if its second differs, which leaves v.date untouched when the widgets show the
    // same moment.
    const auto dateChanged = [this, &v] {
        Changed([&] {
            const QDateTime picked(m_Date->date(), m_Time->time());
            if (picked.toSecsSinceEpoch() != v.date.GetSeconds())
                v.date = MiCDateTime(picked.toSecsSinceEpoch());
        });
    };
    connect(m_Date, &QDateEdit::dateChanged, this, dateChanged);
    connect(m_Time, &QTimeEdit::timeChanged, this, dateChanged);
    connect(m_Participants, &QLineEdit::textChanged, this,
            [this, &v](const QString& t) { Changed([&] { v.maxParticipant = t.toInt(); }); });
    // Clearing the combo in FillNumbers can also fire this signal, with an empty text that would
    // be stored as 0. The m_Filling check in Changed keeps that out.
    connect(m_GroupSet, &QComboBox::currentTextChanged, this,
            [this, &v](const QString& t) { Changed([&] { v.groupSet = t.toInt(); }); });
    connect(m_Grouping, &QComboBox::currentTextChanged, this,
            [this, &v](const QString& t) { Changed([&] { v.grouping = t.toInt(); }); });
    // An emptied combo reports index -1, which max turns into 0.
    connect(m_Sorting, &QComboBox::currentIndexChanged, this,
            [this, &v](int i) { Changed([&] { v.sorting = std::max(i, 0); }); });
    connect(m_Points, &QLineEdit::textChanged, this,
            [this, &v](const QString& t) { Changed([&] { v.points = t; }); });
    connect(m_PriorityPoints, &QLineEdit::textChanged, this,
            [this, &v](const QString& t) { Changed([&] { v.priorityPoints = t; }); });
    // The button handlers run inside CatchAll because Qt does not support exceptions that leave a
    // slot.
    connect(m_Save, &QPushButton::clicked, this, [this] { CatchAll([&] { OnSave(); }); });
    connect(m_Reset, &QPushButton::clicked, this, [this] { CatchAll([&] { OnReset(); }); });
    connect(m_NewRule, &QPushButton::clicked, this, [this] { CatchAll([&] { OnNewRule(); }); });
    connect(m_DeleteRule, &QPushButton::clicked, this, [this] { CatchAll([&] { OnDeleteRule(); }); });
    // Until this call no panel has been hidden; it leaves just the first one showing.
    SelectTab(0);
}

// Translates a panel id by its position in kPanels, so 457 gives m_Panel[2]. An unknown id gives
// null.
QWidget* ActivityDlg::Panel(int templateId) const {
    for (int i = 0; i < 4; ++i)
        if (kPanels[i] == templateId)
            return m_Panel[i];
    return nullptr;
}

// The grid is answered from its pointer, which is null without a database. Other ids are looked up
// by the object name that Named gave them, and an id that no widget bears gives null.
QWidget* ActivityDlg::Control(int id) const {
    if (id == Grid)
        return m_GridCtrl;
    return findChild<QWidget*>(QString::number(id));
}

// Index 3 is refused while only three tabs exist. setCurrentIndex fires currentChanged, which
// calls this method again; by then the index matches, so the second call sets no tab and the
// recursion ends.
void ActivityDlg::SelectTab(int index) {
    if (index < 0 || index > 3 || index >= m_Tabs->count())
        return;
    for (int i = 0; i < 4; ++i)
        m_Panel[i]->setVisible(i == index);
    if (m_Tabs->currentIndex() != index)
        m_Tabs->setCurrentIndex(index);
}

// The points tab exists only for an activity without a parent. Comparing the tab count makes
// repeated calls harmless.
void ActivityDlg::FollowActivity(bool hasParent) {
    if (hasParent && m_Tabs->count() == 4) {
        // Read before removeTab, which moves the selection to another tab by itself and would hide
        // that the points tab was in front.
        const bool pointsShown = m_Tabs->currentIndex() == 3;
        m_Tabs->removeTab(3);
        if (pointsShown)
            SelectTab(0);
    } else if (!hasParent && m_Tabs->count() == 3) {
        m_Tabs->insertTab(3, T(kTabTexts[3]));
    }
}

void ActivityDlg::LoadFromActivity(int activityId) {
    m_Logic.Load(activityId);
    Fill();
}

void ActivityDlg::Reload() {
    m_Logic.Reload();
    Fill();
}

void ActivityDlg::ReleaseActivity() {
    m_Logic.Release();
    Fill();
}

// Every field handler passes through here. The buttons are updated after the read because their
// state is worked out from the values it has just stored.
void ActivityDlg::Changed(const std::function<void()>& read) {
    if (m_Filling)
        return;
    CatchAll([&] {
        read();
        UpdateButtons();
    });
}

// Setting a widget fires the same signals as typing does. Without m_Filling, setDate would combine
// the new date with the time still shown from the previous activity and write that mixture into
// Values(). The flag is dropped before UpdateButtons, which then runs once for the whole fill.
// With no activity, the fields read from it are blanked.
void ActivityDlg::Fill() {
    m_Filling = true;
    const Activity* a = m_Logic.Find();
    const ActivityPropValues& v = m_Logic.Values();
    // With no activity there is no parent to go by, so the tabs stay as they are.
    if (a)
        FollowActivity(a->GetParentId() != 0);
    m_Name->setText(v.name);
    m_Company->setText(v.company);
    const QDateTime when = LocalOf(v.date);
    m_Date->setDate(when.date());
    m_Time->setTime(when.time());
    m_StartField->setText(a ? a->GetStart().GetAsTimeString() : QString());
    m_StopField->setText(a ? a->GetStop().GetAsTimeString() : QString());
    m_FinishValue->setText(v.whenToFinish);
    m_FinishUnit->setCurrentIndex(v.whoToFinish == QLatin1String("Lap") ? 0 : 1);
    // The entries have to be in the combo before the next call can select one of them.
    AddTextComboWhoToCalculateResult(m_Panel[0], ResultMode, true, a);
    SetComboWhoToCalculateResult(m_Panel[0], ResultMode, v.resultMode, v.bestLapCount, true, a);
    m_Participants->setText(a ? QString::number(v.maxParticipant) : QString());
    std::set<int> groupValues;
    std::set<int> setValues;
    if (a) {
        a->GetAllowedGroupValue(groupValues);
        a->GetAllowedSetValue(setValues);
    }
    // Without an activity both sets are empty, so each box offers just the current value.
    FillNumbers(m_Grouping, groupValues, v.grouping);
    FillNumbers(m_GroupSet, setValues, v.groupSet);
    // The two entries are the same for every activity, so they are added on the first fill and
    // kept afterwards.
    if (m_Sorting->count() != 2) {
        m_Sorting->clear();
        m_Sorting->addItems({T(830), T(831)});
    }
    m_Sorting->setCurrentIndex(v.sorting == 0 ? 0 : 1);
    const Rule* rule = a ? a->GetRule() : nullptr;
    if (rule)
        m_RuleStamp->setText(rule->edited.GetAsDateString() + " " + rule->edited.GetAsTimeString());
    m_Points->setText(v.points);
    m_PriorityPoints->setText(v.priorityPoints);
    m_RandomStartPos->setText(a ? QString::number(a->GetRuleRandomStartpos()) : QString());
    m_RandomResult->setText(a ? QString::number(a->GetRuleRandomResult()) : QString());
    FillRules();
    ShowControls();
    SelectTab(m_Tabs->currentIndex());
    m_Filling = false;
    UpdateButtons();
}

// Applies the decisions of Controls() without adding rules of its own. The time widget and the
// read-only start fields exclude each other: exactly one of the two groups is shown.
void ActivityDlg::ShowControls() {
    const ActivityPropControls c = m_Logic.Controls();
    m_FinishFrame->setVisible(c.finishShown);
    m_FinishValue->setEnabled(c.finishEnabled);
    m_FinishUnit->setEnabled(c.finishEnabled);
    m_Date->setEnabled(c.dateEnabled);
    m_Time->setVisible(c.timePicker);
    for (QWidget* w : std::initializer_list<QWidget*>{m_StartField, m_StartLabel, m_StartExtra})
        w->setVisible(!c.timePicker);
    m_StopField->setVisible(c.stopTime);
    m_StopLabel->setVisible(c.stopTime);
    for (QWidget* w : std::initializer_list<QWidget*>{m_Participants, m_Grouping, m_GroupSet})
        w->setEnabled(c.sizeEnabled);
    for (QWidget* w : std::initializer_list<QWidget*>{m_NewRule, m_DeleteRule, m_Name, m_Company, m_Result})
        w->setEnabled(c.editEnabled);
    if (m_GridCtrl)
        m_GridCtrl->setEnabled(c.editEnabled);
    for (QWidget* w : std::initializer_list<QWidget*>{m_Sorting, m_Points, m_PriorityPoints})
        w->setEnabled(c.pointsEnabled);
}

// Reset needs only something to undo. Save also needs permission, so edits that may not be saved
// can still be dropped.
void ActivityDlg::UpdateButtons() {
    const bool reset = m_Logic.CanReset();
    m_Reset->setEnabled(reset);
    m_Save->setEnabled(reset && m_Logic.ChangesAllowed());
}

void ActivityDlg::FillRules() {
    if (m_RuleGrid)
        m_RuleGrid->SetStartPosArray(m_Logic.Values().rules);
}

// The counterpart of FillRules: it overwrites the rules in Values() with the grid's content. It
// has to follow each change made in the grid, or CanReset and Save would work with the old rules.
void ActivityDlg::ReadRules() {
    if (m_RuleGrid)
        m_RuleGrid->GetGenerateStartPos(m_Logic.Values().rules);
}

// The panel is refilled whatever Save did, so it shows what Values() holds afterwards.
void ActivityDlg::OnSave() {
    m_Logic.Save(CurrentPrompter());
    Fill();
}

void ActivityDlg::OnReset() {
    m_Logic.Reset();
    Fill();
}

// Refreshing the grid and the buttons is enough, since the other fields have already written their
// edits to Values().
void ActivityDlg::OnNewRule() {
    m_Logic.NewRule();
    FillRules();
    UpdateButtons();
}

void ActivityDlg::OnDeleteRule() {
    if (!m_RuleGrid)
        return;
    std::vector<size_t> marked;
    // Row 0 is no rule, so grid row n belongs to rule n - 1: marked rows 1 and 3 become indexes 0
    // and 2. The indexes are collected in ascending order and refer to the list before anything is
    // deleted.
    for (int row = 1; row < m_GridCtrl->GetRowCount(); ++row)
        if (m_RuleGrid->IsRowMarked(row))
            marked.push_back(static_cast<size_t>(row - 1));
    m_Logic.DeleteRules(marked, CurrentPrompter());
    FillRules();
    UpdateButtons();
}

// The header is the leading part of a larger grid record, hence the cast. A click and a finished
// edit can alter rules, so both read the grid back; the start of an edit has changed nothing yet.
LRESULT ActivityDlg::OnGridNotify(unsigned, NMHDR* header) {
    if (!header || !m_RuleGrid)
        return 0;
    const auto* cell = static_cast<NM_GRIDVIEW*>(header);
    CatchAll([&] {
        switch (header->code) {
        case GridNotify::NM_CLICK:
            m_RuleGrid->OnClickCell(cell->iRow, cell->iColumn);
            ReadRules();
            UpdateButtons();
            break;
        case GridNotify::LVN_BEGINLABELEDITA:
            m_RuleGrid->OnBeginEdit(cell->iRow, cell->iColumn);
            break;
        case GridNotify::LVN_ENDLABELEDITA:
            m_RuleGrid->OnEndEdit(cell->iRow, cell->iColumn);
            ReadRules();
            UpdateButtons();
            break;
        default:
            break;
        }
    });
    return 0;
}
