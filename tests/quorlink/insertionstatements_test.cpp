#include "keldra/model/lapcounting.h"
#include "tests/db/testwindows.h"
#include "tests/quorlink/insertionharness.h"

#include <gtest/gtest.h>

namespace {
struct FirstLapCounts {
    FirstLapCounts() { LapCounting::Override(true); }
    ~FirstLapCounts() { LapCounting::Override(std::nullopt); }
};
} // namespace

// Insertion prepares the statements it runs for every passing; the server forgets them with a
// renewed connection or on request, at any step. Each passing is stored once all the same, with
// the finish it makes, and a connection renewed within a call costs no call.
TEST_F(InsertionTest, PassingsAreStoredOnceWhenTheServerLosesThePreparedStatements) {
    WindowsGuard guard;
    auto windows = ScopedTestWindows::Install();
    FirstLapCounts counting;
    struct Case {
        const char* name;
        const char* before; // the connection ends before the first statement so begun; null: between calls
        bool forget;        // between calls: the statements are dropped, the connection stays
        int calls;          // that store the finishing passing
    };
    const Case cases[] = {
        {"nothing lost", nullptr, false, 1},
        {"statements dropped between calls", nullptr, true, 2},
        {"connection ended between calls", nullptr, false, 1},
        {"under the preparing of the open heats", "PREPARE keldra_insertion", false, 1},
        {"under the preparing of the finish checks", "PREPARE keldra_finish", false, 1},
        {"under the checks that begin the lap's transaction", "BEGIN TRANSACTION;EXECUTE", false, 1},
        {"under the clock that begins the lap's transaction", "BEGIN TRANSACTION;SELECT", false, 1},
    };
    uint32_t transponder = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A disqualified driver's passing comes first; the other's second lap finishes him and the heat.
        const int heat = Heat("Running", "Lap", "2");
        const int out = Driver(heat, ++transponder, 1);
        m_Db.Exec("UPDATE dba.participant SET disq = 1 WHERE autoid = " + QString::number(out));
        const int p = Driver(heat, ++transponder, 2);
        Pass(transponder, 1000);
        ASSERT_TRUE(m_Inserter.InsertPassings());
        // Nothing is prepared on a new connection.
        m_Conn.Close();
        ASSERT_TRUE(m_Conn.OpenZendor());
        bool lost = false;
        m_Conn.before = [&](const QString& sql) {
            if (!lost && c.before && sql.startsWith(c.before)) {
                lost = true;
                m_Db.Terminate(m_Conn.BackendPid());
            }
        };
        Pass(transponder - 1, 2000);
        if (!c.before) {
            ASSERT_TRUE(m_Inserter.InsertPassings());
            if (c.name != std::string("nothing lost")) {
                lost = true;
                if (c.forget)
                    m_Conn.ExecuteSQL("DEALLOCATE ALL");
                else
                    m_Db.Terminate(m_Conn.BackendPid());
            }
        }
        Pass(transponder, 31000);
        int calls = 0;
        while (!m_Inserter.Queue().empty() && calls < 3) {
            ++calls;
            m_Inserter.InsertPassings();
        }
        m_Conn.before = nullptr;
        EXPECT_TRUE(lost || c.name == std::string("nothing lost"));
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(m_Db.Column("SELECT concat_ws('|', participant, laptime, status) FROM dba.lap JOIN "
                              "dba.participant ON participant.autoid = lap.participant WHERE activity = " +
                              QString::number(heat) + " ORDER BY lap.autoid"),
                  (QStringList{QString::number(p) + "|0|0", QString::number(out) + "|0|2",
                               QString::number(p) + "|30000|0"}));
        EXPECT_EQ(Finished(p), "1");
        EXPECT_EQ(HeatStatus(heat), "Finished");
    }
}
