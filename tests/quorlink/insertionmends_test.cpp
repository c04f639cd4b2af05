/*
 * Makes single steps of the insertion fail or be interrupted, and checks that passings are neither
 * lost nor stored twice. Trouble comes from the fixture's second connection, from the hook that
 * runs before a statement of the inserter's connection, or from a packet sink that throws. Most
 * tests then call the inserter again and compare the queue, the log and the stored laps with what
 * the first call left. Two helper types put another prompter in place for the test that needs code
 * to run while a box is open.
 */
#include "tests/db/testwindows.h"
#include "tests/quorlink/insertionharness.h"
#include "tests/support/recordingprompter.h"

#include <gtest/gtest.h>
#include <stdexcept>

// A failing passing is logged and dropped after three tries; the others are stored in order.
TEST_F(InsertionTest, PoisonPassingIsDroppedAfterThreeTriesAndDoesNotBlockTheRest) {
    const int heat = Heat();
    const QString p = QString::number(Driver(heat, 21, 1));
    for (int64_t t : {1000, 61000})
        Pass(21, t);
    // Strength beyond what LAP.STRENGTH holds: the server refuses this row, every time.
    Pass(21, 121000, 3000000000u);
    for (int64_t t : {181000, 241000})
        Pass(21, t);
    // This call stores 1000 and 61000 and stops at the refused row, which stays queued with the
    // two behind it. The second try changes nothing; the third drops the row but still returns
    // false, leaving two.
    EXPECT_FALSE(m_Inserter.InsertPassings());
    EXPECT_EQ(m_Inserter.Queue().size(), 3u);
    EXPECT_FALSE(m_Inserter.InsertPassings());
    EXPECT_EQ(m_Inserter.Queue().size(), 3u);
    EXPECT_FALSE(m_Inserter.InsertPassings());
    EXPECT_EQ(m_Inserter.Queue().size(), 2u);
    EXPECT_TRUE(
        m_Log.Text().contains("Transponder = 21 Passingtime =121000 sequence=3 Strength= 3000000000"));
    EXPECT_TRUE(m_Inserter.InsertPassings());
    // The lap after the dropped passing spans the gap: 181000 - 61000 = 120000.
    EXPECT_EQ(Laps(), (QStringList{p + "|0|0", p + "|60000|0", p + "|120000|0", p + "|60000|0"}));
    EXPECT_EQ(m_Db.Column("SELECT passingtime::text FROM dba.lap ORDER BY autoid"),
              (QStringList{"1000", "61000", "181000", "241000"}));
}

// The inserter is logged on as ZENDOR, so taking the right from that role breaks its read while
// m_Db can still check the tables.
TEST_F(InsertionTest, FailedReadOfTheOpenHeatsWritesNothingAndRetries) {
    const int heat = Heat();
    const QString p = QString::number(Driver(heat, 22, 1));
    Pass(22, 1000);
    m_Db.Exec("REVOKE SELECT ON dba.activity FROM \"ZENDOR\"");
    m_Inserter.ProcessPassings();
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM dba.lap"), "0");
    EXPECT_EQ(m_Inserter.Queue().size(), 1u);
    EXPECT_TRUE(m_Timers.Running(FrameTimer::InsertRetry));
    m_Db.Exec("GRANT SELECT ON dba.activity TO \"ZENDOR\"");
    // The recorded timer never fires, so the test makes the tick itself. Once the passing is
    // stored, the retry timer must be stopped.
    m_Inserter.OnRetryTimer();
    EXPECT_FALSE(m_Timers.Running(FrameTimer::InsertRetry));
    EXPECT_EQ(Laps(), QStringList{p + "|0|0"});
}

// No car carries transponder 4242, so the insertion has to make the person and participant itself;
// the person is named after the transponder.
TEST_F(InsertionTest, NewPersonIsTheOneInsertedNotTheNewestOne) {
    InsertionSettings s;
    s.newParticipantsActive = true;
    Apply(s);
    Heat();
    // The extra person is added through m_Db after ours, so it has the higher id. Looking up the
    // newest person at this point would tie the participant to Intruder.
    m_Conn.before = [this](const QString& sql) {
        // A timing program adds a person between our person and our participant.
        if (sql.startsWith("INSERT INTO DBA.PARTICIPANT"))
            m_Db.Exec("INSERT INTO dba.person (name) VALUES ('Intruder')");
    };
    Pass(4242, 1000);
    EXPECT_TRUE(m_Inserter.InsertPassings());
    EXPECT_EQ(m_Db.Value("SELECT pe.name FROM dba.participant p JOIN dba.person pe ON pe.autoid = p.person"),
              "4242");
}

TEST_F(InsertionTest, StopWithPassingsLeftStillStampsTheStoredLaps) {
    const int heat = Heat();
    Driver(heat, 23, 1);
    // The car made for transponder 99 is not in use, so it is never found.
    m_Db.Exec("CREATE FUNCTION dba.unused_car() RETURNS trigger LANGUAGE plpgsql AS "
              "$$ BEGIN IF NEW.transponder = 99 THEN NEW.used := 0; END IF; RETURN NEW; END $$");
    // A BEFORE trigger changes the row on its way in, so the inserter's own INSERT succeeds and
    // only its later search for the car fails.
    m_Db.Exec(
        "CREATE TRIGGER unused_car BEFORE INSERT ON dba.car FOR EACH ROW EXECUTE FUNCTION dba.unused_car()");
    Pass(23, 1000);
    Pass(99, 2000);
    EXPECT_FALSE(m_Inserter.InsertPassings());
    EXPECT_EQ(m_Inserter.Queue().size(), 1u);
    EXPECT_TRUE(m_Log.Text().contains("Can't find car"));
    // The call returned false, yet the lap of transponder 23 is in the database, so the flag and
    // the refresh timer must be set all the same.
    EXPECT_TRUE(m_Inserter.Flags().lapInserted);
    EXPECT_TRUE(m_Timers.Running(FrameTimer::Refresh));
}

namespace {
// Runs a handler while its box is open, as a nested event loop would.
class HoldingPrompter : public Prompter {
public:
    std::function<void()> whileOpen;
    int boxes = 0;
    // The handler runs before the answer is returned, so the caller is still in the middle of its
    // own work, waiting for the box.
    int Ask(const QString& text, const QString&, int) override {
        ++boxes;
        texts << text;
        if (whileOpen)
            whileOpen();
        return MessageBox::IDOK;
    }
    QStringList texts;
};

struct PrompterScope {
    explicit PrompterScope(std::shared_ptr<Prompter> p) { InstallPrompter(std::move(p)); }
    ~PrompterScope() {
        // The test prompter is owned elsewhere, so the shared pointer gets a deleter that does
        // nothing.
        InstallPrompter(std::shared_ptr<Prompter>(&TestPrompter(), [](Prompter*) {}));
    }
};
} // namespace

TEST_F(InsertionTest, BoxOfTooManyFailedLapsStartsNoNestedInsertionAndShowsOnce) {
    const int heat = Heat();
    Driver(heat, 24, 1);
    // Each of the two outer calls below stores one lap, so at least 1001 passings are still
    // waiting after both, which keeps the count above the limit.
    for (int i = 0; i < 1003; ++i)
        Pass(24, 1000 + 1000 * i);
    // Throws after the lap is committed, which ends the call with that one lap stored.
    m_Sink.onSend = [](const LapPacketData&) { throw std::runtime_error("link broke"); };
    auto prompter = std::make_shared<HoldingPrompter>();
    PrompterScope scope(prompter);
    // Starts as true, so the check for false below also proves that the box was shown and the
    // handler ran.
    bool nested = true;
    prompter->whileOpen = [&] {
        nested = m_Inserter.InsertPassings();
        m_Inserter.OnRetryTimer();
    };
    EXPECT_FALSE(m_Inserter.InsertPassings());
    EXPECT_FALSE(nested);
    EXPECT_EQ(prompter->texts, QStringList{"To many failed laps"});
    // Only the outer call stored its lap.
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM dba.lap"), "1");
    // Still above 1,000: no second box.
    EXPECT_FALSE(m_Inserter.InsertPassings());
    EXPECT_EQ(prompter->boxes, 1);
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM dba.lap"), "2");
    EXPECT_TRUE(m_Log.Text().contains("To many failed laps"));
}

// Killing the backend between the finish and the lap stores neither; the retry stores both once.
TEST_F(InsertionTest, LostConnectionInsideTheLapTransactionKeepsThePassing) {
    WindowsGuard guard;
    auto windows = ScopedTestWindows::Install();
    // The heat goes by time and began 120 seconds ago with a limit of 1, so the driver's first
    // passing also finishes him. That puts the finish and the lap in one transaction.
    const int heat = Heat("Running", "Time", "1", "Position", 120);
    const int p = Driver(heat, 25, 1);
    Driver(heat, 26, 2);
    bool killed = false;
    // The flag is set before the kill and lets it happen once only; otherwise the retry would lose
    // its connection too.
    m_Conn.before = [&](const QString& sql) {
        if (!killed && sql.startsWith("INSERT INTO DBA.LAP")) {
            killed = true;
            m_Db.Terminate(m_Conn.BackendPid());
        }
    };
    Pass(25, 1000);
    EXPECT_FALSE(m_Inserter.InsertPassings());
    EXPECT_TRUE(killed);
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM dba.lap"), "0");
    // The finish was written before the connection broke, so 0 here shows that it was rolled back
    // together with the lap.
    EXPECT_EQ(Finished(p), "0");
    EXPECT_EQ(m_Inserter.Queue().size(), 1u);
    // The connection was renewed within the failed call, so the retry needs no new log-on from the
    // test.
    EXPECT_TRUE(m_Conn.IsOpen());
    EXPECT_TRUE(m_Inserter.InsertPassings());
    EXPECT_EQ(Laps(), QStringList{QString::number(p) + "|0|0"});
    EXPECT_EQ(Finished(p), "1");
}

// The server goes away and comes back: every passing is stored once, in order.
TEST_F(InsertionTest, PassingsWaitWhileTheDatabaseIsAwayAndAllArriveOnce) {
    WindowsGuard guard;
    auto windows = ScopedTestWindows::Install();
    // Lets the failing call give up after a short wait, as the database stays closed until the
    // test opens it again.
    windows->cancelAfterMs = 300;
    const int heat = Heat();
    const QString p = QString::number(Driver(heat, 27, 1));
    Pass(27, 1000);
    ASSERT_TRUE(m_Inserter.InsertPassings());
    // New connections are refused before the old one is ended; in the other order the inserter
    // could log on again in between.
    m_Db.AllowConnections(false);
    m_Db.Terminate(m_Conn.BackendPid());
    for (int64_t t : {61000, 121000, 181000})
        Pass(27, t);
    EXPECT_FALSE(m_Inserter.InsertPassings());
    EXPECT_FALSE(m_Conn.IsOpen());
    EXPECT_FALSE(m_Inserter.InsertPassings());
    EXPECT_TRUE(m_Log.Text().contains("Database is not open"));
    EXPECT_EQ(m_Inserter.Queue().size(), 3u);
    m_Db.AllowConnections(true);
    // The failed calls left the connection closed, so the test logs on again before the queue can
    // be worked off.
    ASSERT_TRUE(m_Conn.OpenZendor());
    EXPECT_TRUE(m_Inserter.InsertPassings());
    // Lap times come from the passing times, not from when the rows were stored: 61000 - 1000 =
    // 60000, and the same for the next two.
    EXPECT_EQ(Laps(), (QStringList{p + "|0|0", p + "|60000|0", p + "|60000|0", p + "|60000|0"}));
}
