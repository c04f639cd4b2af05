#include "keldra/db/kalveroupgrade.h"
#include "keldra/db/schemaupgrade.h"
#include "keldra/db/tablecopy.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"
#include "quorlap/main/admincommands.h"
#include "quorlap/views/lapstatisticswindows.h"
#include "quorlap/views/registerwindows.h"
#include "quorlap/views/userdlg.h"
#include "tests/quorlap/shell_support.h"
#include "tests/quorlap/tablegrid_support.h"
#include "tests/support/tempdir.h"

#include <QAction>
#include <QFile>
#include <QMenu>

namespace {

// Claims that the schema needs no update and merely counts refreshes, so a test can tell that a
// command reached the upgrade without the schema being touched.
class CountingUpgrade : public SchemaUpgrade {
public:
    bool NeedToUpdate(CKalveroDB&) override { return false; }
    bool Upgrade(CKalveroDB&) override { return true; }
    void RefreshStuff(CKalveroDB&) override { ++refreshes; }
    int refreshes = 0;
};

class AdminCommandsTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The window takes ownership through the unique_ptr below. This plain pointer is for
        // inspection and lives no longer than the window's connection, so a test that replaces the
        // window must assign it again.
        m_Conn = new RecordingDB;
        window = MakeWindow(std::unique_ptr<CKalveroDB>(m_Conn));
        // Sends the template import and export to the temporary directory, where the tests put and
        // look for their files. TearDown deletes the key again because the INI file outlives the
        // fixture.
        IniFile(ConfigFile("QUORLAP.INI")).WriteProfileString("INSTALL", "PATH", m_Files.Path());
        // Plays the console dialog: it notes the text it was opened with, then gives back the next
        // queued answer and typed text. With nothing queued it acts as a cancel and leaves the
        // text unchanged.
        AdminCommands::InstallSqlConsole([this](QWidget*, QString& text, CKalveroDB*) {
            consoleShownWith.push_back(text);
            if (consoleAnswers.empty())
                return false;
            auto [ok, typed] = consoleAnswers.front();
            consoleAnswers.pop_front();
            text = typed;
            return ok;
        });
        upgrade = std::make_shared<CountingUpgrade>();
        InstallSchemaUpgrade(upgrade);
    }
    void TearDown() override {
        // The window goes before the hooks are taken away, so closing it cannot meet a missing
        // one. The console hook also captures this fixture and must not outlive it.
        window.reset();
        InstallSchemaUpgrade(nullptr);
        AdminCommands::InstallSqlConsole(nullptr);
        IniFile(ConfigFile("QUORLAP.INI")).DeleteKey("INSTALL", "PATH");
        ShellTest::TearDown();
    }
    // Logs on by the owner's menu command, which asks no log-on question. A fatal assertion in
    // here ends just this helper, and the calling test carries on.
    void LogOnAsOwner() {
        window->OnCommand(32870);
        ASSERT_TRUE(m_Conn->IsOpen());
    }
    // Flattens the table into one string that can be compared. concat_ws leaves out NULL values,
    // so a row without a value in column "1" ends at its type, as in 4,1,2,1,GP. The ordering
    // makes the result independent of how the rows are stored.
    QString Templates() const {
        return m_Db
            .Column("SELECT concat_ws(',', template, heat, driver, car, type, \"1\") FROM template "
                    "ORDER BY template, heat, driver, car, type")
            .join(";");
    }

    TempDir m_Files;
    RecordingDB* m_Conn = nullptr;
    std::unique_ptr<TestKalveroDlg> window;
    std::deque<std::pair<bool, QString>> consoleAnswers;
    std::vector<QString> consoleShownWith;
    std::shared_ptr<CountingUpgrade> upgrade;
};

TEST_F(AdminCommandsTest, OwnerLogOnReplacesARaceAdministratorsConnection) {
    LogOnAs(*window, m_Db.CreateUser("RACER", "pw", true), "pw");
    ASSERT_TRUE(m_Conn->IsOpen());
    // The server process id identifies the session. A different id after the command proves a new
    // connection rather than a changed role, and its absence from pg_stat_activity proves that the
    // old session was closed.
    const int racerBackend = m_Conn->BackendPid();
    window->OnCommand(32870);
    ASSERT_TRUE(m_Conn->IsOpen());
    EXPECT_EQ(m_Conn->GetUser(), "DBA");
    EXPECT_NE(m_Conn->BackendPid(), racerBackend);
    EXPECT_EQ(
        m_Db.Value(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(racerBackend)),
        "0");
    // The owner's menus: statistics of users and cars, no race menus, no users register.
    EXPECT_TRUE(window->GetMenuItem(33005)->isEnabled());
    EXPECT_TRUE(window->GetMenuItem(32887)->isEnabled());
    EXPECT_FALSE(window->GetMenuItem(32869)->isEnabled());
    EXPECT_FALSE(window->GetMenu(2)->menuAction()->isEnabled());
}

TEST_F(AdminCommandsTest, OwnerLogOnWhileLoggedOffOnlyLogsOn) {
    window->OnCommand(32870);
    ASSERT_TRUE(m_Conn->IsOpen());
    EXPECT_EQ(m_Conn->GetUser(), "DBA");
    EXPECT_TRUE(asker->modes.empty()) << "no log-on question";
}

TEST_F(AdminCommandsTest, SqlConsoleRunsWhatWasTypedOnceAndShowsItsErrors) {
    LogOnAsOwner();
    struct Case {
        const char* what;
        bool ok;
        QString text;
        const char* dummyValue; // a row that must exist afterwards, or null
        bool error;
    };
    // The cases share one window and one connection, so their order matters: the last insert shows
    // that the failing statement before it left the connection usable.
    const Case cases[] = {
        {"OK runs the text", true, "INSERT INTO dba.dummy VALUES (7)", "7", false},
        {"Cancel runs nothing", false, "INSERT INTO dba.dummy VALUES (8)", nullptr, false},
        {"an empty text runs nothing", true, "   ", nullptr, false},
        {"an error is shown", true, "INSERT INTO dba.nosuchtable VALUES (1)", nullptr, true},
        {"the next statement works", true, "INSERT INTO dba.dummy VALUES (9)", "9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes->boxes.clear();
        // Statements and boxes are cleared for each case, so the counts below concern this command
        // alone.
        m_Conn->statements.clear();
        consoleAnswers.push_back({c.ok, c.text});
        window->OnCommand(32871);
        if (c.dummyValue) {
            EXPECT_EQ(
                m_Db.Value(
                    QStringLiteral("SELECT count(*) FROM dummy WHERE dummy_col = %1").arg(c.dummyValue)),
                "1");
        }
        int ran = 0;
        for (const auto& s : m_Conn->statements)
            ran += s.sql == c.text ? 1 : 0;
        // One execution is expected for an accepted text that is not blank. The cancelled insert
        // of 8 and the accepted text of three spaces both expect 0.
        EXPECT_EQ(ran, c.ok && !c.text.trimmed().isEmpty() ? 1 : 0);
        EXPECT_EQ(m_Conn->Count("BEGIN"), 0) << "no transaction of its own";
        ASSERT_EQ(boxes->boxes.size(), c.error ? 1u : 0u);
        if (c.error) {
            EXPECT_TRUE(boxes->boxes[0].text.contains("nosuchtable"));
            // The mask 0xF0 keeps the icon bits of the flags and ignores the buttons.
            EXPECT_EQ(boxes->boxes[0].flags & 0xF0, MessageBox::MB_ICONWARNING);
        }
    }
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM dummy WHERE dummy_col = 8"), "0");
    // The console shows the text typed last time.
    EXPECT_EQ(consoleShownWith[1], "INSERT INTO dba.dummy VALUES (7)");
}

TEST_F(AdminCommandsTest, TemplateExportAndImportRoundTrip) {
    // The second row has NULL in column "1", so the round trip covers an empty field too. Were it
    // read back as 0, the row would become 4,1,2,1,GP,0 and the comparison would fail.
    m_Db.Exec("INSERT INTO template (template, heat, driver, car, type, \"1\") VALUES "
              "(4, 1, 1, 2, 'GP', 7), (4, 1, 2, 1, 'GP', NULL), (3, 2, 1, 3, 'Lottad', 5)");
    const QString before = Templates();
    LogOnAsOwner();
    window->OnCommand(32881);
    ASSERT_TRUE(QFile::exists(UpgradeFilePath("templateunload.txt")));
    // The export writes templateunload.txt while the import reads TEMPLATE.txt, so the file must
    // be renamed in between. Emptying the table afterwards ensures that the compared rows come
    // from the file.
    ASSERT_TRUE(QFile::rename(UpgradeFilePath("templateunload.txt"), UpgradeFilePath("TEMPLATE.txt")));
    m_Db.Exec("DELETE FROM template");
    window->OnCommand(32880);
    EXPECT_EQ(Templates(), before);
}

TEST_F(AdminCommandsTest, ImportMallLoadsFromTheDeliveredFileTheRowsTheDeliveredDatabaseHolds) {
    // Casting the whole row to text keeps a place for each column, so a NULL in the middle shows
    // as an empty field. The concat_ws used in Templates() would hide its position.
    const QString allColumns = "SELECT (template, heat, driver, car, type, \"1\", \"2\", \"3\", "
                               "\"4\", \"5\", \"6\", \"7\", \"8\", \"9\", \"10\", \"11\", \"12\", "
                               "\"13\", \"14\", \"15\")::text FROM template ORDER BY template, car, heat";
    const QStringList delivered = m_Db.Column(allColumns);
    ASSERT_FALSE(delivered.isEmpty());
    QFile file(QStringLiteral(KELDRA_SOURCE_DATA_DIR "/TEMPLATE.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    m_Files.Write("TEMPLATE.txt", file.readAll());
    // The table holds a row when the import starts, so the comparison also demands that old rows
    // are not left standing beside the loaded ones.
    m_Db.Exec("DELETE FROM template; INSERT INTO template (template, heat, driver, car, type) VALUES "
              "(3, 1, 1, 1, 'Lottad')");
    LogOnAsOwner();
    window->OnCommand(32880);
    EXPECT_EQ(m_Db.Column(allColumns), delivered);
}

TEST_F(AdminCommandsTest, BadTemplateFileLeavesTableAndConnectionAsTheyWere) {
    m_Db.Exec("INSERT INTO template (template, heat, driver, car, type) VALUES (4, 1, 1, 2, 'GP')");
    const QString before = Templates();
    // The first line is well formed and the second has text where a number belongs. The import
    // therefore fails with one good row already in hand, and that row must not stay behind.
    m_Files.Write("TEMPLATE.txt", "5\t1\t1\t2\tGP\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\n"
                                  "x\tnot a number\t1\t2\tGP\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\n");
    LogOnAsOwner();
    window->OnCommand(32880);
    EXPECT_EQ(Templates(), before);
    EXPECT_FALSE(m_Conn->InTransaction());
    // After an error inside an open transaction PostgreSQL rejects further statements until a
    // rollback. This insert succeeds only if the import has cleaned up after its failure.
    EXPECT_NO_THROW(m_Conn->ExecuteSQL("INSERT INTO dba.dummy VALUES (11)"));
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM dummy WHERE dummy_col = 11"), "1");
}

TEST_F(AdminCommandsTest, UpgradeCommandRefreshesTheSchemaOnlyWhenConnected) {
    window->OnCommand(32885);
    EXPECT_EQ(upgrade->refreshes, 0);
    LogOnAsOwner();
    window->OnCommand(32885);
    EXPECT_EQ(upgrade->refreshes, 1);
}

TEST_F(AdminCommandsTest, UpgradeCommandLetsAdminWriteEveryTable) {
    // The real upgrade takes the place of the counting one, since this test is about the rights it
    // grants. TearDown uninstalls whichever is in place.
    InstallSchemaUpgrade(std::make_shared<KalveroUpgrade>());
    // Rights that were there beforehand are removed, so they cannot make the checks below pass.
    m_Db.Exec("REVOKE ALL ON ALL TABLES IN SCHEMA dba FROM \"ADMIN\"");
    LogOnAsOwner();
    window->OnCommand(32885);
    for (const char* table : {"lap", "granteduser", "activity", "participant", "refresh"})
        for (const char* right : {"SELECT", "INSERT", "UPDATE", "DELETE"})
            EXPECT_EQ(
                m_Db.Value(
                    QStringLiteral("SELECT has_table_privilege('ADMIN', 'dba.%1', '%2')").arg(table, right)),
                "t")
                << table << " " << right;
}

TEST_F(AdminCommandsTest, LoggedOffTheFileCommandsAndTheExportMenuDoNothing) {
    m_Db.Exec("DELETE FROM template");
    // The file offers a row with template 5, so an import that ran in spite of the missing log-on
    // would show in the count below.
    m_Files.Write("TEMPLATE.txt", "5\t1\t1\t2\tGP\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\n");
    for (int id : {32880, 32881, 32885, 33013, 33014, 33015, 33016})
        window->OnCommand(id);
    EXPECT_FALSE(QFile::exists(UpgradeFilePath("templateunload.txt")));
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM template WHERE template = 5"), "0");
    EXPECT_TRUE(boxes->boxes.empty());
    EXPECT_TRUE(m_Conn->statements.empty());
}

TEST_F(AdminCommandsTest, OwnersToolsStandInTheAdministrationMenu) {
    EXPECT_EQ(window->GetMenuItem(32870), nullptr) << "no administration menu without Shift and Ctrl";
    window.reset();
    // The keys must be held before the window is built, because the menu bar is put together then.
    // The old window took its connection with it, hence the new one.
    HoldModifiers(Qt::ShiftModifier | Qt::ControlModifier);
    m_Conn = new RecordingDB;
    window = MakeWindow(std::unique_ptr<CKalveroDB>(m_Conn));
    for (auto [command, text] : {std::pair{32870, "Logga in admin"},
                                 {32871, "Kör SQL"},
                                 {32880, "Import Mall"},
                                 {32885, "Update DB"}}) {
        QAction* item = window->GetMenuItem(command);
        ASSERT_NE(item, nullptr) << command;
        EXPECT_EQ(item->text(), QString::fromUtf8(text));
        EXPECT_TRUE(window->GetMenu(8)->actions().contains(item));
    }
    // Triggering the menu item rather than sending its number checks the link from menu to handler
    // as well.
    window->GetMenuItem(32870)->trigger();
    EXPECT_EQ(m_Conn->GetUser(), "DBA");
    // The export submenu stands there too, its items greyed and doing nothing when logged on.
    auto* exports = window->GetMenu(8)->findChild<QMenu*>("_export");
    ASSERT_NE(exports, nullptr);
    EXPECT_TRUE(window->GetMenu(8)->actions().contains(exports->menuAction()));
    QStringList ids;
    for (QAction* item : exports->actions()) {
        ids << item->objectName();
        EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
    }
    EXPECT_EQ(ids, (QStringList{"33013", "33014", "33015", "33016"}));
    // The log-on has left statements of its own; once they are cleared, whatever is recorded comes
    // from the export commands.
    m_Conn->statements.clear();
    for (int id = 33013; id <= 33016; ++id)
        window->OnCommand(id);
    EXPECT_TRUE(m_Conn->statements.empty());
}

// The grand-prix template editor had its handler but no menu item, so nothing opened it.
TEST_F(AdminCommandsTest, GrandPrixTemplateEditorOpensFromTheAdministrationMenu) {
    window.reset();
    HoldModifiers(Qt::ShiftModifier | Qt::ControlModifier);
    m_Conn = new RecordingDB;
    window = MakeWindow(std::unique_ptr<CKalveroDB>(m_Conn));
    QAction* item = window->GetMenuItem(32882);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(window->GetMenu(8)->actions().contains(item));
    EXPECT_EQ(item->text(), CMiString::GetLangString(24710));
    LogOnAs(*window, "ADMIN", "TORVE");
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_TRUE(window->Windows().HasClass<TemplateEditDlg>());
}

TEST_F(AdminCommandsTest, RegisterAndStatisticsWindowsOpenOnceByName) {
    LogOnAs(*window, "ADMIN", "TORVE");
    ASSERT_TRUE(m_Conn->IsOpen());
    struct Case {
        int command;
        const char* name;
    };
    for (const Case& c :
         {Case{32869, "UserDlg"}, Case{33005, "UserStatisticDlg"}, Case{32887, "CarStatisticDlg"}}) {
        SCOPED_TRACE(c.name);
        // The command is sent twice, and a count of 1 by name shows that the second call did not
        // open another window.
        window->OnCommand(c.command);
        window->OnCommand(c.command);
        int named = 0;
        for (Modeless* w : window->Windows().List())
            named += w->GetWindowName() == c.name ? 1 : 0;
        EXPECT_EQ(named, 1);
    }
    // The two editors are called in turn, so opening one while the other is up must neither close
    // the other nor produce a second copy.
    for (int command : {32882, 32878, 32882, 32878})
        window->OnCommand(command);
    // The template and track editors stand side by side, one of each.
    int templates = 0, tracks = 0;
    // The windows are counted by type, because a check for mere presence would also pass with
    // duplicates.
    for (Modeless* w : window->Windows().List()) {
        templates += dynamic_cast<TemplateEditDlg*>(w) ? 1 : 0;
        tracks += dynamic_cast<TrackTableEditDlg*>(w) ? 1 : 0;
    }
    EXPECT_EQ(templates, 1);
    EXPECT_EQ(tracks, 1);
    EXPECT_TRUE(window->Windows().HasClass<UserDlg>());
    EXPECT_TRUE(window->Windows().HasClass<UserStatisticGridDlg>());
    EXPECT_TRUE(window->Windows().HasClass<CarStatisticGridDlg>());
}

} // namespace
