#pragma once

// A database of the test cluster for one benchmark run, made from the delivered one,
// with QUORLAP.INI pointing the programs' connection at it.
// Needs a running test cluster: bash scripts/pgtest.sh start build/pgtest
// (or KELDRA_PGTEST_ENV naming another state file).
#include "keldra/db/sqltext.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <libpq-fe.h>
#include <stdexcept>
#include <unistd.h>

namespace benchdb {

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

inline double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

class Database {
public:
    Database() : cluster(ReadCluster()) {
        qputenv("KELDRA_CONFIG_DIR", config.path().toUtf8());
        DebugLog::SetDebugDirectory(config.path());
        DebugLog::SetDebugLevel(0);
        name = QStringLiteral("bench_%1").arg(getpid());
        admin = Connect(cluster, "postgres", "postgres", "");
        Exec(admin, ("CREATE DATABASE " + SqlIdentifier(name) + " TEMPLATE " + SqlIdentifier(cluster.templ))
                        .toUtf8()
                        .constData());
        IniFile ini(ConfigFile("QUORLAP.INI"));
        ini.WriteProfileString("SETTINGS", "DATABASE_SERVER", cluster.host + ":" + cluster.port);
        ini.WriteProfileString("SETTINGS", "DATABASE_NAME", name);
    }
    ~Database() {
        Exec(admin, ("DROP DATABASE " + SqlIdentifier(name) + " WITH (FORCE)").toUtf8().constData());
        PQfinish(admin);
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // A bare connection as the given user, outside the library.
    PGconn* Bare(const char* user, const char* password) const {
        return Connect(cluster, name, user, password);
    }

    QTemporaryDir config;
    Cluster cluster;
    QString name;
    PGconn* admin = nullptr;
};

// Makes the run's shared fixture, then runs the registered benchmarks; 1 when it cannot be made.
template <class SetUp> int Main(int argc, char** argv, SetUp setUp) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    try {
        setUp();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchdb
