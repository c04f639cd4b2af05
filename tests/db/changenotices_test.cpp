#include "keldra/db/changenotices.h"
#include "keldra/db/kalverodb.h"
#include "tests/support/dbfixture.h"

#include <gtest/gtest.h>

namespace {
class ChangeNoticesTest : public DbTest {
protected:
    void SetUp() override { ASSERT_TRUE(m_Conn.OpenZendor()); }
    QSet<QString> Heard(bool* usable = nullptr) {
        QSet<QString> changed;
        const bool ok = m_Notices.Poll(changed);
        if (usable)
            *usable = ok;
        return changed;
    }
    CKalveroDB m_Conn;
    ChangeNotices m_Notices{m_Conn, {"car", "participant"}};
};
} // namespace

// A commit of another connection is heard once this connection has run a statement.
TEST_F(ChangeNoticesTest, CommitOfAnotherConnectionIsHeardWithTheNextStatement) {
    bool usable = false;
    EXPECT_EQ(Heard(&usable), (QSet<QString>{"car", "participant"}));
    EXPECT_TRUE(usable);
    EXPECT_TRUE(Heard().isEmpty());
    struct Case {
        const char* sql;
        QSet<QString> heard;
    };
    for (const Case& c :
         {Case{"INSERT INTO dba.car (name, transponder, used) VALUES ('Kart', 23, 1)", {"car"}},
          Case{"UPDATE dba.car SET transponder = 24", {"car"}},
          Case{"INSERT INTO dba.activity (name) VALUES ('Heat')", {}},
          Case{"INSERT INTO dba.participant (activity) SELECT max(autoid) FROM dba.activity",
               {"participant"}},
          Case{"DELETE FROM dba.participant", {"participant"}}}) {
        SCOPED_TRACE(c.sql);
        m_Db.Exec(c.sql);
        m_Conn.ExecuteSQL("SELECT 1");
        EXPECT_EQ(Heard(&usable), c.heard);
        EXPECT_TRUE(usable);
    }
}

// Without notices to rely on, every answer must come from the database.
TEST_F(ChangeNoticesTest, NotUsableWithoutTriggersInsideATransactionOrAfterALostConnection) {
    EXPECT_FALSE(Heard().isEmpty());
    bool usable = false;
    m_Conn.ExecuteSQL("BEGIN TRANSACTION");
    Heard(&usable);
    EXPECT_FALSE(usable);
    m_Conn.ExecuteSQL("COMMIT TRANSACTION");
    Heard(&usable);
    EXPECT_TRUE(usable);

    // A new connection hears every table as changed: what came meanwhile is lost.
    m_Db.Terminate(m_Conn.BackendPid());
    m_Conn.Close();
    ASSERT_TRUE(m_Conn.OpenZendor());
    EXPECT_EQ(Heard(&usable), (QSet<QString>{"car", "participant"}));
    EXPECT_TRUE(usable);

    // A database whose upgrade has not made the triggers yet.
    m_Db.Exec("DROP TRIGGER keldra_changed ON dba.participant");
    m_Conn.Close();
    ASSERT_TRUE(m_Conn.OpenZendor());
    Heard(&usable);
    EXPECT_FALSE(usable);
}
