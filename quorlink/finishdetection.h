#pragma once

#include "keldra/util/micdatetime.h"
#include "quorlink/preparedstatements.h"

#include <QString>
#include <functional>
#include <map>
#include <optional>

class Activity;
class CKalveroDB;
class FrameTimers;
struct RefreshFlags;

// Decides when a participant has taken the finish and when a heat is over, and
// ends heats a fixed delay after a finish on one of the frame's timers 10-29.
class FinishDetection {
public:
    // Where failures go besides the communication error log (the frame's log view).
    using LogView = std::function<void(const QString&)>;

    FinishDetection(CKalveroDB& db, FrameTimers& timers, LogView logView);

    // Seconds; 0 ends heats only by their last finisher.
    void SetHeatEndDelay(int seconds) { m_HeatEndDelay = seconds; }
    void SetNoTimedFinishForDropIn(bool on) { m_NoTimedFinishForDropIn = on; }

    // For the current passing of a known participant of a running or yellow heat, run
    // inside the lap's transaction before the lap is written: finishes the participant
    // when the heat's rule says so, and the heat when he was its last active runner.
    // True when the participant finished. Raises on database errors. When nothing was
    // written, clock (if given) receives the server time read with the checks. lead goes to
    // the server in the checks' round trip, ahead of them (the BEGIN of the lap's transaction).
    // With a backendPid, raises before any write when the checks ran on another connection.
    bool Detect(Activity& heat, const QString& participant, RefreshFlags& flags,
                std::optional<MiCDateTime>* clock = nullptr, const QString& lead = QString(),
                int backendPid = 0);

    // After the lap's transaction committed: a participant of the heat finished, so the
    // heat ends after the delay unless it ends before. No timer when all twenty are taken.
    void StartHeatEndTimer(const Activity& heat);

    // Timers 10-29. While the database is closed (or half-way in a reconnect) the timer
    // keeps running; otherwise it stops, ends its heat and is free again.
    void OnHeatEndTimer(int timerId);
    // Finishes the timer's heat when it is still running or stopped, and still the same
    // run of it: a heat restarted since the finish keeps going.
    bool EndTimedHeat(int timerId);

    size_t WaitingHeats() const { return m_Waiting.size(); }

private:
    struct Waiting {
        int heat = 0;
        MiCDateTime start{0, 0};
    };
    bool FinishesNow(const Activity& heat, const QString& participant, std::optional<MiCDateTime>& clock,
                     const QString& lead);
    void FinishParticipant(const QString& participant, RefreshFlags& flags);
    bool LastActiveFinished(const Activity& heat);
    void LogFailure(const QString& text);

    CKalveroDB& m_Db;
    FrameTimers& m_Timers;
    LogView m_LogView;
    int m_HeatEndDelay = 0;
    bool m_NoTimedFinishForDropIn = false;
    std::map<int, Waiting> m_Waiting; // timer id -> heat
    // The checks of each rule; they take the heat's and the participant's ids.
    PreparedStatements m_Checks;
};
