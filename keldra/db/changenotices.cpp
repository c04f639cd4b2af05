/*
 * Keeps one LISTEN per table on the current server connection and turns arriving notices into
 * table names. Each poll first compares the backend's process id with the one last listened on; a
 * difference means a new session, which has to subscribe again. A failed subscription or a broken
 * socket leaves the stored id at 0, so the next poll that gets that far starts over.
 */
#include "keldra/db/changenotices.h"

#include "keldra/db/dbexception.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/sqltext.h"

#include <libpq-fe.h>

namespace {
const QString kChannelPrefix = QStringLiteral("keldra_");
const QString kTrigger = QStringLiteral("keldra_changed");
} // namespace

ChangeNotices::ChangeNotices(CKalveroDB& db, QStringList tables) : m_Db(db), m_Tables(std::move(tables)) {}

bool ChangeNotices::Poll(QSet<QString>& changed) {
    changed.clear();
    if (!m_Db.IsOpen() || !m_Db.Handle() || m_Db.InTransaction())
        return false;
    if (m_Db.BackendPid() != m_Pid) {
        for (const QString& table : m_Tables)
            changed.insert(table);
        if (!Listen())
            return false;
    }
    PGconn* conn = m_Db.Handle();
    // Reads what came since the last answer; a closed socket shows here.
    if (!PQconsumeInput(conn) || PQstatus(conn) != CONNECTION_OK) {
        m_Pid = 0;
        return false;
    }
    while (PGnotify* notice = PQnotifies(conn)) {
        // The name is copied before the notice is freed, as libpq leaves that memory to the
        // caller. "keldra_car" is reported as "car".
        const QString channel = QString::fromUtf8(notice->relname);
        PQfreemem(notice);
        if (channel.startsWith(kChannelPrefix))
            changed.insert(channel.mid(kChannelPrefix.size()));
    }
    return m_Triggers;
}

bool ChangeNotices::Listen() {
    m_Pid = 0;
    m_Triggers = false;
    // The LISTENs come first: a change after them is heard, one before them is read.
    QString sql;
    QStringList tables;
    for (const QString& table : m_Tables) {
        sql += "LISTEN " + SqlIdentifier(kChannelPrefix + table) + ";";
        tables << SqlQuote("dba." + table);
    }
    // to_regclass gives NULL for a table that does not exist, so the count falls short and
    // m_Triggers stays false, just as with a missing or disabled trigger.
    sql +=
        "SELECT COUNT(*) FROM pg_trigger WHERE tgname=" + SqlQuote(kTrigger) +
        " AND NOT tgisinternal AND tgenabled<>'D' AND tgrelid IN (SELECT to_regclass(t) FROM unnest(ARRAY[" +
        tables.join(',') + "]) t)";
    try {
        CKalveroRecord rs(&m_Db);
        int found = 0;
        if (!rs.Open(sql, true) || rs.IsEOF())
            return false;
        rs.GetFieldValue(0, found);
        m_Triggers = found == m_Tables.size();
    } catch (const CDBException&) {
        return false;
    }
    m_Pid = m_Db.BackendPid();
    return true;
}
