/*
 * Parses the input as a language file and traps on more records than lines.
 */
#include "keldra/util/languagefile.h"

#include <cstdint>

// A language file of arbitrary bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto records = ParseLanguageFile(bytes);
    // Text without a newline still holds one line, hence the added one.
    if (records.size() > size_t(bytes.count('\n')) + 1)
        __builtin_trap();
    (void)DecodeWindows1252(bytes);
    return 0;
}
