#pragma once

#include <QString>

class CKalveroDB;

// The statements of building a race from an imported driver list.
namespace ImportSql {

// One imported driver as the person register takes it.
struct ImportedPerson {
    QString firstName;
    QString lastName;
    QString licenceNumber;
    QString licenceClass;
    QString country;
    QString club;
    QString team;
    QString className;
    int startNumber = 0;
    long long transponder = 0;
};

// The person of the driver: the one person of the same licence number and country gets the
// file's values (and keeps what the file does not supply), otherwise a new person is made.
// A blank licence number never matches. Throws a TextException naming the licence number
// and country when several persons share them.
int WritePerson(CKalveroDB* db, const ImportedPerson& driver);

// Register look-ups of the check: a club by name, a country by id, a licence class by name.
enum class Register { Club, Country, LicenceClass };
bool Known(CKalveroDB* db, Register table, const QString& value);

} // namespace ImportSql
