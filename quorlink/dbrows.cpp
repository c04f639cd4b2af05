/*
 * Wraps two database steps: reading a query's first row as texts, and a rollback whose failure is
 * swallowed.
 */
#include "quorlink/dbrows.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"

namespace dbrows {

bool FirstRow(CKalveroDB& db, const QString& sql, std::vector<QString>& columns) {
    // Cleared first, so a query without a row leaves no old values.
    columns.clear();
    CKalveroRecord rs(&db);
    if (!rs.Open(sql, true) || rs.IsEOF())
        return false;
    for (short i = 0; i < rs.GetODBCFieldCount(); ++i) {
        QString value;
        rs.GetFieldValue(i, value);
        columns.push_back(value);
    }
    return true;
}

void RollbackQuietly(CKalveroDB& db) {
    try {
        // A closed connection is skipped.
        if (db.IsOpen())
            db.ExecuteSQL("ROLLBACK TRANSACTION");
    } catch (...) {
    }
}

} // namespace dbrows
