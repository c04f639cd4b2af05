/*
 * Answers lookups in two maps, one per direction, through find, so that a miss gives 0 and adds no
 * entry; 0 therefore also makes the text fall back to the plain transponder number.
 */
#include "keldra/model/transponder.h"

std::map<int, uint32_t> Transponder::short_long;
std::map<uint32_t, int> Transponder::long_short;

uint32_t Transponder::GetLongNumber(int shortNumber) {
    const auto found = short_long.find(shortNumber);
    return found == short_long.end() ? 0 : found->second;
}

int Transponder::GetShortNumber(uint32_t transponder) {
    const auto found = long_short.find(transponder);
    return found == long_short.end() ? 0 : found->second;
}

void Transponder::SetTransponderText(QString& text, uint32_t transponder) {
    const int shortNumber = GetShortNumber(transponder);
    text = shortNumber > 0 ? QStringLiteral("[%1] %2").arg(shortNumber).arg(transponder)
                           : QString::number(transponder);
}
