// The register caches of the model filled from their tables.
#include "keldra/db/registercache.h"
#include "keldra/model/club.h"
#include "keldra/model/racinglicens.h"
#include "keldra/model/transponder.h"

void Club::AddAllClubs(CKalveroDB* db) {
    ReloadRegisterCache(
        db, QStringLiteral("SELECT ID,NAME,COUNTRY,EDITED  FROM DBA.CLUB"), [] { m_clubs.clear(); },
        [](const CKalveroRecord& rs) {
            ClubCarrier club;
            rs.GetFieldValue(0, club.id);
            rs.GetFieldValue(1, club.name);
            rs.GetFieldValue(2, club.country);
            rs.GetFieldValue(3, club.edited);
            // Keyed by the row's ID, so a second row with the same ID would replace the first.
            m_clubs[club.id] = club;
        });
}

void RacingLicens::AddAllRacingLicens(CKalveroDB* db) {
    ReloadRegisterCache(
        db, QStringLiteral("SELECT ID,NAME,RULE  FROM DBA.LICENS"), [] { m_racingLicens.clear(); },
        [](const CKalveroRecord& rs) {
            RacingLicensCarrier licens;
            rs.GetFieldValue(0, licens.id);
            rs.GetFieldValue(1, licens.name);
            rs.GetFieldValue(2, licens.rule);
            m_racingLicens[licens.id] = licens;
        });
}

void Transponder::AddAllTransponders(CKalveroDB* db) {
    ReloadRegisterCache(
        db, QStringLiteral("SELECT NUMBER,TRANSPONDER  FROM DBA.TRANSPONDER"),
        [] {
            // Both maps are filled from the same rows, one for each direction of lookup, so they
            // are emptied together.
            short_long.clear();
            long_short.clear();
        },
        [](const CKalveroRecord& rs) {
            int number = 0;
            long long transponder = 0;
            rs.GetFieldValue(0, number);
            rs.GetFieldValue(1, transponder);
            // The code is read as 64 bits so that its range can be checked before it is narrowed:
            // 4294967296 would otherwise turn into 0.
            if (number <= 0 || transponder <= 0 || transponder > UINT32_MAX)
                return;
            // If rows give number 5 the codes 1000 and then 2000, short_long keeps 2000 for 5,
            // while long_short leads from both codes to 5.
            short_long[number] = static_cast<uint32_t>(transponder);
            long_short[static_cast<uint32_t>(transponder)] = number;
        });
}
