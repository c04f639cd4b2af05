#pragma once

#include <QString>
#include <vector>

class CKalveroDB;

// Small database helpers of passing insertion and heat-end detection.
namespace dbrows {
// The first row's columns of a query; false when it has no row. Raises on errors.
bool FirstRow(CKalveroDB& db, const QString& sql, std::vector<QString>& columns);
// Ends the open transaction, also one that a lost connection already ended; never raises.
void RollbackQuietly(CKalveroDB& db);
} // namespace dbrows
