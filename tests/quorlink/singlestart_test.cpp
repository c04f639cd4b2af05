/*
 * Starts the built program twice on one shared temporary folder and checks that the second process
 * reports the first and exits with code 1 while the first is still running. Both get the same
 * environment, so they compete for the same lock file. The second is started only once that file
 * exists; started earlier, it could take the lock itself.
 */
#include "tests/support/patience.h"
#include "tests/support/tempdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

namespace {
QString ProgramPath() {
    // Resolved from the test binary's own folder, so the working directory does not matter but the
    // build tree's layout does.
    return QDir(QCoreApplication::applicationDirPath()).filePath("../quorlink/Quorlink");
}

// The program without a screen, with folders of its own.
void Prepare(QProcess& process, const TempDir& dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", dir.Path());
    env.insert("KELDRA_CONFIG_DIR", dir.Path());
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir.Path());
}
} // namespace

TEST(QuorlinkProgram, SecondStartSaysSoAndEndsWhileTheFirstRunsOn) {
    ASSERT_TRUE(QFileInfo::exists(ProgramPath())) << ProgramPath().toStdString();
    TempDir dir;
    // The runtime folder must be private, or the program picks another one.
    QFile::setPermissions(dir.Path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess first;
    Prepare(first, dir);
    first.start(ProgramPath(), {});
    ASSERT_TRUE(first.waitForStarted(kPatienceMs));
    // The first copy holds its lock before it builds its window.
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(dir.File("QuorlinkMutex.lock")) && waited.elapsed() < kPatienceMs)
        QThread::msleep(10);
    ASSERT_TRUE(QFileInfo::exists(dir.File("QuorlinkMutex.lock")));
    QProcess second;
    Prepare(second, dir);
    second.start(ProgramPath(), {});
    ASSERT_TRUE(second.waitForFinished(kPatienceMs));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError()).contains("Quorlink already started"));
    EXPECT_EQ(first.state(), QProcess::Running);
    // The first copy is still running here, so it is killed and waited for before its QProcess and
    // then the folder are destroyed.
    first.kill();
    first.waitForFinished(kPatienceMs);
}
