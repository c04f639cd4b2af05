/*
 * Drives the schema upgrade through real log-ons to a test database and checks the version rows,
 * rights, roles, indexes and seed rows it leaves behind. The upgrade is a process-wide hook: while
 * a KalveroUpgrade is installed, opening a CKalveroDB may run it, and a test passes nullptr when
 * it needs a log-on that leaves the database alone. Progress is kept as text in generalsetting,
 * with the total in row 10000 and the single steps in rows 10001 to 10006. Tests bring these rows
 * to a chosen state through m_Db, log on, and read the outcome through m_Db again, so the
 * connection under test does not judge itself. The last test needs no upgraded database: it
 * collects the chain's statements and tries each one on the server.
 */
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalveroupgrade.h"
#include "keldra/db/seedrows.h"
#include "keldra/db/upgradeexecutor.h"
#include "tests/db/testwindows.h"
#include "tests/support/dbfixture.h"
#include "tests/support/privatecluster.h"
#include "tests/support/recordingprompter.h"

#include <QRegularExpression>
#include <memory>

namespace {
// As a database made by the release before the version rows were guarded.
const char* const kDropGuard =
    "DROP TRIGGER keldra_version_guard ON dba.generalsetting; DROP FUNCTION dba.keldra_version_guard()";

class UpgradeTest : public DbTest {
protected:
    // The wait is zero so that the test which keeps a second program connected gets its refusal
    // without sitting out the delay. The upgrade is installed before a test body runs, so a test
    // that wants a plain log-on has to uninstall it first.
    void SetUp() override {
        TestPrompter().Clear();
        InstallSchemaUpgrade(std::make_shared<KalveroUpgrade>());
        CKalveroDB::SetUpgradeWaitMs(0);
        m_Windows = ScopedTestWindows::Install();
    }
    // The hook, the progress windows and the wait are static state that outlives the fixture
    // object. Left in place, they would make log-ons in later tests of the same process run an
    // upgrade.
    void TearDown() override {
        InstallSchemaUpgrade(nullptr);
        InstallProgressWindows(nullptr);
        CKalveroDB::SetUpgradeWaitMs(1000);
    }
    // Gives the stored text, so callers compare with strings such as "335". It reads the fixture's
    // own database, which makes it unusable for a test that opens another one.
    QString Version(int id) const {
        return m_Db.Value(QString("SELECT value FROM generalsetting WHERE autoid = %1").arg(id));
    }
    // True when the role is a direct member of NORMALUSER and may log on. The name is compared
    // exactly, so it has to be given in the upper case in which the roles are stored.
    bool IsLoginMember(const QString& role) const {
        return m_Db.Value(
                   "SELECT count(*) FROM pg_roles r JOIN pg_auth_members m ON m.member = r.oid "
                   "JOIN pg_roles g ON g.oid = m.roleid WHERE g.rolname = 'NORMALUSER' AND r.rolcanlogin "
                   "AND r.rolname = '" +
                   role + "'") == "1";
    }
    // Members of NORMALUSER, ADMIN and ZENDOR may change every general setting but the
    // version rows, which steer the upgrade that the owner runs.
    void ExpectVersionRowsAreTheOwners() {
        // Callers uninstall the upgrade before they come here; otherwise the log-ons below could
        // repair the very rows or the guard that is being checked.
        const QString user = m_Db.CreateUser("versions", "pw");
        // Holds every setting as "autoid=value", so that the comparison at the end also notices a
        // changed, added or lost row that no single check names.
        const QStringList before =
            m_Db.Column("SELECT autoid || '=' || value FROM generalsetting ORDER BY autoid");
        // Covers each way to tamper with a version row: change, delete, insert, and renumbering an
        // ordinary row into the range. Number 10007 lies just past the last row in use, so the
        // guard has to cover a range and not just the existing rows.
        const char* const refused[] = {
            "UPDATE generalsetting SET value = '0' WHERE autoid = 10000",
            "UPDATE generalsetting SET value = '1' WHERE autoid = 10001",
            "DELETE FROM generalsetting WHERE autoid = 10000",
            "INSERT INTO generalsetting (autoid, value, name) VALUES (10007, '1', 'x')",
            "UPDATE generalsetting SET autoid = 10007 WHERE autoid = 63",
        };
        CKalveroDB normal, admin, zendor;
        ASSERT_TRUE(normal.Open(user, "pw"));
        ASSERT_TRUE(admin.Open("ADMIN", "TORVE"));
        ASSERT_TRUE(zendor.OpenZendor());
        for (CKalveroDB* db : {&normal, &admin, &zendor}) {
            for (const char* sql : refused) {
                try {
                    db->ExecuteSQL(sql);
                    ADD_FAILURE() << db->GetUser().toStdString() << " ran " << sql;
                } catch (const CDBException& e) {
                    // The code must be the one for a refusal. A statement that failed for another
                    // cause, such as a missing column, would otherwise pass as guarded.
                    EXPECT_TRUE(e.HasNative("-121")) << sql << ": " << e.m_strError.toStdString();
                }
            }
            // The settings sheet's way of saving: an insert, then an update when the row is there.
            db->SetValueGeneralSettings(21, "700");
        }
        EXPECT_EQ(Version(21), "700");
        QStringList after = m_Db.Column("SELECT autoid || '=' || value FROM generalsetting ORDER BY autoid");
        // Row 21 is the one change allowed, so its old entry is put back before the lists are
        // compared. On an upgraded database "21=700" becomes "21=600" again. Any other difference
        // still shows.
        after.replaceInStrings(QRegularExpression("^21=700$"),
                               before.filter(QRegularExpression("^21=")).value(0));
        EXPECT_EQ(after, before);
    }
    // Opening the connection is what runs the upgrade. It is closed again because an upgrade
    // refuses to run while another program is connected. A failed ASSERT here leaves just this
    // helper, and the calling test goes on.
    void UpgradeAsDba() {
        CKalveroDB dba;
        ASSERT_TRUE(dba.OpenDBA());
        dba.UserClose();
    }
    std::shared_ptr<WindowLog> m_Windows;
};
} // namespace

TEST_F(UpgradeTest, FirstDbaLogOnBringsTheDeliveredDatabaseToTheCurrentVersion) {
    UpgradeAsDba();
    // The starting 0 is the delivered value of the total row, and the single entry shows that the
    // text was set once.
    EXPECT_EQ(m_Windows->texts, QStringList{"Db upgrade from 0 to 335."});
    EXPECT_TRUE(m_Windows->cancelForbidden);
    // Functions, procedures, triggers, views, inserts and the total.
    EXPECT_EQ(m_Windows->steps, 6);
    // Indexed by row number minus 10000, so "335" belongs to the total row. That total is a number
    // of its own and not the sum of the steps, which is 146 + 9 + 30 + 61 + 1 + 55 = 302; each row
    // therefore needs its own expected value.
    const QStringList expected{"335", "146", "9", "30", "61", "1", "55"};
    for (int id = 10000; id <= 10006; ++id)
        EXPECT_EQ(Version(id), expected[id - 10000]) << id;

    // A service user needs both halves: a role that can log on and a granteduser row. Counting
    // exactly one row also catches an upgrade that enters the same user twice.
    for (const char* role : {"KALVEROROOT", "QUORDRIVER", "QUORSERVER1", "QUORSERVER2", "QUORSERVER3",
                             "QUORSERVER4", "QUORSERVER5"}) {
        EXPECT_TRUE(IsLoginMember(role)) << role;
        EXPECT_EQ(m_Db.Value(QString("SELECT count(*) FROM granteduser WHERE granteduser = '%1'").arg(role)),
                  "1")
            << role;
    }
    EXPECT_EQ(m_Db.Value("SELECT raceadmin FROM granteduser WHERE granteduser = 'QUORDRIVER'"), "0");
    EXPECT_EQ(m_Db.Value("SELECT rolcanlogin FROM pg_roles WHERE rolname = 'ZENDOR'"), "t");
    EXPECT_EQ(m_Db.Column("SELECT name || ':' || typeof_template FROM racetemplate ORDER BY typeof_template"),
              QStringList({"Lottad:1", "Tid+Final:6", "Tid+Heat+Final:7"}));
    EXPECT_EQ(m_Db.Column("SELECT name || ':' || points FROM rule ORDER BY name"),
              QStringList({"Folkrace 5:6,4,3,2,1", "Folkrace 6:7,5,4,3,2,1"}));
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM country WHERE edited IS NOT NULL"), "7");
    EXPECT_EQ(m_Db.Value("SELECT name FROM club WHERE id = 1"), "Nordbanans Kartklubb");
    EXPECT_EQ(Version(21), "600");
    EXPECT_FALSE(LogLines("dberror.txt").filter("Id=10000 New version=335 Name =Total version").isEmpty());

    // The service users log on with the passwords the upgrade gave them.
    CKalveroDB driver;
    // The name is given in lower case while the role checked above is in upper case, so the log-on
    // also has to match names without regard to case.
    EXPECT_TRUE(driver.Open("quordriver", ServiceUsers::DriverPassword));
    driver.UserClose();
    CKalveroDB server;
    EXPECT_TRUE(server.Open("quorserver3", ServiceUsers::ServerPassword));
    server.UserClose();

    // A second log-on finds everything current.
    m_Db.Exec("UPDATE generalsetting SET value = '19' WHERE autoid = 10006");
    // Row 10006 was lowered, but the total still says 335, so this log-on must leave it at 19. A
    // log-on that acted on this row would raise it to 55 and open a second window. The structure
    // row 10001 is treated differently, as a later test shows.
    UpgradeAsDba();
    EXPECT_EQ(m_Windows->created, 1);
    EXPECT_EQ(Version(10006), "19");
}

TEST_F(UpgradeTest, FirstLogOnOfANewDatabaseLogsNoError) {
    // The log may already hold lines from before this test, so just those added after this point
    // are judged.
    const int before = int(LogLines("dberror.txt").size());
    CKalveroDB zendor;
    // ZENDOR's log-on runs the upgrade as well, not just the DBA's.
    ASSERT_TRUE(zendor.OpenZendor());
    zendor.UserClose();
    ASSERT_EQ(Version(10000), "335");
    // Only the upgrade's own account of the versions it wrote.
    const QStringList lines = LogLines("dberror.txt").mid(before);
    // Without this check, a log with no new lines would satisfy the next comparison as 0 equals 0.
    EXPECT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.filter("New version=").size(), lines.size()) << lines.join('\n').toStdString();
}

TEST_F(UpgradeTest, DeliveredDatabaseKeepsTheVersionRowsToTheOwner) {
    // With no upgrade installed, the guard found by the helper can only have come with the
    // delivered schema.
    InstallSchemaUpgrade(nullptr);
    ExpectVersionRowsAreTheOwners();
}

TEST_F(UpgradeTest, UpgradeKeepsTheVersionRowsToTheOwner) {
    // A database made before the rows were guarded.
    m_Db.Exec(
        "DROP TRIGGER keldra_version_guard ON dba.generalsetting; DROP FUNCTION dba.keldra_version_guard()");
    // The trigger is gone at this point, so the refusals checked below depend on the upgrade
    // having made it again.
    UpgradeAsDba();
    // From here on a log-on must not mend anything, or the helper would test the log-on instead of
    // what the upgrade left.
    InstallSchemaUpgrade(nullptr);
    ExpectVersionRowsAreTheOwners();
    EXPECT_EQ(Version(10000), "335");
}

TEST_F(UpgradeTest, LogOnPutsTheGuardOnACurrentDatabaseWhoeverLogsOnFirst) {
    // Brings the total to 335 first, so that the log-ons in the loop have no version step due and
    // the missing guard is the one thing left for them to put right.
    UpgradeAsDba();
    const QString raceAdmin = m_Db.CreateUser("first", "pw", true);
    const QString clerk = m_Db.CreateUser("clerk", "pw");
    struct Account {
        const char* what;
        QString user, password;
    };
    const Account accounts[] = {{"Quorlink", "ZENDOR", CKalveroDB::ZendorPassword},
                                {"administrator", "ADMIN", "TORVE"},
                                {"race administrator", raceAdmin, "pw"}};
    for (const Account& first : accounts) {
        // Dropped anew for each account, because the round before has put it back. This also makes
        // a round fail loudly if the guard was not restored, since the trigger to drop would not
        // exist.
        m_Db.Exec(kDropGuard);
        CKalveroDB db;
        ASSERT_TRUE(db.Open(first.user, first.password)) << first.what;
        // Whatever the log-on does to put the guard in place, the caller must end up connected as
        // the account it named.
        EXPECT_EQ(db.GetUser(), first.user) << first.what;
        db.UserClose();
        CKalveroDB normal;
        // The clerk comes second on purpose: the guard is to be in place because of the account
        // that logged on before.
        ASSERT_TRUE(normal.Open(clerk, "pw"));
        try {
            normal.ExecuteSQL("UPDATE generalsetting SET value = '0' WHERE autoid = 10000");
            ADD_FAILURE() << "version row lowered after a log-on of the " << first.what;
        } catch (const CDBException& e) {
            EXPECT_TRUE(e.HasNative("-121")) << first.what << ": " << e.m_strError.toStdString();
        }
        normal.UserClose();
        EXPECT_EQ(Version(10000), "335") << first.what;
    }
}

TEST_F(UpgradeTest, LoweredStructureRowOfACurrentDatabaseRunsNoOldStepAgain) {
    UpgradeAsDba();
    m_Db.Exec(kDropGuard);
    // This row is a witness: an old step that made the table afresh would lose it.
    m_Db.Exec("INSERT INTO transponder (number, transponder) VALUES (7, 4711)");
    // What any user could write before the guard.
    m_Db.Exec("UPDATE generalsetting SET value = '5' WHERE autoid = 10001; "
              "UPDATE generalsetting SET value = '0' WHERE autoid = 10000");
    CKalveroDB zendor;
    ASSERT_TRUE(zendor.OpenZendor());
    zendor.UserClose();
    EXPECT_EQ(m_Db.Value("SELECT transponder FROM transponder WHERE number = 7"), "4711");
    // These columns, like the right to create in the schema checked next, would be traces of old
    // steps having been run over the current tables.
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM information_schema.columns WHERE table_schema = 'dba' "
                         "AND table_name IN ('activity', 'lap') AND column_name = 'user'"),
              "0");
    EXPECT_EQ(m_Db.Value("SELECT has_schema_privilege('NORMALUSER', 'dba', 'CREATE')"), "f");
    // The old steps are skipped, yet both lowered rows must still be written back to their current
    // values.
    EXPECT_EQ(Version(10001), "146");
    EXPECT_EQ(Version(10000), "335");
}

TEST_F(UpgradeTest, LogOnGivesADatabaseOfTheEarlierStructureTheIndexesOfTheDelivered) {
    // Name and definition are both compared in a fixed order, so a missing, surplus or differently
    // built index makes the lists unequal.
    const QString indexes = "SELECT indexname || ': ' || indexdef FROM pg_indexes WHERE schemaname = 'dba' "
                            "AND tablename IN ('activity', 'participant', 'lap') ORDER BY 1";
    // Taken before the upgrade, so the delivered schema itself is the yardstick.
    const QStringList delivered = m_Db.Column(indexes);
    UpgradeAsDba();
    // Current in every other version row, as the release before the season's indexes left it,
    // with one of the delivered indexes missing as in tables made by the older steps.
    m_Db.Exec(
        "DROP INDEX dba.activity_open_heat; DROP INDEX dba.activity_unfinished; "
        "DROP INDEX dba.activity_day; DROP INDEX dba.lap_transponder_time; DROP INDEX dba.lap_participant; "
        "CREATE INDEX lap_transponder ON dba.lap (transponder); DROP STATISTICS dba.activity_status_lower; "
        "DROP STATISTICS dba.participant_disq; "
        "UPDATE generalsetting SET value = '144' WHERE autoid = 10001; "
        "INSERT INTO activity (autoid, name, status) VALUES (1, 'Heat', 'Running')");
    // The total row still says 335, and just the structure row is behind at 144. The log-on
    // therefore has to look at row 10001 by itself.
    CKalveroDB zendor;
    ASSERT_TRUE(zendor.OpenZendor());
    zendor.UserClose();
    // Equality asks for two things: the dropped indexes are back, and the extra lap_transponder
    // index made above is gone.
    EXPECT_EQ(m_Db.Column(indexes), delivered);
    // Extended statistics do not appear in pg_indexes, so they need a query of their own.
    EXPECT_EQ(m_Db.Column("SELECT stxname FROM pg_statistic_ext WHERE stxname IN ('activity_status_lower', "
                          "'participant_disq') ORDER BY 1"),
              (QStringList{"activity_status_lower", "participant_disq"}));
    EXPECT_EQ(Version(10001), "146");
    EXPECT_EQ(Version(10000), "335");
    EXPECT_EQ(m_Db.Value("SELECT status FROM activity WHERE autoid = 1"), "Running");
}

TEST_F(UpgradeTest, UsersGroupLosesTheRightsToMakeRolesAndTables) {
    // Whether a role may create roles is the cluster's, not the database's: a cluster of
    // this test alone, so that no other test sees the group with that right.
    PrivateCluster cluster;
    // From here on the log-ons go to this database, while m_Db and Version() still mean the
    // fixture's. That is why the checks below read through db.
    TestDatabase db(cluster.Cluster());
    const QString earlierRelease =
        "ALTER ROLE \"NORMALUSER\" CREATEROLE; GRANT CREATE ON SCHEMA dba TO \"NORMALUSER\"";
    // Joining a boolean to text spells it out, which gives "true,true" here, whereas a plain
    // boolean column elsewhere in these tests reads "t" or "f".
    const QString held = "SELECT rolcreaterole || ',' || has_schema_privilege(oid, 'dba', 'CREATE') "
                         "FROM pg_roles WHERE rolname = 'NORMALUSER'";
    // An upgrade from structure 0.
    db.Exec(earlierRelease + "; UPDATE generalsetting SET value = '0' WHERE autoid = 10001");
    // Proves that the group really holds both rights beforehand; otherwise the later "false,false"
    // would show nothing.
    ASSERT_EQ(db.Value(held), "true,true");
    UpgradeAsDba();
    EXPECT_EQ(db.Value(held), "false,false");
    EXPECT_EQ(db.Value("SELECT value FROM generalsetting WHERE autoid = 10000"), "335");
    // A database at the current versions that an earlier upgrade had given them.
    db.Exec(earlierRelease);
    CKalveroDB zendor;
    // The versions are current now, so no version step is due, and the log-on itself has to take
    // the rights away.
    ASSERT_TRUE(zendor.OpenZendor());
    zendor.UserClose();
    EXPECT_EQ(db.Value(held), "false,false");
}

TEST_F(UpgradeTest, UpgradeWhileAnotherProgramIsConnectedRaisesCode2AndChangesNothing) {
    CKalveroDB zendor;
    // ZENDOR's own log-on would run the upgrade, so the hook is taken out while it connects and
    // put back for the DBA.
    InstallSchemaUpgrade(nullptr);
    ASSERT_TRUE(zendor.OpenZendor());
    InstallSchemaUpgrade(std::make_shared<KalveroUpgrade>());
    CKalveroDB dba;
    try {
        dba.OpenDBA();
        FAIL() << "upgrade ran while another program was connected";
    } catch (const CKalveroDBException& e) {
        EXPECT_EQ(e.Code(), 2);
    }
    EXPECT_EQ(Version(10000), "0");
    EXPECT_EQ(Version(10003), "0");
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM rule"), "0");
    // The refusal has to come before a progress window is made, not just before the first change.
    EXPECT_EQ(m_Windows->created, 0);
}

TEST_F(UpgradeTest, RightsAllowWhatTheTableAllowsAndRefuseTheRest) {
    UpgradeAsDba();
    InstallSchemaUpgrade(nullptr);
    // Gives the UPDATE cases real rows to hit. The DELETE cases with autoid 0 aim at no such row:
    // PostgreSQL checks the right on the table first, so they test permission without removing
    // data.
    m_Db.Exec(
        "INSERT INTO activity (autoid, name) VALUES (1, 'Heat'); INSERT INTO person (autoid, name) VALUES "
        "(1, 'P'); INSERT INTO car (autoid, name) VALUES (1000, 'C')");
    const QString user = m_Db.CreateUser("rights", "pw");
    struct Case {
        const char* sql;
        bool user;   // allowed to a member of NORMALUSER
        bool zendor; // allowed to ZENDOR
    };
    // The order matters. In an empty lap table the first insert gives COALESCE(NULL, 76) + 1 = 77,
    // which is the row the next two cases name; ZENDOR's turn then adds 78.
    const Case cases[] = {
        {"SELECT count(*) FROM activity", true, true},
        {"UPDATE activity SET name = 'x' WHERE autoid = 1", true, true},
        {"DELETE FROM activity WHERE autoid = 0", true, false},
        {"INSERT INTO car (name) VALUES ('c')", true, true},
        {"UPDATE car SET name = 'y' WHERE autoid = 1000", true, false},
        {"DELETE FROM person WHERE autoid = 0", true, false},
        {"INSERT INTO lap (autoid, laptime) SELECT COALESCE(MAX(autoid), 76) + 1, 1 FROM lap", true, true},
        {"UPDATE lap SET laptime = 2 WHERE autoid = 77", true, false},
        {"DELETE FROM lap WHERE autoid = 77", false, false},
        {"UPDATE tracklicens SET length = 900", false, true},
        {"SELECT count(*) FROM template", true, false},
        {"DELETE FROM template", false, false},
        {"INSERT INTO granteduser (granteduser) VALUES ('X')", false, false},
        {"SELECT count(*) FROM class", true, false},
        {"DELETE FROM generalsetting WHERE autoid = 0", true, false},
        {"UPDATE generalsetting SET value = value WHERE autoid = 1", true, true},
        {"INSERT INTO rule (name) VALUES ('r')", true, false},
        {"SELECT count(*) FROM club", true, false},
        {"INSERT INTO transponder (number, transponder) VALUES (1, 1)", true, false},
        {"DELETE FROM refresh", true, true},
    };
    CKalveroDB normal, zendor;
    ASSERT_TRUE(normal.Open(user, "pw"));
    ASSERT_TRUE(zendor.OpenZendor());
    for (const Case& c : cases) {
        // Both users run a statement before the next one starts, the normal user first, and what
        // they change stays in place. A statement allowed to both must therefore be able to run
        // twice.
        for (auto [db, allowed] : {std::pair{&normal, c.user}, std::pair{&zendor, c.zendor}}) {
            bool ran = true;
            try {
                db->ExecuteSQL(c.sql);
            } catch (const CDBException& e) {
                ran = false;
                // A failure counts as a refusal only with this code, so a violated constraint or a
                // typing error in a case is reported instead of passing for a missing right.
                EXPECT_TRUE(e.HasNative("-121")) << c.sql << ": " << e.m_strError.toStdString();
            }
            EXPECT_EQ(ran, allowed) << db->GetUser().toStdString() << ": " << c.sql;
        }
    }
}

TEST_F(UpgradeTest, FailedStructureRowIsUndoneAndTheNextLogOnCompletes) {
    // A database left at structure version 143 whose last row must fail: a result mode
    // the new check refuses, with the row's earlier work (the RULE key) still to do.
    m_Db.Exec("UPDATE generalsetting SET value = '143' WHERE autoid = 10001; "
              "ALTER TABLE tracklicens DROP CONSTRAINT rule; "
              "ALTER TABLE activity DROP CONSTRAINT who_to_calculate_result; "
              "INSERT INTO activity (autoid, name, who_to_calculate_result) VALUES (5, 'Old', 'Bogus')");
    // Limited to tracklicens because constraint names are unique only within a table, and another
    // table could carry the same one.
    const QString keyCount = "SELECT count(*) FROM pg_constraint WHERE conname = 'rule' AND conrelid = "
                             "'dba.tracklicens'::regclass";
    CKalveroDB dba;
    // The row first adds the RULE key, then its new check meets the 'Bogus' activity and fails.
    EXPECT_THROW(dba.OpenDBA(), CDBException);
    EXPECT_FALSE(dba.IsOpen());
    EXPECT_EQ(Version(10001), "143");
    EXPECT_EQ(Version(10000), "0");
    // The key was added before the failure, so finding none shows that the whole row was rolled
    // back together with its version number.
    EXPECT_EQ(m_Db.Value(keyCount), "0");

    // Once the offending value is valid, the same row can run from its beginning, which works only
    // because nothing of the first attempt was left.
    m_Db.Exec("UPDATE activity SET who_to_calculate_result = 'Position' WHERE autoid = 5");
    UpgradeAsDba();
    EXPECT_EQ(Version(10001), "146");
    EXPECT_EQ(Version(10000), "335");
    EXPECT_EQ(m_Db.Value(keyCount), "1");
    // The check that failed at first is now in force and refuses the old value.
    EXPECT_THROW(m_Db.Exec("UPDATE activity SET who_to_calculate_result = 'Bogus'"), std::runtime_error);
}

TEST_F(UpgradeTest, SeedRowsRunAgainFrom33WithoutFailing) {
    InstallSchemaUpgrade(nullptr);
    m_Db.Exec("UPDATE generalsetting SET value = '33' WHERE autoid = 10006; "
              "INSERT INTO activity (autoid, name, isdropin) VALUES (1, 'Race', 0), (2, 'Dropin', 1)");
    CKalveroDB dba;
    ASSERT_TRUE(dba.OpenDBA());
    DbUpgradeExecutor run(dba);
    // Called directly, with the upgrade uninstalled, so that just the seed rows after 33 run.
    // Setting the row back to 33 and calling again sends the same inserts over data that is
    // already there.
    EXPECT_TRUE(MakeInserts(run));
    m_Db.Exec("UPDATE generalsetting SET value = '33' WHERE autoid = 10006");
    EXPECT_TRUE(MakeInserts(run));
    EXPECT_EQ(Version(10006), "55");
    // The count per name is what would show a second copy, for example as "Folkrace 5:2".
    EXPECT_EQ(m_Db.Column("SELECT name || ':' || count(*) FROM rule GROUP BY name ORDER BY name"),
              QStringList({"Folkrace 5:1", "Folkrace 6:1"}));
    // QUORDRIVER and QUORSERVER1 to QUORSERVER5 make 1 + 5 = 6. KALVEROROOT does not match the
    // pattern.
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM granteduser WHERE granteduser LIKE 'QUOR%'"), "6");
    // The ordinary race becomes Finished and the drop-in activity Prepared, in the order of their
    // numbers.
    EXPECT_EQ(m_Db.Column("SELECT status FROM activity ORDER BY autoid"),
              QStringList({"Finished", "Prepared"}));
    EXPECT_TRUE(TestPrompter().Texts().isEmpty()) << TestPrompter().Texts().join("\n").toStdString();
}

TEST_F(UpgradeTest, RefreshStuffGrantsTheRightsAgain) {
    UpgradeAsDba();
    InstallSchemaUpgrade(nullptr);
    m_Db.Exec("REVOKE ALL ON dba.club FROM \"NORMALUSER\"; UPDATE generalsetting SET value = '0' WHERE "
              "autoid = 10005");
    InstallSchemaUpgrade(std::make_shared<KalveroUpgrade>());
    CKalveroDB dba;
    ASSERT_TRUE(dba.OpenDBA());
    // The total row is still 335 here, so the regrant must not depend on an upgrade being due.
    dba.RefreshStuff();
    EXPECT_EQ(Version(10005), "1");
    EXPECT_EQ(m_Db.Value("SELECT has_table_privilege('NORMALUSER', 'dba.club', 'DELETE')"), "t");
}

namespace {
// Answers like the delivered database but runs nothing: collects every statement.
class StatementCollector : public UpgradeExecutor {
public:
    // Keeps the order of the calls and any repeats. Both ways of executing add to this one list.
    QStringList statements;
    // The one answer for every version row. SetNewVersion does nothing, so it stays put however
    // far the chain has run.
    int version = 0;
    void Execute(const QString& sql) override { statements << sql; }
    void ExecuteUpdate(const QString& sql) override { statements << sql; }
    // Answering "not there" to this and the next two questions makes steps that first look for an
    // object go on to create it, so their statements are collected too.
    bool HasRow(const QString&) override { return false; }
    bool TableExists(const QString&) override { return false; }
    bool ColumnExists(const QString&, const QString&) override { return false; }
    bool ImportTable(const QString&) override { return true; }
    bool AddUser(const QString&, const QString&) override { return true; }
    void SetSetting(int, const QString&) override {}
    int ReadVersion(int) override { return version; }
    void SetNewVersion(int, int, const QString&) override {}
};
} // namespace

TEST_F(UpgradeTest, EveryStatementIsUnderstoodByTheServer) {
    InstallSchemaUpgrade(nullptr);
    StatementCollector collect;
    // The chain behaves as for a database at version 1 in each row, so the steps after that are
    // gathered.
    collect.version = 1;
    ASSERT_TRUE(KalveroUpgrade::RunChain(collect));
    // Each statement gets its own transaction below. A collected COMMIT run inside it would end
    // that transaction and make the trial permanent.
    collect.statements.removeAll("BEGIN TRANSACTION");
    collect.statements.removeAll("COMMIT TRANSACTION");
    collect.statements.removeAll("COMMIT");
    // Guards against a chain that ends early and leaves the loop with little or nothing to check.
    ASSERT_GT(collect.statements.size(), 250);
    CKalveroDB dba;
    ASSERT_TRUE(dba.OpenDBA());
    // Each on the delivered tables, undone at once: only errors of objects that are already
    // there or already gone may come back, never one of the text itself.
    for (const QString& sql : collect.statements) {
        dba.ExecuteSQL("BEGIN TRANSACTION");
        try {
            dba.ExecuteSQL(sql);
        } catch (const CDBException& e) {
            // Objects that depend on one another are taken apart in order by the rows.
            const bool ordering = e.m_strError.contains("other objects depend on it");
            // A -300 is forgiven only when the message says that other objects depend on the one
            // being dropped, since a statement tried alone lacks the drops that come before it in
            // the chain. That match needs server messages in English.
            EXPECT_FALSE(e.HasNative("-131") || (e.HasNative("-300") && !ordering))
                << sql.toStdString() << ": " << e.m_strError.toStdString();
        }
        // Needed after a failure as well: PostgreSQL refuses further statements in a failed
        // transaction until it is rolled back.
        dba.ExecuteSQL("ROLLBACK TRANSACTION");
    }
}
