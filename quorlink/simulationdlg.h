#pragma once

#include "quorlink/simulation.h"

#include <QDateTime>
#include <QDialog>
#include <QRandomGenerator>
#include <array>
#include <functional>

class IniFile;
class QAbstractButton;
class QCheckBox;
class QLineEdit;
class QTimer;

// Periods of the simulation's timers.
struct SimulationPeriods {
    int newJitterMs = 180'000; // timer 100: the cars pause, then drive on with new jitter
    int pauseMs = 10'000;
    int statusMs = 5'000; // timer 101: a sign of life of the simulated decoder
};

// Dialog 132 "Simulate": up to eighteen simulated cars drive laps of their own delay with random
// variation and hand a passing to the host for every lap. Every timer runs on the window thread.
class SimulationDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 132;
    static constexpr int Cars = 18;
    // Per car n = 1..18 the control id is the base + n; the delay edit's id is the car's timer id.
    static constexpr int IDC_DELAY = 3000;
    static constexpr int IDC_TRANSPONDER = 3018;
    static constexpr int IDC_PASSING = 4000;
    static constexpr int IDC_LAPS = 5000;
    static constexpr int IDC_ENABLE = 6000; // alone: sets or clears every car's box
    static constexpr int IDC_TOTAL = 1003;
    static constexpr int IDC_MAXLAPS = 1006;
    static constexpr int IDC_START = 1078;
    static constexpr int IDC_STOP = 1079;
    static constexpr int IDC_LONGER = 1081;
    static constexpr int IDC_SHORTER = 1082;
    static constexpr int IDC_RESETLAP = 1083;
    static constexpr int IDC_ALLCARS = 2076;
    static constexpr int IDC_QUIT = 1; // OK

    static constexpr int TimerNewJitter = 100;
    static constexpr int TimerStatus = 101;
    static constexpr int NoMaxLaps = 1'000'000'000;

    using Periods = SimulationPeriods;
    using Clock = std::function<QDateTime()>;

    // The delays and enable boxes are kept in the ini file (QUORLAP.INI), section "SIMULATE".
    SimulationDlg(SimulationHost& host, IniFile& ini, QWidget* parent = nullptr, Clock clock = {},
                  Periods periods = {});
    ~SimulationDlg() override;

    QLineEdit* Edit(int controlId) const;
    QCheckBox* Check(int controlId) const;
    QAbstractButton* Button(int controlId) const;

    // The actions of the buttons and timers.
    void StartSimulate();
    void StopSimulate();
    void CarLap(int car);
    void AllCarsLap();
    void ChangeLapTimes(bool longer);
    void ResetLaps();
    void OnTimer(int id);

    // Car n's timer, for the frame's status and for tests.
    bool CarTimerActive(int car) const;
    int CarTimerInterval(int car) const;
    bool Pausing() const;
    // Ends a running pause as its timer does when it runs out; tests call it instead of waiting.
    void EndPause();
    bool Finished() const { return m_Finish; }
    int Target(int car) const { return m_Target[car - 1]; }

public slots:
    // Quit: stores the delays and enable boxes, then closes.
    void accept() override;
    // Every way of closing stops every timer.
    void done(int result) override;

private:
    void BuildControls();
    void Load();
    void Store();
    void ArmCarTimers();
    void StopCarTimers();
    void StopAllTimers();
    bool Enabled(int car) const;
    int Laps(int car) const;
    int MaxLaps() const;
    void UpdateTotal();
    void MakePassing(int car);
    template <class F> void Guarded(const char* what, F action);

    SimulationHost& m_Host;
    IniFile& m_Ini;
    Clock m_Clock;
    Periods m_Periods;
    QRandomGenerator m_Random;
    bool m_Finish = false;
    std::array<int, Cars> m_Target{};
    std::array<QTimer*, Cars> m_CarTimers{};
    QTimer* m_NewJitterTimer = nullptr;
    QTimer* m_PauseTimer = nullptr;
    QTimer* m_StatusTimer = nullptr;
};
