#include "quorlap/wizard/eventfile.h"

#include <QDir>
#include <QFile>
#include <cstdint>
#include <unistd.h>

// Arbitrary bytes as the event file, read from disk as the racing wizard's event page reads it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString path = QDir::tempPath() + QStringLiteral("/eventfile_fuzz_%1.xml").arg(getpid());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    f.close();
    const EventReading r = ReadEventFile(path);
    if (r.read == !r.error.isEmpty() || (!r.read && !r.events.empty()))
        __builtin_trap();
    return 0;
}
