// A COMMIT whose answer is lost with the connection: the server may have stored the transaction
// or not, and the caller is told which.
#include "keldra/db/kalverodb.h"
#include "keldra/db/transaction.h"
#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"
#include "tests/support/commitcutter.h"
#include "tests/support/dbfixture.h"

namespace {
class LostCommitDb : public DbTest {
protected:
    void SetUp() override {
        // Written before OpenZendor, so that the connection opened next goes to the cutter and not
        // straight to the server.
        IniFile(ConfigFile("QUORLAP.INI"))
            .WriteProfileString("SETTINGS", "DATABASE_SERVER", m_Cutter.Server());
        ASSERT_TRUE(m_Conn.OpenZendor());
    }
    QStringList Names() const { return m_Db.Column("SELECT name FROM activity ORDER BY autoid"); }
    void Insert(const QString& name) {
        m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('" + name + "')");
    }

    CommitCutter m_Cutter{TestCluster::Get()};
    CKalveroDB m_Conn;
};
} // namespace

TEST_F(LostCommitDb, ATransactionTheServerCommittedIsDoneThoughTheAnswerWasLost) {
    // Armed after SetUp has connected, so that the answer lost is the one to the commit of this
    // transaction.
    m_Cutter.Arm();
    EXPECT_NO_THROW(RunInTransaction(&m_Conn, [&] {
        Insert("a");
        Insert("b");
    }));
    // Without a real cut the expectations below would hold for a plain commit too and prove
    // nothing.
    ASSERT_TRUE(m_Cutter.Cut());
    EXPECT_EQ(Names(), (QStringList{"a", "b"}));
    EXPECT_TRUE(m_Conn.IsOpen());
    EXPECT_FALSE(m_Conn.InTransaction());
    RunInTransaction(&m_Conn, [&] { Insert("c"); });
    EXPECT_EQ(Names(), (QStringList{"a", "b", "c"}));
}

TEST_F(LostCommitDb, ATransactionLostBeforeItsCommitReachedTheServerIsRaised) {
    m_Conn.ExecuteSQL("BEGIN TRANSACTION");
    Insert("a");
    // Ending the backend makes the server roll back its open transaction, so the COMMIT has
    // nothing left to store and must raise.
    m_Db.Terminate(m_Conn.BackendPid());
    EXPECT_THROW(m_Conn.ExecuteSQL("COMMIT TRANSACTION"), CDBException);
    EXPECT_TRUE(Names().isEmpty());
    // The same connection object must work again without an Open by the caller.
    Insert("b");
    EXPECT_EQ(Names(), QStringList{"b"});
}
