#include "keldra/util/debuglog.h"
#include "tests/support/recordingprompter.h"

#ifdef KELDRA_TEST_WIDGETS
#include <QApplication>
#else
#include <QCoreApplication>
#endif
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {
std::shared_ptr<RecordingPrompter> g_Prompter = std::make_shared<RecordingPrompter>();
}

RecordingPrompter& TestPrompter() {
    return *g_Prompter;
}

// One application object for the whole run (on the offscreen platform where it has windows); the
// configuration and log folders are private to the run.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    if (qEnvironmentVariableIsEmpty("KELDRA_CONFIG_DIR"))
        qputenv("KELDRA_CONFIG_DIR", config.path().toUtf8());
#ifdef KELDRA_TEST_WIDGETS
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    InstallPrompter(g_Prompter);
    QTemporaryDir logs;
    DebugLog::SetDebugDirectory(logs.path());
    // Level 0 before anything runs: the load-time level would trace every statement.
    DebugLog::SetDebugLevel(0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
