#pragma once

#include "keldra/db/tablesql.h"

#include <QString>
#include <cstdint>

// Statements of the small registers whose new rows are not a row of defaults.
namespace RegisterSql {
QString LicensInsert();
// The typed text is both the country's code and its name.
BoundSql CountryInsert(const QString& text);
BoundSql RuleInsert(const QString& name);
// The next short number and the next transponder code, in use.
QString TransponderInsert();
// Hands one transponder out: it is marked, and the person carries it in these activities
// (a list of ids, as Activity::sChildAutoId gives it).
BoundSql TransponderMark(uint32_t code);
BoundSql ParticipantTransponder(uint32_t code, int person, const QString& activityIds);
} // namespace RegisterSql
