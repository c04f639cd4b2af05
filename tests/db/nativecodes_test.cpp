/*
 * Provokes errors on a real server and checks that the exception carries both the server's state
 * and the native number it is mapped to. A table of statements runs through one parameterized
 * test, while errors that need a second connection, a role of their own or a refused log-on have
 * separate tests. States and messages that cannot be provoked are handed straight to the mapping
 * functions. The state alone does not settle the number: 2BP01 gives one for a role and another
 * for a table.
 */
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/nativecodes.h"
#include "tests/support/dbfixture.h"

#include <QScopeGuard>
#include <stdexcept>

namespace {
// One statement text with the state and native number its failure must bring. The text may hold
// several statements, as in the 22001 row, where the table is made first and the insert then
// fails.
struct Provoked {
    const char* sql;
    const char* state;
    int native;
};

// Each row of the mapping that a statement can provoke, provoked on the real server.
const Provoked kProvoked[] = {
    {"INSERT INTO GENERALSETTING (AUTOID) VALUES (1)", "23505", Native::DuplicateKey},
    {"INSERT INTO LAP (AUTOID,PARTICIPANT) VALUES (1,999)", "23503", Native::NoParentRow},
    {"DELETE FROM ACTIVITY", "23503", Native::RowReferenced},
    {"INSERT INTO COUNTRY (ID) VALUES ('SE')", "23502", Native::ColumnNull},
    {"INSERT INTO ACTIVITY (NAME,STATUS) VALUES ('a','Paused')", "23514", Native::InvalidValue},
    {"UPDATE ACTIVITY SET MAXPARTICIPANT='many'", "22P02", Native::ConversionError},
    {"UPDATE ACTIVITY SET DATE='not a date'", "22007", Native::ConversionError},
    {"UPDATE ACTIVITY SET DATE='2026-13-45 10:00'", "22008", Native::ConversionError},
    {"UPDATE ACTIVITY SET MAXPARTICIPANT=99999999999", "22003", Native::ValueTooLarge},
    {"CREATE TEMP TABLE short_text (v varchar(2)); INSERT INTO short_text VALUES ('abc')", "22001",
     Native::RightTruncation},
    {"UPDATE ACTIVITY SET NAME=(SELECT NAME FROM PERSON)", "21000", Native::MoreThanOneRow},
    {"SELEKT 1", "42601", Native::SyntaxError},
    {"CREATE TABLE CAR (X INTEGER)", "42P07", Native::ItemExists},
    {"ALTER TABLE CAR ADD NAME citext", "42701", Native::ItemExists},
    {"CREATE ROLE \"ZENDOR\"", "42710", Native::ItemExists},
    {"CREATE FUNCTION twice() RETURNS int LANGUAGE sql AS 'SELECT 1'; "
     "CREATE FUNCTION twice() RETURNS int LANGUAGE sql AS 'SELECT 1'",
     "42723", Native::ItemExists},
    {"CREATE SCHEMA dba", "42P06", Native::ItemExists},
    {"ALTER TABLE CAR ADD PRIMARY KEY (NUMBER)", "42P16", Native::ItemExists},
    {"DROP TABLE PASSING", "42P01", Native::TableNotFound},
    {"ALTER TABLE LAP DROP PERSON", "42703", Native::ColumnNotFound},
    {"DROP FUNCTION GetChildAutoId", "42883", Native::ProcedureNotFound},
    {"DROP TRIGGER AI_PASSING ON LAP", "42704", Native::TriggerNotFound},
    {"ALTER TABLE REFRESH DROP CONSTRAINT NO_SUCH_KEY", "42704", Native::NoPrimaryKey},
    {"GRANT SELECT ON CAR TO \"NO_SUCH_USER_XYZ\"", "42704", Native::UnknownUser},
    {"DROP INDEX LAP_REALTIME", "42704", Native::IndexNotFound},
};

class NativeCodeTest : public DbTest, public ::testing::WithParamInterface<Provoked> {};
} // namespace

TEST_P(NativeCodeTest, ServerErrorCarriesStateAndNativeNumber) {
    const Provoked& p = GetParam();
    // Rows of the table rest on this data: the participant's reference makes deleting the activity
    // fail with 23503, the two persons make the subselect of the 21000 row return too much, and
    // the activity gives that update a row to evaluate the subselect for.
    m_Db.Exec(
        "INSERT INTO activity (autoid, name) VALUES (1, 'a'); INSERT INTO participant (activity) VALUES (1);"
        "INSERT INTO person (name) VALUES ('x'), ('y')");
    CKalveroDB db;
    // The statements alter tables and create roles. A user without those rights would get 42501 in
    // place of the state expected, as ZENDOR does in the next test.
    ASSERT_TRUE(db.OpenDBA());
    try {
        CKalveroRecord rs(&db);
        rs.Open(p.sql, true);
        // FAIL returns from the test body without throwing, so a statement that succeeds never
        // reaches the catch below.
        FAIL() << "no error from " << p.sql;
    } catch (const CDBException& e) {
        EXPECT_EQ(e.m_strStateNativeOrigin, StateText(p.state, p.native)) << e.m_strError.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Provoked, NativeCodeTest, ::testing::ValuesIn(kProvoked));

TEST_F(DbTest, PermissionDeniedAndDroppingRoleWithRights) {
    CKalveroDB zendor, dba;
    ASSERT_TRUE(zendor.OpenZendor());
    try {
        zendor.ExecuteSQL("DELETE FROM PERSON");
        FAIL();
    } catch (const CDBException& e) {
        EXPECT_EQ(e.m_strStateNativeOrigin, StateText("42501", Native::PermissionDenied));
    }
    ASSERT_TRUE(dba.OpenDBA());
    const QString role = TestDatabase::UniqueRole("holder");
    dba.ExecuteSQL("CREATE ROLE \"" + role + "\"");
    // Roles belong to the cluster: the next test of this process must not find it.
    const auto dropRole = qScopeGuard([&] {
        // DROP OWNED goes first because it takes back the right on CAR, which would otherwise
        // block DROP ROLE. The guard runs in a destructor, where an exception that escaped would
        // end the whole program.
        try {
            m_Db.Exec("DROP OWNED BY \"" + role + "\"; DROP ROLE \"" + role + "\"");
        } catch (const std::exception&) {
            // The cluster is thrown away after the run.
        }
    });
    dba.ExecuteSQL("GRANT SELECT ON CAR TO \"" + role + "\"");
    // -128 is accepted by ExecuteSQL: the role stays.
    dba.ExecuteSQL("DROP ROLE \"" + role + "\"");
    // No exception tells of the refused drop, so the role's remaining row in pg_roles is what
    // shows it. The number is then checked by calling the mapping directly.
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM pg_roles WHERE rolname = '" + role + "'"), "1");
    // The message decides here: for a role 2BP01 becomes CannotDropUser, while the same state with
    // a table in the message is expected as RunTimeError further down.
    EXPECT_EQ(
        NativeCodeFor("2BP01", "role \"" + role + "\" cannot be dropped because some objects depend on it"),
        Native::CannotDropUser);
}

TEST_F(DbTest, LockedRowFailsAtOnceWhenNonBlocking) {
    CKalveroDB holder, waiter;
    ASSERT_TRUE(holder.OpenDBA());
    ASSERT_TRUE(waiter.OpenZendor());
    m_Db.Exec("INSERT INTO activity (autoid, name) VALUES (1, 'a')");
    holder.ExecuteSQL("BEGIN");
    // The open transaction keeps the row locked from this update until the COMMIT below.
    holder.ExecuteSQL("UPDATE ACTIVITY SET NAME='held'");
    // A blocking update would wait for a lock that this same thread releases further down, so the
    // test would never get there.
    waiter.SetNonBlocking();
    try {
        waiter.ExecuteSQL("UPDATE ACTIVITY SET NAME='waiting'");
        FAIL();
    } catch (const CDBException& e) {
        EXPECT_EQ(e.m_strStateNativeOrigin, StateText("55P03", Native::RowLocked));
    }
    waiter.SetBlocking();
    holder.ExecuteSQL("COMMIT");
    waiter.ExecuteSQL("UPDATE ACTIVITY SET NAME='done'");
    EXPECT_EQ(m_Db.Value("SELECT name FROM activity"), "done");
}

TEST_F(DbTest, RefusedLogOnsMapFromTheServersMessage) {
    struct Case {
        QString user, password, database;
        int native;
    };
    const QString unknownRole = TestDatabase::UniqueRole("nobody");
    // Wrong password, unknown role and missing password share one number. The last case logs on
    // with the right password, so that the database name is what gets refused.
    for (const Case& c :
         {Case{"ZENDOR", "wrong", m_Db.Name(), Native::BadUserOrPassword},
          Case{unknownRole, "pw", m_Db.Name(), Native::BadUserOrPassword},
          Case{"NORMALUSER", "", m_Db.Name(), Native::BadUserOrPassword},
          Case{"ZENDOR", CKalveroDB::ZendorPassword, "no_such_db_xyz", Native::DatabaseNotFound}}) {
        PgSession session;
        ConnectParams params{TestCluster::Get().host, TestCluster::Get().port, c.database, c.user,
                             c.password};
        try {
            session.Connect(params);
            FAIL() << c.user.toStdString();
        } catch (const CDBException& e) {
            // The number is compared together with the comma after it, so that a longer number
            // beginning with the same digits does not pass. The state is left out of the
            // comparison.
            EXPECT_TRUE(e.m_strStateNativeOrigin.contains(QString("Native:%1,").arg(c.native)))
                << c.user.toStdString() << " " << e.m_strStateNativeOrigin.toStdString() << " "
                << e.m_strError.toStdString();
        }
    }
    PgSession session;
    try {
        // libpq takes a host that begins with a slash as the folder of a Unix socket, so this
        // fails without a network. No session ever existed, and the failure must therefore not
        // count as a lost connection.
        session.Connect({"/nonexistent-socket-folder", "1", "x", "ZENDOR", "pw"});
        FAIL();
    } catch (const CDBException& e) {
        EXPECT_TRUE(e.HasNative("-100")) << e.m_strError.toStdString();
        EXPECT_FALSE(e.IsLostConnection());
    }
}

// States the server raises only when it is in trouble, and the messages of refused
// connections that a test cannot bring about.
TEST(NativeCodes, StatesAndMessagesTheTestServerCannotProduce) {
    struct Case {
        const char* state;
        const char* message;
        int native;
    };
    // Different states may share a number, as 40P01 and 40001 do. XX000 shows that an internal
    // error ends as RunTimeError, and so does 2BP01 when the message speaks of a table.
    for (const Case& c :
         {Case{"40P01", "deadlock detected", Native::Deadlock},
          Case{"40001", "could not serialize access", Native::Deadlock},
          Case{"57P01", "terminating connection due to administrator command", Native::ConnectionTerminated},
          Case{"57P02", "terminating connection because of crash", Native::ConnectionTerminated},
          Case{"57P05", "terminating connection due to idle-session timeout", Native::ConnectionTerminated},
          Case{"25P03", "terminating connection due to idle-in-transaction timeout",
               Native::ConnectionTerminated},
          Case{"57P03", "the database system is starting up", Native::ConnectionsDisabled},
          Case{"08003", "connection does not exist", Native::ConnectionNotFound},
          Case{"08000", "connection exception", Native::LostCommunication},
          Case{"08006", "connection failure", Native::LostCommunication},
          Case{"08001", "could not connect", Native::LostCommunication},
          Case{"08004", "rejected", Native::ConnectionsDisabled},
          Case{"53300", "too many clients", Native::TooManyConnections},
          Case{"28P01", "password authentication failed", Native::BadUserOrPassword},
          Case{"28000", "role does not exist", Native::BadUserOrPassword},
          Case{"2BP01", "cannot drop table car because other objects depend on it", Native::RunTimeError},
          Case{"XX000", "internal error", Native::RunTimeError}}) {
        EXPECT_EQ(NativeCodeFor(c.state, c.message), c.native) << c.state;
    }
    struct Message {
        const char* text;
        int native;
    };
    for (const Message& m :
         {Message{"FATAL: sorry, too many clients already", Native::TooManyConnections},
          Message{"FATAL: remaining connection slots are reserved", Native::TooManyConnections},
          Message{"FATAL: the database system is shutting down", Native::ConnectionsDisabled},
          Message{"FATAL: no pg_hba.conf entry for host", Native::BadUserOrPassword},
          Message{"FATAL: role \"X\" is not permitted to log in", Native::BadUserOrPassword},
          Message{"fe_sendauth: no password supplied", Native::BadUserOrPassword},
          Message{"could not connect to server: Connection refused", Native::ServerNotFound}}) {
        EXPECT_EQ(NativeCodeForConnectFailure(m.text), m.native) << m.text;
    }
    // Lost-connection numbers are found in the state text and nothing else is taken for one.
    for (int native : {-99, -108, -308, -85})
        EXPECT_TRUE(IsLostConnectionText(StateText("08006", native)));
    // Some of these differ from the lost-connection numbers in the last digit alone, as -300 from
    // -308 and -83 from -85, so a comparison by part of the number would take them wrongly.
    for (int native : {-100, -101, -103, -193, -300, -83})
        EXPECT_FALSE(IsLostConnectionText(StateText("08001", native))) << native;
}
