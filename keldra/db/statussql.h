#pragma once

#include <QString>
#include <QStringList>

// STATUS is citext, which compares lower() of both sides under the database's collation. The
// hot paths write that comparison out, so that the result stays the same and the partial
// indexes of the open activities, whose predicates are written by the same function, serve it.

// A heat that takes passings.
inline const QStringList kOpenHeatStatuses{"Running", "Stopped", "Red", "Yellow"};
// Neither finished nor locked: the only other values the STATUS check lets in.
inline const QStringList kUnfinishedStatuses{"Running", "Stopped", "Prepared", "Red", "Yellow"};

// lower(COLUMN::text): what citext compares.
QString SqlStatusKey(const QString& column);
// lower(COLUMN::text) IN ('running',...): the same rows as COLUMN IN ('Running',...).
QString SqlStatusIn(const QString& column, const QStringList& statuses);

// The heats that take passings, read for every burst of passings: condition and order.
QString OpenHeatsCondition();
QString OpenHeatsOrder();
