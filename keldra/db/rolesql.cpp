#include "keldra/db/rolesql.h"

#include "keldra/db/sqltext.h"

namespace {
// The dollar quote of a DO block: a tag the body does not hold, so that the body, whatever
// text it carries (a password may hold "$keldra$"), stays exactly as it is.
QString Tag(const QString& body) {
    QString tag = QStringLiteral("$keldra$");
    for (int n = 1; body.contains(tag); ++n)
        tag = QStringLiteral("$keldra%1$").arg(n);
    return tag;
}

// A role change that another session may make at the same moment: the catalogue then
// reports a duplicate or a concurrent update, and a short wait settles it.
QString Retried(const QString& body) {
    const QString inner =
        " BEGIN FOR attempt IN 1..20 LOOP BEGIN " + body +
        " RETURN; EXCEPTION WHEN duplicate_object OR unique_violation OR internal_error THEN "
        "IF attempt = 20 THEN RAISE; END IF; PERFORM pg_sleep(0.05); END; END LOOP; END ";
    const QString tag = Tag(inner);
    return "DO " + tag + inner + tag;
}

QString Name(const QString& user) {
    return user.toUpper();
}
} // namespace

QString GrantConnectSql(const QString& user, const QString& password) {
    const QString name = Name(user);
    const QString ident = SqlIdentifier(name);
    QString body = "IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = " + SqlQuote(name) +
                   ") THEN CREATE ROLE " + ident + "; END IF;";
    if (!password.isEmpty()) {
        body += " ALTER ROLE " + ident + " LOGIN PASSWORD " + SqlQuote(password) + ";";
    }
    return Retried(body);
}

QString GrantMembershipSql(const QString& group, const QString& user) {
    return Retried("GRANT " + SqlIdentifier(Name(group)) + " TO " + SqlIdentifier(Name(user)) + ";");
}

QString RevokeConnectSql(const QString& user) {
    return "ALTER ROLE " + SqlIdentifier(Name(user)) + " NOLOGIN";
}

QString GrantGroupSql(const QString& group) {
    const QString name = Name(group);
    // Only a change is written, so sessions that find it done touch nothing.
    return Retried("IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = " + SqlQuote(name) +
                   " AND rolcanlogin) THEN ALTER ROLE " + SqlIdentifier(name) + " NOLOGIN; END IF;");
}

QString GrantResourceDbaSql(const QString& user) {
    const QString ident = SqlIdentifier(Name(user));
    return "GRANT CREATE ON SCHEMA dba TO " + ident + "; ALTER ROLE " + ident + " CREATEROLE";
}

QString RevokeResourceDbaSql(const QString& user) {
    const QString name = Name(user);
    const QString ident = SqlIdentifier(name);
    return "REVOKE CREATE ON SCHEMA dba FROM " + ident + "; " +
           Retried("IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = " + SqlQuote(name) +
                   " AND rolcreaterole) THEN ALTER ROLE " + ident + " NOCREATEROLE; END IF;");
}

QString MissingGrantedUsersSql(bool raceAdminOff) {
    return QStringLiteral(
               "INSERT INTO GRANTEDUSER (GRANTEDUSER%1) SELECT r.rolname::citext%2 FROM pg_roles r "
               "JOIN pg_auth_members m ON m.member = r.oid JOIN pg_roles g ON g.oid = m.roleid "
               "WHERE g.rolname = 'NORMALUSER' AND r.rolcanlogin AND r.rolname NOT IN "
               "('DBA','ADMIN','ZENDOR') AND NOT EXISTS (SELECT 1 FROM GRANTEDUSER WHERE "
               "GRANTEDUSER = r.rolname::citext)")
        .arg(raceAdminOff ? ",RACEADMIN" : "", raceAdminOff ? ",0" : "");
}
