#include "keldra/util/cmistring.h"
#include "keldra/util/paths.h"
#include "quorlap/wizard/participantimport.h"

#include <cstdint>

// Arbitrary bytes as a driver import file, decoded and read into classes as the racing
// wizard reads it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reading's stop message is a language text with place holders.
    static const bool loaded = CMiString::LoadFromFile(InstallFolder() + "/en.lang");
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = DecodeImportText(bytes);
    if (text.size() > bytes.size())
        __builtin_trap();
    ImportedClasses classes;
    const ImportReading r = ParseDriverText(text, classes);
    int drivers = 0;
    for (const auto& [name, list] : classes)
        for (size_t i = 0; i < list.size(); ++i, ++drivers)
            if (list[i].GetStartPosition() != int(i) + 1)
                __builtin_trap();
    if (drivers != r.drivers || (r.stopLine && r.stopFields == 12) ||
        (loaded && (r.stopLine != 0) != !r.message.isEmpty()))
        __builtin_trap();
    return 0;
}
