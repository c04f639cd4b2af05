#pragma once

#include <QString>

// Level bits of the trace log.
namespace DebugLevel {
constexpr int Entry = 2;     // function-entry trace
constexpr int Sql = 4;       // statements and their execution times
constexpr int Program = 16;  // the programs' own traces
constexpr int Dump = 32;     // always written, to dump.txt
constexpr int Always = 64;   // always written, to debug.txt
constexpr int Publish = 128; // publishing client
} // namespace DebugLevel

// Process-wide state of the log: level, folder and the run stamp that starts the
// name of every log file of this run. Thread-safe: the serial threads log too.
class DebugLog {
public:
    static int GetDebugLevel();
    static void SetDebugLevel(int level);
    // Sets the log folder to the process's working directory (at most 255 characters).
    static void SetCurrentDirectoryA();
    static void SetDebugDirectory(const QString& folder);
    static QString GetDebugDirectory();
    // The run stamp ("2026-12-08 014026"), made on first use and kept for the process.
    static QString GetFileName();
    // First six characters of the program name start every log file name after the stamp.
    static void SetProgramName(const QString& name);
    static QString ProgramPrefix();
    // Full path of the log file with the given base name ("debug.txt").
    static QString PathFor(const QString& baseName);
    // Forgets the run stamp and reported failures; tests use it to start a fresh run.
    static void ResetRunForTests();
};

// The text as a log may hold it: the value of every SQL PASSWORD literal and of every
// form field pwd is masked. Every line written to a log file passes through it.
QString MaskPasswords(const QString& text);

void OutPutToDebugFile(const QString& sourceFile, int line, const QString& message, int level, int code);
void OutPutErrorToDebugFile(const QString& fileName, const QString& sourceFile, int line,
                            const QString& message, int code);

// Source file name as the log shows it: "./name.cpp".
QString LogSourceName(const char* file);

#define KELDRA_TRACE(message)                                                                                \
    OutPutToDebugFile(LogSourceName(__FILE__), __LINE__, (message), DebugLevel::Entry, 0)
#define KELDRA_LOG(message, level) OutPutToDebugFile(LogSourceName(__FILE__), __LINE__, (message), (level), 0)
#define KELDRA_ERROR(file, message, code)                                                                    \
    OutPutErrorToDebugFile((file), LogSourceName(__FILE__), __LINE__, (message), (code))
