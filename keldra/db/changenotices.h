#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class CKalveroDB;

// Which tables of DBA changed, from the notices that their statement triggers send
// ("keldra_" + table name) at every commit that touched them. The server hands a
// notice over with the answer to the next statement once its connection is outside a
// transaction, so a table read after a statement of this connection is still as the
// notices say until a notice arrives. Caches of look-ups rely on it.
class ChangeNotices {
public:
    // tables: lower-case names in DBA.
    ChangeNotices(CKalveroDB& db, QStringList tables);

    // False when notices cannot be trusted now (no connection, inside a transaction, a
    // database without the triggers, a failed read): answer from the database then.
    // Otherwise changed receives each table heard of since the last call, and every
    // table after a new connection (notices of the old one are gone).
    bool Poll(QSet<QString>& changed);

private:
    bool Listen();

    CKalveroDB& m_Db;
    QStringList m_Tables;
    int m_Pid = 0; // backend the LISTENs were sent on
    bool m_Triggers = false;
};
