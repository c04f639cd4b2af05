// The first race administrator as the start command makes one (scripts/raceadmin.sh, which
// `scripts/run.sh --race-admin` runs against its database) logs on to the timing program's main
// window through the log-on dialog, on the database its QUORLAP.INI names.
#include "tests/quorlap/shell_support.h"
#include "tests/support/patience.h"

#include <QProcess>

namespace {
class StartRaceAdmin : public ShellTest {
protected:
    void MakeAdmin(const QString& name, const QString& password) {
        QProcess script;
        script.start(QStringLiteral("bash"),
                     {QStringLiteral(KELDRA_SOURCE_DATA_DIR "/../scripts/raceadmin.sh"), m_Db.Server(),
                      m_Db.Name(), name, password});
        ASSERT_TRUE(script.waitForFinished(kPatienceMs));
        ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    }
    // Logs on through the dialog's answers; true when the window is logged on as a race administrator.
    bool LogsOnAsRaceAdmin(const QString& name, const QString& password) {
        auto window = MakeWindow();
        LogOnAs(*window, name, password);
        EXPECT_EQ(asker->modes.front(), int(LoginDlg::LogOn));
        asker->modes.clear();
        const bool raceAdmin = window->GetDB()->bUserIsRaceAdmin();
        window->CloseDbDirect();
        return raceAdmin;
    }
    QString Rows(const QString& name) const {
        return m_Db.Value(QStringLiteral("SELECT count(*) || ':' || max(raceadmin) FROM granteduser WHERE "
                                         "granteduser = '%1'")
                              .arg(name));
    }
};
} // namespace

TEST_F(StartRaceAdmin, TheAdministratorOfTheScriptLogsOnAsTypedAndAgainWithANewPassword) {
    const QString name = TestDatabase::UniqueRole("anna");
    // Typed in lower case at both ends; the password is kept exactly, quote and all.
    MakeAdmin(name.toLower(), "se'cret x");
    EXPECT_TRUE(LogsOnAsRaceAdmin(name.toLower(), "se'cret x"));
    EXPECT_EQ(Rows(name), "1:1");

    // Run again: the new password holds, the old one is refused, and there is still one row.
    MakeAdmin(name, "second");
    EXPECT_FALSE(LogsOnAsRaceAdmin(name, "se'cret x"));
    EXPECT_TRUE(LogsOnAsRaceAdmin(name, "second"));
    EXPECT_EQ(Rows(name), "1:1");
}

TEST_F(StartRaceAdmin, AnAccountOfTheRegisterWithoutRaceControlIsMadeARaceAdministrator) {
    const QString name = m_Db.CreateUser("bertil", "old", false);
    ASSERT_FALSE(LogsOnAsRaceAdmin(name, "old"));
    MakeAdmin(name, "old");
    EXPECT_TRUE(LogsOnAsRaceAdmin(name, "old"));
    EXPECT_EQ(Rows(name), "1:1");
}
