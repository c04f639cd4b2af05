#pragma once

#include <QString>

// Users and groups of the system as PostgreSQL roles. Roles belong to the whole cluster
// and several programs (or test runs) may set them up at once, so each text tolerates a
// role that exists already or is being changed by another session.

// A log-on user with that password, created when missing and re-passworded otherwise.
// Without a password the role is made without log-in, as a user without password was.
// The password (or a verifier of the server) is stored exactly as given.
QString GrantConnectSql(const QString& user, const QString& password = QString());
// The role becomes a member of the group.
QString GrantMembershipSql(const QString& group, const QString& user);
// The role can no longer log on; an unknown role raises -140.
QString RevokeConnectSql(const QString& user);
// The role becomes a group (no log-in of its own).
QString GrantGroupSql(const QString& group);
// Table-creating and user-administering rights.
QString GrantResourceDbaSql(const QString& user);
// Takes both back again.
QString RevokeResourceDbaSql(const QString& user);
// A GRANTEDUSER row for every log-in member of NORMALUSER that has none, other than DBA,
// ADMIN and ZENDOR; with raceAdminOff the new rows get RACEADMIN 0, else the column's default.
QString MissingGrantedUsersSql(bool raceAdminOff);
