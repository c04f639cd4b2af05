/*
 * Checks how long a connection remembers what it read from generalsetting and from the used
 * tracklicens row. The rows are changed through m_Db and read back through m_Conn, so an old
 * answer shows the memory at work and a new one shows that it was dropped. A SettingsReadScope on
 * the connection turns the remembering on. A writing statement on the same connection, a nested
 * scope or the end of the scope brings the stored value back.
 */
#include "keldra/db/kalverodb.h"
#include "keldra/db/viewqueries.h"
#include "tests/support/dbfixture.h"

// While a command runs, its reads of the shared settings are kept; the other PC below writes
// through its own connection.
namespace {
class SettingsMemoTest : public DbTest {
protected:
    void SetUp() override { ASSERT_TRUE(m_Conn.OpenZendor()); }
    void OtherPcSets(int id, const QString& value) {
        m_Db.Exec(QStringLiteral("UPDATE generalsetting SET value='%1' WHERE autoid=%2").arg(value).arg(id));
    }
    QString Read(int id) { return m_Conn.GetValueGeneralSettings(id, QStringLiteral("default")); }
    CKalveroDB m_Conn;
};
} // namespace

TEST_F(SettingsMemoTest, ACommandKeepsWhatItReadUntilItWritesOrAnotherCommandBegins) {
    OtherPcSets(20, "1");
    EXPECT_EQ(Read(20), "1");
    OtherPcSets(20, "2");
    EXPECT_EQ(Read(20), "2") << "no command: every read asks";

    {
        const SettingsReadScope command(&m_Conn);
        EXPECT_EQ(Read(20), "2");
        OtherPcSets(20, "3");
        EXPECT_EQ(Read(20), "2") << "kept for the command";

        // The statement need not change anything, as name is set to itself: sending an UPDATE is
        // enough to drop what was kept.
        m_Conn.ExecuteSQL("UPDATE dba.activity SET name=name WHERE autoid=-1");
        EXPECT_EQ(Read(20), "3") << "a write of this connection forgets";
        OtherPcSets(20, "4");
        {
            const SettingsReadScope pollInItsDialog(&m_Conn);
            EXPECT_EQ(Read(20), "4") << "a poll inside the command reads afresh";
        }
        OtherPcSets(20, "5");
        // The outer scope had read 3 before the poll. It now answers 4, the value the poll
        // fetched, and not the stored 5.
        EXPECT_EQ(Read(20), "4");
        m_Conn.ExecuteSQL("WITH w AS (SELECT autoid FROM dba.activity) SELECT count(*) FROM w");
        EXPECT_EQ(Read(20), "4") << "a read";
        // Like the read above it begins with WITH and ends in a SELECT, so only the UPDATE inside
        // tells the two apart.
        m_Conn.ExecuteSQL("WITH w AS (UPDATE dba.activity SET name=name WHERE autoid=-1 RETURNING 1) "
                          "SELECT count(*) FROM w");
        EXPECT_EQ(Read(20), "5") << "a read that writes too";
        OtherPcSets(20, "6");
    }
    EXPECT_EQ(Read(20), "6") << "the command ended";
}

TEST_F(SettingsMemoTest, WritesAndRollbacksOfTheCommandAreSeenAsStored) {
    m_Db.Exec("DELETE FROM generalsetting WHERE autoid=9997");
    const SettingsReadScope command(&m_Conn);
    EXPECT_EQ(Read(9997), "default") << "a missing row reads as the default";
    // False means that no row 9997 was there to update; the value is stored all the same. The
    // second call finds the row and returns true.
    EXPECT_FALSE(m_Conn.SetValueGeneralSettings(9997, "new"));
    EXPECT_EQ(Read(9997), "new");

    m_Conn.ExecuteSQL("BEGIN");
    EXPECT_TRUE(m_Conn.SetValueGeneralSettings(9997, "not kept"));
    EXPECT_EQ(Read(9997), "not kept");
    // The rollback changes the stored value without any UPDATE, so it must drop the kept "not
    // kept" as well.
    m_Conn.ExecuteSQL("ROLLBACK");
    EXPECT_EQ(Read(9997), "new");
}

TEST_F(SettingsMemoTest, TheTrackRowIsKeptLikeTheSettings) {
    m_Db.Exec("UPDATE tracklicens SET length=800, minlaptime=20.5 WHERE used=1");
    const SettingsReadScope command(&m_Conn);
    int minLap = 0;
    const QString user = m_Conn.sGetCurrentUsedLicens(&minLap);
    EXPECT_EQ(minLap, 20500);
    EXPECT_EQ(ReadTrackLength(&m_Conn), 800);

    m_Db.Exec("UPDATE tracklicens SET length=900, minlaptime=30 WHERE used=1");
    // Cleared so that the 20500 below must come from the call and not from the first read.
    minLap = 0;
    EXPECT_EQ(m_Conn.sGetCurrentUsedLicens(&minLap), user);
    EXPECT_EQ(minLap, 20500);
    EXPECT_EQ(ReadTrackLength(&m_Conn), 800);

    m_Conn.ExecuteSQL("UPDATE dba.activity SET name=name WHERE autoid=-1");
    EXPECT_EQ(m_Conn.sGetCurrentUsedLicens(&minLap), user);
    EXPECT_EQ(minLap, 30000);
    EXPECT_EQ(ReadTrackLength(&m_Conn), 900);
}
