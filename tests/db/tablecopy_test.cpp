/*
 * Checks ExportTemplate and ImportTable, which move rows between tables and tab-separated text
 * files. Each test points the INSTALL PATH setting to its own temporary folder, puts files there
 * and looks at the tables through m_Db, apart from the connection that imports. An import replaces
 * the table's rows and returns true. It returns false when there is nothing to read or the user
 * may not replace the rows, and throws when the server refuses the file's content. In each case
 * the connection must stay usable and its transaction state as it was.
 */
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/tablecopy.h"
#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"
#include "tests/support/dbfixture.h"
#include "tests/support/recordingprompter.h"
#include "tests/support/tempdir.h"

namespace {
class TableCopyTest : public DbTest {
protected:
    void SetUp() override {
        // The prompter is shared between tests, so texts from an earlier one would spoil the count
        // of messages.
        TestPrompter().Clear();
        SetInstallPath(m_Files.Path());
        ASSERT_TRUE(m_Conn.OpenDBA());
        // The delivered rotations would hide the few rows each case writes.
        m_Db.Exec("DELETE FROM template");
    }
    // The setting is written to QUORLAP.INI and outlives the test object, so the key is removed
    // again or later tests would look in this test's folder.
    void TearDown() override { SetInstallPath(QString()); }
    static void SetInstallPath(const QString& path) {
        IniFile ini(ConfigFile("QUORLAP.INI"));
        if (path.isEmpty())
            ini.DeleteKey("INSTALL", "PATH");
        else
            ini.WriteProfileString("INSTALL", "PATH", path);
    }
    std::string File(const QString& name) const { return m_Files.File(name).toStdString(); }
    // concat_ws leaves out NULLs, so an unset "1" or "15" adds no empty field: a row without both
    // reads as "1,1,1,1,keep".
    QString Templates() const {
        return m_Db
            .Column("SELECT concat_ws(',', template, heat, driver, car, type, \"1\", \"15\") FROM template "
                    "ORDER BY template, heat, driver")
            .join(";");
    }
    TempDir m_Files;
    CKalveroDB m_Conn;
};
} // namespace

TEST_F(TableCopyTest, ExportAndImportRoundTripThroughTheProgramsFolder) {
    // The rows hold what a text file can easily lose: NULLs, a letter outside ASCII, and
    // backslashes, which are the escape sign of the copy format.
    m_Db.Exec(
        "INSERT INTO template (template, heat, driver, car, type, \"1\", \"15\", edited) VALUES "
        "(4, 1, 1, 2, 'Lottad', 7, NULL, '2026-03-01 10:00:00'), (4, 1, 2, 1, 'Tab\\there', NULL, 9, NULL), "
        "(3, 2, 1, 3, 'Ö''s \\ back', NULL, NULL, '2026-03-02 11:00:00')");
    const QString before = Templates();
    m_Conn.ExportTemplate();
    // The server's data folder is elsewhere: the file is the program's.
    const QByteArray exported = m_Files.Read("templateunload.txt");
    ASSERT_FALSE(exported.isEmpty());
    // One line for each of the three rows, so there is no heading line.
    EXPECT_EQ(exported.count('\n'), 3);
    // Ordered by type first.
    EXPECT_TRUE(exported.startsWith("4\t1\t1\t2\tLottad\t7\t")) << exported.toStdString();

    // The stray row 9 must be gone after the import, which shows that the file replaces the rows
    // instead of adding to them.
    m_Db.Exec("DELETE FROM template; INSERT INTO template (template, heat, driver, car, type) VALUES (9, 9, "
              "9, 9, 'x')");
    ASSERT_TRUE(m_Conn.ImportTable("TEMPLATE", File("templateunload.txt")));
    EXPECT_EQ(Templates(), before);
    // Rows without a stamp get one; stamps from the file stay.
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM template WHERE edited IS NULL"), "0");
    EXPECT_EQ(m_Db.Value("SELECT edited FROM template WHERE template = 3"), "2026-03-02 11:00:00");
}

TEST_F(TableCopyTest, EmptyOrMissingFileLeavesTheTableUntouched) {
    m_Db.Exec("INSERT INTO country (id, name) VALUES ('SE', 'Sverige')");
    m_Files.Write("empty.txt", QByteArray());
    EXPECT_FALSE(m_Conn.ImportTable("COUNTRY", File("empty.txt")));
    EXPECT_FALSE(m_Conn.ImportTable("COUNTRY", File("missing.txt")));
    // The folder's COUNTRY.txt, which is not there either.
    EXPECT_FALSE(m_Conn.ImportTable("COUNTRY", ""));
    EXPECT_FALSE(m_Conn.ImportTable("COUNTRY; DROP TABLE car", File("empty.txt")));
    EXPECT_EQ(m_Db.Value("SELECT name FROM country"), "Sverige");
    // Giving up early must not leave a transaction open.
    EXPECT_FALSE(m_Conn.InTransaction());
}

TEST_F(TableCopyTest, EmptyFileNameReadsTheTablesFileAndKeepsIdsFree) {
    m_Files.Write("COUNTRY.txt", "SE\tSverige\t752\t\\N\n");
    m_Files.Write("CLUB.txt", "7\tSE\tKlubben\t\\N\t\\N\t\\N\t\\N\tStad\t\\N\t2026-01-01 00:00:00\n");
    ASSERT_TRUE(m_Conn.ImportTable("COUNTRY", ""));
    ASSERT_TRUE(m_Conn.ImportTable("CLUB", ""));
    // The file brought its own id 7. The insert gives none and must get 8, so the import has to
    // move the table's id counter past the ids it loaded.
    m_Conn.ExecuteSQL("INSERT INTO CLUB (NAME) VALUES ('Ny')");
    EXPECT_EQ(m_Db.Value("SELECT id FROM club WHERE name = 'Ny'"), "8");
}

TEST_F(TableCopyTest, FailedStampStillCommitsTheRows) {
    // RACETEMPLATE has no EDITED: the stamp fails and the rows stay.
    m_Files.Write("rt.txt", "5\tSprint\t2\n");
    // In PostgreSQL a failed statement blocks its transaction until a rollback, at least to a
    // savepoint. The rows can be committed only because the failed stamp is undone apart from
    // them.
    EXPECT_TRUE(m_Conn.ImportTable("RACETEMPLATE", File("rt.txt")));
    EXPECT_EQ(m_Db.Value("SELECT name FROM racetemplate WHERE id = 5"), "Sprint");
    EXPECT_FALSE(m_Conn.InTransaction());
}

TEST_F(TableCopyTest, RefusedDeleteReturnsFalseAndTheConnectionGoesOn) {
    m_Db.Exec("INSERT INTO template (template, heat, driver, car, type) VALUES (1, 1, 1, 1, 'keep')");
    // The file does hold a row, so the false below comes from the missing right and not from an
    // empty file.
    m_Files.Write(
        "t.txt",
        "2\t1\t1\t1\tnew\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\t\\N\n");
    CKalveroDB user;
    const QString name = m_Db.CreateUser("importer", "pw");
    ASSERT_TRUE(user.Open(name, "pw"));
    // Ordinary users may only read TEMPLATE.
    EXPECT_FALSE(user.ImportTable("TEMPLATE", File("t.txt")));
    EXPECT_FALSE(user.InTransaction());
    // This insert would fail if the refused delete had left the connection in a broken
    // transaction.
    user.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('after')");
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM activity WHERE name = 'after'"), "1");
    EXPECT_EQ(Templates(), "1,1,1,1,keep");
}

TEST_F(TableCopyTest, FileTheServerRefusesRaisesAndRollsBack) {
    m_Db.Exec("INSERT INTO country (id, name) VALUES ('SE', 'Sverige')");
    m_Files.Write("bad.txt", "NO\tNorge\tnot a number\t\\N\n");
    // A missing file returns false, but a value the server cannot read as a number throws. SE must
    // survive, so the removal of the old rows is undone together with the load.
    EXPECT_THROW(m_Conn.ImportTable("COUNTRY", File("bad.txt")), CDBException);
    EXPECT_FALSE(m_Conn.InTransaction());
    EXPECT_EQ(m_Db.Column("SELECT id FROM country"), QStringList{"SE"});
}

TEST_F(TableCopyTest, ExportToAFolderThatCannotBeWrittenIsReported) {
    SetInstallPath(m_Files.File("no/such/folder"));
    // The failure reaches the user as one message naming the file; no exception leaves the call.
    m_Conn.ExportTemplate();
    ASSERT_EQ(TestPrompter().Texts().size(), 1);
    EXPECT_TRUE(TestPrompter().Texts().front().contains("templateunload.txt"));
}

// The caller's transaction stays the caller's: the import neither commits it nor ends it, and
// a failed import undoes only itself.
TEST_F(TableCopyTest, ImportInsideATransactionIsUndoneWithIt) {
    m_Db.Exec("INSERT INTO country (id, name) VALUES ('SE', 'Sverige')");
    m_Files.Write("good.txt", "NO\tNorge\t578\t\\N\n");
    m_Files.Write("bad.txt", "DK\tDanmark\tnot a number\t\\N\n");
    m_Conn.ExecuteSQL("BEGIN TRANSACTION");
    m_Conn.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('callers')");
    ASSERT_TRUE(m_Conn.ImportTable("COUNTRY", File("good.txt")));
    EXPECT_TRUE(m_Conn.InTransaction());
    // Only this import may be undone. A rollback of the whole transaction would take the caller's
    // activity and the first import with it.
    EXPECT_THROW(m_Conn.ImportTable("COUNTRY", File("bad.txt")), CDBException);
    ASSERT_TRUE(m_Conn.InTransaction());
    // The first import stands inside the transaction until the caller decides.
    CKalveroRecord rs(&m_Conn);
    // Read through m_Conn, because other connections cannot see rows that are not yet committed.
    ASSERT_TRUE(rs.Open("SELECT ID FROM COUNTRY ORDER BY ID"));
    QString id;
    rs.GetFieldValue(0, id);
    // DK would sort before NO, so finding NO first shows that nothing of the failed import stayed.
    EXPECT_EQ(id, "NO");
    rs.Close();
    m_Conn.ExecuteSQL("ROLLBACK TRANSACTION");
    // The caller's rollback also undoes the first import's removal of SE.
    EXPECT_EQ(m_Db.Column("SELECT id FROM country"), QStringList{"SE"});
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM activity WHERE name = 'callers'"), "0");
}
