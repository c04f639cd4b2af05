#pragma once

#include "keldra/util/micdatetime.h"

#include <map>
#include <string>

class CKalveroDB;

// A row of DBA.CLUB as the cache keeps it.
struct ClubCarrier {
    unsigned int id = 0;
    std::string name;
    std::string country;
    MiCDateTime edited; // now until read
};

// The process-wide copy of the club register, for names by id.
class Club {
public:
    static void AddAllClubs(CKalveroDB* db);
    // The club's name; an empty text for an id not loaded.
    static const std::string& GetName(unsigned int id);

    static std::map<unsigned int, ClubCarrier> m_clubs;
    static const std::string defaultDummy;
};
