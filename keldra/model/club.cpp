/*
 * Defines the shared club cache; a name returned refers into it or to defaultDummy.
 */
#include "keldra/model/club.h"

#include "keldra/model/cachedname.h"

std::map<unsigned int, ClubCarrier> Club::m_clubs;
const std::string Club::defaultDummy;

const std::string& Club::GetName(unsigned int id) {
    return CachedName(m_clubs, id, defaultDummy);
}
