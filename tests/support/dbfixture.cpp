/*
 * Gives each test a PostgreSQL database of its own, copied from a template on a cluster that is
 * already running. TestCluster reads where that cluster is from a state file, once per process;
 * TestDatabase creates the copy, writes its address to the ini file for the program under test and
 * drops it at the end. All SQL goes through Run, which opens a new connection for each call, so
 * settings and temporary tables do not last from one call to the next.
 */
#include "tests/support/dbfixture.h"

#include "keldra/db/sqltext.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"

#include <QFile>
#include <QProcessEnvironment>
#include <atomic>
#include <libpq-fe.h>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace {
struct ConnDeleter {
    void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Conn = std::unique_ptr<PGconn, ConnDeleter>;
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// The environment variable wins over the path built in; with neither, the empty result makes Load
// throw.
QString StateFile() {
    const QString env = qEnvironmentVariable("KELDRA_PGTEST_ENV");
    if (!env.isEmpty())
        return env;
#ifdef KELDRA_PGTEST_STATE
    return QStringLiteral(KELDRA_PGTEST_STATE);
#else
    return QString();
#endif
}

Conn Connect(const TestCluster& c, const QString& db) {
    // These must be named variables: the arrays below hold pointers into them until the connection
    // is made.
    const QByteArray host = c.host.toUtf8(), port = c.port.toUtf8(), name = db.toUtf8();
    const char* keys[] = {"host", "port", "dbname", "user", "client_encoding", "options", nullptr};
    const char* vals[] = {host.constData(), port.constData(), name.constData(),
                          "postgres",       "UTF8",           "-c search_path=dba,public",
                          nullptr};
    // Owned before the status check, because a failed attempt also leaves an object that carries
    // the error text and has to be freed.
    Conn conn(PQconnectdbParams(keys, vals, 0));
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error("test cluster: " + std::string(PQerrorMessage(conn.get())));
    // Drops server notices, which libpq would otherwise print to stderr.
    PQsetNoticeProcessor(
        conn.get(), [](void*, const char*) {}, nullptr);
    return conn;
}

// Several statements in one string run as a single transaction, and the result is that of the
// last. The result stays valid after the connection closes on return.
Result Run(const TestCluster& cluster, const QString& db, const QString& sql) {
    Conn conn = Connect(cluster, db);
    Result r(PQexec(conn.get(), sql.toUtf8().constData()));
    const ExecStatusType s = PQresultStatus(r.get());
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
        throw std::runtime_error("test SQL failed: " + sql.toStdString() + ": " + PQerrorMessage(conn.get()));
    return r;
}

std::atomic<int> g_Counter{0};
} // namespace

const TestCluster& TestCluster::Get() {
    // Loaded on first use; if Load throws, the next call tries again.
    static const TestCluster cluster = Load(StateFile());
    return cluster;
}

TestCluster TestCluster::Load(const QString& stateFile) {
    TestCluster c;
    QFile f(stateFile);
    if (stateFile.isEmpty() || !f.open(QIODevice::ReadOnly))
        throw std::runtime_error("no test cluster (" + stateFile.toStdString() +
                                 "); start one: bash scripts/pgtest.sh start <build>/pgtest");
    for (const QByteArray& line : f.readAll().split('\n')) {
        // Splits at the first '=' only, so a value may contain more of them. Lines without one and
        // unknown keys are skipped.
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq), value = line.mid(eq + 1).trimmed();
        if (key == "KELDRA_PGTEST_HOST")
            c.host = QString::fromUtf8(value);
        else if (key == "KELDRA_PGTEST_PORT")
            c.port = QString::fromUtf8(value);
        else if (key == "KELDRA_PGTEST_TEMPLATE")
            c.templateName = QString::fromUtf8(value);
    }
    return c;
}

TestDatabase::TestDatabase(const TestCluster& cluster) : m_Cluster(cluster) {
    const TestCluster& c = m_Cluster;
    // The process id keeps parallel test programs apart and the counter the databases within one:
    // process 4711 makes kt_4711_1, then kt_4711_2.
    m_Name = QStringLiteral("kt_%1_%2").arg(getpid()).arg(++g_Counter);
    const QString name = SqlIdentifier(m_Name);
    // A copy does not take the owner and rights of the database itself: set them as delivered.
    Run(m_Cluster, "postgres",
        "CREATE DATABASE " + name + " TEMPLATE " + SqlIdentifier(c.templateName) + " OWNER \"DBA\"");
    // Sent separately because PostgreSQL refuses CREATE DATABASE inside a transaction, which a
    // string of several statements would be.
    Run(m_Cluster, "postgres",
        "REVOKE ALL ON DATABASE " + name + " FROM PUBLIC; GRANT CONNECT, TEMPORARY ON DATABASE " + name +
            " TO \"NORMALUSER\", \"ZENDOR\"; ALTER DATABASE " + name + " SET search_path = dba, public");
    IniFile ini(ConfigFile("QUORLAP.INI"));
    ini.WriteProfileString("SETTINGS", "DATABASE_SERVER", Server());
    ini.WriteProfileString("SETTINGS", "DATABASE_NAME", m_Name);
}

TestDatabase::~TestDatabase() {
    try {
        // FORCE ends sessions still open on the database, which would otherwise block the drop. An
        // exception leaving a destructor would end the test program, so errors stop here.
        Run(m_Cluster, "postgres", "DROP DATABASE IF EXISTS " + SqlIdentifier(m_Name) + " WITH (FORCE)");
    } catch (const std::exception&) {
        // The cluster is thrown away after the run.
    }
}

QString TestDatabase::Server() const {
    return m_Cluster.host + ":" + m_Cluster.port;
}

void TestDatabase::Exec(const QString& sql) const {
    Run(m_Cluster, m_Name, sql);
}

QString TestDatabase::Value(const QString& sql) const {
    Result r = Run(m_Cluster, m_Name, sql);
    // No row gives an empty string, and so does a NULL, so a caller cannot tell the two apart.
    if (PQntuples(r.get()) < 1 || PQnfields(r.get()) < 1)
        return {};
    return QString::fromUtf8(PQgetvalue(r.get(), 0, 0));
}

QStringList TestDatabase::Column(const QString& sql) const {
    Result r = Run(m_Cluster, m_Name, sql);
    QStringList values;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        values << QString::fromUtf8(PQgetvalue(r.get(), i, 0));
    return values;
}

// Roles belong to the whole cluster, not to one database, hence the process id: "clerk" becomes
// CLERK_4711. The same base gives the same role throughout a process.
QString TestDatabase::UniqueRole(const QString& base) {
    return QStringLiteral("%1_%2").arg(base.toUpper()).arg(getpid());
}

QString TestDatabase::CreateUser(const QString& base, const QString& password, bool raceAdmin) const {
    const QString name = UniqueRole(base);
    // The role may remain from an earlier test, as dropping a database does not remove it, so it
    // is created only if missing and its password is set each time. The granteduser row is needed
    // in every new database. Passing all four values to one arg call keeps a percent sign in a
    // password from being taken for a placeholder.
    Exec(QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = %1) THEN "
                        "CREATE ROLE %2; END IF; END $$; ALTER ROLE %2 LOGIN PASSWORD %3; "
                        "GRANT \"NORMALUSER\" TO %2; "
                        "INSERT INTO granteduser (granteduser, raceadmin) VALUES (%1, %4)")
             .arg(SqlQuote(name), SqlIdentifier(name), SqlQuote(password), raceAdmin ? "1" : "0"));
    return name;
}

void TestDatabase::Terminate(int backendPid) const {
    // Waits up to 5000 ms for the session to be gone, so the caller need not poll.
    Run(m_Cluster, "postgres", QStringLiteral("SELECT pg_terminate_backend(%1, 5000)").arg(backendPid));
}

// Affects new connections only; open sessions go on until Terminate. While refused, Exec, Value
// and Column throw, since they connect anew, but this call goes through the postgres database and
// can switch it back.
void TestDatabase::AllowConnections(bool allow) const {
    Run(m_Cluster, "postgres",
        "ALTER DATABASE " + SqlIdentifier(m_Name) + " ALLOW_CONNECTIONS " + (allow ? "true" : "false"));
}

QStringList LogLines(const QString& baseName) {
    QFile f(DebugLog::PathFor(baseName));
    // A log that was never written counts as one without lines.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}
