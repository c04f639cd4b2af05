#pragma once

#include "keldra/model/car.h"

#include <QDialog>
#include <functional>
#include <vector>

class Activity;
class CGeneralKalveroDialog;
class CKalveroDB;
class ParticiPant;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The main window's panel that edits the participant selected in the main grid: number,
// transponder, penalties, flags, active state and, before the start, the car. It keeps the
// ids of what it shows and looks them up through the main window.
class ParticipantEditDlg : public QDialog {
    Q_OBJECT

public:
    // A penalty with its edit and "-"/"+" buttons.
    struct Stepper {
        QGroupBox* frame = nullptr;
        QLineEdit* edit = nullptr;
        QPushButton* minus = nullptr;
        QPushButton* plus = nullptr;
        int step = 1;
    };

    // Language text of the button that drops unsaved edits.
    static constexpr int kResetText = 24700;

    ParticipantEditDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, QWidget* parent = nullptr);

    // Shows the participant of the activity (0, 0: none).
    void Fill(int activityId, int participantId);
    void Clear() { Fill(0, 0); }
    // Writes the changes; true when something was committed.
    bool Save();
    void Reset() { Fill(m_ActivityId, m_ParticipantId); }
    // A change typed or clicked and not yet saved (Save is enabled).
    bool HasUnsavedChanges() const;

    QLineEdit* NumberEdit() const { return m_Number; }
    QLineEdit* TransponderEdit() const { return m_Transponder; }
    QLineEdit* ShortCodeEdit() const { return m_Short; }
    QCheckBox* Disqualified() const { return m_Disq; }
    QCheckBox* Warning() const { return m_Warning; }
    QCheckBox* Abandon() const { return m_Abandon; }
    QCheckBox* Active() const { return m_Active; }
    QCheckBox* NotStarted() const { return m_NotStarted; }
    QComboBox* Cars() const { return m_Cars; }
    QPushButton* UndoCar() const { return m_UndoCar; }
    QPushButton* SaveButton() const { return m_Save; }
    QPushButton* ResetButton() const { return m_Reset; }
    const Stepper& PenaltyPoints() const { return m_Points; }
    const Stepper& PenaltyLaps() const { return m_Laps; }
    const Stepper& PenaltyTime() const { return m_Time; }
    const std::vector<Car>& OfferedCars() const { return m_OfferedCars; }

private:
    Activity* FindActivity() const;
    ParticiPant* FindParticipant() const;
    void MakeStepper(Stepper& s, int frameY, int step);
    void StepBy(Stepper& s, int sign);
    void UpdateMinusButtons();
    void MarkChanged();
    void OnShortCode();
    void OnTransponder();
    void OnNumber();
    void FillCars(const Activity& activity, const ParticiPant& participant);
    void Guarded(const char* what, const std::function<void()>& work);

    CGeneralKalveroDialog* m_pMainWindow;
    CKalveroDB* m_pDB;
    int m_ActivityId = 0;
    int m_ParticipantId = 0;
    bool m_Filling = false;
    std::vector<Car> m_OfferedCars;

    QLineEdit* m_Number = nullptr;
    QLineEdit* m_Transponder = nullptr;
    QLineEdit* m_Short = nullptr;
    QCheckBox* m_Disq = nullptr;
    QCheckBox* m_Warning = nullptr;
    QCheckBox* m_Abandon = nullptr;
    QCheckBox* m_Active = nullptr;
    QCheckBox* m_NotStarted = nullptr;
    QComboBox* m_Cars = nullptr;
    QPushButton* m_UndoCar = nullptr;
    QPushButton* m_Save = nullptr;
    QPushButton* m_Reset = nullptr;
    Stepper m_Points;
    Stepper m_Laps;
    Stepper m_Time;
};
