/*
 * Exercises logging on through CKalveroDB and what hangs on it: accounts, roles, settings,
 * password masking in the logs and the schema upgrade a log-on may run first. The tests act
 * through one or more CKalveroDB connections and check the outcome through m_Db, the fixture's own
 * way into the same database. The prompter, the debug level, the installed upgrade and its wait
 * are shared by the whole process, so tests clear them before use or put them back afterwards.
 */
#include "keldra/db/dbbusy.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/schemaupgrade.h"
#include "keldra/db/seedrows.h"
#include "keldra/util/debuglog.h"
#include "tests/db/testwindows.h"
#include "tests/support/dbfixture.h"
#include "tests/support/recordingprompter.h"

#include <QTimer>
#include <memory>
#include <vector>

namespace {
class LogOnTest : public DbTest {
protected:
    // The prompter is shared between tests, and some of them count its texts exactly, so what an
    // earlier test left must go first.
    void SetUp() override { TestPrompter().Clear(); }
};

// Gives the caller a connection to hold on to, for tests that need others logged on at the same
// time. A refused log-on is recorded as a failure without stopping the test, and the closed object
// is still returned; an exception from Open passes through to the caller.
std::unique_ptr<CKalveroDB> LoggedOn(const QString& user, const QString& password) {
    auto db = std::make_unique<CKalveroDB>();
    if (!db->Open(user, password))
        ADD_FAILURE() << "log-on of " << user.toStdString() << " failed";
    return db;
}
} // namespace

// The name is typed in lower case but must come back as CreateUser returned it. The count starts
// at -1, so the 0 expected later shows that Open wrote it. Closing must also drop the user name
// and the admin right, or they would outlive the log-on they came from.
TEST_F(LogOnTest, OrdinaryUserReadsItsRowAndTypedNameIsUpperCased) {
    const QString anna = m_Db.CreateUser("anna", "secret", true);
    const QString id = m_Db.Value("SELECT autoid FROM granteduser WHERE granteduser = '" + anna + "'");
    CKalveroDB db;
    int others = -1;
    ASSERT_TRUE(db.Open(anna.toLower(), "secret", &others));
    EXPECT_TRUE(db.IsOpen());
    EXPECT_EQ(db.GetUser(), anna);
    EXPECT_EQ(db.GetGrantedUserId(), id);
    EXPECT_TRUE(db.bUserIsRaceAdmin());
    EXPECT_FALSE(db.bUserIsDBA());
    EXPECT_EQ(others, 0);
    EXPECT_EQ(db.GetConnect(),
              "ENG=" + m_Db.Server() + ";DBN=" + m_Db.Name() + ";DSN=PASSING;UID=" + anna + ";PWD=secret");
    db.UserClose();
    EXPECT_FALSE(db.IsOpen());
    EXPECT_TRUE(db.GetUser().isEmpty());
    EXPECT_FALSE(db.bUserIsRaceAdmin());
}

// Both accounts have to get in although granteduser holds no row for them, so DBA's id is empty
// instead of the log-on being refused. The ZENDOR count includes the asking connection itself,
// hence 1.
TEST_F(LogOnTest, DbaAndZendorLogOnWithoutGrantedUserRows) {
    CKalveroDB dba, zendor;
    ASSERT_TRUE(dba.OpenDBA());
    EXPECT_TRUE(dba.bUserIsDBA());
    EXPECT_TRUE(dba.GetGrantedUserId().isEmpty());
    ASSERT_TRUE(zendor.OpenZendor());
    EXPECT_TRUE(zendor.bIsUser("zendor"));
    EXPECT_EQ(zendor.NumberZendorLoggedOn(), 1);
}

// A bad password raises an exception carrying the native code -103 and also leaves it in the error
// log, unlike a missing granteduser row, which makes Open return false.
TEST_F(LogOnTest, WrongPasswordRaisesBadUserOrPassword) {
    CKalveroDB db;
    try {
        db.Open("ZENDOR", "wrong");
        FAIL() << "log-on succeeded";
    } catch (const CDBException& e) {
        EXPECT_TRUE(e.HasNative("-103")) << e.m_strStateNativeOrigin.toStdString();
    }
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(LogLines("dberror.txt").filter("-103").isEmpty());
}

// The role and its password are still good here, so the database itself would accept the log-on;
// it is Open that has to refuse it and close the connection again.
TEST_F(LogOnTest, UserWithoutGrantedUserRowIsRefusedAndClosed) {
    const QString name = m_Db.CreateUser("norow", "pw");
    m_Db.Exec("DELETE FROM granteduser WHERE granteduser = '" + name + "'");
    CKalveroDB db;
    EXPECT_FALSE(db.Open(name, "pw"));
    EXPECT_FALSE(db.IsOpen());
}

// The refusal is the program's own exception with code 1, not a database error. The insert through
// the first connection shows that it still works, and reading the row through m_Db shows that the
// insert was committed without an explicit transaction.
TEST_F(LogOnTest, SecondLogOnOfSameUserRaisesCode1AndLeavesFirstUntouched) {
    const QString bo = m_Db.CreateUser("bo", "pw");
    CKalveroDB first, second;
    ASSERT_TRUE(first.Open(bo, "pw"));
    try {
        second.Open(bo, "pw");
        FAIL() << "second log-on accepted";
    } catch (const CKalveroDBException& e) {
        EXPECT_EQ(e.Code(), 1);
    }
    EXPECT_FALSE(second.IsOpen());
    ASSERT_TRUE(first.IsOpen());
    first.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('still works')");
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM activity"), "1");
}

// Six other connections are open: three of QUORSERVER2, one of ZENDOR, one each of x and y. Only x
// and y count, so Open reports 2, and the connection being opened is not among them.
TEST_F(LogOnTest, ServiceAccountsNeverCountOtherUsersDo) {
    CKalveroDB admin;
    ASSERT_TRUE(admin.OpenDBA());
    // Exact names: the log-on recognises the service accounts by them. Roles belong to the
    // whole cluster, so the account keeps the password the upgrade gives it.
    ASSERT_TRUE(admin.AddUser("QUORSERVER2", ServiceUsers::ServerPassword, false));
    const QString me = m_Db.CreateUser("me", "pw");
    const QString x = m_Db.CreateUser("x", "pw");
    const QString y = m_Db.CreateUser("y", "pw");
    std::vector<std::unique_ptr<CKalveroDB>> others;
    for (int i = 0; i < 3; ++i)
        others.push_back(LoggedOn("QUORSERVER2", ServiceUsers::ServerPassword));
    others.push_back(LoggedOn("ZENDOR", CKalveroDB::ZendorPassword));
    others.push_back(LoggedOn(x, "pw"));
    others.push_back(LoggedOn(y, "pw"));
    CKalveroDB db;
    int count = -1;
    ASSERT_TRUE(db.Open(me, "pw", &count));
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(db.OtherUserLoggedOn());
}

TEST_F(LogOnTest, OtherUserLoggedOnIgnoresZendorDbaAndSelf) {
    const QString me = m_Db.CreateUser("solo", "pw");
    auto zendor = LoggedOn("ZENDOR", CKalveroDB::ZendorPassword);
    auto dba = LoggedOn("DBA", CKalveroDB::DbaPassword);
    CKalveroDB db;
    ASSERT_TRUE(db.Open(me, "pw"));
    EXPECT_FALSE(db.OtherUserLoggedOn());
    // NumberZendorLoggedOn counts connections rather than distinct users: a second log-on of
    // ZENDOR, which is allowed, makes it 2.
    auto second = LoggedOn("ZENDOR", CKalveroDB::ZendorPassword);
    EXPECT_EQ(db.NumberZendorLoggedOn(), 2);
}

// The flag is read through a static method, without a connection, and is picked up at log-on. That
// is why the test closes and opens again after changing the row.
TEST_F(LogOnTest, CountFirstLapFollowsSetting7) {
    CKalveroDB db;
    m_Db.Exec("UPDATE generalsetting SET value = '0' WHERE autoid = 7");
    ASSERT_TRUE(db.OpenZendor());
    EXPECT_FALSE(CKalveroDB::GetCountFirstLap());
    db.UserClose();
    m_Db.Exec("UPDATE generalsetting SET value = '1' WHERE autoid = 7");
    ASSERT_TRUE(db.OpenZendor());
    EXPECT_TRUE(CKalveroDB::GetCountFirstLap());
}

TEST_F(LogOnTest, AddUserRefusesNamesThatAreNotPlainWords) {
    CKalveroDB db;
    ASSERT_TRUE(db.OpenDBA());
    // The four cases are a double quote, a blank with a semicolon, an empty name and a name of 51
    // characters. Each must be refused with one message and before anything is written, so
    // granteduser stays empty.
    for (const QString& bad : {QString("a\"b"), QString("x; DROP TABLE car"), QString(), QString(51, 'A')}) {
        EXPECT_FALSE(db.AddUser(bad, "pw", false)) << bad.toStdString();
    }
    EXPECT_EQ(TestPrompter().Texts().size(), 4);
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM granteduser"), "0");
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM car"), "0");
}

// UniqueRole only supplies a name; AddUser creates the role. The quote in the password has to
// survive being written into the SQL statement, or the log-on with the same text would fail.
TEST_F(LogOnTest, AddedUserLogsOnWithQuoteAndBlankInPassword) {
    const QString name = TestDatabase::UniqueRole("carl");
    CKalveroDB admin;
    ASSERT_TRUE(admin.OpenDBA());
    ASSERT_TRUE(admin.AddUser(name.toLower(), "it's me", false));
    CKalveroDB db;
    ASSERT_TRUE(db.Open(name, "it's me"));
    EXPECT_FALSE(db.bUserIsRaceAdmin());
    // The log holds no password in clear.
    for (const QString& line : LogLines("dberror.txt") + LogLines("debug.txt"))
        EXPECT_FALSE(line.contains("it's me"));
    // Adding it again changes the password.
    ASSERT_TRUE(admin.AddUser(name, "new", false));
    // The user is logged off first, so that the next attempts are decided by the password and not
    // by the rule against a second log-on of the same user.
    db.UserClose();
    EXPECT_THROW(db.Open(name, "it's me"), CDBException);
    EXPECT_TRUE(db.Open(name, "new"));
}

TEST_F(LogOnTest, NoPasswordReachesALogAtAnyDebugLevel) {
    // SQL doubles the quote: a mask that stopped there would leave the rest in the log.
    const QString secret = "it's whisper-42";
    const QString name = TestDatabase::UniqueRole("hush");
    const QString nobody = TestDatabase::UniqueRole("nobody");
    CKalveroDB admin;
    ASSERT_TRUE(admin.OpenDBA());
    // The level belongs to the process: it is kept here and set back after the loop. The loop
    // turns on one bit at a time, from 1 to 128, so each of the eight is tried alone.
    const int level = DebugLog::GetDebugLevel();
    for (int bit = 1; bit <= 128; bit <<= 1) {
        DebugLog::SetDebugLevel(bit);
        EXPECT_TRUE(admin.AddUser(name, secret, false)) << bit;
        // In lower case, and failing, so that the error log gets the statement as well.
        try {
            // No role of this name was created, so the statement fails. The catch is empty because
            // only what reaches the logs matters here.
            admin.ExecuteSQL("alter role \"" + nobody + "\" login password 'it''s whisper-42'");
        } catch (const CDBException&) {
        }
    }
    DebugLog::SetDebugLevel(level);
    const QStringList lines = LogLines("dberror.txt") + LogLines("debug.txt") + LogLines("dump.txt");
    // Both spellings of the masked statement must be found, the lower case one from the statement
    // above and the upper case one from AddUser. Without these two checks, logs that held nothing
    // at all would pass the last one.
    EXPECT_FALSE(lines.filter("login password '***'").isEmpty());
    EXPECT_FALSE(lines.filter("LOGIN PASSWORD '***'").isEmpty());
    EXPECT_TRUE(lines.filter("whisper").isEmpty()) << lines.filter("whisper").join('\n').toStdString();
}

TEST_F(LogOnTest, AddingRaceAdminLeavesOtherNewRowsAtZero) {
    // A member of the group without a row of its own.
    const QString other = TestDatabase::UniqueRole("rowless");
    // Roles belong to the cluster and can outlast the test's database, so the role is created only
    // if it is not there yet. It joins NORMALUSER without passing through AddUser, and so has no
    // granteduser row.
    m_Db.Exec(QString("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '%1') THEN "
                      "CREATE ROLE \"%1\" LOGIN; END IF; END $$; GRANT \"NORMALUSER\" TO \"%1\"")
                  .arg(other));
    const QString boss = TestDatabase::UniqueRole("boss");
    CKalveroDB admin;
    ASSERT_TRUE(admin.OpenDBA());
    ASSERT_TRUE(admin.AddUser(boss, "pw", true));
    EXPECT_EQ(m_Db.Value("SELECT raceadmin FROM granteduser WHERE granteduser = '" + boss + "'"), "1");
    // The test never adds this user, so its row can only come from adding the other one. A value
    // of 0 shows both that the row was made and that the admin right given to the new user did not
    // spread to it.
    EXPECT_EQ(m_Db.Value("SELECT raceadmin FROM granteduser WHERE granteduser = '" + other + "'"), "0");
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM granteduser WHERE granteduser IN ('DBA','ADMIN','ZENDOR')"),
              "0");
}

TEST_F(LogOnTest, AddUserFailureIsShownAndRolledBack) {
    // ZENDOR may not create roles: nothing of the unit stays.
    CKalveroDB zendor;
    ASSERT_TRUE(zendor.OpenZendor());
    const QString name = TestDatabase::UniqueRole("nope");
    EXPECT_FALSE(zendor.AddUser(name, "pw", false));
    EXPECT_EQ(TestPrompter().Texts().size(), 1);
    // PostgreSQL rejects further statements in a failed transaction until it is rolled back.
    // AddUser therefore has to end its own before returning, and the insert at the end shows that
    // the connection is usable again.
    EXPECT_FALSE(zendor.InTransaction());
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM pg_roles WHERE rolname = '" + name + "'"), "0");
    zendor.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('next')");
}

// Reading a missing setting gives the caller's default and must not create the row. Writing
// returns false when the row had to be inserted and true when it was updated. Quotes, percent
// signs, backslashes and letters outside ASCII come back unchanged. On a closed connection the
// answer is "-1", not the caller's default.
TEST_F(LogOnTest, GeneralSettingRows) {
    CKalveroDB db;
    ASSERT_TRUE(db.OpenZendor());
    EXPECT_EQ(db.GetValueGeneralSettings(31, "x"), "200");
    EXPECT_EQ(db.GetValueGeneralSettings(9999, "dflt"), "dflt");
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM generalsetting WHERE autoid = 9999"), "0");
    EXPECT_FALSE(db.SetValueGeneralSettings(9999, "O'Brien"));
    EXPECT_EQ(db.GetValueGeneralSettings(9999, ""), "O'Brien");
    EXPECT_TRUE(db.SetValueGeneralSettings(9999, "100% Ål\\n"));
    EXPECT_EQ(db.GetValueGeneralSettings(9999, ""), "100% Ål\\n");
    db.UserClose();
    EXPECT_EQ(db.GetValueGeneralSettings(31, "x"), "-1");
}

// Setting 42 exists and 9998 does not, so both ways of writing run inside one transaction. An
// error on the way, even a caught one, would abort the transaction in PostgreSQL and the commit
// would keep nothing, so the results are read back through m_Db.
TEST_F(LogOnTest, SettingWriteInsideTransactionKeepsTransactionUsable) {
    CKalveroDB db;
    ASSERT_TRUE(db.OpenZendor());
    db.ExecuteSQL("BEGIN TRANSACTION");
    EXPECT_TRUE(db.SetValueGeneralSettings(42, "Kvällsrace"));
    EXPECT_FALSE(db.SetValueGeneralSettings(9998, "new"));
    db.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('in unit')");
    db.ExecuteSQL("COMMIT TRANSACTION");
    EXPECT_EQ(m_Db.Value("SELECT value FROM generalsetting WHERE autoid = 42"), "Kvällsrace");
    EXPECT_EQ(m_Db.Value("SELECT value FROM generalsetting WHERE autoid = 9998"), "new");
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM activity"), "1");
}

TEST_F(LogOnTest, CurrentUsedLicensReadsMinimumLapTimeInMilliseconds) {
    CKalveroDB db;
    ASSERT_TRUE(db.OpenZendor());
    struct Case {
        const char* minlaptime;
        int ms;
    };
    // The column holds seconds and the result is whole milliseconds, rounded: 0.0015 s is 1.5 ms
    // and gives 2. NULL gives 0, and as ms starts at -1 each time, that 0 was really written. With
    // no user on the track row the returned id is the text NULL.
    for (const Case& c : {Case{"12.5", 12500}, Case{"10", 10000}, Case{"0.0015", 2}, Case{"NULL", 0}}) {
        m_Db.Exec(QString("UPDATE tracklicens SET minlaptime = %1").arg(c.minlaptime));
        int ms = -1;
        EXPECT_EQ(db.sGetCurrentUsedLicens(&ms), "NULL");
        EXPECT_EQ(ms, c.ms) << c.minlaptime;
    }
    m_Db.Exec("INSERT INTO granteduser (granteduser) VALUES ('TRACKOWNER')");
    // The subselect names no user, so it relies on the row just inserted being the only one in
    // granteduser.
    m_Db.Exec("UPDATE tracklicens SET granteduser = (SELECT autoid FROM granteduser)");
    int ms = 0;
    EXPECT_EQ(db.sGetCurrentUsedLicens(&ms), m_Db.Value("SELECT autoid FROM granteduser"));
    // With no track row marked as used there is nothing to fall back on: the call raises code 3
    // instead of returning a default.
    m_Db.Exec("UPDATE tracklicens SET used = 0");
    try {
        db.sGetCurrentUsedLicens(&ms);
        FAIL() << "no track row in use";
    } catch (const CKalveroDBException& e) {
        EXPECT_EQ(e.Code(), 3);
        EXPECT_EQ(e.m_strError, "Can't get lap time and granted user from tracklicens");
    }
}

namespace {
// An upgrade that records where it ran and whether database timers ran during its waits.
class RecordingUpgrade : public SchemaUpgrade {
public:
    // NeedToUpdate answers with this. A successful Upgrade sets it to false, so later log-ons go
    // straight through; tests also set it by hand to choose which log-on upgrades.
    bool need = true;
    QString ranAs;
    int timerRounds = 0;
    int skippedRounds = 0;
    bool NeedToUpdate(CKalveroDB&) override { return need; }
    // The timer can fire only while events are being processed, which happens during the wait in
    // UpdateModelessUpgradeDlg. Each round records whether the busy guard was held at that moment.
    // The timer is local, so no round can come after the return.
    bool Upgrade(CKalveroDB& db) override {
        ranAs = db.GetUser();
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // A database timer: skips its round while the connection is busy.
            if (DatabaseBusy::IsBusy())
                ++skippedRounds;
            else
                ++timerRounds;
        });
        timer.start(10);
        db.UpdateModelessUpgradeDlg();
        need = false;
        return true;
    }
    void RefreshStuff(CKalveroDB&) override {}
};

// An upgrade whose step fails with a database error.
class FailingUpgrade : public RecordingUpgrade {
public:
    // ExecuteSQL throws, so the return is not reached and need stays true: the next log-on meets
    // the same upgrade again.
    bool Upgrade(CKalveroDB& db) override {
        ranAs = db.GetUser();
        db.ExecuteSQL("INSERT INTO GENERALSETTING (AUTOID) VALUES (1)");
        return true;
    }
};

// Takes out the installed upgrade and sets the wait to 1000 ms when the test ends, also when an
// ASSERT leaves it early. Declared first in a test, it is destroyed last, after the connections.
struct UpgradeGuard {
    ~UpgradeGuard() {
        InstallSchemaUpgrade(nullptr);
        CKalveroDB::SetUpgradeWaitMs(1000);
    }
};
} // namespace

TEST_F(LogOnTest, UpgradeRunsAsDbaBehindProgressWindowUnderBusyGuard) {
    UpgradeGuard guard;
    WindowsGuard windowsGuard;
    auto windows = ScopedTestWindows::Install();
    auto upgrade = std::make_shared<RecordingUpgrade>();
    InstallSchemaUpgrade(upgrade);
    // Ten times the timer's 10 ms, so that several rounds fall within the wait.
    CKalveroDB::SetUpgradeWaitMs(100);
    const QString user = m_Db.CreateUser("upg", "pw");
    CKalveroDB db;
    ASSERT_TRUE(db.Open(user, "pw"));
    EXPECT_EQ(upgrade->ranAs, "DBA");
    // The upgrade ran as DBA, but the caller must end up with a connection of the user who logged
    // on.
    EXPECT_EQ(db.GetUser(), user);
    EXPECT_EQ(windows->texts, QStringList{"Db upgrade from 0 to 335."});
    EXPECT_TRUE(windows->cancelForbidden);
    EXPECT_EQ(windows->steps, 1);
    // Some skipped rounds prove that timers did run during the wait; no other rounds prove that
    // the connection was marked busy throughout.
    EXPECT_GT(upgrade->skippedRounds, 0);
    EXPECT_EQ(upgrade->timerRounds, 0);
}

TEST_F(LogOnTest, UpgradeWhileOthersAreConnectedRaisesCode2) {
    UpgradeGuard guard;
    auto upgrade = std::make_shared<RecordingUpgrade>();
    InstallSchemaUpgrade(upgrade);
    // ZENDOR must get in without setting off the upgrade itself, so the need is switched on only
    // once it is connected.
    upgrade->need = false;
    auto zendor = LoggedOn("ZENDOR", CKalveroDB::ZendorPassword);
    upgrade->need = true;
    CKalveroDB db;
    try {
        db.OpenDBA();
        FAIL() << "upgrade ran while another program was connected";
    } catch (const CKalveroDBException& e) {
        EXPECT_EQ(e.Code(), 2);
        EXPECT_EQ(e.m_strError, "Close all Quorlap clients and Quorlink client and try again!");
    }
    // An empty name shows that Upgrade was never called: the check for other connections comes
    // before any change to the schema.
    EXPECT_TRUE(upgrade->ranAs.isEmpty());
    EXPECT_FALSE(db.IsOpen());
}

// The error of the step leaves Open as it is, and the DBA connection used for the upgrade must not
// stay open for the user. A window count that goes from 1 to 2 shows that the second log-on really
// started the upgrade anew.
TEST_F(LogOnTest, FailedUpgradeStepLeavesNoDbaConnection) {
    UpgradeGuard guard;
    WindowsGuard windowsGuard;
    auto windows = ScopedTestWindows::Install();
    auto upgrade = std::make_shared<FailingUpgrade>();
    InstallSchemaUpgrade(upgrade);
    CKalveroDB::SetUpgradeWaitMs(0);
    const QString user = m_Db.CreateUser("failup", "pw");
    CKalveroDB db;
    EXPECT_THROW(db.Open(user, "pw"), CDBException);
    EXPECT_EQ(upgrade->ranAs, "DBA");
    EXPECT_FALSE(db.IsOpen());
    EXPECT_EQ(windows->created, 1);
    // The next log-on tries again.
    EXPECT_THROW(db.Open(user, "pw"), CDBException);
    EXPECT_EQ(windows->created, 2);
}
