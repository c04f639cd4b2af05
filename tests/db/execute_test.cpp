/*
 * Sends statements through a CKalveroDB connection and checks three outcomes: the rows stored, the
 * exception that reaches the caller, and the lines added to dberror.txt. The connection under test
 * is m_Conn; m_Db works beside it on its own session, reads back what was committed, ends m_Conn's
 * backend and shuts out new connections. The log keeps growing, so a test notes its length first
 * and looks only at the lines after that. The later tests swap in scripted windows, a failing
 * connection class or a scripted reviewer to reach the reconnect, exception and review paths.
 */
#include "keldra/db/dbbusy.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/sqlreviewer.h"
#include "keldra/db/transaction.h"
#include "keldra/util/debuglog.h"
#include "tests/db/testwindows.h"
#include "tests/support/dbfixture.h"

#include <QTimer>
#include <functional>
#include <new>
#include <stdexcept>

namespace {
class ExecuteTest : public DbTest {
protected:
    void SetUp() override { ASSERT_TRUE(m_Conn.OpenZendor()); }
    int ErrorLines() const { return int(LogLines("dberror.txt").size()); }
    // Reads through m_Db, so rows of a transaction still open on m_Conn are not counted. The
    // number comes back as text, hence comparisons with "0" and "1".
    QString Count(const QString& table) const { return m_Db.Value("SELECT count(*) FROM " + table); }
    CKalveroDB m_Conn;
};

// Counts the rounds of a database timer that ran and those it skipped because a wait
// of the database layer was handling events.
struct DatabaseTimer {
    // The timeouts arrive only while something handles events on this thread, so the counters
    // stand still during a plain blocking call. The lambda holds this, so the object must stay
    // where it was built.
    DatabaseTimer() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (DatabaseBusy::IsBusy())
                ++skipped;
            else
                ++ran;
        });
        timer.start(10);
    }
    QTimer timer;
    int ran = 0;
    int skipped = 0;
};
} // namespace

TEST_F(ExecuteTest, DuplicateKeyWritesOneLineAndReachesCaller) {
    const int before = ErrorLines();
    try {
        m_Conn.ExecuteSQL("INSERT INTO GENERALSETTING (AUTOID,VALUE,NAME) VALUES (1,'x','y')");
        FAIL() << "duplicate accepted";
    } catch (const CDBException& e) {
        EXPECT_TRUE(e.HasNative("-193"));
    }
    const QStringList lines = LogLines("dberror.txt").mid(before);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("-<>-INSERT INTO GENERALSETTING")) << lines[0].toStdString();
}

// A duplicate key that the caller deals with leaves no trace in dberror.txt, while a different
// failure of the same kind of insert does.
TEST_F(ExecuteTest, InsertThenUpdateLogsOnlyRealErrors) {
    const int before = ErrorLines();
    EXPECT_TRUE(m_Conn.SetValueGeneralSettings(1, "written again"));
    // The result tells whether the row was there already: false for 9998 now, true for it two
    // lines on.
    EXPECT_FALSE(m_Conn.SetValueGeneralSettings(9998, "new"));
    // PostgreSQL aborts an open transaction on any failed statement, so the same call is repeated
    // inside one and its value must survive the COMMIT.
    m_Conn.ExecuteSQL("BEGIN");
    EXPECT_TRUE(m_Conn.SetValueGeneralSettings(9998, "in a transaction"));
    m_Conn.ExecuteSQL("COMMIT");
    EXPECT_EQ(m_Db.Column("SELECT value FROM generalsetting WHERE autoid IN (1, 9998) ORDER BY autoid"),
              (QStringList{"written again", "in a transaction"}));
    try {
        m_Conn.ExecuteInsertOrRaise("INSERT INTO GENERALSETTING (AUTOID,VALUE,NAME) VALUES (1,'x','y')");
        FAIL() << "duplicate accepted";
    } catch (const CDBException& e) {
        EXPECT_TRUE(e.HasNative("-193"));
    }
    EXPECT_EQ(LogLines("dberror.txt").mid(before), QStringList());

    // Any other error of the insert is logged as ever.
    EXPECT_THROW(m_Conn.ExecuteInsertOrRaise("INSERT INTO GENERALSETTING (VALUE,NAME) VALUES ('x','y')"),
                 CDBException);
    // Here before still marks the right place, because the check above proved that nothing was
    // added up to then.
    const QStringList lines = LogLines("dberror.txt").mid(before);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("-<>-INSERT INTO GENERALSETTING")) << lines[0].toStdString();
}

TEST_F(ExecuteTest, AcceptedCodeWritesTwoLinesAndReturns) {
    const int before = ErrorLines();
    // An unknown user in a grant: -140, which the system accepts.
    m_Conn.ExecuteSQL("GRANT SELECT ON CAR TO \"NO_SUCH_USER_XYZ\"");
    const QStringList lines = LogLines("dberror.txt").mid(before);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains("Native:-140"));
    // The statement stands in the first of the two lines only.
    EXPECT_FALSE(lines[1].contains("GRANT"));
}

// PostgreSQL refuses further statements after an error until a rollback, so 'second' can be stored
// only if each failure is undone on its own. The failures cover an accepted code, a raised error
// and a failing query of a record.
TEST_F(ExecuteTest, ErrorsInsideTransactionLeaveItUsable) {
    m_Conn.ExecuteSQL("BEGIN TRANSACTION");
    m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('first')");
    m_Conn.ExecuteSQL("GRANT SELECT ON CAR TO \"NO_SUCH_USER_XYZ\"");
    EXPECT_THROW(m_Conn.ExecuteSQL("INSERT INTO GENERALSETTING (AUTOID) VALUES (1)"), CDBException);
    CKalveroRecord failing(&m_Conn);
    EXPECT_THROW(failing.Open("SELECT NO_SUCH_COLUMN FROM CAR"), CDBException);
    m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('second')");
    m_Conn.ExecuteSQL("COMMIT TRANSACTION");
    EXPECT_EQ(m_Db.Column("SELECT name FROM activity ORDER BY autoid"), (QStringList{"first", "second"}));
}

TEST_F(ExecuteTest, CallerSavepointsAndFailingStatementsShareOneTransaction) {
    m_Conn.ExecuteSQL("BEGIN TRANSACTION");
    m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('a')");
    // A savepoint of the caller must keep its meaning even though a statement fails between it and
    // the rollback to it.
    m_Conn.ExecuteSQL("SAVEPOINT mine");
    m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('b')");
    EXPECT_THROW(m_Conn.ExecuteSQL("INSERT INTO GENERALSETTING (AUTOID) VALUES (1)"), CDBException);
    m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('c')");
    // Takes back 'b' and 'c' but leaves the savepoint itself in place, so 'd' is inserted under it
    // and the RELEASE below still finds it.
    m_Conn.ExecuteSQL("ROLLBACK TO SAVEPOINT mine");
    m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('d')");
    {
        // A query inside the transaction answers with its own rows.
        CKalveroRecord rs(&m_Conn);
        ASSERT_TRUE(rs.Open("SELECT NAME FROM ACTIVITY ORDER BY AUTOID"));
        QStringList names;
        for (; !rs.IsEOF(); rs.MoveNext()) {
            QString name;
            rs.GetFieldValue(0, name);
            names << name;
        }
        EXPECT_EQ(names, (QStringList{"a", "d"}));
    }
    m_Conn.ExecuteSQL("RELEASE SAVEPOINT mine");
    m_Conn.ExecuteSQL("COMMIT TRANSACTION");
    m_Conn.ExecuteSQL("BEGIN TRANSACTION");
    m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('e')");
    m_Conn.ExecuteSQL("ROLLBACK TRANSACTION");
    m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('f')");
    // 'e' went with its rollback; 'f' came after it, outside any transaction, and was committed by
    // itself.
    EXPECT_EQ(m_Db.Column("SELECT name FROM activity ORDER BY autoid"), (QStringList{"a", "d", "f"}));
}

TEST_F(ExecuteTest, CommitOfFailedTransactionIsRaised) {
    m_Conn.ExecuteSQL("BEGIN");
    m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('lost')");
    // A failing transaction-control statement aborts the transaction on the server.
    EXPECT_THROW(m_Conn.ExecuteSQL("RELEASE SAVEPOINT no_such_savepoint"), CDBException);
    // PostgreSQL answers COMMIT of an aborted transaction with a rollback and no error, so the
    // exception has to come from the database layer. Without it the caller would take 'lost' for
    // stored.
    EXPECT_THROW(m_Conn.ExecuteSQL("COMMIT"), CDBException);
    EXPECT_EQ(Count("activity"), "0");
    // The raised COMMIT has also ended the transaction: this insert is visible to m_Db at once.
    m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('after')");
    EXPECT_EQ(Count("activity"), "1");
}

// Work that throws half-way leaves nothing behind, whatever it threw, and the connection goes on
// as before: the next work is stored on its own, not inside the remains of the failed one.
TEST_F(ExecuteTest, WorkThatThrowsInATransactionIsRolledBackAndTheConnectionGoesOn) {
    const struct {
        const char* what;
        std::function<void()> fail;
    } cases[] = {
        {"an error of the program", [] { throw std::runtime_error("half-way"); }},
        {"an error of the server",
         [this] { m_Conn.ExecuteSQL("INSERT INTO GENERALSETTING (AUTOID,VALUE,NAME) VALUES (1,'x','y')"); }},
    };
    for (const auto& c : cases) {
        // Clears the 'after' row of the previous case, so that the list checked below holds this
        // case's rows only.
        m_Db.Exec("DELETE FROM activity");
        EXPECT_ANY_THROW(RunInTransaction(&m_Conn, [&] {
            m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('first')");
            m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('second')");
            c.fail();
        })) << c.what;
        EXPECT_FALSE(m_Conn.InTransaction()) << c.what;
        // Were the failed transaction still open, this row would be part of it and m_Db could not
        // see it.
        RunInTransaction(&m_Conn, [&] { m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('after')"); });
        EXPECT_EQ(m_Db.Column("SELECT name FROM activity ORDER BY autoid"), QStringList{"after"}) << c.what;
    }
}

TEST_F(ExecuteTest, ExecuteSqlUpdateAcceptsMissingAndExistingObjects) {
    CKalveroDB dba;
    ASSERT_TRUE(dba.OpenDBA());
    // The drops name things that may be absent, and the last statement adds a column CAR already
    // has. A duplicate key, tried after the loop, is not forgiven.
    for (const char* sql : {"DROP TABLE PASSING", "DROP FUNCTION GetChildAutoId",
                            "DROP TRIGGER AI_PASSING ON LAP", "ALTER TABLE LAP DROP PERSON",
                            "ALTER TABLE REFRESH DROP CONSTRAINT PERSON", "ALTER TABLE CAR ADD NAME citext"})
        EXPECT_NO_THROW(dba.ExecuteSQLUpdate(sql)) << sql;
    EXPECT_THROW(dba.ExecuteSQLUpdate("INSERT INTO GENERALSETTING (AUTOID) VALUES (1)"), CDBException);
}

TEST_F(ExecuteTest, LostConnectionOutsideTransactionRunsStatementOnceMore) {
    WindowsGuard guard;
    auto windows = ScopedTestWindows::Install();
    const int pid = m_Conn.BackendPid();
    m_Db.Terminate(pid);
    const int before = ErrorLines();
    m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('once')");
    // Exactly one row: 0 would mean the statement was dropped with the old connection, 2 that it
    // was stored twice.
    EXPECT_EQ(Count("activity"), "1");
    EXPECT_TRUE(m_Conn.IsOpen());
    // A different backend proves that a new session was opened; the user checked next shows that
    // it logged in as before.
    EXPECT_NE(m_Conn.BackendPid(), pid);
    EXPECT_EQ(m_Conn.GetUser(), "ZENDOR");
    EXPECT_EQ(windows->texts, QStringList{"Lost connection to database."});
    const QStringList lines = LogLines("dberror.txt").mid(before);
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].contains("-<>-INSERT INTO ACTIVITY")) << lines[0].toStdString();
}

// Running 'b' again on the new connection would store it without 'a', which died with the old
// session. So the connection is restored, but the error goes to the caller.
TEST_F(ExecuteTest, LostConnectionInsideTransactionReachesCallerAndCommitsNothing) {
    m_Conn.ExecuteSQL("BEGIN TRANSACTION");
    m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('a')");
    m_Db.Terminate(m_Conn.BackendPid());
    try {
        m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('b')");
        FAIL() << "statement re-run alone after the transaction was lost";
    } catch (const CDBException& e) {
        EXPECT_TRUE(e.IsLostConnection());
    }
    EXPECT_TRUE(m_Conn.IsOpen());
    // The new session has no transaction open, yet a caller's usual clean-up after an error must
    // pass without another exception.
    m_Conn.ExecuteSQL("ROLLBACK TRANSACTION");
    EXPECT_EQ(Count("activity"), "0");
    m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('next')");
    EXPECT_EQ(Count("activity"), "1");
}

TEST_F(ExecuteTest, CommitAfterLostTransactionIsRaised) {
    m_Conn.ExecuteSQL("BEGIN TRANSACTION");
    m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('a')");
    m_Db.Terminate(m_Conn.BackendPid());
    EXPECT_THROW(m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('b')"), CDBException);
    // A caller that goes on must not be told its unit was committed.
    m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('c')");
    // 'c' ran on the new session outside any transaction and is already stored, while 'a' and 'b'
    // are gone. The COMMIT therefore raises instead of reporting the whole unit as done.
    EXPECT_THROW(m_Conn.ExecuteSQL("COMMIT TRANSACTION"), CDBException);
    m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('d')");
    EXPECT_EQ(m_Db.Column("SELECT name FROM activity ORDER BY autoid"), (QStringList{"c", "d"}));
}

TEST_F(ExecuteTest, CancelEndsReconnectWaitAndFirstErrorReachesCaller) {
    WindowsGuard guard;
    auto windows = ScopedTestWindows::Install();
    windows->cancelAfterSteps = 2;
    // Must come before the statement below, or the first attempt to reconnect would succeed and
    // there would be nothing to cancel.
    m_Db.AllowConnections(false);
    m_Db.Terminate(m_Conn.BackendPid());
    DatabaseTimer dbTimer;
    try {
        m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('x')");
        FAIL() << "no error";
    } catch (const CDBException& e) {
        EXPECT_TRUE(e.IsLostConnection()) << e.m_strStateNativeOrigin.toStdString();
    }
    // Cancelled after the second attempt: the wait tried again once and ends at once.
    EXPECT_EQ(windows->steps, 2);
    EXPECT_FALSE(m_Conn.IsOpen());
    // The wait handled events, since the timer fired, but DatabaseBusy was set at each round, so
    // no timer work got in between.
    EXPECT_GT(dbTimer.skipped, 0);
    EXPECT_EQ(dbTimer.ran, 0);
    // Connections are possible again, so the failure below comes from the closed connection and
    // not from a server that refuses.
    m_Db.AllowConnections(true);
    // Closed for good: later statements fail without another wait.
    EXPECT_THROW(m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('y')"), CDBException);
    EXPECT_EQ(windows->created, 1);
}

TEST_F(ExecuteTest, UpgradeWindowUpMeansNoReconnectAttempt) {
    WindowsGuard guard;
    auto windows = ScopedTestWindows::Install();
    // The wait is set on the class and not on m_Conn, so the zero would stay in force beyond this
    // call unless replaced afterwards.
    CKalveroDB::SetUpgradeWaitMs(0);
    m_Conn.SetModelessUpgradeDlg(335);
    CKalveroDB::SetUpgradeWaitMs(1000);
    m_Db.Terminate(m_Conn.BackendPid());
    EXPECT_THROW(m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('x')"), CDBException);
    EXPECT_FALSE(m_Conn.IsOpen());
    EXPECT_EQ(windows->steps, 0);
    EXPECT_EQ(Count("activity"), "0");
}

namespace {
// A connection whose statements fail with something that is not a database error.
class OutOfMemoryDB : public CKalveroDB {
protected:
    // Replaces the step that talks to the server, so ExecuteSQL meets a foreign exception without
    // a connection having been opened.
    PgResult RunStatement(const QString&) override { throw std::bad_alloc(); }
};

class ScriptedReviewer : public SqlReviewer {
public:
    bool cancel = false;
    QString replacement;
    QStringList seen;
    // Notes the text as it arrived, before any replacement. An empty replacement leaves the
    // statement alone, and returning false cancels it.
    bool Review(QString& sql, CKalveroDB*) override {
        seen << sql;
        if (!replacement.isEmpty())
            sql = replacement;
        return !cancel;
    }
};

// The debug level and the reviewer outlive a test, so the destructor resets both, even when an
// ASSERT leaves the test early.
struct LevelGuard {
    ~LevelGuard() {
        DebugLog::SetDebugLevel(0);
        InstallSqlReviewer(nullptr);
    }
};
} // namespace

TEST_F(ExecuteTest, OtherExceptionsAreLoggedAndReachCaller) {
    OutOfMemoryDB db;
    const int before = ErrorLines();
    // The type must stay std::bad_alloc: the layer logs the exception and passes it on without
    // turning it into a CDBException.
    EXPECT_THROW(db.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('x')"), std::bad_alloc);
    const QStringList lines = LogLines("dberror.txt").mid(before);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("catch ... INSERT INTO ACTIVITY (NAME) VALUES ('x')"));
}

TEST_F(ExecuteTest, ReviewCanCancelOrChangeTheStatement) {
    LevelGuard guard;
    auto reviewer = std::make_shared<ScriptedReviewer>();
    InstallSqlReviewer(reviewer);
    DebugLog::SetDebugLevel(DebugLevel::Sql);
    reviewer->cancel = true;
    const int before = ErrorLines();
    // A cancelled statement returns like a successful one: no exception, no row and no line in
    // dberror.txt.
    m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('cancelled')");
    EXPECT_EQ(Count("activity"), "0");
    EXPECT_EQ(ErrorLines(), before);
    reviewer->cancel = false;
    reviewer->replacement = "INSERT INTO ACTIVITY (NAME) VALUES ('edited')";
    m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('typed')");
    // Only the reviewer's text reached the server; 'typed' was never stored.
    EXPECT_EQ(m_Db.Column("SELECT name FROM activity"), QStringList{"edited"});
    EXPECT_EQ(reviewer->seen.size(), 2);
}

TEST_F(ExecuteTest, EntryTraceLogsTheCallersText) {
    LevelGuard guard;
    DebugLog::SetDebugLevel(DebugLevel::Entry);
    m_Conn.ExecuteSQL("UPDATE ACTIVITY SET FLAGS=0 WHERE AUTOID=-1");
    // Searches the whole debug.txt and not just new lines, so the check relies on a statement text
    // that no other test here uses.
    EXPECT_FALSE(LogLines("debug.txt").filter("UPDATE ACTIVITY SET FLAGS=0 WHERE AUTOID=-1").isEmpty());
}
