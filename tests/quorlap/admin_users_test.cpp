/*
 * Presses the buttons of the users register and checks what becomes of the database roles, the
 * granteduser rows and the grid. The window works on m_Conn, while the results are read back
 * through m_Db. Account questions and message boxes are answered from queues: a test pushes its
 * answers first, then calls Press, then looks at the recorded modes and boxes. The fixture holds
 * at most one window at a time, which has to go before its connection is closed or its prompters
 * are replaced.
 */
#include "keldra/db/useraccounts.h"
#include "quorlap/views/userdlg.h"
#include "tests/quorlap/shell_support.h"
#include "tests/quorlap/tablegrid_support.h"

#include <QPushButton>

namespace {

// The users register, logged on as ADMIN, with scripted account questions.
class AdminUsersTest : public ::testing::Test {
protected:
    // m_Main takes ownership of the connection and m_Conn stays as a plain pointer to it. This
    // needs m_Conn to be declared before m_Main, since members are initialised in order of
    // declaration.
    AdminUsersTest() : m_Conn(new RecordingDB), m_Main(std::unique_ptr<CKalveroDB>(m_Conn)) {}
    void SetUp() override {
        ASSERT_TRUE(CMiString::LoadFromFile(InstallFolder() + "/en.lang"));
        SetProgramProfile(&m_Ini);
        boxes = std::make_shared<BoxRecorder>();
        InstallPrompter(boxes);
        asker = std::make_shared<ScriptedLoginAsker>();
        InstallLoginAsker(asker);
        RaceRows{m_Db}.RootUser();
        // Built-in accounts get rows here so that the tests can show they are neither listed nor
        // revoked.
        m_Db.Exec("INSERT INTO granteduser (granteduser, raceadmin) VALUES ('DBA', 0), ('ADMIN', 0), "
                  "('ZENDOR', 0), ('quordriver', 0), ('quorserver3', 0)");
        ASSERT_TRUE(m_Conn->Open("ADMIN", "TORVE"));
    }
    void TearDown() override {
        if (window)
            window->DestroyWindow();
        delete window;
        InstallLoginAsker(nullptr);
        // The default prompter is a shared object that is not ours to free, so the pointer gets a
        // deleter that does nothing.
        InstallPrompter(std::shared_ptr<Prompter>(&TestPrompter(), [](Prompter*) {}));
        ResetProgramProfile();
    }
    UserDlg* Open() {
        window = new UserDlg(&m_Main, m_Conn);
        window->SetProfile(&m_Ini);
        m_Main.AddAndCreatThisDialog(window);
        return window;
    }
    // Row 0 holds the captions and column 2 the account name.
    QStringList ShownNames() const {
        QStringList names;
        const CKalveroGridCtrl* grid = window->GetGridCtrl();
        for (int row = 1; row < grid->GetRowCount(); ++row)
            names << grid->GetItemText(row, 2);
        return names;
    }
    // A name that is not shown gives -1 + 1 = 0, the caption row, so callers check for a row above
    // 0.
    int RowOf(const QString& name) const { return ShownNames().indexOf(name) + 1; }
    // A click on a disabled button does nothing in Qt, so a press also depends on the button being
    // enabled.
    void Press(int button) { window->GetButton(button)->click(); }
    QString CanLogIn(const QString& role) const {
        return m_Db.Value("SELECT rolcanlogin FROM pg_roles WHERE rolname = '" + role + "'");
    }
    QString Accounts() const {
        return m_Db.Column("SELECT granteduser FROM granteduser ORDER BY 1").join(",");
    }

    TestDatabase m_Db;
    TempDir m_Dir;
    IniFile m_Ini{m_Dir.File("QUORLAP.INI")};
    RecordingDB* m_Conn;
    FakeMainWindow m_Main;
    UserDlg* window = nullptr;
    std::shared_ptr<BoxRecorder> boxes;
    std::shared_ptr<ScriptedLoginAsker> asker;
};

TEST_F(AdminUsersTest, ListsOnlyTheSystemsOrdinaryAccounts) {
    const QString anna = m_Db.CreateUser("ANNA", "pw", true);
    Open();
    EXPECT_EQ(window->windowTitle(), CMiString::GetLangString(UserDlg::kTitle));
    // The built-in rows from SetUp are in the same table, yet only the created account is shown.
    EXPECT_EQ(ShownNames(), QStringList{anna});
    const CKalveroGridCtrl* grid = window->GetGridCtrl();
    EXPECT_EQ(grid->GetColumnWidth(1), 0) << "the id is hidden";
    for (auto [col, caption] : {std::pair{2, 340}, {3, 337}, {4, 339}})
        EXPECT_EQ(grid->GetItemText(0, col), CMiString::GetLangString(caption)) << col;
    EXPECT_TRUE(window->GetButton(TableEditDlg::kChangeId)->isHidden());
    EXPECT_TRUE(window->GetButton(TableEditDlg::kDeleteId)->isEnabled()) << "revoking needs no marked row";
}

TEST_F(AdminUsersTest, NewAccountLogsOnAndItsRaceAdministratorBoxSaves) {
    const QString name = TestDatabase::UniqueRole("NEWBIE");
    const int stampsBefore = m_Db.Value("SELECT count(*) FROM refresh").toInt();
    Open();
    // The name is typed in lower case, while the logon and the row lookup below use it as
    // UniqueRole gave it.
    asker->answers.push_back({name.toLower(), "secret", "secret"});
    Press(TableEditDlg::kNewId);
    ASSERT_EQ(asker->modes, std::vector<int>{LoginDlg::ThreeFields});
    CKalveroDB other;
    EXPECT_TRUE(other.Open(name, "secret"));
    other.Close();
    const int row = RowOf(name);
    ASSERT_GT(row, 0) << ShownNames().join(",").toStdString();
    // A new account starts with the race administrator box on, so the single click below turns it
    // off and 0 is what gets saved.
    EXPECT_EQ(window->GetGridCtrl()->GetItemImage(row, 3), TableGrid::kImageOn);

    NM_GRIDVIEW click;
    click.code = GridNotify::NM_CLICK;
    click.iRow = row;
    click.iColumn = 3;
    window->OnGridNotify(ChildGridDlg::kGridControlId, &click);
    Press(TableEditDlg::kSaveId);
    EXPECT_EQ(m_Db.Value("SELECT raceadmin FROM granteduser WHERE granteduser = '" + name + "'"), "0");
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM refresh").toInt(), stampsBefore) << "no change stamp";
}

TEST_F(AdminUsersTest, BadNewAccountAnswersAddNothingSilently) {
    const QString name = TestDatabase::UniqueRole("NEVER");
    Open();
    const QString before = Accounts();
    struct Case {
        const char* what;
        ScriptedLoginAsker::Answer answer;
    };
    // The last case differs only in letter case, so the two passwords must match exactly. Both the
    // account rows and the roles are checked, as a new account consists of one of each.
    for (const Case& c :
         {Case{"passwords differ", {name, "one", "two"}}, Case{"empty name", {"", "pw", "pw"}},
          Case{"empty password", {name, "", ""}}, Case{"password case", {name, "pw", "PW"}}}) {
        SCOPED_TRACE(c.what);
        asker->answers.push_back(c.answer);
        Press(TableEditDlg::kNewId);
        EXPECT_EQ(Accounts(), before);
        EXPECT_EQ(m_Db.Value("SELECT count(*) FROM pg_roles WHERE rolname = '" + name + "'"), "0");
        EXPECT_TRUE(boxes->boxes.empty());
    }
    // No answer is queued for this press, which the scripted asker treats as a cancelled question.
    Press(TableEditDlg::kNewId); // cancelled
    EXPECT_EQ(Accounts(), before);
}

TEST_F(AdminUsersTest, AddingABuiltInAccountNeverChangesItsPassword) {
    Open();
    asker->answers.push_back({"zendor", "hijack", "hijack"});
    Press(TableEditDlg::kNewId);
    CKalveroDB zendor;
    // A fresh connection is used because an open one would not notice a changed password.
    EXPECT_TRUE(zendor.OpenZendor()) << "the communication program still logs on";
}

TEST_F(AdminUsersTest, ProtectedAndHostileNamesAreNeverRevoked) {
    const QString own = m_Db.CreateUser("SELF", "pw", true);
    const QString before = Accounts();
    const QString lapsBefore = m_Db.Value("SELECT count(*) FROM lap");
    Open();
    // The names are in mixed case to show that the protection ignores case. The last one carries a
    // quote and a second statement; the lap count further down shows that it was not run as SQL.
    for (const QString& name :
         {QString("admin"), QString("Zendor"), QString("KalveroRoot"), QString("QUORSERVER3"), QString("dba"),
          QString("x'; DROP TABLE dba.lap; --")}) {
        SCOPED_TRACE(name.toStdString());
        asker->answers.push_back({name, QString(), QString()});
        Press(TableEditDlg::kDeleteId);
        EXPECT_EQ(Accounts(), before);
    }
    EXPECT_EQ(CanLogIn("ADMIN"), "t");
    EXPECT_EQ(CanLogIn("ZENDOR"), "t");
    EXPECT_EQ(CanLogIn("DBA"), "t");
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM lap"), lapsBefore);

    // One's own account, logged on as it.
    window->DestroyWindow();
    // The window holds m_Conn, so it goes before the connection is closed and opened again under
    // the other account. Clearing the pointer keeps TearDown from deleting it twice.
    delete window;
    window = nullptr;
    m_Conn->Close();
    ASSERT_TRUE(m_Conn->Open(own, "pw"));
    Open();
    asker->answers.push_back({own.toLower(), QString(), QString()});
    Press(TableEditDlg::kDeleteId);
    EXPECT_EQ(CanLogIn(own), "t");
    EXPECT_EQ(Accounts(), before);
}

TEST_F(AdminUsersTest, RevokingAnAccountWithLapsAsksFirst) {
    const QString bo = m_Db.CreateUser("BO", "pw", true);
    const QString gone = m_Db.CreateUser("GONE", "pw", true);
    // The laps get ids 901 to 1020, which lets the last count pick them out with autoid > 900.
    m_Db.Exec("INSERT INTO lap (autoid, realtime, granteduser) SELECT 900 + g, now(), "
              "(SELECT autoid FROM granteduser WHERE granteduser = '" +
              bo + "') FROM generate_series(1, 120) g");
    // An account already made unable to log on keeps its row until the next revoke.
    m_Db.Exec("ALTER ROLE \"" + gone + "\" NOLOGIN");
    Open();
    asker->answers.push_back({bo, QString(), QString()});
    boxes->answers.push_back(MessageBox::IDNO);
    Press(TableEditDlg::kDeleteId);
    ASSERT_EQ(asker->modes, std::vector<int>{LoginDlg::OneField});
    ASSERT_EQ(boxes->boxes.size(), 1u);
    EXPECT_TRUE(boxes->boxes[0].text.contains("120")) << boxes->boxes[0].text.toStdString();
    // The low four bits of the flags hold the button set, so the mask leaves out icon and default
    // button.
    EXPECT_EQ(boxes->boxes[0].flags & 0xF, MessageBox::MB_YESNO);
    // Answering No leaves both the role and the shown row as they were.
    EXPECT_EQ(CanLogIn(bo), "t");
    EXPECT_TRUE(ShownNames().contains(bo));

    asker->answers.push_back({bo, QString(), QString()});
    boxes->answers.push_back(MessageBox::IDYES);
    Press(TableEditDlg::kDeleteId);
    // The role itself remains and only loses its logon, while its granteduser row is deleted.
    EXPECT_EQ(CanLogIn(bo), "f");
    EXPECT_FALSE(Accounts().contains(bo));
    // The same revoke also clears away the row of the account that could no longer log on.
    EXPECT_FALSE(Accounts().contains(gone));
    EXPECT_TRUE(Accounts().contains("KALVEROROOT"));
    // All 120 laps are kept, but no longer point to an account.
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM lap WHERE autoid > 900 AND granteduser IS NULL"), "120");
    EXPECT_FALSE(ShownNames().contains(bo));
}

TEST_F(AdminUsersTest, AFailedRevokeRollsBackAndIsShown) {
    const QString cy = m_Db.CreateUser("CY", "pw", true);
    Open();
    // Throws just before the row is deleted, when the role has already been changed. The match is
    // on the start of the SQL text, so rewording that statement means changing it here too.
    m_Conn->before = [](const QString& sql) {
        if (sql.startsWith("DELETE FROM DBA.GRANTEDUSER"))
            throw CDBException(QStringLiteral("42000 -1 test"), QStringLiteral("injected failure"));
    };
    asker->answers.push_back({cy, QString(), QString()});
    Press(TableEditDlg::kDeleteId);
    m_Conn->before = nullptr;
    // This account has no laps, so no question comes first and the only box is the error.
    ASSERT_EQ(boxes->boxes.size(), 1u);
    EXPECT_TRUE(boxes->boxes[0].text.contains("injected failure"));
    EXPECT_EQ(CanLogIn(cy), "t") << "the role change is rolled back";
    EXPECT_TRUE(Accounts().contains(cy));
    // A transaction left open would hold its locks and draw later statements on this connection
    // into it.
    EXPECT_FALSE(m_Conn->InTransaction());
}

} // namespace
