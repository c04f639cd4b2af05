/*
 * Changes a password through the main window and then finds out from the server which password
 * counts. Each test creates its users, logs on, queues the answer for the password dialog and
 * calls ChangePwd; CanLogOn checks the outcome over a fresh connection. A change that was
 * attempted ends logged off, whether it worked or failed, while a rejected answer leaves the
 * session open. RefusingDb supplies the failure without touching the stored password.
 */
#include "keldra/db/sqltext.h"
#include "keldra/util/cmistring.h"
#include "tests/net/logcapture.h"
#include "tests/net/loopback.h"
#include "tests/quorlap/shell_support.h"

#include <QDir>

namespace {

// Fails the statement that sets a password, as a refusing server would.
class RefusingDb : public CKalveroDB {
protected:
    PgResult RunStatement(const QString& sql) override {
        // Thrown before anything is sent, so the old password stays valid. Other statements pass
        // through, which lets the log-on with this class succeed.
        if (sql.contains("PASSWORD"))
            throw CDBException("42501 -121 ", "permission denied");
        return CKalveroDB::RunStatement(sql);
    }
};

class PasswordChange : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        SetDbSetting(30, "1");
    }
    // A refusal may come as false or as an exception, and both count as no. It does not tell a
    // wrong password from another failure to connect.
    bool CanLogOn(const QString& user, const QString& password) {
        CKalveroDB db;
        try {
            return db.Open(user, password);
        } catch (const CDBException&) {
            return false;
        }
    }
};

TEST_F(PasswordChange, IncompleteAnswersChangeNothing) {
    const QString user = m_Db.CreateUser("PWD", "old", true);
    auto window = MakeWindow();
    LogOnAs(*window, user, "old");
    // The three ways to be incomplete: no name, no password, and two passwords that differ.
    const ScriptedLoginAsker::Answer answers[] = {{"", "new", "new"}, {user, "", ""}, {user, "new", "other"}};
    for (const auto& answer : answers) {
        boxes->boxes.clear();
        asker->answers.push_back(answer);
        window->ChangePwd();
        ASSERT_EQ(boxes->boxes.size(), 1u);
        EXPECT_EQ(boxes->boxes[0].text, CMiString::GetLangString(243));
        EXPECT_EQ(boxes->boxes[0].flags, MessageBox::MB_ICONERROR);
        EXPECT_TRUE(window->GetDB()->IsOpen());
    }
    EXPECT_EQ(asker->modes.back(), LoginDlg::ChangePassword);
    window->CloseDb();
    EXPECT_TRUE(CanLogOn(user, "old"));
}

TEST_F(PasswordChange, OwnNameGetsTheNewPasswordQuotedWhateverItHolds) {
    // This table is what the first password below would drop if it were not quoted; the count of 1
    // after each change shows it is still there.
    m_Db.Exec("CREATE TABLE dba.x (a integer)");
    // The values hold a quote followed by a statement, a blank, and dollar-quote marks, each of
    // which could end or split a badly quoted literal.
    for (const QString& password : {QStringLiteral("a'b; DROP TABLE x"), QStringLiteral("two words"),
                                    QStringLiteral("$keldra$ END $keldra$; '\" $$")}) {
        const QString user = m_Db.CreateUser("OWN", "old", true);
        auto window = MakeWindow();
        LogOnAs(*window, user, "old");
        asker->answers.push_back({user.toLower(), password, password});
        window->ChangePwd();
        EXPECT_FALSE(window->GetDB()->IsOpen()) << "logged off to log on again";
        EXPECT_TRUE(CanLogOn(user, password)) << password.toStdString();
        EXPECT_FALSE(CanLogOn(user, "old"));
        EXPECT_EQ(m_Db.Value("SELECT count(*) FROM pg_tables WHERE schemaname = 'dba' AND tablename = 'x'"),
                  "1");
        // The next round asks for OWN with "old" again, so the role gets that password back.
        m_Db.Exec(QStringLiteral("ALTER ROLE %1 PASSWORD 'old'").arg(SqlIdentifier(user)));
    }
}

TEST_F(PasswordChange, AnotherNameChangesNothing) {
    const QString user = m_Db.CreateUser("ME", "old", true);
    const QString other = m_Db.CreateUser("YOU", "theirs", true);
    auto window = MakeWindow();
    LogOnAs(*window, user, "old");
    // The name belongs to a real user, so only the comparison with the logged-on user stands in
    // the way; afterwards both accounts must still have their old passwords.
    asker->answers.push_back({other, "new", "new"});
    window->ChangePwd();
    EXPECT_TRUE(window->GetDB()->IsOpen());
    window->CloseDb();
    EXPECT_TRUE(CanLogOn(other, "theirs"));
    EXPECT_TRUE(CanLogOn(user, "old"));
}

TEST_F(PasswordChange, FailingChangeLeavesNoOwnerConnectionAndEndsLoggedOff) {
    const QString user = m_Db.CreateUser("FAIL", "old", true);
    auto window = MakeWindow(std::make_unique<RefusingDb>());
    LogOnAs(*window, user, "old");
    ASSERT_TRUE(window->GetDB()->IsOpen());
    asker->answers.push_back({user, "new", "new"});
    boxes->boxes.clear();
    window->ChangePwd();
    EXPECT_FALSE(window->GetDB()->IsOpen());
    // The server drops a closed session from its list once the backend has ended.
    EXPECT_TRUE(loopback::PollUntil(
        [&] {
            // The change is made over a connection of the user DBA. Counting that user's sessions
            // in this database shows whether the failure left one open.
            return m_Db.Value(QStringLiteral(
                                  "SELECT count(*) FROM pg_stat_activity WHERE datname = '%1' AND usename = "
                                  "'DBA'")
                                  .arg(m_Db.Name())) == "0";
        },
        [] {}));
    ASSERT_EQ(boxes->boxes.size(), 1u);
    // The text thrown by RefusingDb has to reach the user, in one box.
    EXPECT_TRUE(boxes->boxes[0].text.contains("permission denied"));
    EXPECT_TRUE(window->GetMenuItem(32852)->isEnabled());
    EXPECT_TRUE(CanLogOn(user, "old"));
}

// At the highest debug level every statement goes to the debug file, and a failing one to the
// error file: neither holds the password, whether the change works or fails.
TEST_F(PasswordChange, NoPasswordReachesALogFile) {
    LogCapture log;
    const QString user = m_Db.CreateUser("LOGS", "old", true);
    // Both hold the word "secret", so one search at the end finds either of them.
    const QString stored = QStringLiteral("first secret"), refused = QStringLiteral("second secret");
    struct Change {
        std::unique_ptr<CKalveroDB> db;
        QString from, to;
    };
    // The second change starts from the password set by the first, so the order matters: one
    // succeeds, then one is refused.
    Change changes[] = {{nullptr, "old", stored}, {std::make_unique<RefusingDb>(), stored, refused}};
    for (Change& change : changes) {
        auto window = MakeWindow(std::move(change.db));
        LogOnAs(*window, user, change.from);
        ASSERT_TRUE(window->GetDB()->IsOpen());
        // Raised after the log-on and lowered right after the change, so that the full log covers
        // the statements in question.
        DebugLog::SetDebugLevel(0xFF);
        asker->answers.push_back({user, change.to, change.to});
        window->ChangePwd();
        DebugLog::SetDebugLevel(0);
    }
    EXPECT_TRUE(CanLogOn(user, stored));
    // Without these two checks the search below would also pass if nothing had been logged at all.
    EXPECT_FALSE(log.Lines("debug.txt").filter("PASSWORD '***'").isEmpty()) << "the statements were written";
    EXPECT_FALSE(log.Lines("dberror.txt").filter("PASSWORD '***'").isEmpty()) << "the failure was written";
    const QDir folder(DebugLog::GetDebugDirectory());
    // Goes through the whole folder, not just the two known logs, so a password written to any
    // other file there is found too.
    for (const QString& name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_FALSE(text.contains("secret")) << name.toStdString();
        // PostgreSQL stores SCRAM passwords in a form that begins with this text, so the hashed
        // password must stay out of the files as well.
        EXPECT_FALSE(text.contains("SCRAM-SHA-256$")) << name.toStdString();
    }
}

} // namespace
