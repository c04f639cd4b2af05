#include "tests/db/testwindows.h"
#include "tests/quorlink/insertionharness.h"

#include <functional>
#include <gtest/gtest.h>

namespace {
int Cars(const CountingDB& conn) {
    return conn.Count("SELECT AUTOID FROM DBA.CAR");
}
int ParticipantReads(const CountingDB& conn) {
    return conn.Count("SELECT PARTICIPANT.AUTOID,PARTICIPANT.CAR");
}

enum class Lost {
    No,         // the change comes between two calls
    Before,     // the connection is lost before the change, between two calls
    WithinCall, // after the first passing of a call: the connection is lost and the row changed
};
} // namespace

// Look-ups come from memory between changes; a change that another program commits is
// followed by the next call (or the next passing, when the connection is renewed within
// a call), as reading the rows each time did.
TEST_F(InsertionTest, InsertCacheFollowsChangesOfAnotherProgram) {
    WindowsGuard guard;
    auto windows = ScopedTestWindows::Install();
    // Makes the change from the second connection; returns the participant of the next lap.
    using Change = std::function<int(int heat, int car1, int car2, int p1, int p2)>;
    const Change moveTransponder = [this](int, int car1, int car2, int, int p2) {
        m_Db.Exec(QStringLiteral("UPDATE dba.car SET transponder = CASE autoid WHEN %1 THEN 77 ELSE 23 END "
                                 "WHERE autoid IN (%1, %2)")
                      .arg(car1)
                      .arg(car2));
        return p2;
    };
    struct Case {
        const char* name;
        Lost lost;
        Change change;
        const char* statusAfter;
    };
    const Case cases[] = {
        {"transponder moves to another car", Lost::No, moveTransponder, "0"},
        {"participant disqualified", Lost::No,
         [this](int, int, int, int p1, int) {
             m_Db.Exec("UPDATE dba.participant SET disq = 1 WHERE autoid = " + QString::number(p1));
             return p1;
         },
         "2"},
        {"car handed to another participant", Lost::No,
         [this](int heat, int car1, int, int p1, int) {
             m_Db.Exec("UPDATE dba.participant SET active = 0 WHERE autoid = " + QString::number(p1));
             return Participant(heat, car1, 3);
         },
         "0"},
        {"transponder moves while the connection is lost", Lost::Before, moveTransponder, "0"},
        {"transponder moves while the connection is lost within a call", Lost::WithinCall, moveTransponder,
         "0"},
    };
    int64_t time = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_Db.Exec("DELETE FROM dba.lap");
        m_Inserter.ClearLastPassings();
        const int heat = Heat();
        const int car1 = Car(23, 1), car2 = Car(77, 2);
        const int p1 = Participant(heat, car1, 1), p2 = Participant(heat, car2, 2);
        Pass(23, time += 1000);
        Pass(23, time += 1000);
        const int cars = Cars(m_Conn), reads = ParticipantReads(m_Conn);
        ASSERT_TRUE(m_Inserter.InsertPassings());
        // The second passing was answered from memory.
        EXPECT_EQ(Cars(m_Conn) - cars, 1);
        EXPECT_EQ(ParticipantReads(m_Conn) - reads, 1);
        QStringList laps{QString::number(p1) + "|0|0", QString::number(p1) + "|1000|0"};
        int next = 0;
        bool committed = false;
        if (c.lost == Lost::WithinCall) {
            m_Conn.before = [&](const QString& sql) {
                if (committed && next == 0) {
                    next = c.change(heat, car1, car2, p1, p2);
                    m_Db.Terminate(m_Conn.BackendPid());
                }
                committed = committed || sql.startsWith("COMMIT");
            };
            Pass(23, time += 1000);
            laps << QString::number(p1) + "|1000|0";
        } else {
            if (c.lost == Lost::Before)
                m_Db.Terminate(m_Conn.BackendPid());
            next = c.change(heat, car1, car2, p1, p2);
        }
        Pass(23, time += 1000);
        if (!m_Inserter.InsertPassings())
            EXPECT_TRUE(m_Inserter.InsertPassings());
        m_Conn.before = nullptr;
        ASSERT_NE(next, 0);
        laps << QString::number(next) + "|1000|" + c.statusAfter;
        EXPECT_EQ(Laps(), laps);
        // Other heats of the day stay out of the way of the next case.
        m_Db.Exec("UPDATE dba.activity SET status = 'Finished' WHERE autoid = " + QString::number(heat));
        m_Db.Exec("UPDATE dba.car SET used = 0");
    }
}
