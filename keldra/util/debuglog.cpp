/*
 * Appends the trace and error lines of a run to files whose names start with the run stamp and
 * program name. OutPutToDebugFile filters by level and hands over to OutPutErrorToDebugFile, which
 * masks passwords, writes the line and closes the file again. One mutex guards the folder, the
 * names and the append, so lines of different threads do not mix; helpers ending in Locked need it
 * held by the caller. Folder and program name are part of the path, so changing them later sends
 * further lines to another file.
 */
#include "keldra/util/debuglog.h"

#include "keldra/util/prompter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
// 54 is 2 + 4 + 16 + 32: Entry, Sql, Program and Dump are on, Publish (128) is off. Being atomic,
// it is read without the mutex.
std::atomic<int> g_Level{54};
std::mutex g_Mutex; // guards everything below and each append
QString g_Directory;
QString g_RunStamp;
QString g_ProgramName;
QSet<QString> g_ReportedFailures;

QString NowText() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + ".000000";
}

// Made once, so a run keeps its file names past midnight. "2026-12-08 01:40:26.000000" loses its
// colons and fraction and becomes "2026-12-08 014026".
QString RunStampLocked() {
    if (g_RunStamp.isEmpty())
        g_RunStamp = NowText().remove(':').remove(QStringLiteral(".000000"));
    return g_RunStamp;
}

// Without an application object the name comes from the C library; whichever is found first is
// kept. The full name is stored and cut to six characters only on return.
QString ProgramNameLocked() {
    if (g_ProgramName.isEmpty()) {
        QString name = QCoreApplication::instance()
                           ? QFileInfo(QCoreApplication::applicationFilePath()).baseName()
                           : QString::fromLocal8Bit(program_invocation_short_name);
        g_ProgramName = name;
    }
    return g_ProgramName.left(6);
}

// No separator stands between the parts: program "timing" and "debug.txt" give
// "<folder>/2026-12-08 014026timingdebug.txt". With no folder set, the current working directory
// is asked for each time.
QString PathLocked(const QString& baseName) {
    const QString folder = g_Directory.isEmpty() ? QDir::currentPath() : g_Directory;
    return folder + "/" + RunStampLocked() + ProgramNameLocked() + baseName;
}

// Message boxes belong to the thread that owns the application object; without such an object the
// answer is false.
bool OnWindowThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
} // namespace

int DebugLog::GetDebugLevel() {
    return g_Level.load();
}
void DebugLog::SetDebugLevel(int level) {
    g_Level.store(level);
}

void DebugLog::SetCurrentDirectoryA() {
    SetDebugDirectory(QDir::currentPath().left(255));
}

void DebugLog::SetDebugDirectory(const QString& folder) {
    std::lock_guard lock(g_Mutex);
    g_Directory = folder;
}

QString DebugLog::GetDebugDirectory() {
    std::lock_guard lock(g_Mutex);
    return g_Directory;
}

QString DebugLog::GetFileName() {
    std::lock_guard lock(g_Mutex);
    return RunStampLocked();
}

void DebugLog::SetProgramName(const QString& name) {
    std::lock_guard lock(g_Mutex);
    g_ProgramName = name;
}

QString DebugLog::ProgramPrefix() {
    std::lock_guard lock(g_Mutex);
    return ProgramNameLocked();
}

QString DebugLog::PathFor(const QString& baseName) {
    std::lock_guard lock(g_Mutex);
    return PathLocked(baseName);
}

// Folder, program name and level stay as they are.
void DebugLog::ResetRunForTests() {
    std::lock_guard lock(g_Mutex);
    g_RunStamp.clear();
    g_ReportedFailures.clear();
}

QString LogSourceName(const char* file) {
    const char* slash = std::strrchr(file, '/');
    return QStringLiteral("./") + QString::fromUtf8(slash ? slash + 1 : file);
}

// "PASSWORD 'a''b'" becomes "PASSWORD '***'", and "id=1&pwd=x%26y&z=2" becomes "id=1&pwd=***&z=2".
// The captured text before each value is put back through \1.
QString MaskPasswords(const QString& text) {
    // An SQL literal ends at a quote that is not doubled; one that is not closed runs to the
    // end of the text.
    static const QRegularExpression sql(QStringLiteral("\\b(PASSWORD\\s+)'(?:[^']|'')*('|$)"),
                                        QRegularExpression::CaseInsensitiveOption);
    // A form-encoded value holds no raw '&' nor blank: its own are %-escaped.
    static const QRegularExpression form(QStringLiteral("(^|[&?\\s])pwd=[^&\\s]*"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString masked = text;
    masked.replace(sql, QStringLiteral("\\1'***'"));
    masked.replace(form, QStringLiteral("\\1pwd=***"));
    return masked;
}

void OutPutErrorToDebugFile(const QString& fileName, const QString& sourceFile, int line,
                            const QString& message, int code) {
    QString failedPath;
    QString reason;
    {
        std::lock_guard lock(g_Mutex);
        const QString path = PathLocked(fileName);
        const QByteArray text = QStringLiteral("%1 %2 (%3) File=%4 Line %5\n")
                                    .arg(NowText(), MaskPasswords(message))
                                    .arg(code)
                                    .arg(sourceFile)
                                    .arg(line)
                                    .toUtf8();
        // Opening and closing for each line leaves nothing in the stdio buffer should the program
        // end abruptly.
        std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "ab");
        bool ok = f && std::fwrite(text.constData(), 1, size_t(text.size()), f) == size_t(text.size());
        if (!f)
            reason = QString::fromLocal8Bit(std::strerror(errno));
        // fclose flushes the buffer, so a full disk may show up only here, after fwrite has
        // succeeded.
        if (f && std::fclose(f) != 0)
            ok = false;
        if (!ok && !g_ReportedFailures.contains(path)) {
            // One report per file and run: a failing log must not flood the user from timer code.
            g_ReportedFailures.insert(path);
            failedPath = path;
            if (reason.isEmpty())
                reason = QStringLiteral("write failed");
        }
    }
    // Empty when the line was written or this path has already been reported. The mutex is free by
    // now, because the box may let timers run that log again and would otherwise deadlock.
    if (failedPath.isEmpty())
        return;
    const QString report = QStringLiteral("Can't write log file %1: %2").arg(failedPath, reason);
    if (OnWindowThread())
        KMessageBox(report, MessageBox::MB_OK | MessageBox::MB_ICONERROR);
    else
        std::fprintf(stderr, "%s\n", qPrintable(report));
}

void OutPutToDebugFile(const QString& sourceFile, int line, const QString& message, int level, int code) {
    // Dump and Always ignore the set level. At the default 54 a Publish line is dropped (128 & 54
    // is 0) and an Entry line is written (2 & 54 is 2).
    const bool always = level & (DebugLevel::Dump | DebugLevel::Always);
    if (!always && (level & g_Level.load()) == 0)
        return;
    OutPutErrorToDebugFile((level & DebugLevel::Dump) ? QStringLiteral("dump.txt")
                                                      : QStringLiteral("debug.txt"),
                           sourceFile, line, message, code);
}
