// Single-row insert-and-commit through CKalveroDB::ExecuteSQL against the same
// statements sent with bare libpq, on one connection each, reported as a ratio.
// Needs a running test cluster: bash scripts/pgtest.sh start build/pgtest
// (or KELDRA_PGTEST_ENV naming another state file).
#include "bench/benchdb.h"
#include "keldra/db/kalverodb.h"

#include <benchmark/benchmark.h>
#include <chrono>

namespace {
// One database for the whole run, made from the delivered one.
struct Fixture {
    Fixture() {
        if (!db.OpenZendor())
            throw std::runtime_error("log-on refused");
        bare = Connect(database.cluster, database.name, "ZENDOR", CKalveroDB::ZendorPassword);
        db.ExecuteSQL("INSERT INTO ACTIVITY (AUTOID,NAME) VALUES (1,'bench')");
        db.ExecuteSQL("INSERT INTO PARTICIPANT (AUTOID,ACTIVITY) VALUES (1,1)");
    }
    ~Fixture() {
        db.Close();
        PQfinish(bare);
    }
    QByteArray NextInsert() {
        const int id = ++nextId;
        return QStringLiteral("INSERT INTO LAP (AUTOID,LAPTIME,PASSINGTIME,REALTIME,PARTICIPANT,TRANSPONDER) "
                              "VALUES (%1,%2,%3,'2026-12-08 14:02:03.250000',1,4000000000)")
            .arg(id)
            .arg(30000 + id % 1000)
            .arg(qint64(id) * 30000)
            .toUtf8();
    }
    BenchDatabase database;
    PGconn* bare = nullptr;
    CKalveroDB db;
    int nextId = 0;
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Each iteration inserts one row through each path; alone (autocommit) or as a unit
// of BEGIN, INSERT, COMMIT (where ExecuteSQL adds its savepoint).
void Compare(benchmark::State& state, bool unit) {
    Fixture& f = Shared();
    double layer = 0, bare = 0;
    for (auto _ : state) {
        const QByteArray a = f.NextInsert(), b = f.NextInsert();
        auto t0 = std::chrono::steady_clock::now();
        if (unit)
            f.db.ExecuteSQL("BEGIN");
        f.db.ExecuteSQL(QString::fromUtf8(a));
        if (unit)
            f.db.ExecuteSQL("COMMIT");
        auto t1 = std::chrono::steady_clock::now();
        if (unit)
            Exec(f.bare, "BEGIN");
        Exec(f.bare, b.constData());
        if (unit)
            Exec(f.bare, "COMMIT");
        auto t2 = std::chrono::steady_clock::now();
        layer += Seconds(t1 - t0);
        bare += Seconds(t2 - t1);
    }
    const double n = double(state.iterations());
    state.counters["executesql_us"] = 1e6 * layer / n;
    state.counters["libpq_us"] = 1e6 * bare / n;
    state.counters["ratio"] = bare > 0 ? layer / bare : 0;
}

void BM_InsertCommit(benchmark::State& state) {
    Compare(state, false);
}
void BM_InsertInTransaction(benchmark::State& state) {
    Compare(state, true);
}
BENCHMARK(BM_InsertCommit)->MinTime(2.0);
BENCHMARK(BM_InsertInTransaction)->MinTime(2.0);
} // namespace

int main(int argc, char** argv) {
    return RunDatabaseBenchmarks(argc, argv, [] { Shared(); });
}
