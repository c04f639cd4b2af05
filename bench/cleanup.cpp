// A year of races (365 days x 10 heats x 10 drivers x 27-28 laps, 50 cars, 10 users) cleaned
// up to today: day after day as the settings sheet's 0-day button does it, against the one
// transaction a database administrator would write. Each run starts from a fresh year.
// Needs a running test cluster: bash scripts/pgtest.sh start build/pgtest
#include "bench/benchdb.h"
#include "bench/yearseed.h"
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

// Days -365 to -1.
void SeedYear() {
    PGconn* admin = g_Database->admin;
    Exec(admin, "TRUNCATE lap, participant, activity RESTART IDENTITY CASCADE");
    SeedRacingYear(admin, "current_date - 365", true);
    Exec(admin, "VACUUM ANALYZE lap, participant, activity");
}

void Prepare() {
    static BenchDatabase database;
    g_Database = &database;
    SeedCarsAndUsers(database.admin);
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
