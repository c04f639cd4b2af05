#include "keldra/model/transponder.h"

#include "keldra/model/registercache.h"

std::map<int, uint32_t> Transponder::short_long;
std::map<uint32_t, int> Transponder::long_short;

void Transponder::AddAllTransponders(CKalveroDB* db) {
    ReloadRegisterCache(
        db, QStringLiteral("SELECT NUMBER,TRANSPONDER  FROM DBA.TRANSPONDER"),
        [] {
            short_long.clear();
            long_short.clear();
        },
        [](const CKalveroRecord& rs) {
            int number = 0;
            long long transponder = 0;
            rs.GetFieldValue(0, number);
            rs.GetFieldValue(1, transponder);
            if (number <= 0 || transponder <= 0 || transponder > UINT32_MAX)
                return;
            short_long[number] = static_cast<uint32_t>(transponder);
            long_short[static_cast<uint32_t>(transponder)] = number;
        });
}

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
