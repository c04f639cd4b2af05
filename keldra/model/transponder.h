#pragma once

#include <QString>
#include <cstdint>
#include <map>

class CKalveroDB;

// The process-wide copy of DBA.TRANSPONDER: the track's short number of a transponder
// and the transponder number (unsigned 32-bit, as the decoder reports it) of a short number.
class Transponder {
public:
    static void AddAllTransponders(CKalveroDB* db);
    // 0 when not loaded.
    static uint32_t GetLongNumber(int shortNumber);
    static int GetShortNumber(uint32_t transponder);
    // "[short] transponder" when a short number is known, else the transponder alone.
    static void SetTransponderText(QString& text, uint32_t transponder);

    static std::map<int, uint32_t> short_long;
    static std::map<uint32_t, int> long_short;
};
