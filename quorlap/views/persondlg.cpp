/*
 * Shows the person register, narrowed by stored search values or to the persons of the current
 * activity, and adds marked persons to that activity. The search dialog and the grid meet only in
 * the general settings: PersonFilterDlg writes the values there, and ForceRefresh reads them back
 * to build the where clause. m_SelectionMode chooses the clause, and together with the row marks
 * and the activity's state it decides whether the controls for adding are visible. Modal questions
 * go through the two asker objects, which can be replaced from outside.
 */
#include "quorlap/views/persondlg.h"

#include "keldra/db/kalverodb.h"
#include "keldra/grid/gridctrl.h"
#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/format.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/inifile.h"
#include "keldra/util/prompter.h"
#include "keldra/widgets/inputdlg.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/tablegrid.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace F = TableColumnFlag;

namespace {
// These arrays run parallel to kEditIds and PersonFilterValues::kSettings, so one index means the
// same value in all four. Index 1, for example, joins label 1350, caption 260 and edit 1349. A
// reordering must be made in all of them.
constexpr std::array<int, 6> kLabelIds{1347, 1350, 1352, 1354, 1356, 1358};
constexpr std::array<int, 6> kLabelTexts{131, 260, 650, 651, 604, 261};
constexpr int kTooLongText = 10371;

} // namespace

// Reads the settings afresh on each call, so a value saved a moment ago is already included.
PersonFilterValues StoredPersonFilter() {
    PersonFilterValues filter;
    for (size_t i = 0; i < filter.values.size(); ++i)
        filter.values[i] = GetValueFromGeneralSettings(PersonFilterValues::kSettings[i], nullptr);
    return filter;
}

// The labels are read-only line edits, with row i holding label and edit of value i and the OK
// button in the row below the last. The fields are filled at the end because DoDataExchange uses
// every entry of m_Edits. Closing the dialog without OK leaves the settings unchanged, since only
// accept writes them.
PersonFilterDlg::PersonFilterDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(CMiString::GetLangString(595));
    auto* grid = new QGridLayout(this);
    for (size_t i = 0; i < m_Edits.size(); ++i) {
        auto* label = new QLineEdit(CMiString::GetLangString(kLabelTexts[i]), this);
        label->setReadOnly(true);
        label->setObjectName(QString::number(kLabelIds[i]));
        m_Edits[i] = new QLineEdit(this);
        m_Edits[i]->setObjectName(QString::number(kEditIds[i]));
        grid->addWidget(label, static_cast<int>(i), 0);
        grid->addWidget(m_Edits[i], static_cast<int>(i), 1);
    }
    auto* ok = new QPushButton(CMiString::GetLangString(9434), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    grid->addWidget(ok, static_cast<int>(m_Edits.size()), 1);
    connect(ok, &QPushButton::clicked, this, &PersonFilterDlg::accept);
    DoDataExchange(false);
}

void PersonFilterDlg::DoDataExchange(bool save) {
    for (size_t i = 0; i < m_Edits.size(); ++i) {
        const unsigned id = PersonFilterValues::kSettings[i];
        if (save)
            SetValueGeneralSettings(id, m_Edits[i]->text(), nullptr);
        else
            m_Edits[i]->setText(GetValueFromGeneralSettings(id, nullptr));
    }
}

// All fields are checked before the first one is stored, so a refusal leaves the settings
// untouched and the dialog open with the focus on the field at fault. A text of exactly
// MaxValueLength characters still passes.
void PersonFilterDlg::accept() {
    // The profile gives back no more than its limit: a longer value is refused, never cut.
    for (QLineEdit* edit : m_Edits)
        if (edit->text().size() > IniFile::MaxValueLength) {
            KMessageBox(CheckedFormat(CMiString::GetLangString(kTooLongText),
                                      {QString::number(IniFile::MaxValueLength)}),
                        MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
            edit->setFocus();
            return;
        }
    CGridCtrl::Guarded("PersonFilterDlg::accept", [&] { DoDataExchange(true); });
    QDialog::accept();
}

// The dialog's result is not passed on. Callers refresh either way, and after a cancel they simply
// read the old settings again.
void DialogPersonFilterAsker::EditFilter(QWidget* parent) {
    PersonFilterDlg dialog(parent);
    dialog.exec();
}

// No value means the question was cancelled, which is different from a confirmed empty text.
std::optional<QString> DialogPersonNumberAsker::AskNumber(const QString& prompt, const QString& title,
                                                          const QString& preset) {
    CInputDlg dialog(154, m_Parent, 1001, 1002);
    dialog.m_Prompt = prompt;
    dialog.m_Title = title;
    dialog.m_Value = preset;
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.m_Value;
}

PersonDlg::PersonDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : RegisterDlg(mainWindow, db, "PersonDlg", 324, true),
      m_FilterAsker(std::make_shared<DialogPersonFilterAsker>()),
      m_NumberAsker(std::make_shared<DialogPersonNumberAsker>(this)) {
    // The order of the columns matters beyond the display, because OnToRace reads cells by
    // position. Inserting or moving a column before LATESTNUMBER means changing the numbers there
    // too.
    auto* view = MakeView<TableGrid>({{"AUTOID", 200, F::Hidden | F::Number, true},
                                      {"LICENSNUMBER", 261, F::Text},
                                      {"TRANSPONDER", 139, F::Number},
                                      {"LICENS", 247, F::Lookup, false, "SELECT ID,NAME FROM DBA.LICENS"},
                                      {"NAME", 131, F::Text},
                                      {"LASTNAME", 260, F::Text},
                                      {"CLUB", 604, F::Lookup, false, "SELECT ID,NAME FROM DBA.CLUB"},
                                      {"TEAM", 262, F::Text},
                                      {"COUNTRY", 263, F::Lookup, false, "SELECT ID,NAME FROM DBA.COUNTRY"},
                                      {"LATESTCLASS", 650, F::ReadOnly | F::Text},
                                      {"LATESTNUMBER", 651, F::ReadOnly | F::Number},
                                      {"TFN", 258, F::Text},
                                      {"EMAIL", 535, F::Text},
                                      {"ADRESS", 256, F::Text},
                                      {"ZIPCODE", 259, F::Text},
                                      {"CITY", 257, F::Text},
                                      {"NOTICE", 264, F::Text},
                                      {"EDITED", 536, F::DateTime | F::ReadOnly},
                                      {"CREATED", 339, F::DateTime | F::ReadOnly},
                                      {"SENDME_EMAIL", 550, F::Text}},
                                     "DBA.PERSON", QString(), QString(), false);
    if (!view)
        return;
    view->SetEnableScrollBar(true);
}

// Builds the bar first, lets the base class set up the window, and only then places the bar in the
// layout. The search dialog opens before the first ForceRefresh, so the first list already follows
// the values entered.
bool PersonDlg::OnInitDialog() {
    m_Bar = new QWidget(this);
    auto* row = new QHBoxLayout(m_Bar);
    row->setContentsMargins(4, 0, 4, 4);
    // The object name carries the control id in decimal, which is how Control can find it. Auto
    // default is off so that Enter in a dialog does not press one of these buttons.
    auto button = [&](int id, int caption) {
        auto* b = new QPushButton(CMiString::GetLangString(caption), m_Bar);
        b->setObjectName(QString::number(id));
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    auto* cancel = button(kCancelId, 228);
    auto* filter = button(kFilterId, 595);
    auto* markAll = button(kMarkAllId, 346);
    m_FilterRadio = new QRadioButton(CMiString::GetLangString(595), m_Bar);
    m_FilterRadio->setObjectName(QString::number(kFilterRadioId));
    m_SelectionRadio = new QRadioButton(CMiString::GetLangString(596), m_Bar);
    m_SelectionRadio->setObjectName(QString::number(kSelectionRadioId));
    row->addWidget(m_FilterRadio);
    row->addWidget(m_SelectionRadio);
    auto* toRace = button(kToRaceId, 597);
    m_ActivityField = new QLineEdit(m_Bar);
    m_ActivityField->setObjectName(QString::number(kActivityFieldId));
    m_ActivityField->setReadOnly(true);
    m_ActivityField->setMaximumWidth(80);
    row->addWidget(m_ActivityField);
    row->addStretch();
    connect(cancel, &QPushButton::clicked, this,
            [this] { CGridCtrl::Guarded("PersonDlg::OnCancelEdits", [&] { OnCancelEdits(); }); });
    connect(filter, &QPushButton::clicked, this,
            [this] { CGridCtrl::Guarded("PersonDlg::OnFilter", [&] { OnFilter(); }); });
    connect(markAll, &QPushButton::clicked, this,
            [this] { CGridCtrl::Guarded("PersonDlg::OnMarkAll", [&] { OnMarkAll(); }); });
    connect(toRace, &QPushButton::clicked, this,
            [this] { CGridCtrl::Guarded("PersonDlg::OnToRace", [&] { OnToRace(); }); });
    for (auto* radio : {m_FilterRadio, m_SelectionRadio})
        connect(radio, &QRadioButton::clicked, this,
                [this] { CGridCtrl::Guarded("PersonDlg::OnModeChanged", [&] { OnModeChanged(); }); });
    // setChecked does not emit clicked, so OnModeChanged does not run here. The radio button
    // agrees with m_SelectionMode, which starts as false.
    m_FilterRadio->setChecked(true);

    RegisterDlg::OnInitDialog();
    if (auto* box = qobject_cast<QVBoxLayout*>(layout()))
        box->insertWidget(1, m_Bar);
    setWindowTitle(GetTitle());
    if (m_FilterAsker)
        m_FilterAsker->EditFilter(this);
    ForceRefresh();
    return true;
}

// Falls back to a search by object name, so it also finds controls that are not buttons; an
// unknown id gives null. EnableButtons uses the result unchecked, so kFilterId and kToRaceId must
// remain object names in the bar.
QWidget* PersonDlg::Control(int id) const {
    if (auto* b = GetButton(id))
        return b;
    return findChild<QWidget*>(QString::number(id));
}

// Returns null in selection mode, where the list already consists of the activity's own persons,
// and for an activity that has a parent or is locked.
Activity* PersonDlg::TargetActivity() {
    Activity* activity = GetActivityToBeUsed();
    if (!activity || m_SelectionMode || activity->GetParentActivity() || activity->GetParentId() != 0 ||
        activity->GetStatus() == QLatin1String("Locked"))
        return nullptr;
    return activity;
}

// The radio caption is built anew from the language text each time, so ids do not pile up:
// activity 42 gives the caption followed by "->42". In selection mode without an activity the
// where clause stays as it was. The buttons come last because they depend on the marks in the
// refreshed grid.
void PersonDlg::ForceRefresh() {
    if (!m_pTableGrid)
        return;
    Activity* activity = GetActivityToBeUsed();
    if (activity && m_SelectionRadio)
        m_SelectionRadio->setText(CMiString::GetLangString(596) + "->" + QString::number(activity->AutoId));
    if (m_SelectionMode) {
        if (activity)
            m_pTableGrid->SetWhere(PersonSelectionWhere(*activity));
    } else {
        m_pTableGrid->SetWhere(PersonFilterWhere(StoredPersonFilter()));
    }
    m_pTableGrid->ReFresh();
    EnableButtons();
}

// The bar is missing until OnInitDialog has run. With a marked row and activity 42 as target, the
// field shows 42 and appears beside the button; once no row is marked, both are hidden.
void PersonDlg::EnableButtons() {
    TableEditDlg::EnableButtons();
    if (!m_Bar)
        return;
    Control(kFilterId)->setEnabled(!m_SelectionMode);
    Activity* target = m_pTableGrid && m_pTableGrid->IsAnyRowMarked() ? TargetActivity() : nullptr;
    if (target)
        m_ActivityField->setText(QString::number(target->AutoId));
    Control(kToRaceId)->setVisible(target != nullptr);
    m_ActivityField->setVisible(target != nullptr);
}

void PersonDlg::OnFilter() {
    if (m_FilterAsker)
        m_FilterAsker->EditFilter(this);
    ForceRefresh();
}

// Reads the state of the filter radio instead of asking which one was clicked, so one handler
// serves both.
void PersonDlg::OnModeChanged() {
    m_SelectionMode = !m_FilterRadio->isChecked();
    ForceRefresh();
}

// Loads the rows again with the where clause already set; unlike ForceRefresh, it does not read
// the search values again.
void PersonDlg::OnCancelEdits() {
    if (m_pTableGrid)
        m_pTableGrid->ReFresh();
    EnableButtons();
}

void PersonDlg::OnMarkAll() {
    if (m_pTableGrid)
        m_pTableGrid->MarkAllRows();
    EnableButtons();
}

// The marked rows are copied into persons before anything is added, so the adding works on values
// and not on grid cells. The loop object lives to the end of the method and so spans
// AddPersonsToRace, which receives the asker for start numbers.
void PersonDlg::OnToRace() {
    if (!m_pTableGrid || !m_pDB || !m_NumberAsker || !m_pTableGrid->IsAnyRowMarked())
        return;
    Activity* activity = GetActivityToBeUsed();
    if (!activity || activity->GetStatus() == QLatin1String("Locked"))
        return;
    std::vector<PersonToAdd> persons;
    for (int row = m_pGridCtrl->GetFixedRowCount(); row < m_pGridCtrl->GetRowCount(); ++row) {
        if (!m_pTableGrid->IsRowMarked(row))
            continue;
        // Positions are one higher than in the constructor's column list, counted from 0: cell 1
        // is AUTOID, 3 TRANSPONDER, 5 NAME, 6 LASTNAME and 11 LATESTNUMBER. The hidden AUTOID
        // column still has to hold its value, as it identifies the person.
        auto cell = [&](int col) { return m_pGridCtrl->GetItemText(row, col); };
        persons.push_back({cell(1).toInt(), cell(3), cell(5), cell(6), cell(11)});
    }
    OwnLoop loop(this);
    AddPersonsToRace(m_pDB, *activity, persons, *m_NumberAsker);
    EnableButtons();
}
