/*
 * Puts heats, cars and drivers into a fresh database, queues passings straight into the inserter
 * and reads back the laps it stored. The inserter works through m_Conn, while the helpers write
 * and read through m_Db, a second connection, so a test can change or check rows independently of
 * the inserter. Timers and lap packets go to recorders. Nothing ticks by itself: a test queues
 * with Pass and then makes the inserter's calls in the order it wants to examine.
 */
#pragma once

#include "keldra/db/kalverodb.h"
#include "quorlink/frametimers.h"
#include "quorlink/lappackets.h"
#include "quorlink/passinginserter.h"
#include "tests/db/racerows.h"
#include "tests/quorlink/commlog.h"
#include "tests/support/dbfixture.h"

#include <functional>
#include <map>
#include <ostream>
#include <vector>

// GoogleTest finds this overload by its name and argument type, so a failed comparison of laps
// prints as {5|0|0, 5|1000|0}.
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '{' << list.join(", ").toStdString() << '}';
}

// The frame's timers as calls: which run, and with what period.
class RecordingTimers : public FrameTimers {
public:
    // Starting a timer that already runs replaces its period, so an id has one entry at most.
    void StartTimer(int id, int ms) override { running[id] = ms; }
    void StopTimer(int id) override { running.erase(id); }
    bool Running(int id) const { return running.count(id) != 0; }
    std::map<int, int> running;
};

class RecordingSink : public LapPacketSink {
public:
    // The lap is recorded before onSend runs, so it stays in laps even when onSend throws.
    void SendLap(const LapPacketData& lap) override {
        laps.push_back(lap);
        if (onSend)
            onSend(lap);
    }
    std::vector<LapPacketData> laps;
    std::function<void(const LapPacketData&)> onSend;
};

// A fresh database with the communication program logged on, and the insertion
// driven as the frame drives it.
class InsertionTest : public DbTest {
protected:
    // The log-on happens here, so a derived fixture that redirects the connection must do so
    // before calling this.
    void SetUp() override {
        ASSERT_TRUE(m_Conn.OpenZendor());
        m_Inserter.SetLapSink(&m_Sink);
        InsertionSettings settings;
        settings.minLapTime = 0;
        Apply(settings);
    }

    void Apply(const InsertionSettings& settings) { m_Inserter.SetSettings(settings); }

    // A heat started the given seconds ago; returns its id.
    int Heat(const QString& status = "Running", const QString& who = "Lap", const QString& when = "10",
             const QString& mode = "NumberOfLaps", int startedSecondsAgo = 60) {
        // A heat that is Running or Yellow has no stop time; one of another status is stopped now.
        // Start times are taken from the server's clock.
        return m_Db
            .Value("INSERT INTO dba.activity (name, status, who_to_finish, when_to_finish, "
                   "who_to_calculate_result, start, stopp, date) VALUES ('Heat', '" +
                   status + "', '" + who + "', '" + when + "', '" + mode +
                   "', clock_timestamp()::timestamp - interval '" + QString::number(startedSecondsAgo) +
                   " seconds', " +
                   (status == "Running" || status == "Yellow" ? QString("NULL")
                                                              : "clock_timestamp()::timestamp") +
                   ", current_date) RETURNING autoid")
            .toInt();
    }
    int Car(uint32_t transponder, int number) {
        return m_Db
            .Value(QStringLiteral("INSERT INTO dba.car (name, number, transponder, used) VALUES "
                                  "('Kart', %1, %2, 1) RETURNING autoid")
                       .arg(number)
                       .arg(transponder))
            .toInt();
    }
    // A driver of the heat with a car carrying the transponder; returns the participant.
    int Driver(int heat, uint32_t transponder, int startPos, bool active = true) {
        // The start position also serves as the car's number.
        return Participant(heat, Car(transponder, startPos), startPos, active);
    }
    // Every call makes a new person, so the same car can be given to a second participant of the
    // heat.
    int Participant(int heat, int car, int startPos, bool active = true) {
        const QString person = m_Db.Value("INSERT INTO dba.person (name) VALUES ('Driver') RETURNING autoid");
        return m_Db
            .Value(
                QStringLiteral("INSERT INTO dba.participant (activity, person, car, startpos, active, "
                               "finished, disq, abandon, penaltylap) VALUES (%1, %2, %3, %4, %5, 0, 0, 0, 0) "
                               "RETURNING autoid")
                    .arg(heat)
                    .arg(person)
                    .arg(car)
                    .arg(startPos)
                    .arg(active ? 1 : 0))
            .toInt();
    }
    // Only queues; the lap is stored by a later call of the inserter. The sequence is raised
    // first, so a test's first passing has number 1.
    void Pass(uint32_t transponder, int64_t ms, uint32_t strength = 100, uint32_t hits = 10) {
        m_Inserter.Queue().emplace_back(++m_Sequence, transponder, ms, strength, hits, 0);
    }
    // "participant|laptime|status" of every stored lap, in id order.
    QStringList Laps() const {
        // concat_ws leaves out NULLs, so without the coalesce a lap with no participant would lose
        // its first field.
        return m_Db.Column("SELECT concat_ws('|', coalesce(participant::text, 'NULL'), laptime, status) "
                           "FROM dba.lap ORDER BY autoid");
    }
    QString HeatStatus(int heat) const {
        return m_Db.Value("SELECT status FROM dba.activity WHERE autoid = " + QString::number(heat));
    }
    QString Finished(int participant) const {
        return m_Db.Value("SELECT finished FROM dba.participant WHERE autoid = " +
                          QString::number(participant));
    }

    CommLogCapture m_Log;
    CountingDB m_Conn;
    RecordingTimers m_Timers;
    RecordingSink m_Sink;
    // Holds on to the connection and timers declared above, so it must come after them: it is then
    // built last and destroyed first.
    PassingInserter m_Inserter{m_Conn, m_Timers};
    int64_t m_Sequence = 0;
};
