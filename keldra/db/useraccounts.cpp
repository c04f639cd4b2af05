/*
 * Keeps one list of hidden accounts and derives from it the register's filter, the name test and
 * the exception in the clean-up after a revoke. A name added to the list takes effect in all
 * three.
 */
#include "keldra/db/useraccounts.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/rolesql.h"
#include "keldra/db/sqltext.h"
#include "keldra/db/transaction.h"

const QStringList& HiddenAccounts() {
    static const QStringList names = {"DBA",         "ADMIN",       "ZENDOR",      "KALVEROROOT",
                                      "quordriver",  "quorserver1", "quorserver2", "quorserver3",
                                      "quorserver4", "quorserver5"};
    return names;
}

namespace {
QString HiddenList() {
    QStringList quoted;
    for (const QString& name : HiddenAccounts())
        quoted << SqlQuote(name);
    return quoted.join(',');
}
} // namespace

QString HiddenAccountsFilter() {
    return "GRANTEDUSER NOT IN(" + HiddenList() + ")";
}

bool IsHiddenAccount(const QString& name) {
    return HiddenAccounts().contains(name.trimmed(), Qt::CaseInsensitive);
}

int LapsOfAccount(CKalveroDB* db, const QString& name) {
    // Laps refer to the account by id, so the name is resolved first. LIMIT 1 keeps the subselect
    // to one row, as it must be for "="; an unknown name yields NULL and a count of 0.
    CKalveroRecord record(db);
    record.Open("SELECT COUNT(*) FROM DBA.LAP WHERE GRANTEDUSER = (SELECT AUTOID FROM DBA.GRANTEDUSER "
                "WHERE GRANTEDUSER = " +
                SqlQuote(name) + " LIMIT 1)");
    int count = 0;
    if (!record.IsEOF())
        record.GetFieldValue(0, count);
    return count;
}

void RevokeAccount(CKalveroDB* db, const QString& name) {
    RunInTransaction(db, [&] {
        // The revoke has to run first: the DELETE picks its rows by the roles' present log-on
        // right and sees the change within the same transaction.
        db->ExecuteSQL(RevokeConnectSql(name));
        db->ExecuteSQL("DELETE FROM DBA.GRANTEDUSER G WHERE G.GRANTEDUSER NOT IN(" + HiddenList() +
                       ") AND NOT EXISTS (SELECT 1 FROM pg_roles R WHERE R.rolname::citext = G.GRANTEDUSER "
                       "AND R.rolcanlogin)");
    });
}
