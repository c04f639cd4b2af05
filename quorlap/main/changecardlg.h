#pragma once

#include "quorlap/main/changecar.h"

#include <QDialog>

class CGeneralKalveroDialog;
class QLineEdit;
class QListWidget;
class QPushButton;

// Exchanges a broken-down car for another in the shown day's open races.
class ChangeCarDlg : public QDialog {
public:
    enum : int { ReplaceList = 1161, ChangeToList = 1162, ReplaceName = 1149, ChangeToNumber = 1153 };

    ChangeCarDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);

    ChangeCar& Logic() { return m_Logic; }
    QListWidget* List(int id) const;
    QLineEdit* Edit(int id) const;
    QPushButton* OkButton() const { return m_Ok; }
    // OK: the exchange; the dialog closes only when it was written.
    void OnOK();

private:
    void Fill();
    void Selected(int listId, int row);
    void Show();

    ChangeCar m_Logic;
    QListWidget* m_Replace = nullptr;
    QListWidget* m_ChangeTo = nullptr;
    QLineEdit* m_ReplaceName = nullptr;
    QLineEdit* m_ChangeToNumber = nullptr;
    QPushButton* m_Ok = nullptr;
};
