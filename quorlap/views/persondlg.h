#pragma once

#include "keldra/db/personregister.h"
#include "quorlap/views/registerwindows.h"

#include <QDialog>
#include <array>
#include <memory>

class QLabel;
class QLineEdit;
class QRadioButton;

// The six search values of the person register, edited and kept in the general settings.
class PersonFilterDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr unsigned kTemplateId = 465;
    // Edit control of each value, in the order of PersonFilterValues.
    static constexpr std::array<int, 6> kEditIds{1348, 1349, 1351, 1353, 1355, 1357};

    explicit PersonFilterDlg(QWidget* parent = nullptr);

    QLineEdit* Edit(int index) const { return m_Edits[index]; }
    // Edits from the settings, or the settings from the edits.
    void DoDataExchange(bool save);

public slots:
    void accept() override;

private:
    std::array<QLineEdit*, 6> m_Edits{};
};

// The settings as they stand.
PersonFilterValues StoredPersonFilter();

// Lets the user edit the search values; tests stand in for the modal dialog.
class PersonFilterAsker {
public:
    virtual ~PersonFilterAsker() = default;
    virtual void EditFilter(QWidget* parent) = 0;
};

class DialogPersonFilterAsker : public PersonFilterAsker {
public:
    void EditFilter(QWidget* parent) override;
};

// The start number asked with the one-line input dialog.
class DialogPersonNumberAsker : public PersonNumberAsker {
public:
    explicit DialogPersonNumberAsker(QWidget* parent) : m_Parent(parent) {}
    std::optional<QString> AskNumber(const QString& prompt, const QString& title,
                                     const QString& preset) override;

private:
    QWidget* m_Parent;
};

// The register of persons: found by the search values or as the persons of the current race,
// and added to that race as participants.
class PersonDlg : public RegisterDlg {
    Q_OBJECT

public:
    static constexpr int kCancelId = 1038;
    static constexpr int kFilterId = 1217;
    static constexpr int kMarkAllId = 1226;
    static constexpr int kFilterRadioId = 1181;
    static constexpr int kSelectionRadioId = 1220;
    static constexpr int kToRaceId = 1225;
    static constexpr int kActivityFieldId = 1318;

    PersonDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);

    unsigned GetTemplateId() const override { return 454; }
    bool bCanDelete() const override { return false; }
    bool bCanChange() const override { return false; }
    void ForceRefresh() override;
    void EnableButtons() override;

    void SetFilterAsker(std::shared_ptr<PersonFilterAsker> asker) { m_FilterAsker = std::move(asker); }
    void SetNumberAsker(std::shared_ptr<PersonNumberAsker> asker) { m_NumberAsker = std::move(asker); }

    void OnFilter();
    void OnModeChanged();
    void OnCancelEdits();
    void OnMarkAll();
    void OnToRace();
    bool IsSelectionMode() const { return m_SelectionMode; }
    QWidget* Control(int id) const;

protected:
    bool OnInitDialog() override;

private:
    // The current activity when persons may be added to it.
    Activity* TargetActivity();

    bool m_SelectionMode = false;
    std::shared_ptr<PersonFilterAsker> m_FilterAsker;
    std::shared_ptr<PersonNumberAsker> m_NumberAsker;
    QWidget* m_Bar = nullptr;
    QRadioButton* m_FilterRadio = nullptr;
    QRadioButton* m_SelectionRadio = nullptr;
    QLineEdit* m_ActivityField = nullptr;
};
