#include "keldra/model/racinglicens.h"

#include "keldra/model/registercache.h"

std::map<unsigned int, RacingLicensCarrier> RacingLicens::m_racingLicens;
const std::string RacingLicens::defaultDummy;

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

const std::string& RacingLicens::GetName(unsigned int id) {
    return CachedName(m_racingLicens, id, defaultDummy);
}
