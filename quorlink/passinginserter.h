#pragma once

#include "keldra/db/dbexception.h"
#include "keldra/util/micdatetime.h"
#include "quorlink/finishdetection.h"
#include "quorlink/insertionsettings.h"
#include "quorlink/lastpassings.h"
#include "quorlink/lookupcache.h"
#include "quorlink/passing.h"
#include "quorlink/preparedstatements.h"
#include "quorlink/refreshflags.h"

#include <deque>
#include <set>
#include <string>
#include <vector>

class Activity;
class CKalveroDB;
class FrameTimers;
class LapPacketSink;
struct LapPacketData;
struct ParticipantMatch;

// Turns the queued passings into laps of the open heats, one transaction per passing,
// finishes participants and heats, and hands every stored lap to the lap sink. The
// frame owns it and drives it from its timers; it needs no window.
class PassingInserter {
public:
    PassingInserter(CKalveroDB& db, FrameTimers& timers);

    PassingQueue& Queue() { return m_Queue; }
    const InsertionSettings& Settings() const { return m_Settings; }
    void SetSettings(const InsertionSettings& settings);
    // Reads the settings at log-on; raises when the track row is missing.
    void ReadSettings();
    // Where each stored lap goes (the lap server); null: nowhere.
    void SetLapSink(LapPacketSink* sink) { m_Sink = sink; }

    // True when the queue was emptied; false with passings left (no database, waiting
    // for a heat, a failed passing, or a call made while another is running).
    bool InsertPassings();
    // An InsertPassings call is under way (a nested event loop runs inside it).
    bool Running() const { return m_Running; }
    // New passings arrived: insert them, and retry on timer 2 when some are left.
    void ProcessPassings();
    // Timer 2.
    void OnRetryTimer();
    // Timers 10-29.
    void OnHeatEndTimer(int timerId) { m_Finish.OnHeatEndTimer(timerId); }

    // A timing program restarted or ended a heat.
    void ClearLastPassings() {
        m_LastPassings.Clear();
        m_TimeBeforeShown.clear();
    }

    // Changes waiting for their REFRESH stamps; the refresh timer clears what it stamps.
    RefreshFlags& Flags() { return m_Flags; }
    // REALTIME of the last stored lap, for the "LAP" stamp.
    const MiCDateTime& LastLapServerTime() const { return m_LastLapTime; }
    // Lines for the frame's log view, oldest first.
    std::deque<std::string>& LogQueue() { return m_LogQueue; }
    // Warnings the window shows apart from the log's flow, oldest first: passings of a transponder
    // are refused because their time lies well before the last one stored in its heat (once per
    // transponder and heat).
    std::deque<QString>& Notices() { return m_Notices; }
    FinishDetection& Finish() { return m_Finish; }

    // The query of a lap stored for the passing's transponder and time, among the laps that
    // condition ("... AND ") keeps.
    static QString StoredAsLapQuery(const Passing& passing, const QString& condition);
    // The condition of the laps stored without heat.
    static QString NoHeatCondition() { return QStringLiteral("PARTICIPANT IS NULL AND "); }

private:
    // What became of the front passing.
    enum class Step {
        Next,    // stored or dropped
        Waiting, // stays queued: nothing to do until a heat opens
        Lost,    // stays queued: the database went away
        Failed,  // stays queued: failed for a reason of its own
        Again,   // stays queued: the connection was renewed after its look-ups, so run them again
    };

    bool Run(RefreshFlags& flags);
    bool ReadOpenHeats(std::vector<Activity>& heats);
    Step InsertFront(const Passing& passing, std::vector<Activity>& heats, RefreshFlags& flags);
    bool StoredAsLapOfNoHeat(const Passing& passing);
    // A lap of the passing's transponder and time, of the heats that condition ("... AND ") keeps.
    bool StoredAsLap(const Passing& passing, const QString& condition);
    void NoticeTimeBeforeStored(const Passing& passing, const Activity& heat, int64_t last);
    Step AddParticipantFor(const Passing& passing, ParticipantMatch& match, const QString& car,
                           RefreshFlags& flags);
    Step StoreLap(const Passing& passing, ParticipantMatch& match, const QString& car, int lapTime,
                  int lookupPid, RefreshFlags& flags);
    Step Failure(const CDBException& e) const;
    // Whether the lap is in the database, as far as can be read now.
    bool Stored(const LapPacketData& lap);
    void Drop(const QString& text);
    // A front passing that fails three calls in a row is logged and removed, so that
    // the passings behind it are stored.
    void CountFailure(const Passing& passing);
    void LogComm(const QString& text) const;
    void LogView(const QString& text);

    CKalveroDB& m_Db;
    FrameTimers& m_Timers;
    LookupCache m_Lookups;
    PreparedStatements m_Statements;
    LapPacketSink* m_Sink = nullptr;
    PassingQueue m_Queue;
    InsertionSettings m_Settings;
    FinishDetection m_Finish;
    LastPassingTable m_LastPassings;
    RefreshFlags m_Flags;
    std::deque<std::string> m_LogQueue;
    std::deque<QString> m_Notices;
    std::set<std::pair<int, uint32_t>> m_TimeBeforeShown; // (heat, transponder)
    MiCDateTime m_LastLapTime{0, 0};
    int m_LapId = 0; // last LAP.AUTOID used; 0: read it before the next insert
    bool m_Running = false;
    bool m_TooManyShown = false;
    Passing m_FailedPassing;
    int m_FailedCalls = 0;
};
