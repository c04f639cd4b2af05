/*
 * Builds a form with a name field and a list of the activity's free cars, and enters the driver on
 * OK. The constructor reads the cars once into m_FreeCars and fills the combo box in the same
 * order behind one leading row, so the row number alone leads OnOK back to the car. The dialog
 * closes only when the driver was added.
 */
#include "quorlap/main/adddriverdlg.h"

#include "keldra/db/dbexception.h"
#include "keldra/db/errorreport.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/participantedit.h"
#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/format.h"
#include "keldra/util/prompter.h"
#include "quorlap/service/generalkalverodialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

// Car 7 named Alpha in group B gives text 205, "7 Alpha", text 304 and "B", parted by single
// spaces.
QString CarChoiceText(const Car& car) {
    return CMiString::GetLangString(205) + " " + QString::number(car.number) + " " +
           QString::fromStdString(car.name) + " " + CMiString::GetLangString(304) + " " + car.grouping;
}

AddDriverDlg::AddDriverDlg(CGeneralKalveroDialog* mainWindow, int activityId, CKalveroDB* db, QWidget* parent)
    : QDialog(parent ? parent : mainWindow), m_pMainWindow(mainWindow), m_ActivityId(activityId), m_pDB(db) {
    auto* form = new QFormLayout(this);
    m_Name = new QLineEdit(this);
    m_Name->setObjectName(QString::number(kNameEditId));
    m_Cars = new QComboBox(this);
    m_Cars->setObjectName(QString::number(kCarComboId));
    form->addRow(CMiString::GetLangString(131), m_Name);
    form->addRow(CMiString::GetLangString(130), m_Cars);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(CMiString::GetLangString(228));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // An exception must not travel through Qt's signal code, so whatever OnOK lets out ends
        // here.
        try {
            OnOK();
        } catch (...) {
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // A failed read is reported and the form still opens, with only the no-car row to choose.
    try {
        if (m_pDB)
            m_FreeCars = FreeCarsForActivity(m_pDB, m_ActivityId);
    } catch (const CDBException& e) {
        ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONERROR);
    }
    // Row 0 means no car and shifts the cars by one: m_FreeCars[0] is row 1, which is preselected
    // when it exists.
    m_Cars->addItem(CMiString::GetLangString(393));
    for (const Car& car : m_FreeCars)
        m_Cars->addItem(CarChoiceText(car));
    m_Cars->setCurrentIndex(m_FreeCars.empty() ? 0 : 1);
    m_Name->setFocus();
}

bool AddDriverDlg::OnOK() {
    QString name = m_Name->text();
    FixName(name);
    Activity* activity = m_pMainWindow ? m_pMainWindow->pFindActivity(m_ActivityId, false) : nullptr;
    if (!activity || !m_pDB)
        return false;
    // The lookup uses the name as FixName left it. A participant already found under it stops the
    // entry, and the dialog stays open for another name.
    if (activity->GetParticiPantFromCompetition(name.toStdString(), std::string())) {
        KMessageBox(CMiString::GetLangString(178), MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
        return false;
    }
    // Undoes the shift of the leading row: row 3 is m_FreeCars[2]. Row 0, or -1 for no selection,
    // gives car id 0.
    const int index = m_Cars->currentIndex();
    const int carId =
        index >= 1 && size_t(index) <= m_FreeCars.size() ? m_FreeCars[size_t(index) - 1].AutoId : 0;
    try {
        AddDriverToActivity(m_pDB, activity, name, carId);
    } catch (const CDBException& e) {
        ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONERROR);
        return false;
    } catch (const std::exception& e) {
        ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONERROR);
        return false;
    }
    accept();
    return true;
}
