#pragma once

#include "keldra/model/car.h"

#include <QDialog>
#include <vector>

class CGeneralKalveroDialog;
class CKalveroDB;
class QComboBox;
class QLineEdit;

// Adds a driver by name to a race: a new person with a free car (or none).
class AddDriverDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kNameEditId = 1102;
    static constexpr int kCarComboId = 1260;

    AddDriverDlg(CGeneralKalveroDialog* mainWindow, int activityId, CKalveroDB* db,
                 QWidget* parent = nullptr);

    // OK: true when the driver was added and the dialog closed.
    bool OnOK();

    QLineEdit* NameEdit() const { return m_Name; }
    QComboBox* CarCombo() const { return m_Cars; }
    const std::vector<Car>& FreeCars() const { return m_FreeCars; }

private:
    CGeneralKalveroDialog* m_pMainWindow;
    int m_ActivityId;
    CKalveroDB* m_pDB;
    std::vector<Car> m_FreeCars;
    QLineEdit* m_Name = nullptr;
    QComboBox* m_Cars = nullptr;
};

// The text of a car in a car list: number, name and group.
QString CarChoiceText(const Car& car);
