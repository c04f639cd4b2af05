#pragma once

#include <QString>

// The database side of the general settings: rows of GENERALSETTING. The database
// connection implements it; the settings functions need nothing else of it.
class GeneralSettingsStore {
public:
    virtual ~GeneralSettingsStore() = default;
    virtual bool IsOpen() const = 0;
    // VALUE of the row, def when there is none, "-1" on a database error.
    virtual QString GetValueGeneralSettings(unsigned int id, const QString& def) = 0;
    // Inserts the row (answers false) or, when it exists, updates it (answers true).
    virtual bool SetValueGeneralSettings(unsigned int id, const QString& value) = 0;
};
