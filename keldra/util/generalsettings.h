#pragma once

#include "keldra/util/settingsstore.h"

#include <QString>

// The tunable values of the installation, each addressed by a number with one fixed
// place: a row of GENERALSETTING (shared by all workstations), or a key of section
// "SETTINGS" of "QUORLAP.INI" or "Quorlink.INI" (per workstation). Every value travels
// as text. db may be null for the INI settings; database settings need it open.

// Throws TextException "Can't get setting" for an id that is no setting (after telling
// the user) and "Can't get value" for a database setting without an open connection.
QString GetValueFromGeneralSettings(unsigned int id, GeneralSettingsStore* db);
// The text's leading decimal number; 0 when it has none.
int GetIntValueFromGeneralSettings(unsigned int id, GeneralSettingsStore* db);
// As above, but a setting without a stored value or default reads as 0.
int GetIntValueFromGeneralSettingsOrZero(unsigned int id, GeneralSettingsStore* db);
// True only when the number is above 0.
bool GetBoolValueFromGeneralSettings(unsigned int id, GeneralSettingsStore* db);

// Non-zero when an INI write succeeded; for database settings the store's answer
// (0 after inserting a new row, 1 after updating one), which does not tell success.
// Throws "Can't set setting" for an id that is no setting and "Can't set value" for a
// database setting without an open connection.
int SetValueGeneralSettings(unsigned int id, const QString& text, GeneralSettingsStore* db);
int SetValueGeneralSettings(unsigned int id, int value, GeneralSettingsStore* db);

// "PASSING" for the database name and engine (67, 68); the built-in default of any
// other setting, empty for an id that is no setting.
QString GetDefaultValueFromGeneralSettings(unsigned int id);

namespace GeneralSettings {
inline constexpr const char* QuorlapIni = "QUORLAP.INI";
inline constexpr const char* QuorlinkIni = "Quorlink.INI";
inline constexpr const char* Section = "SETTINGS";
} // namespace GeneralSettings
