#include "keldra/util/debuglog.h"
#include "tests/support/recordingprompter.h"

#ifdef KELDRA_TEST_WIDGETS
#include <QApplication>
#else
#include <QCoreApplication>
#endif
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {
std::shared_ptr<RecordingPrompter> g_Prompter = std::make_shared<RecordingPrompter>();

// Every test starts from an empty configuration folder and an empty log folder, whatever the
// tests before it wrote there (a setting a menu switched on, a log line), so no test depends on
// the order the tests run in.
class FreshFolders : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        m_Folders = std::make_unique<QTemporaryDir>();
        QDir(m_Folders->path()).mkpath(QStringLiteral("config"));
        QDir(m_Folders->path()).mkpath(QStringLiteral("logs"));
        qputenv("KELDRA_CONFIG_DIR", m_Folders->filePath(QStringLiteral("config")).toUtf8());
        DebugLog::SetDebugDirectory(m_Folders->filePath(QStringLiteral("logs")));
        DebugLog::ResetRunForTests();
        // Level 0: the load-time level would trace every statement.
        DebugLog::SetDebugLevel(0);
    }
    void OnTestEnd(const ::testing::TestInfo&) override { m_Folders.reset(); }

private:
    std::unique_ptr<QTemporaryDir> m_Folders;
};
} // namespace

RecordingPrompter& TestPrompter() {
    return *g_Prompter;
}

// One application object for the whole run (on the offscreen platform where it has windows); the
// configuration and log folders are private to each test.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef KELDRA_TEST_WIDGETS
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    InstallPrompter(g_Prompter);
    // Level 0 before anything runs: the load-time level would trace every statement.
    DebugLog::SetDebugLevel(0);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshFolders);
    return RUN_ALL_TESTS();
}
