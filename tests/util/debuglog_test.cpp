/*
 * Checks the debug log's file names, line format, level filter, password masking and behaviour
 * under threads and failing folders. Log settings are shared by the whole process, so the fixture
 * saves folder and level, points the log at a scratch folder, starts a new run and restores the
 * settings afterwards. Tests write through the two output functions and then read the files back
 * from the path the log itself reports.
 */
#include "keldra/util/debuglog.h"
#include "tests/support/recordingprompter.h"
#include "tests/support/tempdir.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <thread>

namespace {
class DebugLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_OldDir = DebugLog::GetDebugDirectory();
        m_OldLevel = DebugLog::GetDebugLevel();
        DebugLog::SetDebugDirectory(m_Dir.Path());
        // The name is longer than six letters on purpose: file names carry only its first six,
        // "Quorli".
        DebugLog::SetProgramName("Quorlink");
        DebugLog::ResetRunForTests();
        TestPrompter().Clear();
    }
    void TearDown() override {
        DebugLog::SetDebugDirectory(m_OldDir);
        DebugLog::SetDebugLevel(m_OldLevel);
        DebugLog::SetProgramName(QString());
    }
    // A file that was never created gives an empty list, so tests can count zero lines without
    // checking that it exists. Skipping empty parts drops the piece after the last line end.
    QStringList Lines(const QString& base) const {
        QFile f(DebugLog::PathFor(base));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    TempDir m_Dir;
    QString m_OldDir;
    int m_OldLevel = 0;
};
} // namespace

TEST_F(DebugLogTest, FileNameIsRunStampProgramPrefixAndBase) {
    const QString stamp = DebugLog::GetFileName();
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d{6}$").match(stamp).hasMatch())
        << stamp.toStdString();
    EXPECT_EQ(DebugLog::PathFor("debug.txt"), m_Dir.Path() + "/" + stamp + "Quorli" + "debug.txt");
    // The stamp belongs to the run, not to the call; a changing stamp would scatter one run's
    // lines over several files.
    EXPECT_EQ(DebugLog::GetFileName(), stamp);
}

TEST_F(DebugLogTest, LineFormat) {
    OutPutErrorToDebugFile("dberror.txt", "./db.cpp", 17, "CKalveroDB::ExecuteSQL", -193);
    const QStringList lines = Lines("dberror.txt");
    ASSERT_EQ(lines.size(), 1);
    // The fraction is matched as six literal zeros, so times in the log are exact only to the
    // second.
    EXPECT_TRUE(
        QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.000000 CKalveroDB::ExecuteSQL \(-193\) )"
                           R"(File=\./db\.cpp Line 17$)")
            .match(lines[0])
            .hasMatch())
        << lines[0].toStdString();
}

TEST_F(DebugLogTest, LevelFiltering) {
    // Levels are bits: 54 is 32 + 16 + 4 + 2, so a line of level 4 passes and one of level 8 does
    // not. Levels 64 and 32 are written even at global level 0, the latter to the dump file, while
    // 128 needs its own bit.
    struct Case {
        int globalLevel;
        int lineLevel;
        const char* file; // nullptr: nothing written
    } cases[] = {
        {0, 2, nullptr},      {2, 2, "debug.txt"}, {54, 4, "debug.txt"}, {54, 8, nullptr},
        {0, 64, "debug.txt"}, {0, 32, "dump.txt"}, {2, 128, nullptr},    {128, 128, "debug.txt"},
    };
    for (const auto& c : cases) {
        DebugLog::ResetRunForTests();
        // Emptying the folder for each case keeps lines of earlier cases out of the counts.
        QDir(m_Dir.Path()).removeRecursively();
        QDir().mkpath(m_Dir.Path());
        DebugLog::SetDebugLevel(c.globalLevel);
        OutPutToDebugFile("./x.cpp", 1, "msg", c.lineLevel, 0);
        const int debugLines = Lines("debug.txt").size();
        const int dumpLines = Lines("dump.txt").size();
        if (!c.file) {
            EXPECT_EQ(debugLines + dumpLines, 0) << c.globalLevel << "/" << c.lineLevel;
        } else {
            EXPECT_EQ(QString(c.file) == "debug.txt" ? debugLines : dumpLines, 1)
                << c.globalLevel << "/" << c.lineLevel;
        }
    }
}

TEST_F(DebugLogTest, NoPasswordReachesALogAtAnyLevel) {
    struct Case {
        const char* what;
        QString text;
        QString logged;
    };
    // Two quotes in a row are one quote inside an SQL literal, so masking must run on to the real
    // end, or "secret2" would stay visible. A form value ends at a plain &, not at the encoded
    // %26. The last case holds the word as a literal and inside the longer name newpwd, and must
    // come through unchanged.
    const Case cases[] = {
        {"statement", "ALTER ROLE \"A\" LOGIN PASSWORD 'se''cret1';",
         "ALTER ROLE \"A\" LOGIN PASSWORD '***';"},
        {"lower case, text behind", "alter role a password  'it''s''secret2' valid until 'infinity'",
         "alter role a password  '***' valid until 'infinity'"},
        {"inside a block", "DO $k$ BEGIN ALTER ROLE \"B\" PASSWORD '''secret3'''; END $k$",
         "DO $k$ BEGIN ALTER ROLE \"B\" PASSWORD '***'; END $k$"},
        {"literal not closed", "ALTER ROLE b PASSWORD 'secret4", "ALTER ROLE b PASSWORD '***'"},
        {"form request",
         "POST /p HTTP/1.1\r\nContent-Length: 50\r\n\r\nrequest=login&pwd=se%26cr%25et5%27x&email=a%40b",
         "POST /p HTTP/1.1\r\nContent-Length: 50\r\n\r\nrequest=login&pwd=***&email=a%40b"},
        {"form field first, upper case", "PWD=secret6&alias=dummy", "pwd=***&alias=dummy"},
        {"no password", "SELECT 'password' FROM x WHERE newpwd=3", "SELECT 'password' FROM x WHERE newpwd=3"},
    };
    // The exact comparison also covers passwords split by escapes, such as se''cret1, which a
    // search for "secret" cannot find.
    for (const Case& c : cases)
        EXPECT_EQ(MaskPasswords(c.text), c.logged) << c.what;

    for (int bit = 1; bit <= 128; bit <<= 1) {
        // The level equals the bit of the line written below, so the filter lets every trace line
        // through for all eight bits.
        DebugLog::SetDebugLevel(bit);
        for (const Case& c : cases) {
            OutPutToDebugFile("./x.cpp", 1, c.text, bit, 0);
            OutPutErrorToDebugFile("dberror.txt", "./x.cpp", 2, c.text, 0);
        }
    }
    const QStringList lines = Lines("debug.txt") + Lines("dump.txt") + Lines("dberror.txt");
    // Each bit's own line, whichever file it goes to, and one error line per bit.
    EXPECT_EQ(lines.filter("email=a%40b").size(), 8 + 8);
    EXPECT_TRUE(lines.filter("secret").isEmpty()) << lines.filter("secret").join('\n').toStdString();
}

TEST_F(DebugLogTest, TwoThreadsWriteWholeLines) {
    auto writer = [](const char* tag) {
        for (int i = 0; i < 10000; ++i)
            OutPutErrorToDebugFile("debug.txt", "./t.cpp", i, QString(tag) + QString(40, 'x'), 0);
    };
    std::thread a(writer, "A"), b(writer, "B");
    // Both threads must have finished before the file is read, or the count could fall short of 2
    // x 10000.
    a.join();
    b.join();
    const QStringList lines = Lines("debug.txt");
    ASSERT_EQ(lines.size(), 20000);
    // Exactly one tag and 40 x are allowed, so a line mixed from both threads fails; the order of
    // the threads' lines does not matter.
    const QRegularExpression whole(R"(^\S+ \S+ [AB]x{40} \(0\) File=\./t\.cpp Line \d+$)");
    for (const QString& line : lines)
        ASSERT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
}

TEST_F(DebugLogTest, UnwritableFolderIsReportedOnceAndDoesNotBlock) {
    DebugLog::SetDebugDirectory(m_Dir.Path() + "/missing/folder");
    for (int i = 0; i < 1000; ++i)
        OutPutErrorToDebugFile("debug.txt", "./t.cpp", i, "line", 0);
    // A thousand failed writes give one message, so a full or missing folder cannot flood the user
    // with boxes.
    ASSERT_EQ(TestPrompter().Texts().size(), 1);
    EXPECT_TRUE(TestPrompter().Texts()[0].contains("debug.txt"));
}

TEST_F(DebugLogTest, EmptyFolderMeansWorkingDirectory) {
    const QString old = QDir::currentPath();
    // The working directory belongs to the whole process, so it is moved to the scratch folder
    // only for the write and put back before the check, which uses the full path.
    QDir::setCurrent(m_Dir.Path());
    DebugLog::SetDebugDirectory(QString());
    OutPutErrorToDebugFile("debug.txt", "./t.cpp", 1, "here", 0);
    QDir::setCurrent(old);
    EXPECT_TRUE(QFile::exists(m_Dir.Path() + "/" + DebugLog::GetFileName() + "Quorlidebug.txt"));
}
