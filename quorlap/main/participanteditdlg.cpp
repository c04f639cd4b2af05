/*
 * Shows one participant of an activity in editable fields and writes the values back. Fill loads
 * the widgets from the model while m_Filling silences the change handlers; later edits reach
 * MarkChanged, which enables Save and Reset, and the enabled Save button is itself the record of
 * unsaved changes. The dialog holds ids instead of pointers to the activity and participant and
 * looks both up when needed. Save checks the typed numbers, gathers them in a
 * ParticipantPanelWrite and stores them in one transaction before it asks for refreshes.
 */
#include "quorlap/main/participanteditdlg.h"

#include "keldra/db/dbexception.h"
#include "keldra/db/errorreport.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/participantedit.h"
#include "keldra/db/transaction.h"
#include "keldra/model/activity.h"
#include "keldra/model/transponder.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/prompter.h"
#include "quorlap/main/adddriverdlg.h"
#include "quorlap/service/generalkalverodialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <optional>

namespace {
constexpr int kPenaltyMinus = 0;

// A whole number typed into a field; nullopt for anything else. An empty field is 0.
std::optional<long long> Typed(const QLineEdit* edit) {
    const QString text = edit->text().trimmed();
    if (text.isEmpty())
        return 0;
    // The limit of 12 digits keeps toLongLong from overflowing. "+7" gives 7, while "1.5", "12a"
    // and a number of 13 digits give nullopt.
    static const QRegularExpression whole("^[-+]?\\d{1,12}$");
    if (!whole.match(text).hasMatch())
        return std::nullopt;
    return text.toLongLong();
}

// The id becomes the object name, so a box can be looked up by it, for instance as "1091".
QCheckBox* Check(QWidget* parent, int id, int caption, int x, int y) {
    auto* c = new QCheckBox(CMiString::GetLangString(caption), parent);
    c->setObjectName(QString::number(id));
    c->setGeometry(x, y, 140, 20);
    return c;
}

QLineEdit* Edit(QWidget* parent, int id, int labelId, int caption, int y) {
    auto* label = new QLabel(CMiString::GetLangString(caption), parent);
    label->setObjectName(QString::number(labelId));
    label->setGeometry(4, y, 110, 20);
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    e->setGeometry(118, y, 170, 20);
    return e;
}

bool IsLocked(const Activity& a) {
    return a.GetStatus().compare("Locked", Qt::CaseInsensitive) == 0;
}
bool IsPrepared(const Activity& a) {
    return a.GetStatus().compare("Prepared", Qt::CaseInsensitive) == 0;
}
// In this mode the time field holds the passing-time penalty instead of the ordinary one. Fill and
// Save must both ask here, or a value read from one would be written to the other.
bool PenaltyIsPassingTime(const Activity& a) {
    return a.GetWhoToCalculateResult() == QLatin1String("NumberOfLaps");
}
} // namespace

// Builds the widgets at fixed positions, connects the handlers and ends with Fill(0, 0), which
// finds no participant and leaves the panel empty and disabled. Fill touches nearly all the
// widgets, so it has to come last.
ParticipantEditDlg::ParticipantEditDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, QWidget* parent)
    : QDialog(parent), m_pMainWindow(mainWindow), m_pDB(db) {
    resize(300, 380);
    m_Number = Edit(this, 1336, 1335, 201, 4);
    m_Transponder = Edit(this, 1337, 1338, 139, 28);
    m_Short = Edit(this, 1339, 1340, 628, 52);
    m_Disq = Check(this, 1091, 172, 4, 78);
    m_Warning = Check(this, 1092, 173, 150, 78);
    m_Abandon = Check(this, 1163, 584, 4, 100);
    m_Active = Check(this, 1164, 632, 150, 100);
    m_NotStarted = Check(this, 1095, 600, 4, 122);
    m_Cars = new QComboBox(this);
    m_Cars->setObjectName("1062");
    m_Cars->setGeometry(4, 146, 200, 22);
    m_UndoCar = new QPushButton(CMiString::GetLangString(393), this);
    m_UndoCar->setObjectName("1251");
    m_UndoCar->setGeometry(208, 146, 88, 22);
    m_UndoCar->hide();
    m_Save = new QPushButton(CMiString::GetLangString(208), this);
    m_Save->setObjectName("1100");
    m_Save->setGeometry(4, 172, 90, 24);
    m_Reset = new QPushButton(CMiString::GetLangString(kResetText), this);
    m_Reset->setObjectName("1249");
    m_Reset->setGeometry(100, 172, 90, 24);

    m_Points.frame = new QGroupBox(CMiString::GetLangString(174), this);
    m_Laps.frame = new QGroupBox(CMiString::GetLangString(581), this);
    m_Time.frame = new QGroupBox(CMiString::GetLangString(175), this);
    // The frames must exist by now, as MakeStepper makes them the parents of its widgets. One
    // click changes points or laps by 1 and the time by 1000.
    MakeStepper(m_Points, 200, 1);
    MakeStepper(m_Laps, 260, 1);
    MakeStepper(m_Time, 320, 1000);
    m_Points.edit->setObjectName("1165");
    m_Points.minus->setObjectName("1038");
    m_Points.plus->setObjectName("1174");
    m_Laps.edit->setObjectName("1168");
    m_Laps.minus->setObjectName("1042");
    m_Laps.plus->setObjectName("1043");
    m_Time.edit->setObjectName("1094");
    m_Time.minus->setObjectName("1171");
    m_Time.plus->setObjectName("1172");

    connect(m_Points.edit, &QLineEdit::textChanged, this, [this] {
        if (!m_Filling) {
            MarkChanged();
            UpdateMinusButtons();
        }
    });
    connect(m_Time.edit, &QLineEdit::textChanged, this, [this] {
        if (!m_Filling) {
            MarkChanged();
            UpdateMinusButtons();
        }
    });
    // The minus button of the laps has no lower limit, so there is no button state to update here.
    connect(m_Laps.edit, &QLineEdit::textChanged, this, [this] {
        if (!m_Filling)
            MarkChanged();
    });
    // Filling is tested inside the handler itself here, not in the lambda.
    connect(m_Short, &QLineEdit::textChanged, this,
            [this] { Guarded("OnShortCode", [this] { OnShortCode(); }); });
    connect(m_Transponder, &QLineEdit::textChanged, this,
            [this] { Guarded("OnTransponder", [this] { OnTransponder(); }); });
    connect(m_Number, &QLineEdit::textChanged, this, [this] { Guarded("OnNumber", [this] { OnNumber(); }); });
    connect(m_NotStarted, &QCheckBox::toggled, this, [this](bool on) {
        if (m_Filling)
            return;
        // Ticking "not started" also ticks "abandon"; clearing it again leaves "abandon" as it is.
        if (on)
            m_Abandon->setChecked(true);
        MarkChanged();
    });
    connect(m_Disq, &QCheckBox::toggled, this, [this](bool on) {
        if (m_Filling)
            return;
        Guarded("OnDisqualified", [&] {
            // The points from the settings go in only where the field reads 0, which includes an
            // empty one. Unreadable text becomes -1 and is left alone, as is a penalty already
            // typed.
            if (on && Typed(m_Points.edit).value_or(-1) == 0 && m_pDB)
                m_Points.edit->setText(QString::number(m_pDB->GetValueGeneralSettings(5, "0").toInt()));
            MarkChanged();
        });
    });
    for (QCheckBox* c : {m_Warning, m_Abandon, m_Active})
        connect(c, &QCheckBox::toggled, this, [this] {
            if (!m_Filling)
                MarkChanged();
        });
    connect(m_Cars, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_Filling)
            return;
        // Index 0 is the entry without a car, so there is something to undo only above it.
        m_UndoCar->setVisible(index > 0);
        m_UndoCar->setEnabled(index > 0);
        MarkChanged();
    });
    connect(m_UndoCar, &QPushButton::clicked, this, [this] {
        // Going back to index 0 fires the handler above, which marks the change.
        m_Cars->setCurrentIndex(0);
        m_UndoCar->hide();
    });
    connect(m_Save, &QPushButton::clicked, this, [this] { Guarded("Save", [this] { Save(); }); });
    connect(m_Reset, &QPushButton::clicked, this, [this] { Guarded("Reset", [this] { Reset(); }); });
    Fill(0, 0);
}

// Runs the work of a slot and stops every exception here, since Qt does not support one passing
// through its event loop. Database errors are shown to the user; the others are only logged.
void ParticipantEditDlg::Guarded(const char* what, const std::function<void()>& work) {
    try {
        work();
    } catch (const CDBException& e) {
        ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONERROR);
    } catch (const std::exception& e) {
        KELDRA_LOG(QString("ParticipantEditDlg::") + what + " " + e.what(), DebugLevel::Always);
    } catch (...) {
        KELDRA_LOG(QString("ParticipantEditDlg::") + what, DebugLevel::Always);
    }
}

void ParticipantEditDlg::MakeStepper(Stepper& s, int frameY, int step) {
    s.step = step;
    s.frame->setGeometry(0, frameY, 300, 60);
    s.edit = new QLineEdit(s.frame);
    s.edit->setGeometry(8, 24, 120, 24);
    s.minus = new QPushButton("-", s.frame);
    s.minus->setGeometry(136, 24, 40, 24);
    s.plus = new QPushButton("+", s.frame);
    s.plus->setGeometry(180, 24, 40, 24);
    // The lambdas keep a reference to s, so it must live as long as the buttons, as the members
    // m_Points, m_Laps and m_Time do.
    connect(s.minus, &QPushButton::clicked, this, [this, &s] { StepBy(s, -1); });
    connect(s.plus, &QPushButton::clicked, this, [this, &s] { StepBy(s, 1); });
}

// Unreadable text counts as 0, so plus on "abc" with a step of 1 gives 1.
void ParticipantEditDlg::StepBy(Stepper& s, int sign) {
    const long long value = Typed(s.edit).value_or(0) + sign * s.step;
    s.edit->setText(QString::number(value));
    MarkChanged();
    UpdateMinusButtons();
}

// Keeps a click on minus from taking points or time below zero. A time of 1500 can go down to 500,
// and then the button is disabled because less than a full step is left.
void ParticipantEditDlg::UpdateMinusButtons() {
    m_Points.minus->setEnabled(Typed(m_Points.edit).value_or(0) > kPenaltyMinus);
    m_Time.minus->setEnabled(Typed(m_Time.edit).value_or(0) >= 1000);
}

// Null without a main window, with id 0 or when the activity is not found, so callers must test
// the result. Looking it up each time avoids keeping a pointer across a reload of the model.
Activity* ParticipantEditDlg::FindActivity() const {
    return m_pMainWindow && m_ActivityId ? m_pMainWindow->pFindActivity(m_ActivityId, false) : nullptr;
}

ParticiPant* ParticipantEditDlg::FindParticipant() const {
    Activity* a = FindActivity();
    return a && m_ParticipantId ? a->GetParticiPant(m_ParticipantId) : nullptr;
}

bool ParticipantEditDlg::HasUnsavedChanges() const {
    return m_Save->isEnabled();
}

// Ignored while Fill is loading and while no activity is shown, when there would be nothing to
// save.
void ParticipantEditDlg::MarkChanged() {
    if (m_Filling || !FindActivity())
        return;
    m_Save->setEnabled(true);
    m_Reset->setEnabled(true);
}

// Translates a short code into the long transponder number. It does not mark a change itself:
// setting m_Transponder fires OnTransponder, which does. An empty or non-numeric code reads as 0
// and leaves the transponder alone.
void ParticipantEditDlg::OnShortCode() {
    if (m_Filling)
        return;
    const int code = m_Short->text().trimmed().toInt();
    if (code == 0)
        return;
    const uint32_t number = Transponder::GetLongNumber(code);
    if (number == 0)
        m_Transponder->clear();
    else if (m_Transponder->text() != QString::number(number))
        m_Transponder->setText(QString::number(number));
}

// Translates the transponder number back into its short code, the counterpart of OnShortCode.
// m_Filling is raised around the write to m_Short so that the two handlers do not call each other
// in turn.
void ParticipantEditDlg::OnTransponder() {
    if (m_Filling)
        return;
    const ParticiPant* p = FindParticipant();
    const Activity* a = FindActivity();
    const QString text = m_Transponder->text().trimmed();
    // Marked only where switching cars is possible, because Save writes the transponder under the
    // same condition.
    if (p && a && a->bPossiblyToSwitchcarOnThisActivity() && text != QString::number(p->GetCar().transponder))
        MarkChanged();
    if (text.isEmpty()) {
        // This fires OnShortCode, which returns at once because the empty text reads as 0.
        m_Short->clear();
        return;
    }
    const long long number = text.toLongLong();
    if (number == 0)
        return;
    const int code = Transponder::GetShortNumber(uint32_t(number));
    const QString shortText = code > 0 ? QString::number(code) : QString();
    if (m_Short->text() != shortText) {
        const bool filling = m_Filling;
        m_Filling = true; // the code follows the number, not the other way round
        m_Short->setText(shortText);
        m_Filling = filling;
    }
}

// Compares with the text Fill would show, which is blank for a car number of 0 or less. Typing the
// old number back adds no mark, but one already set stays.
void ParticipantEditDlg::OnNumber() {
    if (m_Filling)
        return;
    const ParticiPant* p = FindParticipant();
    const QString shown = p && p->GetCar().number > 0 ? QString::number(p->GetCar().number) : QString();
    if (m_Number->text() != shown)
        MarkChanged();
}

// Offers the participant's own car and those that no participant of this activity has.
// m_OfferedCars runs parallel to the combo box but one behind it, since entry 0 means no car; Save
// depends on that offset.
void ParticipantEditDlg::FillCars(const Activity& activity, const ParticiPant& participant) {
    m_OfferedCars.clear();
    m_Cars->clear();
    m_Cars->addItem(CMiString::GetLangString(393));
    if (m_pDB) {
        const int own = participant.GetCar().AutoId;
        CKalveroRecord rs(m_pDB);
        // Without an own car, "1=2" makes the first half false and only free cars remain. The IS
        // NOT NULL test is needed because a single NULL in the subquery would keep NOT IN from
        // being true for any car.
        rs.GetAvailableCarArray(&m_OfferedCars,
                                "AND (" +
                                    (own ? "CAR.AUTOID=" + QString::number(own) : QStringLiteral("1=2")) +
                                    " OR CAR.AUTOID NOT IN (SELECT CAR FROM DBA.PARTICIPANT WHERE ACTIVITY=" +
                                    QString::number(activity.AutoId) + " AND CAR IS NOT NULL)) ",
                                QString());
    }
    int selected = 0;
    for (size_t i = 0; i < m_OfferedCars.size(); ++i) {
        m_Cars->addItem(CarChoiceText(m_OfferedCars[i]));
        // Id 0 means no car and must not match. An own car at index 2 of the vector selects entry
        // 3.
        if (m_OfferedCars[i].AutoId == participant.GetCar().AutoId && participant.GetCar().AutoId != 0)
            selected = int(i) + 1;
    }
    m_Cars->setCurrentIndex(selected);
    m_Cars->setEnabled(true);
}

// Loads the panel for one participant, or empties and disables it when the activity or the
// participant is not found. The ids are stored first because FindActivity and FindParticipant read
// them.
void ParticipantEditDlg::Fill(int activityId, int participantId) {
    m_ActivityId = activityId;
    m_ParticipantId = participantId;
    // Raised until all the fields are set; otherwise loading would count as editing and start the
    // number lookups.
    m_Filling = true;
    const Activity* activity = FindActivity();
    const ParticiPant* p = FindParticipant();
    QList<QWidget*> all{m_Number, m_Transponder, m_Short, m_Disq,         m_Warning,    m_Abandon,
                        m_Active, m_NotStarted,  m_Cars,  m_Points.frame, m_Laps.frame, m_Time.frame};
    if (!activity || !p) {
        // With both ids at 0 later lookups find nothing, so MarkChanged and Save do nothing
        // either.
        m_ActivityId = m_ParticipantId = 0;
        for (QLineEdit* e : {m_Number, m_Transponder, m_Short, m_Points.edit, m_Laps.edit, m_Time.edit})
            e->clear();
        for (QCheckBox* c : {m_Disq, m_Warning, m_Abandon, m_Active, m_NotStarted})
            c->setChecked(false);
        m_Cars->clear();
        for (QWidget* w : all)
            w->setEnabled(false);
    } else {
        // Everything is enabled first, and the status tests further down then switch off what does
        // not apply.
        for (QWidget* w : all)
            w->setEnabled(true);
        m_Disq->setChecked(p->GetDisq());
        m_Warning->setChecked(p->GetVarning());
        m_Abandon->setChecked(p->GetAbandon());
        m_Active->setChecked(p->GetActive());
        m_NotStarted->setChecked(p->GetNotStarted());
        const bool passing = PenaltyIsPassingTime(*activity);
        m_Points.edit->setText(QString::number(p->GetPenaltyPoint()));
        m_Laps.edit->setText(QString::number(p->GetPenaltyLap()));
        m_Time.edit->setText(
            QString::number(passing ? qint64(p->GetPenaltyPassingTime()) : p->GetPenaltyTime()));
        m_Time.frame->setTitle(CMiString::GetLangString(passing ? 637 : 175));
        m_Number->setText(p->GetCar().number > 0 ? QString::number(p->GetCar().number) : QString());
        const uint32_t transponder = p->GetCar().transponder;
        m_Transponder->setText(transponder ? QString::number(transponder) : QString());
        const int code = transponder ? Transponder::GetShortNumber(transponder) : 0;
        m_Short->setText(code > 0 ? QString::number(code) : QString());
        // Hiding a frame changes only the view: its field has been filled above, and Save reads
        // and writes it all the same.
        const QString& mode = activity->GetWhoToCalculateResult();
        if (mode == "NumberOfLaps") {
            m_Laps.frame->show();
            m_Time.frame->show();
            m_Points.frame->hide();
        } else if (mode == "DiffTime" || mode == "BestLap") {
            m_Laps.frame->hide();
            m_Time.frame->show();
            m_Points.frame->hide();
        } else if (mode == "Position") {
            m_Laps.frame->hide();
            m_Time.frame->hide();
            m_Points.frame->hide();
        }
        if (IsLocked(*activity)) {
            m_Disq->setEnabled(false);
            m_Warning->setEnabled(false);
        }
        // Save writes the car under the same condition, so for other statuses the list and
        // m_OfferedCars are emptied together.
        if (IsPrepared(*activity))
            FillCars(*activity, *p);
        else {
            m_Cars->clear();
            m_OfferedCars.clear();
            m_Cars->setEnabled(false);
        }
    }
    m_UndoCar->hide();
    UpdateMinusButtons();
    m_Save->setEnabled(false);
    m_Reset->setEnabled(false);
    m_Filling = false;
}

// Returns false with the edits still marked when something needed is missing, the activity is
// locked, a number is unreadable or the transaction fails with a database error. A number or
// transponder held by someone else does not stop it: the clash is reported and the other fields
// are still written.
bool ParticipantEditDlg::Save() {
    Activity* activity = FindActivity();
    ParticiPant* p = FindParticipant();
    if (!activity || !p || !m_pDB || IsLocked(*activity))
        return false;
    // Every typed number is read before anything is asked or written.
    const std::pair<QLineEdit*, int> fields[] = {
        {m_Number, 201}, {m_Transponder, 139}, {m_Points.edit, 174}, {m_Laps.edit, 581}, {m_Time.edit, 175}};
    // Filled in the order of fields: 0 number, 1 transponder, 2 points, 3 laps, 4 time. The code
    // below picks values by position, so a new field belongs at the end.
    std::vector<long long> values;
    for (const auto& [edit, caption] : fields) {
        const auto v = Typed(edit);
        // A transponder has to fit into 32 unsigned bits: 4294967295 passes and 4294967296 is
        // refused.
        if (!v || (edit == m_Transponder && (*v < 0 || *v > 0xFFFFFFFFLL))) {
            KMessageBox(CMiString::GetLangString(24103) + " " + CMiString::GetLangString(caption) + " " +
                            edit->text(),
                        MessageBox::MB_OK | MessageBox::MB_ICONERROR);
            return false;
        }
        values.push_back(*v);
    }
    const long long number = values[0], transponder = values[1];
    ParticipantPanelWrite w;
    w.participantId = p->AutoId;
    w.personId = p->GetPerson().AutoId;
    const Activity* top = activity->GetParent(Activity::ParentTop);
    w.reachIds = (top ? top : activity)->sChildAutoId(false);
    w.abandon = m_Abandon->isChecked();
    w.warning = m_Warning->isChecked();
    // Assigned only when the box differs from the model, unlike abandon and warning, which always
    // go along.
    if (m_NotStarted->isChecked() != p->GetNotStarted())
        w.notStarted = m_NotStarted->isChecked();
    w.penaltyIsPassingTime = PenaltyIsPassingTime(*activity);
    w.penaltyPoints = int(values[2]);
    w.penaltyLaps = int(values[3]);
    w.penaltyTime = int(values[4]);

    if (activity->bPossiblyToSwitchcarOnThisActivity()) {
        // A participant with a person is checked against the ids gathered from the top activity,
        // one without a person only against this activity.
        const QString reach = w.personId ? w.reachIds : QString::number(activity->AutoId);
        // A negative car number counts as 0, because Fill shows it as a blank field and a blank
        // field reads as 0. An untouched blank is therefore no change.
        const bool numberChanged = number != std::max(0, p->GetCar().number);
        const bool transponderChanged = transponder != (long long)p->GetCar().transponder;
        bool refused = false;
        // A number of 0 means the field was emptied, which cannot clash with anyone and needs no
        // check.
        if (numberChanged && number > 0 &&
            NumberHeldByOther(m_pDB, reach, p->AutoId, w.personId, int(number))) {
            KMessageBox(CMiString::GetLangString(653), MessageBox::MB_OK | MessageBox::MB_ICONERROR);
            refused = true;
        }
        if (transponderChanged && transponder > 0 &&
            TransponderHeldByOther(m_pDB, reach, p->AutoId, w.personId, transponder)) {
            KMessageBox(CMiString::GetLangString(664), MessageBox::MB_OK | MessageBox::MB_ICONERROR);
            refused = true;
        }
        // Number and transponder are written together: changing 12 to 14 also writes the
        // transponder in the field. If either one clashes, neither is written.
        if (!refused && (numberChanged || transponderChanged)) {
            w.writeNumber = w.writeTransponder = true;
            if (number > 0)
                w.number = int(number);
            if (transponder > 0)
                w.transponder = transponder;
        }
    }
    const bool disqChanged = m_Disq->isChecked() != p->GetDisq();
    const bool activeChanged = m_Active->isChecked() != p->GetActive();
    // This only informs; the save goes on after it.
    if (activeChanged && w.personId)
        KMessageBox(CMiString::GetLangString(665), MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
    if (IsPrepared(*activity)) {
        w.writeCar = true;
        const int index = m_Cars->currentIndex();
        // Entry 3 is element 2 of m_OfferedCars. Entry 0, or -1 for an empty list, gives car id 0.
        w.carId =
            index >= 1 && size_t(index) <= m_OfferedCars.size() ? m_OfferedCars[size_t(index) - 1].AutoId : 0;
    }

    // Set inside the transaction and read after it, so the activity refresh is requested only when
    // a flag was touched.
    bool flagsCleared = false;
    try {
        RunInTransaction(m_pDB, [&] {
            WriteParticipantPanel(m_pDB, w);
            if (disqChanged)
                activity->SetPersonDisqualified(m_pDB, p->GetPerson(), m_Disq->isChecked(), true);
            if (activeChanged) {
                // With a person the change goes through the activity and is made for that person;
                // without one, only this participant's own record is updated.
                if (w.personId)
                    activity->SetPersonActive(m_pDB, p->GetPerson(), m_Active->isChecked());
                else
                    m_pDB->UpdateParticiPantActive(p->AutoId, m_Active->isChecked());
            }
            // The result of the heat and those above it is to be generated again.
            for (Activity* a = activity; a && a->IsActivityPossiblyToGenerateResult();
                 a = a->GetParentActivity()) {
                // The walk goes upward and ends at the first activity that cannot generate a
                // result, or after one without a parent.
                m_pDB->SetActivityFlag(a, 0, 4, false);
                flagsCleared = true;
                if (!a->HasParent())
                    break;
            }
        });
    } catch (const CDBException& e) {
        ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONERROR);
        return false;
    }
    // Requested only after the transaction has succeeded, so a reader that reacts finds the new
    // values. An error here is shown, but the data is stored and the save still counts as done.
    try {
        m_pDB->TimeToRefreshItem("U_PARTICIPANT", nullptr);
        if (flagsCleared)
            m_pDB->TimeToRefreshItem("U_ACTIVITY", nullptr);
    } catch (const CDBException& e) {
        ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONERROR);
    }
    if (m_pMainWindow)
        m_pMainWindow->RefreshActivities(activity, true);
    // From here HasUnsavedChanges reports false again.
    m_Save->setEnabled(false);
    m_Reset->setEnabled(false);
    return true;
}
