// A year of races (365 days x 10 heats x 10 drivers x 27-28 laps, 50 cars, 10 users) cleaned
// up to today: day after day as the settings sheet's 0-day button does it, against the one
// transaction a database administrator would write. Each run starts from a fresh year.
// Needs a running test cluster: bash scripts/pgtest.sh start build/pgtest
#include "bench/benchdb.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/progresswindow.h"
#include "keldra/db/racecleanup.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {
BenchDatabase* g_Database = nullptr;
CKalveroDB* g_Db = nullptr;

class QuietProgress : public ProgressWindow {
public:
    void SetText(const QString&) override {}
    void SetRange(int, int) override {}
    void Step() override {}
    void ForbidCancel() override {}
    bool TimeToCancel() const override { return false; }
    void BringToTop() override {}
};

// Days -365 to -1, each with 10 heats from 10:00, 10 drivers a heat.
void SeedYear() {
    PGconn* admin = g_Database->admin;
    Exec(admin, "TRUNCATE lap, participant, activity RESTART IDENTITY CASCADE");
    Exec(admin, "INSERT INTO activity (autoid, name, date, start, stopp, status, relday, flags) "
                "SELECT d * 10 + h + 1, 'Heat', (current_date - 365 + d) + (10 + h) * interval '1 hour', "
                "(current_date - 365 + d) + (10 + h) * interval '1 hour', "
                "(current_date - 365 + d) + (10 + h) * interval '1 hour' + interval '20 minute', 'Finished', "
                "(current_date - 365 + d) - date '2000-01-01', 0 "
                "FROM generate_series(0, 364) d, generate_series(0, 9) h");
    Exec(admin, "INSERT INTO participant (autoid, activity, car, number) "
                "SELECT a * 10 + p + 1, a + 1, (SELECT min(autoid) FROM car) + (a * 10 + p) % 50, p + 1 "
                "FROM generate_series(0, 3649) a, generate_series(0, 9) p");
    Exec(admin, "INSERT INTO lap (autoid, realtime, participant, granteduser, car, laptime) "
                "SELECT row_number() OVER (), "
                "(current_date - 365 + d) + (10 + h) * interval '1 hour' + l * interval '40 second', "
                "(d * 10 + h) * 10 + p + 1, "
                "(SELECT min(autoid) FROM granteduser WHERE granteduser LIKE 'USER%') + (d + h) % 10, "
                "(SELECT min(autoid) FROM car) + (h * 10 + p) % 50, 40000 "
                "FROM generate_series(0, 364) d, generate_series(0, 9) h, generate_series(0, 9) p, "
                "generate_series(0, 26 + (p % 2)) l");
    Exec(admin, "VACUUM ANALYZE lap, participant, activity");
}

void Prepare() {
    static BenchDatabase database;
    g_Database = &database;
    Exec(database.admin,
         "INSERT INTO car (name, number, used) SELECT 'Car ' || n, n, 1 FROM generate_series(1, 50) n");
    Exec(database.admin, "INSERT INTO granteduser (granteduser, raceadmin) SELECT 'USER' || n, 1 "
                         "FROM generate_series(1, 10) n");
    Exec(database.admin, "INSERT INTO granteduser (granteduser, raceadmin) VALUES ('KALVEROROOT', 0)");
    static CKalveroDB db;
    if (!db.Open("ADMIN", "TORVE"))
        throw std::runtime_error("log-on refused");
    g_Db = &db;
}

void BM_CleanUpDayByDay(benchmark::State& state) {
    QuietProgress progress;
    int dates = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SeedYear();
        state.ResumeTiming();
        const CleanUpOutcome outcome =
            CleanUpOldRaces(g_Db, 0, progress, [] { QCoreApplication::processEvents(); });
        if (!outcome.error.isEmpty())
            state.SkipWithError(outcome.error.toUtf8().constData());
        dates = outcome.committed;
    }
    state.counters["dates"] = dates;
}

void BM_CleanUpOneTransaction(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        SeedYear();
        state.ResumeTiming();
        Exec(g_Database->admin, "BEGIN; DELETE FROM lap WHERE realtime < current_date; "
                                "DELETE FROM participant WHERE activity IN "
                                "(SELECT autoid FROM activity WHERE date < current_date); "
                                "DELETE FROM activity WHERE date < current_date; COMMIT");
    }
}

BENCHMARK(BM_CleanUpDayByDay)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_CleanUpOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
} // namespace

int main(int argc, char** argv) {
    return RunDatabaseBenchmarks(argc, argv, Prepare);
}
