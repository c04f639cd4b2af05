#pragma once

#include <map>
#include <string>

class CKalveroDB;

// A racing-licence class (debutant, ...) and the id of the points rule that goes with it.
struct RacingLicensCarrier {
    unsigned int id = 0;
    std::string name;
    int rule = 0;
};

// The process-wide copy of DBA.LICENS, for class names by id.
class RacingLicens {
public:
    static void AddAllRacingLicens(CKalveroDB* db);
    // The class's name; an empty text for an id not loaded.
    static const std::string& GetName(unsigned int id);

    static std::map<unsigned int, RacingLicensCarrier> m_racingLicens;
    static const std::string defaultDummy;
};
