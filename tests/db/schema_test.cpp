/*
 * Checks what the database enforces by itself: permitted values, foreign keys, uniqueness,
 * comparison rules, stamps, indexes, delivered rows and user rights. Statements under test go
 * through m_Dba, the connection of the schema's owner, or in the rights test through two other
 * logins. The fixture's m_Db prepares rows and looks at the outcome. Refused turns an expected
 * database error into a return value and checks its native code on the way.
 */
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/sqltext.h"
#include "tests/support/dbfixture.h"

namespace {
class SchemaTest : public DbTest {
protected:
    void SetUp() override { ASSERT_TRUE(m_Dba.OpenDBA()); }
    // Returns true when the statement failed and false when it ran. A wrong error code fails the
    // test but still returns true, so a caller expecting success notices any database error.
    bool Refused(const QString& sql, const char* native) {
        try {
            m_Dba.ExecuteSQL(sql);
        } catch (const CDBException& e) {
            EXPECT_TRUE(e.HasNative(native))
                << sql.toStdString() << ": " << e.m_strStateNativeOrigin.toStdString();
            return true;
        }
        return false;
    }
    CKalveroDB m_Dba;
};
} // namespace

TEST_F(SchemaTest, StatusAndResultModeOnlyTakeTheirValues) {
    // Seven states and ten result modes are accepted, one row each, which gives the 17 counted
    // below. The refused statements must add nothing to that.
    for (const char* status : {"Running", "Stopped", "Finished", "Prepared", "Locked", "Red", "Yellow"})
        EXPECT_FALSE(
            Refused(QString("INSERT INTO ACTIVITY (NAME,STATUS) VALUES ('a','%1')").arg(status), ""));
    for (const char* mode : {"BestLap", "BestLapHerring", "NumberOfLaps", "Point", "Position", "DiffTime",
                             "PointBestTime", "PointRandom", "PointStartPos", "PointPriority"})
        EXPECT_FALSE(Refused(
            QString("INSERT INTO ACTIVITY (NAME,WHO_TO_CALCULATE_RESULT) VALUES ('a','%1')").arg(mode), ""));
    EXPECT_TRUE(Refused("INSERT INTO ACTIVITY (NAME,STATUS) VALUES ('a','Paused')", "-209"));
    EXPECT_TRUE(Refused("UPDATE ACTIVITY SET STATUS='Done'", "-209"));
    EXPECT_TRUE(
        Refused("INSERT INTO ACTIVITY (NAME,WHO_TO_CALCULATE_RESULT) VALUES ('a','Fastest')", "-209"));
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM activity"), "17");
    // Rows inserted with a result mode name no state, so this reads the column's default.
    EXPECT_EQ(m_Db.Value("SELECT status FROM activity WHERE who_to_calculate_result IS NOT NULL LIMIT 1"),
              "Prepared");
}

TEST_F(SchemaTest, DeletingGrantedUserCascadesAndSetsNull) {
    // There is one granted user, so the cross joins yield one row per table and the subselect for
    // tracklicens returns a single value. With more users that UPDATE would fail.
    m_Db.Exec(
        "INSERT INTO granteduser (granteduser) VALUES ('GONE');"
        "INSERT INTO activity (name, granteduser) SELECT 'a', autoid FROM granteduser;"
        "INSERT INTO participant (activity) SELECT autoid FROM activity;"
        "INSERT INTO lap (autoid, participant, granteduser) SELECT 1, p.autoid, g.autoid "
        "  FROM participant p, granteduser g;"
        "UPDATE tracklicens SET granteduser = (SELECT autoid FROM granteduser);"
        "INSERT INTO refresh (name, type, granteduser) SELECT 'ACTIVITY', 'x', autoid FROM granteduser");
    m_Dba.ExecuteSQL("DELETE FROM GRANTEDUSER");
    // Stamps go with their user, but laps, activities and the track licence must outlive the
    // account and only lose the reference.
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM refresh"), "0");
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM lap WHERE granteduser IS NULL"), "1");
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM activity WHERE granteduser IS NULL"), "1");
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM tracklicens WHERE granteduser IS NULL"), "1");
}

TEST_F(SchemaTest, DeletingActivityRemovesItsRulesAndStartPositionRules) {
    m_Db.Exec("INSERT INTO activity (autoid, name) VALUES (1, 'final'), (2, 'heat'), (3, 'other');"
              "INSERT INTO generatestartpos (activity, activitysource) VALUES (1, 2), (2, 3), (3, 1);"
              "INSERT INTO activity_rule (activity) VALUES (2), (3)");
    m_Dba.ExecuteSQL("DELETE FROM ACTIVITY WHERE AUTOID=2");
    // Activity 2 is the target of pair 2-3 and the source of pair 1-2. Deleting it must remove
    // both, leaving 3-1; a cascade on one column alone would leave two pairs or refuse the delete.
    EXPECT_EQ(m_Db.Column("SELECT activity || '-' || activitysource FROM generatestartpos"),
              QStringList{"3-1"});
    EXPECT_EQ(m_Db.Column("SELECT activity FROM activity_rule"), QStringList{"3"});
}

TEST_F(SchemaTest, DeletingCarLeavesLapsAndParticipantsWithoutCar) {
    m_Db.Exec("INSERT INTO car (autoid, name) VALUES (5, 'kart');"
              "INSERT INTO activity (autoid, name) VALUES (1, 'a');"
              "INSERT INTO participant (autoid, activity, car) VALUES (1, 1, 5);"
              "INSERT INTO lap (autoid, participant, car) VALUES (1, 1, 5)");
    // Race results must survive the removal of a car, so participant and lap keep their rows with
    // car set to NULL.
    m_Dba.ExecuteSQL("DELETE FROM CAR");
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM participant WHERE car IS NULL"), "1");
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM lap WHERE car IS NULL"), "1");
}

TEST_F(SchemaTest, ReferencedRowsAndMissingParentsAreRefused) {
    m_Db.Exec(
        "INSERT INTO activity (autoid, name) VALUES (1, 'a'); INSERT INTO participant (activity) VALUES (1)");
    // Unlike its rules, an activity's participants are not deleted along with it: the delete is
    // refused with -198. A lap naming the absent participant 999 gets -194.
    EXPECT_TRUE(Refused("DELETE FROM ACTIVITY", "-198"));
    EXPECT_TRUE(Refused("INSERT INTO LAP (AUTOID,PARTICIPANT) VALUES (1,999)", "-194"));
}

TEST_F(SchemaTest, TransponderNumberAndCodeAreUnique) {
    m_Dba.ExecuteSQL("INSERT INTO TRANSPONDER (NUMBER,TRANSPONDER) VALUES (1,4000000000)");
    // Number and code are unique separately: first an old number comes with a new code, then a new
    // number with an old code. Number 2 is still free afterwards, because the refused row was not
    // stored.
    EXPECT_TRUE(Refused("INSERT INTO TRANSPONDER (NUMBER,TRANSPONDER) VALUES (1,123)", "-193"));
    EXPECT_TRUE(Refused("INSERT INTO TRANSPONDER (NUMBER,TRANSPONDER) VALUES (2,4000000000)", "-193"));
    m_Dba.ExecuteSQL("INSERT INTO TRANSPONDER (NUMBER,TRANSPONDER) VALUES (2,4294967295)");
    EXPECT_EQ(m_Db.Column("SELECT transponder FROM transponder ORDER BY number"),
              (QStringList{"4000000000", "4294967295"}));
}

TEST_F(SchemaTest, ComparisonsIgnoreCase) {
    m_Dba.ExecuteSQL("INSERT INTO ACTIVITY (NAME,STATUS) VALUES ('Åsa Cup','Finished')");
    CKalveroRecord rs(&m_Dba);
    // The stored texts are 'Finished' and 'Åsa Cup', so each condition differs from them in case.
    // The rule has to hold for =, IN and LIKE, and for letters outside ASCII such as Å.
    for (const char* where :
         {"STATUS IN ('FINISHED')", "STATUS = 'finished'", "NAME LIKE 'åsa%'", "NAME = 'ÅSA CUP'"}) {
        ASSERT_TRUE(rs.Open(QString("SELECT NAME FROM ACTIVITY WHERE ") + where));
        EXPECT_FALSE(rs.IsEOF()) << where;
        rs.Close();
    }
}

TEST_F(SchemaTest, UnsafeTextRoundTripsUnchanged) {
    // Holds characters that mean something to SQL, to LIKE patterns or to escaping, and letters
    // from several scripts. SqlQuote and ExecuteSQL both handle the text, so neither may change
    // it.
    const QStringList names{"O'Brien",     "100% sure_", "Åke Öberg-Ängström",
                            "back\\slash", "quote\"d",   "'; DROP TABLE car; --",
                            "Ωμέγα 名前"};
    for (const QString& name : names)
        m_Dba.ExecuteSQL("INSERT INTO PERSON (NAME,LASTNAME) VALUES (" + SqlQuote(name) + ",'x')");
    CKalveroRecord rs(&m_Dba);
    // Ordering by the generated id returns the names as inserted, which the comparison of the two
    // lists relies on.
    ASSERT_TRUE(rs.Open("SELECT NAME FROM PERSON ORDER BY AUTOID"));
    QStringList read;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        QString name;
        rs.GetFieldValue(0, name);
        read << name;
    }
    EXPECT_EQ(read, names);
    // LIKE with a literal percent matches only itself when escaped by the caller's pattern.
    ASSERT_TRUE(rs.Open("SELECT count(*) FROM PERSON WHERE NAME = " + SqlQuote("100% sure_")));
    int count = 0;
    rs.GetFieldValue(0, count);
    EXPECT_EQ(count, 1);
    // The query works only while the table exists, so it also shows that the name containing DROP
    // TABLE was stored as text.
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM car"), "0");
}

TEST_F(SchemaTest, EditedStampsUseTheClockNotTheTransactionStart) {
    m_Dba.ExecuteSQL("BEGIN");
    m_Dba.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('a')");
    // PostgreSQL's now() stands still within a transaction, so both rows would share one stamp if
    // the column used it. The 10 ms pause keeps two real clock readings apart.
    m_Dba.ExecuteSQL("SELECT pg_sleep(0.01)");
    m_Dba.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('b')");
    m_Dba.ExecuteSQL("COMMIT");
    EXPECT_EQ(m_Db.Value("SELECT count(DISTINCT edited) FROM activity"), "2");
}

TEST_F(SchemaTest, EveryForeignKeyColumnIsIndexed) {
    // Lists foreign key columns that do not come first in some index. A column further back in an
    // index does not help the server find the rows that refer to a deleted parent. conkey counts
    // from 1 and indkey from 0, so both subscripts mean the first column.
    const QStringList missing = m_Db.Column(
        "SELECT c.conrelid::regclass || '.' || a.attname FROM pg_constraint c "
        "JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = c.conkey[1] "
        "WHERE c.contype = 'f' AND c.connamespace = 'dba'::regnamespace AND NOT EXISTS ("
        "  SELECT 1 FROM pg_index i WHERE i.indrelid = c.conrelid AND i.indkey[0] = c.conkey[1])");
    EXPECT_TRUE(missing.isEmpty()) << missing.join(", ").toStdString();
    // Guards the check above, which would also pass if its query matched no keys. A new foreign
    // key in the schema has to be counted here.
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM pg_constraint WHERE contype = 'f' AND "
                         "connamespace = 'dba'::regnamespace"),
              "21");
}

TEST_F(SchemaTest, DeliveredRowsStartTheUpgradeAboveInsertVersion18) {
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM tracklicens WHERE used = 1"), "1");
    // Compared as text, so the three decimals of the column are checked along with the value.
    EXPECT_EQ(m_Db.Value("SELECT minlaptime FROM tracklicens"), "10.000");
    EXPECT_EQ(m_Db.Value("SELECT value FROM generalsetting WHERE autoid = 10001"), "146");
    EXPECT_GT(m_Db.Value("SELECT value FROM generalsetting WHERE autoid = 10006").toInt(), 18);
    EXPECT_LT(m_Db.Value("SELECT value FROM generalsetting WHERE autoid = 10000").toInt(), 335);
    EXPECT_EQ(m_Db.Value("SELECT value FROM generalsetting WHERE autoid = 54"),
              "http://localhost/_export/getregs.php?xml=all");
    EXPECT_EQ(m_Db.Value("SELECT tableowner FROM pg_tables WHERE tablename = 'activity'"), "DBA");
    // The "?" passed in differs from the expected "0", so the answer must come from a stored row.
    EXPECT_EQ(m_Dba.GetValueGeneralSettings(40, "?"), "0");
}

TEST_F(SchemaTest, RightsOfZendorAndOrdinaryUsers) {
    CKalveroDB zendor, user;
    ASSERT_TRUE(zendor.OpenZendor());
    // Log in with the name that CreateUser returns, which need not be the one asked for.
    const QString name = m_Db.CreateUser("rights", "pw");
    ASSERT_TRUE(user.Open(name, "pw"));
    struct Case {
        CKalveroDB* db;
        const char* sql;
        bool allowed;
    };
    // These parents make the LAP insert valid, so the rights alone decide whether it runs.
    m_Db.Exec(
        "INSERT INTO activity (autoid, name) VALUES (1, 'a'); INSERT INTO participant (autoid, activity) "
        "VALUES (1, 1)");
    // The two logins mirror each other: zendor may add laps and update the track licence but not
    // touch persons or clubs, while an ordinary user may edit persons and transponders but neither
    // the licence nor laps. PostgreSQL checks the right even when a table is empty, so the deletes
    // need no rows.
    for (const Case& c : {Case{&zendor, "INSERT INTO LAP (AUTOID,PARTICIPANT) VALUES (1,1)", true},
                          Case{&zendor, "UPDATE TRACKLICENS SET LASTDATE=CURRENT_DATE", true},
                          Case{&zendor, "DELETE FROM PERSON", false},
                          Case{&zendor, "INSERT INTO CLUB (NAME) VALUES ('c')", false},
                          Case{&user, "DELETE FROM PERSON", true},
                          Case{&user, "INSERT INTO TRANSPONDER (NUMBER,TRANSPONDER) VALUES (1,1)", true},
                          Case{&user, "UPDATE TRACKLICENS SET LASTDATE=CURRENT_DATE", false},
                          Case{&user, "DELETE FROM LAP", false}}) {
        bool ran = true;
        try {
            c.db->ExecuteSQL(c.sql);
        } catch (const CDBException& e) {
            ran = false;
            // Only a missing right, -121, counts as a proper refusal; a typing error in the SQL
            // would otherwise pass for one.
            EXPECT_TRUE(e.HasNative("-121")) << c.sql;
        }
        EXPECT_EQ(ran, c.allowed) << c.sql;
    }
}
