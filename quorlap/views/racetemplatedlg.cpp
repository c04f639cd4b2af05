/*
 * Shows the list of race templates and lets the user create a new one. NewRaceTemplate holds the
 * chosen kind and name and does the database step, while NewRaceTemplateDlg passes clicks and
 * typing to it and then calls Show() to bring the widgets back in line. The kind comes first, then
 * the name, since the name box is disabled until a kind is chosen and a click on a kind empties
 * it. RaceTemplateDlg runs that dialog and reloads its list afterwards.
 */
#include "quorlap/views/racetemplatedlg.h"

#include "keldra/db/dbexception.h"
#include "keldra/db/errorreport.h"
#include "keldra/db/racetemplatesql.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/prompter.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/modalrun.h"
#include "quorlap/views/programprofile.h"
#include "quorlap/views/tablegrid.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {
constexpr const char* kWindowName = "RaceTemplate";
constexpr int kTitle = 368;
constexpr int kNameInUse = 403;

QString T(int id) {
    return CMiString::GetLangString(id);
}
} // namespace

// ---- the new-template dialog

void NewRaceTemplate::ChooseKind(int radioId) {
    m_Radio = radioId;
    m_Name.clear();
}

// Translates the radio id into the stored type, e.g. KindQual (3011) into 6. The 0 for no choice
// makes Create() refuse.
int NewRaceTemplate::Kind() const {
    switch (m_Radio) {
    case KindHeat:
        return 1;
    case KindQualHeat:
        return 7;
    case KindQual:
        return 6;
    default:
        return 0;
    }
}

bool NewRaceTemplate::Create() {
    if (m_Name.isEmpty() || Kind() == 0)
        return false;
    // A missing name or kind is refused silently above, a name in use with a message. In both
    // cases the false answer keeps the dialog open.
    if (RaceTemplateSql::Exists(m_pDB, m_Name)) {
        KMessageBox(T(kNameInUse));
        return false;
    }
    RaceTemplateSql::Insert(m_pDB, m_Name, Kind());
    return true;
}

NewRaceTemplateDlg::NewRaceTemplateDlg(QWidget* parent, CKalveroDB* db) : QDialog(parent), m_Logic(db) {
    setObjectName(QStringLiteral("NewRaceTemplateDlg"));
    setWindowTitle(T(kTitle));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(T(467), this), 0, 0);
    m_NameEdit = new QLineEdit(this);
    m_NameEdit->setObjectName(QString::number(NameEdit));
    layout->addWidget(m_NameEdit, 0, 1);
    int row = 1;
    for (auto [id, text] :
         {std::pair{int(NewRaceTemplate::KindHeat), 106}, std::pair{int(NewRaceTemplate::KindQual), 364},
          std::pair{int(NewRaceTemplate::KindQualHeat), 363}}) {
        auto* radio = new QRadioButton(T(text), this);
        radio->setObjectName(QString::number(id));
        layout->addWidget(radio, row++, 0, 1, 2);
        m_Radios.emplace_back(id, radio);
        // The init capture copies id, since C++17 does not let a lambda capture a structured
        // binding directly. A click on the radio already checked also arrives here and empties the
        // name again.
        connect(radio, &QRadioButton::clicked, this, [this, id = id] {
            m_Logic.ChooseKind(id);
            Show();
        });
    }
    m_Create = new QPushButton(T(468), this);
    m_Create->setObjectName(QString::number(CreateButton));
    auto* cancel = new QPushButton(T(228), this);
    cancel->setObjectName(QStringLiteral("2"));
    layout->addWidget(m_Create, row, 0);
    layout->addWidget(cancel, row, 1);
    // textEdited reports only the user's typing, so the setText() in Show() does not lead back
    // here.
    connect(m_NameEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_Logic.SetName(text);
        Show();
    });
    connect(m_Create, &QPushButton::clicked, this, [this] {
        try {
            if (m_Logic.Create())
                accept();
        } catch (const CDBException& e) {
            // The dialog stays open after a database error, so the user can try again or cancel.
            ReportError(std::current_exception(), MessageBox::MB_OK);
        }
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Sets the starting state, with the name box and the create button disabled.
    Show();
}

QRadioButton* NewRaceTemplateDlg::KindRadio(int id) const {
    for (const auto& [radioId, radio] : m_Radios)
        if (radioId == id)
            return radio;
    return nullptr;
}

void NewRaceTemplateDlg::Show() {
    // Writing only on a difference keeps the cursor in place while the user types in the middle of
    // a name.
    if (m_NameEdit->text() != m_Logic.Name())
        m_NameEdit->setText(m_Logic.Name());
    m_NameEdit->setEnabled(m_Logic.NameEnabled());
    m_Create->setEnabled(m_Logic.CreateEnabled());
}

// ---- the list window

RaceTemplateDlg::RaceTemplateDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : TableEditDlg(mainWindow, db) {
    // Set first, because the AddColumn() calls below pass it on.
    sClassName = QString::fromLatin1(kWindowName);
    // Without a connection the window gets no grid.
    if (!db)
        return;
    namespace F = TableColumnFlag;
    m_pGridCtrl = new CKalveroGridCtrl(ProgramProfile(), this);
    // In LIKE an underscore matches one arbitrary character, so besides DEFAULT the filter leaves
    // out names made of two characters, Dropin and three more.
    auto* grid = new TableGrid(mainWindow, db, m_pGridCtrl, QStringLiteral("DBA.RACETEMPLATE"),
                               QStringLiteral("NAME<>'DEFAULT' AND NAME NOT LIKE '__Dropin___'"),
                               QStringLiteral("ORDER BY NAME"), false);
    grid->SetProfile(ProgramProfile());
    grid->AddColumn(sClassName, QStringLiteral("RACETEMPLATE"), QStringLiteral("ID"), 373,
                    F::Hidden | F::Number, true);
    grid->AddColumn(sClassName, QStringLiteral("RACETEMPLATE"), QStringLiteral("NAME"), 131, F::Text, false);
    SetTableGrid(grid);
}

QString RaceTemplateDlg::GetTitle() const {
    return T(kTitle);
}

void RaceTemplateDlg::OnNew() {
    NewRaceTemplateDlg dialog(m_pMainWindow, m_pDB);
    RunModal(dialog);
    // The dialog's result is not checked, so the list is reloaded after a cancel too.
    ReFreshGrid();
}
