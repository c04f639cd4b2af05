/*
 * Tests status and flag changes of activities, and a few small race writes, against a database.
 * Test rows are prepared and read back through m_Db, while the calls under test go through m_Conn,
 * which records its statements so that refresh stamps can be counted. Most status tests load an
 * activity, sometimes change its row behind the loaded object's back, make the change and then
 * compare the row, the list of changed ids and the stamps. The loaded object is thus a snapshot
 * that may differ from the row.
 */
#include "keldra/db/dbexception.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/model/activity.h"
#include "tests/db/racerows.h"

#include <memory>

namespace {
// Gives each test an open connection under its own user, and helpers that read the row rather than
// the loaded object.
class StatusTest : public DbTest {
protected:
    void SetUp() override {
        rows.RootUser();
        ASSERT_TRUE(m_Conn.Open(m_Db.CreateUser("STATUS"), "pw"));
    }
    // The activity as a program has it loaded: its row's status and flags.
    std::unique_ptr<Activity> Loaded(int id) {
        // Starts with nothing but the id; OpenActivity fills in the rest from the row.
        auto a = std::make_unique<Activity>(id, QString());
        CKalveroRecord rs(&m_Conn);
        EXPECT_TRUE(rs.OpenActivity(a.get(), " ACTIVITY.AUTOID=" + QString::number(id)));
        return a;
    }
    QString Status(int id) const { return rows.Field(id, "status"); }
    // Adds up both ways of writing the stamp, so a test need not know whether the row existed. The
    // count grows over the whole test, which is why later checks compare with an earlier value or
    // a running sum.
    int Stamps() const {
        return m_Conn.Count("UPDATE DBA.REFRESH") + m_Conn.Count("INSERT INTO DBA.REFRESH");
    }

    CountingDB m_Conn;
    RaceRows rows{m_Db};
};

const char* const kStarted = "start='2026-05-01 10:00',stopp=NULL,pause_time=5";
// Stopped 30 s ago with 5 s of pause already booked, so going on must give a pause of about 35 s.
const char* const kStopped30 =
    "start='2026-05-01 10:00',stopp=clock_timestamp()-interval '30 s',pause_time=5";
// A fixed end in the past: any rewrite of stopp with the current time would show.
const char* const kEnded = "start='2026-05-01 10:00',stopp='2026-05-01 10:20',pause_time=5";
// The row's clock columns after the change.
const char* const kUnchangedStart = "start='2026-05-01 10:00'";
} // namespace

// Runs a table of single changes, each on a fresh row without parent or children. A true result
// does not mean that the status moved: Locked to Stopped and Running to Locked both return true
// and leave the status as it was.
TEST_F(StatusTest, EveryChangeOfOneActivity) {
    struct Case {
        const char* from;
        const char* clock; // the row's clock columns before
        const char* to;
        bool result;
        const char* status; // of the row after
        QString check;      // true of the row after
    };
    // Times are told from the server's clock read as each case begins ({t0}): a busy machine may
    // take its time between the steps of a case.
    const QString now = "between '{t0}'::timestamptz and clock_timestamp()";
    // The upper bound grows with the time since {t0}. If 2.3 s have gone by, ceil gives 3 and the
    // pause may be up to 39; the extra second leaves room for rounding.
    const QString paused35 =
        "pause_time BETWEEN 35 AND 36 + ceil(extract(epoch FROM clock_timestamp() - '{t0}'::timestamptz))";
    // Besides the status, the checks pin the clock: going on clears stopp and adds the stopped
    // time to the pause, a switch between Running and Yellow leaves both alone, and Prepared to
    // Red sets start and stopp to the same time. Return to Prepared from Finished clears the clock
    // and takes bit 1 out of the flags, 7 to 6, while Prepared to Prepared keeps 7.
    const Case cases[] = {
        {"Prepared", "start=NULL,stopp=NULL,pause_time=0", "Running", true, "Running",
         "start " + now + " AND stopp IS NULL AND pause_time=0"},
        {"Prepared", "start=NULL,stopp=NULL,pause_time=0", "Yellow", true, "Yellow", "start " + now},
        {"Stopped", kStopped30, "Running", true, "Running",
         QString(kUnchangedStart) + " AND stopp IS NULL AND " + paused35},
        {"Red", kStopped30, "Yellow", true, "Yellow", "stopp IS NULL AND " + paused35},
        {"Finished", kStopped30, "Running", true, "Running", "stopp IS NULL AND " + paused35},
        {"Running", kStarted, "Yellow", true, "Yellow", QString(kUnchangedStart) + " AND pause_time=5"},
        {"Yellow", kStarted, "Running", true, "Running", QString(kUnchangedStart) + " AND pause_time=5"},
        {"Running", kStarted, "Running", true, "Running", QString(kUnchangedStart) + " AND pause_time=5"},
        {"Locked", kEnded, "Running", false, "Locked", "stopp='2026-05-01 10:20'"},
        {"Locked", kEnded, "Yellow", false, "Locked", "stopp='2026-05-01 10:20'"},
        {"Running", kStarted, "Stopped", true, "Stopped", QString(kUnchangedStart) + " AND stopp " + now},
        {"Yellow", kStarted, "Red", true, "Red", "stopp " + now},
        {"Prepared", "start=NULL,stopp=NULL,pause_time=0", "Red", true, "Red",
         "start " + now + " AND stopp=start"},
        {"Locked", kEnded, "Stopped", true, "Locked", "stopp='2026-05-01 10:20'"},
        {"Running", kStarted, "Finished", true, "Finished", "stopp " + now},
        {"Locked", kEnded, "Finished", true, "Finished", "stopp='2026-05-01 10:20'"},
        {"Finished", kEnded, "Locked", true, "Locked", "stopp='2026-05-01 10:20'"},
        {"Running", kStarted, "Locked", true, "Running", "stopp IS NULL"},
        {"Finished", kEnded, "Prepared", true, "Prepared",
         "start IS NULL AND stopp IS NULL AND pause_time=0 AND flags=6"},
        {"Prepared", "start=NULL,stopp=NULL,pause_time=0", "Prepared", true, "Prepared", "flags=7"},
    };
    for (const Case& c : cases) {
        const QString label = QStringLiteral("%1 -> %2").arg(c.from, c.to);
        const int id = rows.Activity("Heat", c.from);
        // Read before the row is set and changed, so it is a true lower bound for times written by
        // the change.
        const QString check = QString(c.check).replace("{t0}", m_Db.Value("SELECT clock_timestamp()::text"));
        rows.Set(id, QString(c.clock) + ",flags=7");
        // Loaded after the row is set, so here the object and the row agree.
        auto a = Loaded(id);
        const QString edited = rows.Field(id, "edited");
        const int stamps = Stamps();
        std::vector<int> changed;
        EXPECT_EQ(m_Conn.UpdateActivityStatus(a.get(), c.to, true, &changed), c.result)
            << label.toStdString();
        EXPECT_EQ(Status(id), c.status) << label.toStdString();
        EXPECT_EQ(rows.Field(id, check), "t") << label.toStdString() << ": " << check.toStdString();
        EXPECT_EQ(a->GetStatus(), c.from) << "the loaded status stays";
        // Holds also for the changes that leave the status alone: the id is reported and one stamp
        // is written.
        if (c.result) {
            EXPECT_EQ(changed, std::vector<int>{id}) << label.toStdString();
            EXPECT_EQ(Stamps(), stamps + 1) << label.toStdString();
        } else {
            EXPECT_TRUE(changed.empty());
            EXPECT_EQ(Stamps(), stamps) << label.toStdString();
            // An untouched edited value shows that the refused change did not write the row.
            EXPECT_EQ(rows.Field(id, "edited"), edited);
        }
    }
}

// The object says Running while the row says Stopped. Both calls return true, yet the row keeps
// its status and its stop time.
TEST_F(StatusTest, ARowChangedByAnotherProgramIsLeftAlone) {
    const int id = rows.Activity("Heat", "Running");
    auto a = Loaded(id);
    rows.Set(id, "status='Stopped',stopp='2026-05-01 10:20'"); // another workstation stopped it
    EXPECT_TRUE(m_Conn.UpdateActivityStatus(a.get(), "Yellow", false, nullptr));
    EXPECT_TRUE(m_Conn.UpdateActivityStatus(a.get(), "Red", false, nullptr));
    EXPECT_EQ(Status(id), "Stopped");
    EXPECT_EQ(rows.Field(id, "stopp"), "2026-05-01 10:20:00");
    const int prepared = rows.Activity("Heat 2", "Prepared");
    auto b = Loaded(prepared);
    // The row already has the status asked for, while the object still says Prepared; afterwards
    // the row must have a start.
    rows.Set(prepared, "status='Running'");
    EXPECT_TRUE(m_Conn.UpdateActivityStatus(b.get(), "Running", false, nullptr));
    EXPECT_EQ(rows.Field(prepared, "start IS NULL"), "f") << "the delivered default start";
}

TEST_F(StatusTest, UndefinedStatusRaisesBeforeWriting) {
    const int id = rows.Activity("Heat", "Running");
    auto a = Loaded(id);
    // The log may already hold lines, so the check is for growth and not for a fixed count.
    const int before = int(LogLines("dberror.txt").size());
    try {
        m_Conn.UpdateActivityStatus(a.get(), "Paused", true, nullptr);
        FAIL() << "no exception";
    } catch (const CKalveroDBException& e) {
        EXPECT_EQ(e.Code(), 3);
        EXPECT_EQ(e.m_strError, "Status=Paused is undefined");
    }
    // No stamp, although the third argument asked for one.
    EXPECT_EQ(Stamps(), 0);
    EXPECT_EQ(Status(id), "Running");
    EXPECT_GT(int(LogLines("dberror.txt").size()), before);
    EXPECT_FALSE(m_Conn.UpdateActivityStatus(nullptr, "Running", true, nullptr));
}

// The three objects are linked as parent and child in memory. All three rows go back to Prepared
// with a single stamp, while the list names the heat and the group but not the top.
TEST_F(StatusTest, PreparedClimbsToTheTop) {
    const int top = rows.Activity("Cup", "Finished");
    const int group = rows.Activity("Group", "Finished", top);
    const int heat = rows.Activity("Heat", "Finished", group);
    auto cup = Loaded(top), grp = Loaded(group), h = Loaded(heat);
    cup->WeAddChildHere(grp.get());
    grp->WeAddChildHere(h.get());
    std::vector<int> changed;
    EXPECT_TRUE(m_Conn.UpdateActivityStatus(h.get(), "Prepared", true, &changed));
    EXPECT_EQ(changed, (std::vector<int>{heat, group}));
    for (int id : {top, group, heat})
        EXPECT_EQ(Status(id), "Prepared") << id;
    EXPECT_EQ(Stamps(), 1);
}

// The activity is loaded alone, with no parent or sibling objects linked, so the climb has to work
// from the rows.
TEST_F(StatusTest, FinishedGoesUpWhenEverySiblingIsDone) {
    const int top = rows.Activity("Cup", "Running");
    const int group = rows.Activity("Group", "Running", top);
    const int h1 = rows.Activity("Heat 1", "Running", group);
    const int h2 = rows.Activity("Heat 2", "Running", group);
    std::vector<int> changed;
    EXPECT_TRUE(m_Conn.UpdateActivityStatus(Loaded(h1).get(), "Finished", true, &changed));
    EXPECT_EQ(Status(group), "Running") << "one sibling still runs";
    EXPECT_EQ(Stamps(), 1);
    // Emptied so that the next comparison sees the ids of the second call alone, listed from the
    // bottom up.
    changed.clear();
    EXPECT_TRUE(m_Conn.UpdateActivityStatus(Loaded(h2).get(), "Finished", true, &changed));
    EXPECT_EQ(changed, (std::vector<int>{h2, group, top}));
    EXPECT_EQ(Status(group), "Finished");
    EXPECT_EQ(Status(top), "Finished");
    // One stamp from the first heat, then one each for the second heat, the group and the cup.
    EXPECT_EQ(Stamps(), 1 + 3) << "a signalled finish stamps once per level";
}

TEST_F(StatusTest, AHeatDeletedBeforeItRanDoesNotHoldItsGroup) {
    const int group = rows.Activity("Group", "Running");
    const int deleted = rows.Activity("Heat 1", "Prepared", group);
    // Bit 32 marks the heat as deleted; its status stays Prepared, which would otherwise count as
    // not done.
    rows.Set(deleted, "flags=32");
    const int done = rows.Activity("Heat 2", "Finished", group);
    const int last = rows.Activity("Heat 3", "Running", group);
    EXPECT_TRUE(m_Conn.UpdateActivityStatus(Loaded(last).get(), "Finished", false, nullptr));
    EXPECT_EQ(Status(group), "Finished");
    EXPECT_EQ(Status(done), "Finished");
    EXPECT_EQ(Status(deleted), "Prepared");
}

// Locking the group visits its linked children: the finished heat is locked, the running one is
// left. The group is in the list although its own status stays.
TEST_F(StatusTest, LockGoesDownToFinishedChildren) {
    const int group = rows.Activity("Group", "Running");
    const int h1 = rows.Activity("Heat 1", "Finished", group);
    const int h2 = rows.Activity("Heat 2", "Running", group);
    auto g = Loaded(group), c1 = Loaded(h1), c2 = Loaded(h2);
    g->WeAddChildHere(c1.get());
    g->WeAddChildHere(c2.get());
    std::vector<int> changed;
    EXPECT_TRUE(m_Conn.UpdateActivityStatus(g.get(), "Locked", true, &changed));
    EXPECT_EQ(Status(group), "Running") << "only a finished group locks";
    EXPECT_EQ(Status(h1), "Locked");
    EXPECT_EQ(Status(h2), "Running");
    EXPECT_EQ(changed, (std::vector<int>{group, h1}));
    EXPECT_EQ(Stamps(), 1);
    // The object was loaded as Running, so the lock that follows shows that the row's status
    // decides.
    rows.Set(group, "status='Finished'");
    EXPECT_TRUE(m_Conn.UpdateActivityStatus(g.get(), "Locked", false, nullptr));
    EXPECT_EQ(Status(group), "Locked");
}

TEST_F(StatusTest, InternalChangeLoadsTheRowFirst) {
    const int id = rows.Activity("Heat", "Running");
    std::vector<int> changed;
    EXPECT_TRUE(m_Conn.UpdateInternalActivityStatus(id, "Stopped", false, &changed));
    EXPECT_EQ(Status(id), "Stopped");
    EXPECT_EQ(changed, std::vector<int>{id});
    // An id without a row is no error: the result is true, and no stamp is written although one
    // was asked for.
    EXPECT_TRUE(m_Conn.UpdateInternalActivityStatus(999999, "Stopped", true, &changed));
    EXPECT_EQ(Stamps(), 0);
}

// The second argument holds the bits to set, the third the bits to clear. The row goes from 1 | 16
// = 17 to 25 with bit 8, then to 27 with bit 2, and to 26 once bit 1 is cleared. Had the loaded
// value 1 been written back, the other workstation's 16 would be lost.
TEST_F(StatusTest, FlagsAreChangedInTheRow) {
    const int id = rows.Activity("Heat", "Running");
    rows.Set(id, "flags=1");
    auto a = Loaded(id);
    rows.Set(id, "flags=flags|16"); // another workstation's bit
    EXPECT_TRUE(m_Conn.SetActivityFlag(a.get(), 8, 0, false));
    EXPECT_TRUE(m_Conn.SetActivityFlag(a.get(), 2, 1, true));
    EXPECT_EQ(rows.Field(id, "flags"), "26");
    EXPECT_EQ(a->GetFlags(), 1) << "the loaded flags stay";
    EXPECT_EQ(Stamps(), 1);
    // Set bits that the loaded flags share already: nothing is written.
    a->SetFlags(4);
    const QString edited = rows.Field(id, "edited");
    const size_t statements = m_Conn.statements.size();
    // One shared bit is enough to skip the write: 6 and the loaded 4 have bit 4 in common, though
    // bit 2 is not among the loaded flags.
    EXPECT_TRUE(m_Conn.SetActivityFlag(a.get(), 6, 0, true));
    EXPECT_EQ(m_Conn.statements.size(), statements);
    EXPECT_EQ(rows.Field(id, "edited"), edited);
    EXPECT_FALSE(m_Conn.SetActivityFlag(nullptr, 1, 0, true));
}

TEST_F(StatusTest, SmallRaceWrites) {
    const int heat = rows.Activity("Heat", "Running");
    const QString person = m_Db.Value("INSERT INTO person (name) VALUES ('Ann') RETURNING autoid");
    const QString participant = m_Db.Value("INSERT INTO participant (activity,person,active) VALUES (" +
                                           QString::number(heat) + "," + person + ",0) RETURNING autoid");
    m_Conn.UpdateParticiPantActive(participant.toInt(), true);
    // Needs no WHERE, as this is the one participant in the table.
    EXPECT_EQ(m_Db.Value("SELECT active FROM participant"), "1");
    m_Conn.UpdateParticiPantActive(participant.toInt(), false);
    EXPECT_EQ(m_Db.Value("SELECT active FROM participant"), "0");

    m_Db.Exec("INSERT INTO rule (id,name,sortingorderpoints,points,prioritypoints,penaltypoint_disqualify) "
              "VALUES (3,'Cup',2,'20,17,15','1,2',9)");
    m_Conn.AddActivityRule(heat, 3);
    // The rule's values must arrive in the activity's own row unchanged, joined here into one text
    // to compare them at once.
    EXPECT_EQ(m_Db.Value("SELECT sortingorderpoints||'/'||points||'/'||prioritypoints||'/'||"
                         "penaltypoint_disqualify FROM activity_rule WHERE activity=" +
                         QString::number(heat)),
              "2/20,17,15/1,2/9");
    // Both values are random, so the test can check no more than their range.
    EXPECT_EQ(m_Db.Value("SELECT randomstartpos BETWEEN 0 AND 32767*32767 AND randomresult BETWEEN 0 AND "
                         "32767*32767 FROM activity_rule"),
              "t");

    // A transponder without a car gets one, found by the passing insertion.
    m_Conn.CreateCar(7012345);
    EXPECT_EQ(m_Db.Value("SELECT name||'/'||number||'/'||used FROM car WHERE transponder=7012345"),
              "7012345/7012345/1");
    CKalveroRecord rs(&m_Conn);
    // A missing car would come back as the text NULL, ready to be put into a statement.
    EXPECT_NE(rs.GetCarAutoId(7012345), "NULL");
    // Larger than 2147483647, the top of a signed 32-bit integer: the name takes the full value
    // and number stays null. COALESCE is needed because joining a null would make the whole text
    // null.
    m_Conn.CreateCar(4123456789LL);
    EXPECT_EQ(
        m_Db.Value("SELECT name||'/'||COALESCE(number::text,'none') FROM car WHERE transponder=4123456789"),
        "4123456789/none");
}
