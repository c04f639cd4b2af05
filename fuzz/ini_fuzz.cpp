/*
 * Writes the input to a per-process temporary file, opens it as an IniFile, reads two settings,
 * writes one and traps unless it reads back.
 */
#include "keldra/util/inifile.h"

#include <QDir>
#include <QFile>
#include <cstdint>
#include <unistd.h>

// Feeds arbitrary bytes to the INI reader and writer as a profile file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString path = QDir::tempPath() + QStringLiteral("/ini_fuzz_%1.ini").arg(getpid());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    f.close();
    IniFile ini(path);
    (void)ini.GetProfileString("System", "Settings", "x");
    (void)ini.GetProfileInt("SETTINGS", "DEBUG_ON2", 7);
    ini.WriteProfileString("System", "Settings", "9600,n,8,1");
    // Written under capitalised names and read under lower-case ones, so section and key must
    // match without regard to case.
    if (ini.GetProfileString("system", "settings") != "9600,n,8,1")
        __builtin_trap();
    return 0;
}
