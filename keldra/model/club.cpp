#include "keldra/model/club.h"

#include "keldra/model/registercache.h"

std::map<unsigned int, ClubCarrier> Club::m_clubs;
const std::string Club::defaultDummy;

void Club::AddAllClubs(CKalveroDB* db) {
    ReloadRegisterCache(
        db, QStringLiteral("SELECT ID,NAME,COUNTRY,EDITED  FROM DBA.CLUB"), [] { m_clubs.clear(); },
        [](const CKalveroRecord& rs) {
            ClubCarrier club;
            rs.GetFieldValue(0, club.id);
            rs.GetFieldValue(1, club.name);
            rs.GetFieldValue(2, club.country);
            rs.GetFieldValue(3, club.edited);
            m_clubs[club.id] = club;
        });
}

const std::string& Club::GetName(unsigned int id) {
    return CachedName(m_clubs, id, defaultDummy);
}
