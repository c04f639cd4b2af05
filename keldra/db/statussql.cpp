/*
 * Spells out status conditions in lower case, so that SqlStatusIn("STATUS", {"Red"}) gives
 * lower(STATUS::text) IN ('red').
 */
#include "keldra/db/statussql.h"

#include "keldra/db/sqltext.h"

QString SqlStatusKey(const QString& column) {
    return "lower(" + column + "::text)";
}

QString SqlStatusIn(const QString& column, const QStringList& statuses) {
    QStringList literals;
    for (const QString& status : statuses)
        literals << SqlQuote(status.toLower());
    return SqlStatusKey(column) + " IN (" + literals.join(',') + ")";
}

// COALESCE keeps heats whose flags are NULL; without it the comparison would drop them.
QString OpenHeatsCondition() {
    return SqlStatusIn("ACTIVITY.STATUS", kOpenHeatStatuses) + " AND COALESCE(ACTIVITY.FLAGS,0) & 32 <> 32";
}

QString OpenHeatsOrder() {
    return QStringLiteral(" ORDER BY ACTIVITY.START NULLS FIRST,ACTIVITY.AUTOID");
}
