#pragma once

#include "keldra/db/dbexception.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/util/debuglog.h"

#include <QString>

class CKalveroDB;

// Reloads a register cache from its query: only when the query opens is the cache
// emptied (clear) and filled row by row (read); otherwise the old contents stay.
// A database error is logged and keeps the old contents too: the caches are reloaded
// from timers, where nothing may escape.
template <typename Clear, typename Read>
void ReloadRegisterCache(CKalveroDB* db, const QString& sql, Clear clear, Read read) {
    if (!db)
        return;
    try {
        CKalveroRecord rs(db);
        if (!rs.Open(CKalveroRecord::dynamic, sql, 0, false))
            return;
        clear();
        for (; !rs.IsEOF(); rs.MoveNext())
            read(rs);
    } catch (const CDBException& e) {
        OutPutErrorToDebugFile(QStringLiteral("dberror.txt"), LogSourceName(__FILE__), __LINE__,
                               e.m_strStateNativeOrigin + "-<>-" + e.m_strError, 0);
    }
}
