/*
 * Reduces UTF-8 to characters up to U+00FF, with "_" for the rest. Each round of the loop takes a
 * lead byte and the continuation bytes that belong to it, and emits one character.
 */
#include "keldra/publish/servicetext.h"

namespace {
bool Continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}
} // namespace

QString ServiceText(const std::string& utf8) {
    QString out;
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out += lead == 0 ? QChar('_') : QChar(lead);
            ++i;
            continue;
        }
        int length = 0;
        uint32_t code = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        }
        size_t k = 1;
        // Stops at the first byte that is not a continuation, so that byte is read as the next
        // lead instead of being swallowed by a truncated sequence.
        while (length > 0 && static_cast<int>(k) < length && i + k < n &&
               Continuation(static_cast<unsigned char>(utf8[i + k]))) {
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
            ++k;
        }
        // Overlong forms (a character of two bytes below U+0080) are refused as invalid.
        const bool whole = length > 0 && static_cast<int>(k) == length;
        // C3 A9 gives 0xE9 and is kept; E2 82 AC has length 3 and becomes a single "_".
        if (whole && length == 2 && code >= 0x80 && code <= 0xFF)
            out += QChar(static_cast<char16_t>(code));
        else
            out += QChar('_');
        // k is at least 1, so even a stray byte moves the loop on.
        i += k;
    }
    return out;
}
