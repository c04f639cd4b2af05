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
        DebugLog::SetProgramName("Quorlink");
        DebugLog::ResetRunForTests();
        TestPrompter().Clear();
    }
    void TearDown() override {
        DebugLog::SetDebugDirectory(m_OldDir);
        DebugLog::SetDebugLevel(m_OldLevel);
        DebugLog::SetProgramName(QString());
    }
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
    EXPECT_EQ(DebugLog::GetFileName(), stamp);
}

TEST_F(DebugLogTest, LineFormat) {
    OutPutErrorToDebugFile("dberror.txt", "./db.cpp", 17, "CKalveroDB::ExecuteSQL", -193);
    const QStringList lines = Lines("dberror.txt");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(
        QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.000000 CKalveroDB::ExecuteSQL \(-193\) )"
                           R"(File=\./db\.cpp Line 17$)")
            .match(lines[0])
            .hasMatch())
        << lines[0].toStdString();
}

TEST_F(DebugLogTest, LevelFiltering) {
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

TEST_F(DebugLogTest, TwoThreadsWriteWholeLines) {
    auto writer = [](const char* tag) {
        for (int i = 0; i < 10000; ++i)
            OutPutErrorToDebugFile("debug.txt", "./t.cpp", i, QString(tag) + QString(40, 'x'), 0);
    };
    std::thread a(writer, "A"), b(writer, "B");
    a.join();
    b.join();
    const QStringList lines = Lines("debug.txt");
    ASSERT_EQ(lines.size(), 20000);
    const QRegularExpression whole(R"(^\S+ \S+ [AB]x{40} \(0\) File=\./t\.cpp Line \d+$)");
    for (const QString& line : lines)
        ASSERT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
}

TEST_F(DebugLogTest, UnwritableFolderIsReportedOnceAndDoesNotBlock) {
    DebugLog::SetDebugDirectory(m_Dir.Path() + "/missing/folder");
    for (int i = 0; i < 1000; ++i)
        OutPutErrorToDebugFile("debug.txt", "./t.cpp", i, "line", 0);
    ASSERT_EQ(TestPrompter().Texts().size(), 1);
    EXPECT_TRUE(TestPrompter().Texts()[0].contains("debug.txt"));
}

TEST_F(DebugLogTest, EmptyFolderMeansWorkingDirectory) {
    const QString old = QDir::currentPath();
    QDir::setCurrent(m_Dir.Path());
    DebugLog::SetDebugDirectory(QString());
    OutPutErrorToDebugFile("debug.txt", "./t.cpp", 1, "here", 0);
    QDir::setCurrent(old);
    EXPECT_TRUE(QFile::exists(m_Dir.Path() + "/" + DebugLog::GetFileName() + "Quorlidebug.txt"));
}
