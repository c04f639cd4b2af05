#pragma once

#include "keldra/db/kalverodb.h"

// Runs work (a function that writes through db) between BEGIN and COMMIT, so that a
// change of several rows is stored whole or not at all. When the work or the COMMIT
// throws, the transaction is rolled back and the exception goes on to the caller: no
// transaction stays open, which the server would hold against every later statement.
// Work done while a transaction is already open joins it.
template <class Work> void RunInTransaction(CKalveroDB* db, Work&& work) {
    if (db->InTransaction()) {
        work();
        return;
    }
    db->ExecuteSQL(QStringLiteral("BEGIN TRANSACTION"));
    try {
        work();
        db->ExecuteSQL(QStringLiteral("COMMIT TRANSACTION"));
    } catch (...) {
        try {
            if (db->InTransaction())
                db->ExecuteSQL(QStringLiteral("ROLLBACK TRANSACTION"));
        } catch (const CDBException&) {
            // The connection is gone; the server has dropped the transaction with it.
        }
        throw;
    }
}
