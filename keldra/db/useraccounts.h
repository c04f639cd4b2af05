#pragma once

#include <QString>
#include <QStringList>

class CKalveroDB;

// The accounts of the users register: which ones the register never shows nor touches,
// and the revoking of an account.

// The built-in and service accounts, as stored in DBA.GRANTEDUSER.
const QStringList& HiddenAccounts();
// The register's filter on DBA.GRANTEDUSER that leaves the hidden accounts out.
QString HiddenAccountsFilter();
// A hidden account, whatever the case of the name.
bool IsHiddenAccount(const QString& name);

// Laps recorded under the account.
int LapsOfAccount(CKalveroDB* db, const QString& name);
// In one transaction: the account can no longer log on, and the rows of every account
// without a log-on role (this one included) go, the hidden ones excepted. Raises the
// database error after rolling back.
void RevokeAccount(CKalveroDB* db, const QString& name);
