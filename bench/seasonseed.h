#pragma once

// The history of a busy rental track, for the benchmarks that must not slow down as it grows:
// the year of heats of yearseed.h, driven by the club's drivers, and, before and beside it,
// drop-in sessions, 90 a day from 10:00 every 7 minutes, each of 6-12 karts driving 10-15 laps
// of about 41 s. A size of 30,000 activities is about one season (2.8 million laps), 250,000
// several years (28 million).
// Seeding takes a while, so a seeded database stays in the cluster as a template, named by
// its size and by the structure of the delivered database it was made from: a rerun copies it,
// and a changed structure (new indexes) gets a seed of its own.
#include "bench/benchdb.h"
#include "bench/yearseed.h"
#include "keldra/db/kalverodb.h"
#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"

#include <QCryptographicHash>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <string>

namespace SeasonSeed {
constexpr int kPerDay = 90;
constexpr int kYearHeats = 3650;
// Ids of the drop-ins of the history, clear of the year's heats and of what a run adds.
constexpr int kFirstActivity = 10001;
constexpr int kFirstParticipant = 100001;
constexpr int kFirstLap = 2000000;
constexpr int kPersons = 20000;
// The club's drivers are the first of the register: each heat seats ten of them.
constexpr int kClubDrivers = 200;
constexpr int kCars = 50;
// Raised whenever the seed changes, so that an old template is not taken for the new one.
constexpr int kVersion = 2;

inline std::string Value(PGconn* conn, const std::string& sql) {
    PGresult* r = PQexec(conn, sql.c_str());
    std::string value;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0)
        value = PQgetvalue(r, 0, 0);
    PQclear(r);
    return value;
}

// The structure of a database: its tables' columns and every index of the schema.
inline QString Fingerprint(const Cluster& cluster, const QString& db) {
    PGconn* conn = Connect(cluster, db, "postgres", "");
    const std::string text = Value(
        conn, "SELECT string_agg(x, ';' ORDER BY x) FROM (SELECT indexdef x FROM pg_indexes WHERE "
              "schemaname='dba' UNION ALL SELECT table_name||'.'||column_name||':'||data_type||':'||"
              "coalesce(collation_name,'') FROM information_schema.columns WHERE table_schema='dba') s");
    PQfinish(conn);
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex().left(10));
}

// The karts of the track (cars 1-50 carry transponders 7000001-7000050), its users and its
// register of drivers.
inline void SeedFleet(PGconn* admin) {
    SeedCarsAndUsers(admin);
    Exec(admin, ("UPDATE car SET transponder = 7000000 + number; INSERT INTO person (autoid, name, lastname) "
                 "SELECT n, 'Driver', n::text FROM generate_series(1, " +
                 std::to_string(kPersons) +
                 ") n;"
                 "SELECT setval(pg_get_serial_sequence('dba.person', 'autoid'), " +
                 std::to_string(kPersons) + ")")
                    .c_str());
}

// count drop-in sessions with ids from firstId, session i starting at the SQL timestamp
// startOf(i) (i is the column "i"), with status; participant ids from firstParticipant (12 a
// session), lap ids from firstLap (16 a participant). The karts of session i are those
// numbered from 1 + 3i (mod 50) on; persons, when given, come from a pool of kPersons, each seat
// personStep further into it than the last. Each day's sessions are numbered from 1 as the
// program numbers them.
inline void SeedSessions(PGconn* admin, int firstId, int count, const std::string& startOf,
                         const char* status, int firstParticipant, int firstLap, bool withPersons,
                         int personStep = 1) {
    const std::string id = std::to_string(firstId), p0 = std::to_string(firstParticipant);
    Exec(admin, ("INSERT INTO activity (autoid, name, date, start, stopp, status, relday, flags, isdropin, "
                 "who_to_finish, when_to_finish, who_to_calculate_result, maxparticipant, edited) "
                 "SELECT " +
                 id + " + i, 'Drop-in ' || (i % " + std::to_string(kPerDay) +
                 " + 1), s, s, "
                 "s + interval '8 minute', '" +
                 status +
                 "', s::date - date '2000-01-01', 4, 1, 'Time', "
                 "'8', 'BestLap', 12, s + interval '9 minute' FROM (SELECT i, " +
                 startOf + " AS s FROM generate_series(0, " + std::to_string(count - 1) + ") i) g")
                    .c_str());
    Exec(admin,
         ("INSERT INTO participant (autoid, activity, person, car, active, finished, abandon, "
          "notstarted, disq, penaltylap, edited) SELECT " +
          p0 + " + i * 12 + p - 1, " + id + " + i, " +
          (withPersons ? "1 + (i * 12 + p) * " + std::to_string(personStep) + " % " + std::to_string(kPersons)
                       : std::string("NULL")) +
          ", c.autoid, 1, " + (std::string(status) == "Finished" ? "1" : "0") +
          ", 0, 0, 0, 0, a.stopp FROM generate_series(0, " + std::to_string(count - 1) +
          ") i, generate_series(1, 12) p, activity a, car c WHERE p <= 6 + (i * 5) % 7 AND a.autoid = " + id +
          " + i AND c.number = 1 + (i * 3 + p) % " + std::to_string(kCars))
             .c_str());
    Exec(admin,
         ("INSERT INTO lap (autoid, laptime, passingtime, realtime, car, participant, transponder, hit, "
          "strength, status, edited, sequence, flag) SELECT " +
          std::to_string(firstLap) + " + (p.autoid - " + p0 +
          ") * 16 + l, CASE WHEN l = 0 THEN 0 ELSE 40000 + (p.autoid * 7 + l * 13) % 4000 END, "
          "(extract(epoch FROM t - a.date::date) * 1000)::bigint, t, p.car, p.autoid, c.transponder, 5, "
          "120, 0, t, " +
          std::to_string(firstLap) + " + (p.autoid - " + p0 +
          ") * 16 + l, 0 "
          "FROM participant p JOIN activity a ON a.autoid = p.activity JOIN car c ON c.autoid = p.car, "
          "LATERAL generate_series(0, 9 + p.autoid % 6) l, "
          "LATERAL (SELECT a.start + (l + 1) * interval '41 second' + (p.autoid % 12) * interval "
          "'300 millisecond' AS t) w WHERE p.autoid >= " +
          p0 + " AND p.autoid < " + p0 + " + " + std::to_string(count) + " * 12")
             .c_str());
}

// The indexes of the three big tables that no constraint needs: dropped while the rows go in
// and built again after, which is many times quicker than keeping them up row by row.
inline std::string DropLooseIndexes(PGconn* admin) {
    const std::string create = Value(
        admin, "SELECT string_agg(indexdef, ';') FROM pg_indexes i WHERE schemaname='dba' AND tablename IN "
               "('activity','participant','lap') AND NOT EXISTS (SELECT 1 FROM pg_constraint c WHERE "
               "c.conindid = (quote_ident(i.schemaname)||'.'||quote_ident(i.indexname))::regclass)");
    const std::string drop = Value(
        admin, "SELECT string_agg('DROP INDEX dba.' || quote_ident(indexname), ';') FROM pg_indexes i WHERE "
               "schemaname='dba' AND tablename IN ('activity','participant','lap') AND NOT EXISTS (SELECT 1 "
               "FROM pg_constraint c WHERE c.conindid = (quote_ident(i.schemaname)||'.'||"
               "quote_ident(i.indexname))::regclass)");
    if (!drop.empty())
        Exec(admin, drop.c_str());
    return create;
}

// The history of `activities` activities (the year of heats and the rest in drop-ins), ending
// the day before the seed was made.
inline void SeedHistory(PGconn* admin, int activities) {
    SeedFleet(admin);
    Exec(admin, "SET session_replication_role = replica; SET maintenance_work_mem = '512MB'; "
                "SET max_parallel_maintenance_workers = 4");
    const std::string indexes = DropLooseIndexes(admin);
    SeedRacingYear(admin, "current_date - 365", true);
    // A club heat's seats carry their drivers, as the wizard seats them.
    Exec(admin, ("UPDATE participant SET person = 1 + (autoid - 1) % " + std::to_string(kClubDrivers) +
                 " WHERE activity <= " + std::to_string(kYearHeats))
                    .c_str());
    const int dropIns = std::max(0, activities - kYearHeats);
    const int days = (dropIns + kPerDay - 1) / kPerDay;
    const std::string start = "current_date - (" + std::to_string(days) + " - i / " +
                              std::to_string(kPerDay) + ") + interval '10 hour' + (i % " +
                              std::to_string(kPerDay) + ") * interval '7 minute'";
    SeedSessions(admin, kFirstActivity, dropIns, start, "Finished", kFirstParticipant, kFirstLap, true);
    if (!indexes.empty())
        Exec(admin, indexes.c_str());
    Exec(admin, "SET session_replication_role = origin");
    for (const char* table : {"activity", "participant", "person", "car"})
        Exec(admin, ("SELECT setval(pg_get_serial_sequence('dba." + std::string(table) +
                     "', 'autoid'), "
                     "(SELECT max(autoid) FROM dba." +
                     table + "))")
                        .c_str());
}

// A log-on through the program's connection, which upgrades the database when it is behind
// (the programs install the upgrade at start).
inline void LogOnOnce(const QString& user) {
    CKalveroDB db;
    if (!db.Open(user, QStringLiteral("pw")))
        throw std::runtime_error("the first log-on failed");
    db.Close();
}

// Runs the first log-on of the track on the template db (its upgrade rewrites every activity
// row) and then what autovacuum would have done to a database that old.
inline void UpgradeTemplate(const Cluster& cluster, const QString& db) {
    QTemporaryDir config;
    const QByteArray previous = qgetenv("KELDRA_CONFIG_DIR");
    qputenv("KELDRA_CONFIG_DIR", config.path().toUtf8());
    // The upgrade's log goes with the folder, not into the working directory.
    DebugLog::SetDebugDirectory(config.path());
    IniFile ini(ConfigFile("QUORLAP.INI"));
    ini.WriteProfileString("SETTINGS", "DATABASE_SERVER", cluster.host + ":" + cluster.port);
    ini.WriteProfileString("SETTINGS", "DATABASE_NAME", db);
    PGconn* admin = Connect(cluster, db, "postgres", "");
    const QString user = QStringLiteral("SEEDER_%1").arg(getpid());
    try {
        CreateLoginRole(admin, user);
        Exec(admin, ("INSERT INTO granteduser (granteduser, raceadmin) VALUES ('" + user + "', 1)")
                        .toUtf8()
                        .constData());
        PQfinish(admin);
        admin = nullptr;
        LogOnOnce(user);
        admin = Connect(cluster, db, "postgres", "");
        Exec(admin, "VACUUM ANALYZE");
        Exec(admin, ("COMMENT ON DATABASE " + db + " IS 'upgraded'").toUtf8().constData());
    } catch (...) {
        if (admin)
            PQfinish(admin);
        qputenv("KELDRA_CONFIG_DIR", previous);
        throw;
    }
    PQfinish(admin);
    qputenv("KELDRA_CONFIG_DIR", previous);
}

// The name of the seeded template of this size, seeding it first when the cluster lacks it.
inline QString SeasonTemplate(int activities) {
    const Cluster cluster = ReadCluster();
    const QString name = QStringLiteral("season_%1_v%2_%3")
                             .arg(activities)
                             .arg(kVersion)
                             .arg(Fingerprint(cluster, cluster.templ));
    PGconn* server = Connect(cluster, "postgres", "postgres", "");
    const std::string state =
        Value(server, "SELECT coalesce(shobj_description(oid, 'pg_database'), '-') FROM "
                      "pg_database WHERE datname = '" +
                          name.toStdString() + "'");
    if (state == "upgraded") {
        PQfinish(server);
        return name;
    }
    if (!state.empty()) {
        PQfinish(server);
        UpgradeTemplate(cluster, name);
        return name;
    }
    const QString making = name + "_making";
    Exec(server, ("DROP DATABASE IF EXISTS " + making).toUtf8().constData());
    Exec(server,
         ("CREATE DATABASE " + making + " TEMPLATE " + SqlIdentifier(cluster.templ)).toUtf8().constData());
    std::fprintf(stderr, "seeding %d activities into %s\n", activities, qPrintable(making));
    PGconn* admin = Connect(cluster, making, "postgres", "");
    try {
        SeedHistory(admin, activities);
    } catch (...) {
        PQfinish(admin);
        PQfinish(server);
        throw;
    }
    PQfinish(admin);
    UpgradeTemplate(cluster, making);
    Exec(server, ("ALTER DATABASE " + making + " RENAME TO " + name).toUtf8().constData());
    PQfinish(server);
    return name;
}
} // namespace SeasonSeed
