/*
 * Holds the shared licence-class map and answers name lookups, with defaultDummy as the fallback.
 */
#include "keldra/model/racinglicens.h"

#include "keldra/model/cachedname.h"

std::map<unsigned int, RacingLicensCarrier> RacingLicens::m_racingLicens;
const std::string RacingLicens::defaultDummy;

const std::string& RacingLicens::GetName(unsigned int id) {
    return CachedName(m_racingLicens, id, defaultDummy);
}
