#pragma once

#include "quorlap/views/tableeditdlg.h"

#include <QDialog>

class QLineEdit;
class QRadioButton;

// The window-free part of the new-template dialog: the kind, the name and the create step.
class NewRaceTemplate {
public:
    enum : int { KindHeat = 3023, KindQualHeat = 2999, KindQual = 3011 };

    explicit NewRaceTemplate(CKalveroDB* db) : m_pDB(db) {}

    // A kind radio was clicked: the name is emptied.
    void ChooseKind(int radioId);
    void SetName(const QString& name) { m_Name = name; }
    const QString& Name() const { return m_Name; }
    int Radio() const { return m_Radio; }
    bool NameEnabled() const { return m_Radio != 0; }
    bool CreateEnabled() const { return !m_Name.isEmpty(); }
    // TYPEOF_TEMPLATE of the checked radio; 0 for none.
    int Kind() const;
    // True when the template was written; a name in use shows text 403.
    bool Create();

private:
    CKalveroDB* m_pDB;
    QString m_Name;
    int m_Radio = 0;
};

// The modal dialog that creates a race template.
class NewRaceTemplateDlg : public QDialog {
public:
    enum : int { NameEdit = 1102, CreateButton = 1233 };

    NewRaceTemplateDlg(QWidget* parent, CKalveroDB* db);
    NewRaceTemplate& Logic() { return m_Logic; }
    QLineEdit* NameEditBox() const { return m_NameEdit; }
    QRadioButton* KindRadio(int id) const;
    QPushButton* Create() const { return m_Create; }

private:
    void Show();
    NewRaceTemplate m_Logic;
    QLineEdit* m_NameEdit = nullptr;
    QPushButton* m_Create = nullptr;
    std::vector<std::pair<int, QRadioButton*>> m_Radios;
};

// The list of race templates; New opens the new-template dialog.
class RaceTemplateDlg : public TableEditDlg {
    Q_OBJECT

public:
    RaceTemplateDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);

    QString GetTitle() const override;
    void OnNew() override;
};
