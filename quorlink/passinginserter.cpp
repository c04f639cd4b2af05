/*
 * Stores queued passings as laps, taking them from the front and giving each its own transaction.
 * One call sorts the queue and reads the open heats once. Each passing then goes through the
 * signal limits, the car and participant look-ups, the checks for repeats and short laps, and the
 * insert. The resulting Step tells the loop in Run whether to go on or to end the call with
 * passings left for the retry timer. Look-ups hold for one database connection, so the backend pid
 * is noted before them and compared again around the start of the transaction.
 */
#include "quorlink/passinginserter.h"

#include "keldra/db/dbbusy.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/nativecodes.h"
#include "keldra/db/statussql.h"
#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/prompter.h"
#include "quorlink/dbrows.h"
#include "quorlink/frametimers.h"
#include "quorlink/lappackets.h"
#include "quorlink/lapstatus.h"
#include "quorlink/participantlookup.h"

#include <climits>
#include <optional>

namespace {
const QString kCommLog = QStringLiteral("CommunicationError.txt");
const QString kSource = QStringLiteral("InsertPassing");
// Compared with the length of the queue, not with a count of failures. The box is shown once, and
// again only after a call has found 1000 passings or fewer.
constexpr size_t kTooManyFailed = 1000;
constexpr int kFailedCallsToDrop = 3;
// A repeat sent again lies a few laps back at most; a decoder clock that started again lies
// further back than that.
constexpr int64_t kWellBeforeMs = 60'000;
constexpr int kTimeBeforeStoredText = 24520;
const char* const kTimeBeforeStoredDefault =
    "Transponder %1: passings %2 s older than its last lap stored in %3 are refused as repeats until the "
    "heat is ended or restarted. A decoder whose clock started again sends such passings.";

// Raises the same type as a failed statement, so a missing clock or id takes StoreLap's path of
// rollback and Failure.
[[noreturn]] void Fail(const QString& text) {
    throw CDBException(StateText("58000", Native::RunTimeError), text);
}

// Passings in a heat of another status can still become laps, but without finish detection.
bool IsOpenForFinish(const Activity& heat) {
    return heat.GetStatus() == QLatin1String("Running") || heat.GetStatus() == QLatin1String("Yellow");
}
} // namespace

// The callback captures this, so it holds only at this object's address. m_LogQueue is declared
// after m_Finish and does not exist yet while m_Finish is constructed, so the callback must not
// run that early.
PassingInserter::PassingInserter(CKalveroDB& db, FrameTimers& timers)
    : m_Db(db), m_Timers(timers), m_Lookups(db), m_Statements(db, QStringLiteral("keldra_insertion_")),
      m_Finish(db, timers, [this](const QString& text) { LogView(text); }) {}

// Two of the settings must also reach m_Finish, so changing m_Settings alone is not enough.
void PassingInserter::SetSettings(const InsertionSettings& settings) {
    m_Settings = settings;
    m_Finish.SetHeatEndDelay(settings.heatEndDelay);
    m_Finish.SetNoTimedFinishForDropIn(settings.noTimedFinishForDropIn);
}

// Reads into a local first: when Read raises, the settings in force stay as they were.
void PassingInserter::ReadSettings() {
    InsertionSettings settings;
    settings.Read(m_Db);
    SetSettings(settings);
}

// Does not stop a retry timer that is already running; its next tick finds the queue empty and
// stops it.
void PassingInserter::ProcessPassings() {
    if (!m_Queue.empty() && !InsertPassings())
        m_Timers.StartTimer(FrameTimer::InsertRetry, FrameTimer::InsertRetryMs);
}

// The timer runs on until a call returns true. With the database closed that is false even for an
// empty queue.
void PassingInserter::OnRetryTimer() {
    if (InsertPassings())
        m_Timers.StopTimer(FrameTimer::InsertRetry);
}

bool PassingInserter::InsertPassings() {
    // A box or a reconnect wait handles events, and a timer may call again: the
    // running call goes on, the nested one is retried later.
    if (m_Running || DatabaseBusy::IsBusy())
        return false;
    m_Running = true;
    // Run adds its changes here by reference, so those made before an exception are kept and reach
    // m_Flags afterwards.
    RefreshFlags flags;
    bool emptied = false;
    // No exception may pass the reset of m_Running below, or all later calls would return false at
    // once.
    try {
        emptied = Run(flags);
    } catch (...) {
        LogComm(QStringLiteral("Unknown error"));
    }
    m_Running = false;
    // Whatever was stored before a stop is stamped too.
    m_Flags |= flags;
    // Tests m_Flags rather than this run's flags, so changes still waiting from earlier calls
    // start the timer too.
    if (m_Flags.Any())
        m_Timers.StartTimer(FrameTimer::Refresh, FrameTimer::RefreshMs);
    return emptied;
}

bool PassingInserter::Run(RefreshFlags& flags) {
    if (!m_Db.IsOpen()) {
        LogComm(QStringLiteral("Database is not open"));
        return false;
    }
    if (m_Queue.empty())
        return true;
    if (m_Queue.size() <= kTooManyFailed)
        m_TooManyShown = false;
    // Order decides lap times: a passing is timed against the last one stored for its transponder
    // and heat, and an earlier time that comes later is dropped as a repeat.
    SortPassingQueue(m_Queue);
    std::vector<Activity> heats;
    if (!ReadOpenHeats(heats))
        return false;
    while (!m_Queue.empty()) {
        // A copy, because the front may already be popped when an exception arrives, and
        // CountFailure still has to compare it.
        const Passing passing = m_Queue.front();
        // Stays Failed when an exception of unknown type ends the attempt.
        Step step = Step::Failed;
        try {
            step = InsertFront(passing, heats, flags);
        } catch (const CDBException& e) {
            LogView(e.m_strError + "\r");
            LogComm(e.m_strError);
            step = Failure(e);
        } catch (...) {
            LogComm(QStringLiteral("Unknown error"));
            if (m_Queue.size() > kTooManyFailed && !m_TooManyShown) {
                m_TooManyShown = true;
                LogComm(QStringLiteral("To many failed laps"));
                KMessageBox(QStringLiteral("To many failed laps"),
                            MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
            }
        }
        // Next and Again both go round the loop: after Next the front is another passing, after
        // Again the same one runs with fresh look-ups. Failed alone counts towards removal, so
        // neither a lost connection nor a wait for a heat uses up a passing's attempts.
        switch (step) {
        case Step::Next:
        case Step::Again:
            break;
        case Step::Failed:
            CountFailure(passing);
            // True when the last passing was removed by CountFailure or had been popped before the
            // failure; otherwise the rest waits for the next call.
            return m_Queue.empty();
        case Step::Waiting:
        case Step::Lost:
            return false;
        }
    }
    return true;
}

bool PassingInserter::ReadOpenHeats(std::vector<Activity>& heats) {
    // Without the list, laps of running heats would be stored as laps without heat.
    static const QString query = CKalveroRecord::ActivityQuery(OpenHeatsCondition(), OpenHeatsOrder());
    // At most two attempts: the continue below sets again to false, so a second renewal of the
    // connection ends in false.
    for (bool again = true;; again = false) {
        const int pid = m_Db.BackendPid();
        try {
            CKalveroRecord rs(&m_Db);
            rs.OpenActivities(&heats, "EXECUTE " + m_Statements.Name(query));
            return true;
        } catch (const CDBException& e) {
            // Whatever failed, the next attempt prepares under a new name instead of relying on
            // one the server may not have.
            m_Statements.Forget();
            // A connection renewed under the statement has it not prepared yet.
            if (again && m_Db.IsOpen() && m_Db.BackendPid() != pid)
                continue;
            LogComm(e.m_strError);
            LogView(e.m_strError + "\r");
        } catch (...) {
            LogComm(QStringLiteral("Unknown error"));
        }
        return false;
    }
}

// A path that returns Next has popped the front passing; the other results leave it queued.
// Returning Next without a pop would make Run repeat the same passing without end.
PassingInserter::Step PassingInserter::InsertFront(const Passing& passing, std::vector<Activity>& heats,
                                                   RefreshFlags& flags) {
    // The limit itself is accepted: with a minimum of 50, strength 49 is dropped and 50 goes on.
    // The hits below work the same way.
    if (passing.strength < uint32_t(m_Settings.minStrength)) {
        LogComm(passing.ToString() + " Strength to low");
        LogView(QStringLiteral("Strength to low\r"));
        m_Queue.pop_front();
        return Step::Next;
    }
    if (passing.hits < uint32_t(m_Settings.minHits)) {
        LogComm(passing.ToString() + " Hits to few");
        LogView(QStringLiteral("Hits to few\r"));
        m_Queue.pop_front();
        return Step::Next;
    }
    // Answers from memory hold for this connection only.
    const int lookupPid = m_Db.BackendPid();
    QString car = m_Lookups.CarAutoId(passing.transponder);
    if (car == QLatin1String("NULL")) {
        // The look-ups must be forgotten before the second question, or the answer from before the
        // car existed could come back from memory.
        m_Lookups.Forget();
        m_Db.CreateCar(passing.transponder);
        car = m_Lookups.CarAutoId(passing.transponder);
    }
    // The id goes unquoted into the INSERT, so the passing cannot go on without one. This counts
    // as a failed attempt.
    if (car.isEmpty() || car == QLatin1String("NULL")) {
        LogComm(QStringLiteral("Can't find car"));
        LogView(QStringLiteral("Can't find car\r"));
        return Step::Failed;
    }

    ParticipantMatch match;
    FindParticipantInOpenHeats(m_Lookups, heats, car, match);
    flags.participantChanged |= match.claimedCar;
    int64_t last = 0;
    const bool hadLast =
        match.heat && m_LastPassings.Find(m_Db, match.heat->AutoId, passing.transponder, last);
    // Stays 0 for a passing without heat or without an earlier one in its heat; the checks on
    // repeats and short laps are then skipped.
    int lapTime = 0;
    if (hadLast) {
        // With a last passing at 100000 ms, one at 100000 gives 0 and one at 95000 gives -5000:
        // both are dropped as repeats. One at 30000 gives -70000, which is beyond the 60000 limit,
        // so it is considered for a notice before the drop. A difference above INT_MAX is dropped
        // too, as it would not fit lapTime.
        const int64_t time = passing.passingTime - last;
        if (time < 1 || time > INT_MAX) {
            if (time < -kWellBeforeMs)
                NoticeTimeBeforeStored(passing, *match.heat, last);
            Drop("Passing already registered " + passing.ToString() + "\r");
            return Step::Next;
        }
        lapTime = int(time);
        // A setting below 1 turns the check off. A dropped passing does not become the last one:
        // with a minimum of 5000 and a last passing at 100000, one at 103000 is dropped, and the
        // next at 121000 gets a lap time of 21000.
        if (m_Settings.minLapTime >= 1 && lapTime < m_Settings.minLapTime) {
            Drop("Laptime to low " + passing.ToString() + " Laptime =" + QString::number(lapTime) + "\r");
            return Step::Next;
        }
    }
    // An unknown car joins the heat. A car that already waits there inactive gets no
    // second row: one per passing would pile up until somebody activates it.
    if (match.heat && !match.Known() && (m_Settings.newParticipantsActive || !match.inactiveOfCar)) {
        const Step step = AddParticipantFor(passing, match, car, flags);
        if (step != Step::Next)
            return step;
    }
    // Ends the whole call, so the passings behind this one wait too, whatever heat their cars are
    // in. Without buffering the passing goes on to be stored as a lap without heat.
    if (!match.heat && m_Settings.bufferPassings) {
        LogView("Waiting for heat to start! " + QString::number(m_Queue.size()) + " passings buffered!\n\r");
        return Step::Waiting;
    }
    if (match.heat && m_Settings.startHeatOnFirstPassing &&
        match.heat->GetStatus() == QLatin1String("Stopped") && LapStatus::NotYetRun(*match.heat)) {
        // Comes before StoreLap begins its transaction, so a rollback of the lap does not take the
        // start of the heat back.
        m_Db.UpdateActivityStatus(match.heat, QStringLiteral("Running"), false, nullptr);
        // StoreLap decides on finish detection from this status, and the heats are not read again
        // during the call.
        match.heat->SetStatus(QStringLiteral("Running"));
        flags.heatStatusChanged = true;
    }
    // Without a heat there is no last passing to compare with: a passing that a decoder or timing
    // server sends again (a resend request) must not become a second lap.
    if (!match.heat && StoredAsLapOfNoHeat(passing)) {
        Drop("Passing already registered " + passing.ToString() + "\r");
        return Step::Next;
    }
    return StoreLap(passing, match, car, lapTime, lookupPid, flags);
}

bool PassingInserter::StoredAsLapOfNoHeat(const Passing& passing) {
    return StoredAsLap(passing, NoHeatCondition());
}

// The condition stands directly before TRANSPONDER, so it must be empty or end in "AND ". It is
// filled in first: a percent sign followed by a digit inside it would be taken as a place for the
// next arg.
QString PassingInserter::StoredAsLapQuery(const Passing& passing, const QString& condition) {
    return QStringLiteral("SELECT 1 FROM DBA.LAP WHERE %1TRANSPONDER = %2 AND PASSINGTIME = %3 LIMIT 1")
        .arg(condition)
        .arg(passing.transponder)
        .arg(passing.passingTime);
}

bool PassingInserter::StoredAsLap(const Passing& passing, const QString& condition) {
    std::vector<QString> row;
    return dbrows::FirstRow(m_Db, StoredAsLapQuery(passing, condition), row);
}

void PassingInserter::NoticeTimeBeforeStored(const Passing& passing, const Activity& heat, int64_t last) {
    const auto key = std::make_pair(heat.AutoId, passing.transponder);
    // A decoder that sends stored passings again sends their own times: no clock went back.
    if (m_TimeBeforeShown.count(key) || StoredAsLap(passing, QString()))
        return;
    // Noted only now, so a stored passing that was sent again does not use up the one notice for
    // this heat and transponder.
    m_TimeBeforeShown.insert(key);
    // The difference is turned from ms into seconds: last at 500000 and a passing at 430500 give
    // "69.500".
    const QString text = CMiString::GetLangString(kTimeBeforeStoredText, kTimeBeforeStoredDefault)
                             .arg(passing.transponder)
                             .arg(QString::number(double(last - passing.passingTime) / 1000, 'f', 3))
                             .arg(QString::fromStdString(heat.name));
    LogComm(text);
    m_Notices.push_back(text);
}

// Next here means that the caller goes on with this passing; nothing has been popped.
PassingInserter::Step PassingInserter::AddParticipantFor(const Passing& passing, ParticipantMatch& match,
                                                         const QString& car, RefreshFlags& flags) {
    try {
        // The new row changes what the look-ups would answer, so the search after it must not be
        // served from memory.
        m_Lookups.Forget();
        AddParticipant(m_Db, match, car, passing.transponder, m_Settings.newParticipantsActive);
        flags.participantCreated = true;
        FindParticipantInHeat(m_Lookups, *match.heat, car, match);
        flags.participantChanged |= match.claimedCar;
    } catch (const CDBException& e) {
        LogComm(passing.ToString() + " " + e.m_strError);
        LogView(e.m_strError + "\r");
        return Failure(e);
    } catch (...) {
        LogComm(QStringLiteral("Unknown error"));
    }
    return Step::Next;
}

// The clock, finish detection and the insert share one transaction. What is remembered about the
// lap changes only after the commit, or after a lost commit is found to have worked.
PassingInserter::Step PassingInserter::StoreLap(const Passing& passing, ParticipantMatch& match,
                                                const QString& car, int lapTime, int lookupPid,
                                                RefreshFlags& flags) {
    LapPacketData lap;
    bool finished = false;
    // The look-ups came from a connection that is gone. No transaction is open yet, so there is
    // nothing to roll back.
    if (m_Db.BackendPid() != lookupPid)
        return Step::Again;
    // Whether the transaction's first statement ran on the connection of the look-ups.
    bool begun = false;
    try {
        // The BEGIN goes to the server with the transaction's first read.
        const QString begin = QStringLiteral("BEGIN TRANSACTION;");
        // Detect can hand back the server time along with its own read; when it leaves this empty,
        // the time is queried below.
        std::optional<MiCDateTime> clock;
        if (match.heat && IsOpenForFinish(*match.heat) && match.Known() && !match.Done()) {
            finished = m_Finish.Detect(*match.heat, match.participant, flags, &clock, begin, lookupPid);
        } else {
            // Detect is not called on this path, so BEGIN has to be sent here, in one string with
            // the clock query.
            CKalveroRecord rs(&m_Db);
            if (!rs.Open(begin + "SELECT clock_timestamp()::timestamp", true) || rs.IsEOF())
                Fail(QStringLiteral("Can't get Realtime"));
            MiCDateTime now{0, 0};
            rs.GetFieldValue(0, now);
            clock = now;
        }
        // The first statement may itself have renewed the connection. The transaction would then
        // be open on the new one, so it is ended before the look-ups are repeated.
        if (m_Db.BackendPid() != lookupPid) {
            dbrows::RollbackQuietly(m_Db);
            return Step::Again;
        }
        begun = true;
        if (clock) {
            lap.realTime = *clock;
        } else {
            CKalveroRecord rs(&m_Db);
            if (!rs.Open(QStringLiteral("SELECT clock_timestamp()::timestamp"), true) || rs.IsEOF())
                Fail(QStringLiteral("Can't get Realtime"));
            rs.GetFieldValue(0, lap.realTime);
        }
        // An empty table still gives one row, holding NULL. Text that is no number becomes 0, so
        // the first lap gets id 1; with a highest id of 41 the next is 42.
        if (m_LapId == 0) {
            std::vector<QString> row;
            if (!dbrows::FirstRow(m_Db, QStringLiteral("SELECT MAX(LAP.AUTOID) FROM DBA.LAP"), row))
                Fail(QStringLiteral("Can't find max autoid for lap"));
            m_LapId = row[0].toInt();
        }
        lap.lapAutoId = m_LapId + 1;
        lap.edited = lap.realTime;
        lap.lapTime = lapTime;
        lap.passingTime = passing.passingTime;
        lap.transponder = passing.transponder;
        lap.strength = passing.strength;
        lap.hits = passing.hits;
        lap.status = LapStatus::For(match.heat, match.Known() && match.Done());
        if (match.heat)
            lap.activityAutoId = match.heat->AutoId;
        lap.participantAutoId = match.participant;
        const QString when = "'" + lap.realTime.GetAsString() + "'";
        // Values are matched to columns by position, so both lists must change together. The car
        // and participant go in unquoted and must be a number or the word NULL.
        m_Db.ExecuteSQL(
            "INSERT INTO DBA.LAP (LAPTIME,REALTIME,CAR,PARTICIPANT,PASSINGTIME,GRANTEDUSER,AUTOID,"
            "TRANSPONDER,STRENGTH,HIT,STATUS,EDITED,SEQUENCE,FLAG) VALUES(" +
            QStringList{QString::number(lap.lapTime), when, car, match.participant,
                        QString::number(lap.passingTime), QStringLiteral("NULL"),
                        QString::number(lap.lapAutoId), QString::number(lap.transponder),
                        QString::number(lap.strength), QString::number(lap.hits), QString::number(lap.status),
                        when, QString::number(passing.sequence), QString::number(passing.flag)}
                .join(',') +
            ")");
        m_Db.ExecuteSQL("COMMIT TRANSACTION");
    } catch (const CDBException& e) {
        dbrows::RollbackQuietly(m_Db);
        // A connection renewed under the first statement: nothing was written, the look-ups are stale.
        if (!begun && m_Db.IsOpen() && m_Db.BackendPid() != lookupPid)
            return Step::Again;
        // Makes the next attempt read the highest id again, which also helps when the failure came
        // from an id already in use.
        m_LapId = 0;
        // Only after a lost connection is the outcome of the COMMIT in doubt. If the lap is then
        // found, control leaves the handler and the passing is completed like any other stored
        // one.
        const bool lost = e.IsLostConnection() || !m_Db.IsOpen();
        // A COMMIT whose answer was lost with the connection may have stored the lap after all.
        if (!lost || !Stored(lap)) {
            // Should it be stored still, the next try reads it as the last passing and drops it.
            if (lost)
                m_LastPassings.Clear();
            LogComm(passing.ToString() + " " + e.m_strError);
            LogView(e.m_strError + "\r");
            return Failure(e);
        }
    } catch (...) {
        dbrows::RollbackQuietly(m_Db);
        m_LapId = 0;
        LogComm(QStringLiteral("Unknown error"));
        return Step::Failed;
    }
    m_LapId = lap.lapAutoId;
    m_LastLapTime = lap.realTime;
    if (match.heat)
        m_LastPassings.Set(match.heat->AutoId, passing.transponder, passing.passingTime);
    // Only a committed finish sets the heat's clock running.
    if (finished)
        m_Finish.StartHeatEndTimer(*match.heat);

    LogView("Sequence " + QString::number(passing.sequence) + " Time=" + QString::number(lap.lapTime) +
            " Transponder =" + QString::number(lap.transponder) +
            " Strength=" + QString::number(lap.strength) + " Hit=" + QString::number(lap.hits) + "\n\r");
    // Popped before the sink is called, so an exception from SendLap cannot bring the stored
    // passing back through the insert.
    m_Queue.pop_front();
    flags.lapInserted = true;
    if (m_Sink)
        m_Sink->SendLap(lap);
    return Step::Next;
}

bool PassingInserter::Stored(const LapPacketData& lap) {
    // The failure came before an id was given, so no INSERT was sent.
    if (lap.lapAutoId == 0)
        return false;
    try {
        std::vector<QString> row;
        return dbrows::FirstRow(m_Db,
                                QStringLiteral("SELECT 1 FROM DBA.LAP WHERE AUTOID=%1 AND TRANSPONDER=%2 AND "
                                               "PASSINGTIME=%3")
                                    .arg(lap.lapAutoId)
                                    .arg(lap.transponder)
                                    .arg(lap.passingTime),
                                row);
    } catch (const CDBException&) {
        // An unreadable answer counts as not stored; the passing then stays queued.
        return false;
    }
}

// A closed database makes the result Lost, whatever the exception itself reports.
PassingInserter::Step PassingInserter::Failure(const CDBException& e) const {
    return e.IsLostConnection() || !m_Db.IsOpen() ? Step::Lost : Step::Failed;
}

// Pops whatever is in front, so call it while the passing named in text is still there.
void PassingInserter::Drop(const QString& text) {
    LogComm(text);
    LogView(text);
    m_Queue.pop_front();
}

void PassingInserter::CountFailure(const Passing& passing) {
    // The failure came after the pop, for example from the lap sink, so it does not count against
    // the passing now in front.
    if (m_Queue.empty() || !(m_Queue.front() == passing)) {
        m_FailedCalls = 0;
        return;
    }
    // Three failing calls count 1, 2, 3, and the third removes the passing. Calls that end in
    // Waiting or Lost do not come here and leave the count as it is.
    if (m_FailedCalls > 0 && passing == m_FailedPassing) {
        ++m_FailedCalls;
    } else {
        m_FailedPassing = passing;
        m_FailedCalls = 1;
    }
    if (m_FailedCalls < kFailedCallsToDrop)
        return;
    LogComm("Passing removed after " + QString::number(m_FailedCalls) + " failed attempts " +
            passing.ToString());
    m_Queue.pop_front();
    m_FailedCalls = 0;
}

void PassingInserter::LogComm(const QString& text) const {
    OutPutErrorToDebugFile(kCommLog, kSource, __LINE__, text, 0);
}

void PassingInserter::LogView(const QString& text) {
    m_LogQueue.push_back(text.toStdString());
}
