#include "keldra/util/format.h"

#include <cstdint>

// A language text used as a format pattern, then its arguments, separated by zero bytes.
// Whether or not the placeholders match, every argument must reach the shown text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<QByteArray> pieces = bytes.split('\0');
    const QString pattern = QString::fromUtf8(pieces.takeFirst());
    QStringList args;
    for (const QByteArray& piece : pieces)
        args << QString::fromUtf8(piece);
    const QString shown = CheckedFormat(pattern, args);
    qsizetype length = 0;
    for (const QString& arg : args) {
        if (!shown.contains(arg))
            __builtin_trap();
        length += arg.size();
    }
    if (shown.size() < length)
        __builtin_trap();
    return 0;
}
