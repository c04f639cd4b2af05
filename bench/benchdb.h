#pragma once

// The test cluster that database benchmarks run on, and a database of their own made
// from the delivered one. Needs a running cluster: bash scripts/pgtest.sh start build/pgtest
// (or KELDRA_PGTEST_ENV naming another state file).
#include "keldra/db/sqltext.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <stdexcept>
#include <unistd.h>

struct Cluster {
    QString host, port, templ;
};

inline Cluster ReadCluster() {
    QString path = qEnvironmentVariable("KELDRA_PGTEST_ENV");
    if (path.isEmpty())
        path = QStringLiteral(KELDRA_BENCH_PGTEST_STATE);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("no test cluster at " + path.toStdString() +
                                 "; start one: bash scripts/pgtest.sh start build/pgtest");
    Cluster c;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.startsWith("KELDRA_PGTEST_HOST="))
            c.host = text.section('=', 1);
        else if (text.startsWith("KELDRA_PGTEST_PORT="))
            c.port = text.section('=', 1);
        else if (text.startsWith("KELDRA_PGTEST_TEMPLATE="))
            c.templ = text.section('=', 1);
    }
    return c;
}

inline PGconn* Connect(const Cluster& c, const QString& db, const char* user, const char* password) {
    const QByteArray host = c.host.toUtf8(), port = c.port.toUtf8(), name = db.toUtf8();
    const char* keys[] = {"host", "port", "dbname", "user", "password", "options", nullptr};
    const char* vals[] = {
        host.constData(), port.constData(), name.constData(), user, password, "-c search_path=dba,public",
        nullptr};
    PGconn* conn = PQconnectdbParams(keys, vals, 0);
    if (PQstatus(conn) != CONNECTION_OK)
        throw std::runtime_error(PQerrorMessage(conn));
    return conn;
}

inline void Exec(PGconn* conn, const char* sql) {
    PGresult* r = PQexec(conn, sql);
    const ExecStatusType s = PQresultStatus(r);
    PQclear(r);
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
        throw std::runtime_error(PQerrorMessage(conn));
}

// The rows of a query in COPY's text form, read to the end: the floor for pulling them.
// Returns the bytes pulled.
inline size_t CopyOut(PGconn* conn, const QString& query) {
    PGresult* r = PQexec(conn, ("COPY (" + query + ") TO STDOUT").toUtf8().constData());
    const bool copying = PQresultStatus(r) == PGRES_COPY_OUT;
    PQclear(r);
    if (!copying)
        throw std::runtime_error(PQerrorMessage(conn));
    size_t bytes = 0;
    char* buffer = nullptr;
    int n = 0;
    while ((n = PQgetCopyData(conn, &buffer, 0)) > 0) {
        bytes += size_t(n);
        PQfreemem(buffer);
    }
    while ((r = PQgetResult(conn)))
        PQclear(r);
    return bytes;
}

// The log-in roles this run made: roles belong to the whole cluster, not to a run's databases,
// and are dropped with the last of them. Never destroyed: a database kept in a static may go
// after it at exit.
inline QStringList& RunRoles() {
    static auto* roles = new QStringList;
    return *roles;
}

// A log-in role in NORMALUSER with the password "pw"; one left by an earlier run is taken over.
inline void CreateLoginRole(PGconn* admin, const QString& user) {
    if (!RunRoles().contains(user))
        RunRoles() << user;
    const QByteArray sql =
        QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname='%1') THEN "
                       "CREATE ROLE \"%1\"; END IF; END $$; ALTER ROLE \"%1\" LOGIN PASSWORD 'pw'; "
                       "GRANT \"NORMALUSER\" TO \"%1\";")
            .arg(user)
            .toUtf8();
    Exec(admin, sql.constData());
}

// A database for one run, with the cluster's superuser connected to it (admin);
// QUORLAP.INI of a private configuration folder points CKalveroDB at it. It may be made from
// another template (a seeded one, copied file by file, which is quicker for a large one); a
// suffix to its name lets several live in one run, and Select points the programs at this one.
class BenchDatabase {
public:
    explicit BenchDatabase(const QString& templ = QString(), const QString& suffix = QString())
        : cluster(ReadCluster()) {
        Select();
        DebugLog::SetDebugLevel(0);
        name = QStringLiteral("bench_%1").arg(getpid()) + (suffix.isEmpty() ? QString() : "_" + suffix);
        m_Server = Connect(cluster, "postgres", "postgres", "");
        Exec(m_Server, ("CREATE DATABASE " + SqlIdentifier(name) + " TEMPLATE " +
                        SqlIdentifier(templ.isEmpty() ? cluster.templ : templ) +
                        (templ.isEmpty() ? QString() : QStringLiteral(" STRATEGY FILE_COPY")))
                           .toUtf8()
                           .constData());
        IniFile ini(ConfigFile("QUORLAP.INI"));
        ini.WriteProfileString("SETTINGS", "DATABASE_SERVER", cluster.host + ":" + cluster.port);
        ini.WriteProfileString("SETTINGS", "DATABASE_NAME", name);
        admin = Connect(cluster, name, "postgres", "");
        ++Live();
    }
    ~BenchDatabase() {
        PQfinish(admin);
        Exec(m_Server, ("DROP DATABASE " + SqlIdentifier(name) + " WITH (FORCE)").toUtf8().constData());
        if (--Live() == 0) {
            // A role that still holds rights in a kept database (a seeded template) stays.
            for (const QString& role : RunRoles())
                PQclear(
                    PQexec(m_Server, ("DROP ROLE IF EXISTS " + SqlIdentifier(role)).toUtf8().constData()));
            RunRoles().clear();
        }
        PQfinish(m_Server);
    }
    void Select() {
        qputenv("KELDRA_CONFIG_DIR", m_Config.path().toUtf8());
        DebugLog::SetDebugDirectory(m_Config.path());
    }
    BenchDatabase(const BenchDatabase&) = delete;
    BenchDatabase& operator=(const BenchDatabase&) = delete;

    Cluster cluster;
    QString name;
    PGconn* admin = nullptr;

private:
    static int& Live() {
        static int live = 0;
        return live;
    }
    QTemporaryDir m_Config;
    PGconn* m_Server = nullptr;
};

// The main of a database benchmark: prepare builds its database once before the runs.
inline int RunDatabaseBenchmarks(int argc, char** argv, const std::function<void()>& prepare) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    try {
        prepare();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
