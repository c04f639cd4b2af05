/*
 * Starts the built program as a separate process without a screen and checks that it reaches its
 * log-on dialog and stays there. The configuration and the logs live in a temporary directory, and
 * the test learns how far the program has come by searching those logs.
 */
#include "tests/support/patience.h"
#include "tests/support/tempdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

QString ProgramPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath("../quorlap/Quorlap");
}

// Whether any log file the program wrote in dir holds text.
bool LogHolds(const QString& dir, const QString& text) {
    // A file that cannot be opened is passed over; the caller polls, so a later pass can still
    // find the text.
    QDirIterator it(dir, {"*.txt"}, QDir::Files);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(text))
            return true;
    }
    return false;
}

TEST(QuorlapProgram, ComesUpOffscreenAndWaitsAtItsLogOnDialog) {
    ASSERT_TRUE(QFileInfo::exists(ProgramPath())) << ProgramPath().toStdString();
    TempDir dir;
    QFile ini(dir.File("QUORLAP.INI"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[SETTINGS]\nDEBUG_ON2=2\n"); // entry traces only
    // Closing flushes the settings to disk before the program starts and reads them.
    ini.close();
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KELDRA_CONFIG_DIR", dir.Path());
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.Path());
    program.start(ProgramPath(), {});
    ASSERT_TRUE(program.waitForStarted(kPatienceMs));
    // The dialog traces its start; the program then waits for an answer, running.
    bool waiting = false;
    QElapsedTimer waited;
    waited.start();
    while (!waiting && program.state() == QProcess::Running && waited.elapsed() < kPatienceMs) {
        // Serves as the pause between two looks at the logs, and returns early if the program
        // exits.
        program.waitForFinished(50);
        waiting = LogHolds(dir.Path(), "LoginDlg::OnInitDialog");
    }
    EXPECT_TRUE(waiting);
    EXPECT_EQ(program.state(), QProcess::Running);
    // The dialog would wait for an answer for ever, so the process is ended by force.
    program.kill();
    program.waitForFinished(kPatienceMs);
}

} // namespace
