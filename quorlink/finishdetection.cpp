/*
 * Decides whether a participant finishes with the passing at hand, marks him finished in the
 * database and ends the heat once no active participant is left. Detect runs the steps in order:
 * FinishesNow reads the lap counts and the server time in one statement, FinishParticipant writes
 * the mark, and LastActiveFinished looks at the result. A separate path ends a heat after a delay:
 * StartHeatEndTimer notes the heat under a timer id and OnHeatEndTimer finishes it later. Errors
 * in Detect reach the caller as exceptions, while the timer path logs them.
 */
#include "quorlink/finishdetection.h"

#include "keldra/db/dbbusy.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/nativecodes.h"
#include "keldra/model/activity.h"
#include "keldra/model/lapcounting.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/inifile.h"
#include "quorlink/dbrows.h"
#include "quorlink/frametimers.h"
#include "quorlink/refreshflags.h"

#include <vector>

namespace {
const QString kCommLog = QStringLiteral("CommunicationError.txt");
const QString kSource = QStringLiteral("InsertPassing");

// Raises the program's own failures as database exceptions, so callers handle them like a failed
// statement.
[[noreturn]] void Fail(const QString& text) {
    throw CDBException(StateText("58000", Native::RunTimeError), text);
}

QString HeatId(const Activity& heat) {
    return QString::number(heat.AutoId);
}
} // namespace

FinishDetection::FinishDetection(CKalveroDB& db, FrameTimers& timers, LogView logView)
    : m_Db(db), m_Timers(timers), m_LogView(std::move(logView)),
      m_Checks(db, QStringLiteral("keldra_finish_checks_")) {}

// True when the participant was finished. Only when he was not does clock receive the server time
// read with the counts; after a finish it is left untouched, because that time is older than the
// finish just written.
bool FinishDetection::Detect(Activity& heat, const QString& participant, RefreshFlags& flags,
                             std::optional<MiCDateTime>* clock, const QString& lead, int backendPid) {
    std::optional<MiCDateTime> read;
    if (!FinishesNow(heat, participant, read, lead)) {
        if (clock)
            *clock = read;
        return false;
    }
    // A process id other than 0 ties the finish to the caller's connection: if the server session
    // has changed since, this throws before anything is written.
    if (backendPid && m_Db.BackendPid() != backendPid)
        Fail(QStringLiteral("The connection was renewed"));
    FinishParticipant(participant, flags);
    // Has to follow FinishParticipant, or this participant would still count as unfinished and the
    // heat would stay open.
    if (LastActiveFinished(heat)) {
        // The stamp follows on the refresh timer, with the participant's.
        m_Db.UpdateActivityStatus(&heat, QStringLiteral("Finished"), false, nullptr);
        flags.heatStatusChanged = true;
    }
    return true;
}

namespace {
// What the time rule says before any count is read.
enum class TimeRule { No, Yes, Counts };
} // namespace

// The rules are tried in order: a first finisher in the heat (except in DiffTime), then the lap
// target, then the race time. clock is set as soon as the row is read, whatever the answer.
bool FinishDetection::FinishesNow(const Activity& heat, const QString& participant,
                                  std::optional<MiCDateTime>& clock, const QString& lead) {
    const QString mode = heat.GetWhoToCalculateResult();
    const QString rule = heat.GetWhoToFinish();
    // After the first finisher everybody finishes on his next passing.
    const bool afterFirst = mode != QLatin1String("DiffTime");
    const bool byLaps = rule == QLatin1String("Lap");
    const bool byTime = rule == QLatin1String("Time");
    // Outside DiffTime an unknown rule is not refused yet, since an earlier finisher settles the
    // question without it; the same check comes again after that test.
    if (!afterFirst && !byLaps && !byTime)
        Fail(QStringLiteral("sWhoToFinish is not Lap or Time"));
    TimeRule time = TimeRule::No;
    // WhenToFinish is multiplied by 60 to compare with the race time: "30" is reached at 1800, and
    // 1799 is still No. Past that point DiffTime and NumberOfLaps also depend on the leader's
    // laps, while other modes finish at once.
    if (byTime) {
        if (m_NoTimedFinishForDropIn && heat.GetIsDropin())
            time = TimeRule::No;
        else if (heat.GetRaceTime().toLongLong() < int64_t(IniFile::LeadingInt(heat.GetWhenToFinish())) * 60)
            time = TimeRule::No;
        else if (mode != QLatin1String("DiffTime") && mode != QLatin1String("NumberOfLaps"))
            time = TimeRule::Yes;
        else
            time = TimeRule::Counts;
    }
    // Every count in one statement, with the server time the lap gets unless a finish
    // is written before it. $1 is the heat, $2 the participant.
    QStringList columns{QStringLiteral("clock_timestamp()::timestamp")};
    if (afterFirst)
        columns << QStringLiteral(
            "CASE WHEN EXISTS(SELECT 1 FROM DBA.PARTICIPANT WHERE PARTICIPANT.ACTIVITY=$1 AND "
            "FINISHED=1) THEN 1 ELSE 0 END");
    // A participant without penalty laps has none to subtract.
    if (byLaps)
        columns << QStringLiteral(
            "(SELECT COUNT(*)-COALESCE(MAX(PENALTYLAP),0) FROM DBA.PARTICIPANT JOIN DBA.LAP "
            "ON LAP.PARTICIPANT=PARTICIPANT.AUTOID WHERE LAP.STATUS=0 AND PARTICIPANT.AUTOID=$2)");
    QString from;
    if (time == TimeRule::Counts) {
        // Level leaders: a finished one first, then always the same one.
        columns << "LEADER.LAPS"
                << "LEADER.FINISHED"
                << "(SELECT COUNT(*) FROM DBA.LAP WHERE LAP.STATUS=0 AND LAP.PARTICIPANT=$2)";
        // Joining to a one-row table keeps the result at one row even when the heat has no laps;
        // the leader columns are then null, and the server time still arrives.
        from = QStringLiteral(
            " FROM (SELECT 1) ONE LEFT JOIN LATERAL (SELECT COUNT(*) AS LAPS,PARTICIPANT.FINISHED AS "
            "FINISHED "
            "FROM DBA.PARTICIPANT JOIN DBA.LAP ON LAP.PARTICIPANT=PARTICIPANT.AUTOID WHERE LAP.STATUS=0 AND "
            "PARTICIPANT.ACTIVITY=$1"
            " GROUP BY PARTICIPANT.AUTOID,PARTICIPANT.FINISHED ORDER BY COUNT(*) DESC,"
            "PARTICIPANT.FINISHED DESC NULLS LAST,PARTICIPANT.AUTOID LIMIT 1) LEADER ON TRUE");
    }
    // Read as a number before it goes into the SQL text, so an empty or non-numeric id fails here.
    bool known = false;
    const qlonglong participantId = participant.toLongLong(&known);
    if (!known)
        Fail(QStringLiteral("Can't get number of lap for this particpant"));
    CKalveroRecord rs(&m_Db);
    const QString select = "SELECT " + columns.join(',') + from;
    bool read = false;
    try {
        // The ids are passed to EXECUTE and are not part of the select text, so that text differs
        // by rule and not by heat or participant. lead goes in front, in the same call.
        read = rs.Open(lead + "EXECUTE " + m_Checks.Name(select, QStringLiteral("(integer,integer)")) + "(" +
                           HeatId(heat) + "," + QString::number(participantId) + ")",
                       true) &&
               !rs.IsEOF();
    } catch (const CDBException&) {
        // Whatever went wrong, the next try prepares afresh.
        m_Checks.Forget();
        throw;
    }
    if (!read)
        Fail(QStringLiteral("Can't get number of lap for this particpant"));
    short column = 0;
    MiCDateTime now{0, 0};
    rs.GetFieldValue(column++, now);
    clock = now;
    if (afterFirst) {
        int anyFinished = 0;
        rs.GetFieldValue(column++, anyFinished);
        if (anyFinished == 1)
            return true;
    }
    if (byLaps) {
        QString count;
        rs.GetFieldValue(column++, count);
        // The passing at hand is not among the stored laps, hence the + 1 below. With a target of
        // 10 he finishes when 9 laps are counted; if the first lap doesn't count, 10 must be
        // stored.
        int laps = IniFile::LeadingInt(count);
        if (!LapCounting::CountFirstLap())
            laps -= 1;
        return IniFile::LeadingInt(heat.GetWhenToFinish()) == laps + 1;
    }
    if (!byTime)
        Fail(QStringLiteral("sWhoToFinish is not Lap or Time"));
    // Yes and No were settled before the query, which in that case served for the first finisher
    // and the server time.
    if (time != TimeRule::Counts)
        return time == TimeRule::Yes;
    QString leaderLapsText, leaderFinishedText;
    int ownLaps = 0;
    rs.GetFieldValue(column++, leaderLapsText);
    rs.GetFieldValue(column++, leaderFinishedText);
    rs.GetFieldValue(column++, ownLaps);
    // No lap in the heat yet: no leader.
    if (leaderLapsText.isEmpty())
        return false;
    const int leaderLaps = leaderLapsText.toInt();
    const bool leaderFinished = leaderFinishedText.toInt() == 1;
    const bool diffTime = mode == QLatin1String("DiffTime");
    // Someone level with the highest count finishes. In DiffTime one lap less is enough once the
    // leader has finished: with the leader finished on 20 laps, a participant with 19 stored
    // finishes on this passing and one with 18 does not.
    return ownLaps == leaderLaps || (diffTime && leaderFinished && ownLaps + 1 == leaderLaps);
}

void FinishDetection::FinishParticipant(const QString& participant, RefreshFlags& flags) {
    m_Db.ExecuteSQL("UPDATE DBA.PARTICIPANT SET EDITED=clock_timestamp()::timestamp,FINISHED =1 WHERE "
                    "PARTICIPANT.AUTOID=" +
                    participant);
    // Set after the update, so a failed statement leaves the flag alone.
    flags.participantFinished = true;
}

// Looks for one participant who is active, neither abandoned nor disqualified, and not finished.
// No such row means true, which also holds for a heat without active participants.
bool FinishDetection::LastActiveFinished(const Activity& heat) {
    std::vector<QString> row;
    // Seats made by the wizard or by insertion carry no ABANDON or DISQ value: unset is not out.
    return !dbrows::FirstRow(
        m_Db,
        "SELECT 1 FROM DBA.PARTICIPANT WHERE PARTICIPANT.ACTIVITY=" + HeatId(heat) +
            " AND COALESCE(ABANDON,0)=0 AND ACTIVE=1 AND COALESCE(DISQ,0)=0 AND (FINISHED IS NULL OR "
            "FINISHED <>1) LIMIT 1",
        row);
}

// Each waiting heat takes the first free timer id; a delay of 0 turns this off, and with every id
// in use no timer is started. The start time is noted with the heat to recognise the same run
// later.
void FinishDetection::StartHeatEndTimer(const Activity& heat) {
    if (m_HeatEndDelay == 0)
        return;
    for (int id = FrameTimer::FirstHeatEnd; id <= FrameTimer::LastHeatEnd; ++id) {
        if (m_Waiting.count(id))
            continue;
        m_Waiting[id] = Waiting{heat.AutoId, heat.GetStart()};
        m_Timers.StopTimer(id);
        m_Timers.StartTimer(id, m_HeatEndDelay * 1000);
        return;
    }
}

void FinishDetection::OnHeatEndTimer(int timerId) {
    // Leaves before the timer is stopped and keeps the waiting entry, so a later tick can try
    // again when the database is free.
    if (!m_Db.IsOpen() || DatabaseBusy::IsBusy())
        return;
    m_Timers.StopTimer(timerId);
    try {
        EndTimedHeat(timerId);
    } catch (...) {
        // Runs from a timer: nothing may escape.
        LogFailure(QStringLiteral("Unknown error"));
    }
    // The id is freed whether or not the heat could be finished: past the busy check there is one
    // attempt.
    m_Waiting.erase(timerId);
}

bool FinishDetection::EndTimedHeat(int timerId) {
    const auto waiting = m_Waiting.find(timerId);
    if (waiting == m_Waiting.end())
        return false;
    std::vector<Activity> heats;
    try {
        CKalveroRecord rs(&m_Db);
        // Read afresh, since the heat may have changed while the timer ran: one no longer running
        // or stopped, or with flag bit 32 set, is not returned.
        rs.OpenActivity(&heats,
                        "(ACTIVITY.STATUS='Running' OR ACTIVITY.STATUS='Stopped') AND "
                        "COALESCE(ACTIVITY.FLAGS,0) & 32 <> 32 AND ACTIVITY.AUTOID=" +
                            QString::number(waiting->second.heat),
                        QStringLiteral(" ORDER BY ACTIVITY.START"));
    } catch (const CDBException& e) {
        LogFailure(e.m_strError);
        return false;
    } catch (...) {
        LogFailure(QStringLiteral("Unknown error"));
    }
    for (Activity& heat : heats)
        if (heat.AutoId == waiting->second.heat && heat.GetStart() == waiting->second.start) {
            try {
                return m_Db.UpdateActivityStatus(&heat, QStringLiteral("Finished"), true, nullptr);
            } catch (const CDBException& e) {
                LogFailure(e.m_strError);
                return false;
            }
        }
    return false;
}

void FinishDetection::LogFailure(const QString& text) {
    OutPutErrorToDebugFile(kCommLog, kSource, __LINE__, text, 0);
    if (m_LogView)
        m_LogView(text + "\r");
}
