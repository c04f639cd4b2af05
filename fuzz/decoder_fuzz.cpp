#include "keldra/util/inifile.h"
#include "quorlink/decoderprotocol.h"

#include <QDir>
#include <cstdint>
#include <unistd.h>

// The first byte picks the dialect and how the rest arrives (as TCP packets or as serial
// chunks cut at arbitrary places); the rest is what the decoder sent.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const char* const kDialects[] = {"szAMB20", "szAMB130", "AMB130_2"};
    static const QString path = QDir::tempPath() + QStringLiteral("/decoder_fuzz_%1.ini").arg(getpid());
    QFile::remove(path);
    IniFile profile(path);
    const uint8_t mode = data[0];
    auto protocol = MakeDecoderProtocol(kDialects[mode % 3], profile);
    const QByteArray text(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    PassingQueue queue;
    const bool serial = (mode & 0x80) != 0;
    const qsizetype chunk = 1 + ((mode >> 2) & 0x1F);
    for (qsizetype at = 0; at < text.size(); at += chunk) {
        const QByteArray part = text.mid(at, chunk);
        if (serial)
            protocol->AddTextFromSerial(part, queue);
        else
            protocol->AddTextFromTcp(part, queue);
    }
    // A passing always comes from a record: a line, or in the szAMB20 dialect each "@".
    const size_t records = size_t(text.count('\n')) + 1 + (mode % 3 == 0 ? size_t(text.count('@')) : 0);
    if (queue.size() > records)
        __builtin_trap();
    if (protocol->Buffer().size() > DecoderProtocol::MaxBuffer + chunk)
        __builtin_trap();
    for (const Passing& p : queue)
        (void)protocol->FormatPassing(p, false);
    (void)protocol->TakeMessages();
    return 0;
}
