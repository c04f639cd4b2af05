// The largest rental race (qualifying, heats and finals: 60 drivers, 8 a heat, 9 rounds of
// training, qualifying and heats, 8 finals of 9 with 1 promoted) built in one transaction,
// reporting its statements and wall time (target: under 1 s on the local test cluster).
// Needs a running test cluster: bash scripts/pgtest.sh start build/pgtest
#include "bench/benchdb.h"
#include "bench/countingconnection.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/transaction.h"
#include "quorlap/wizard/newracedata.h"
#include "quorlap/wizard/raceformats.h"

#include <benchmark/benchmark.h>

namespace {
struct Fixture {
    Fixture() {
        // The race administrators' rights: the communication program's account cannot
        // write race templates.
        if (!db.OpenDBA())
            throw std::runtime_error("log-on refused");
        for (int i = 1; i <= 9; ++i)
            db.ExecuteSQL(
                QStringLiteral("INSERT INTO DBA.CAR (NAME,NUMBER,TRANSPONDER,USED) VALUES ('Car %1',%1,%2,1)")
                    .arg(i)
                    .arg(5000 + i));
    }
    BenchDatabase database;
    CountingConnection db;
};

void LargestRentalRace(benchmark::State& state) {
    static Fixture f;
    long statements = 0;
    for (auto _ : state) {
        NewRaceData data(&f.db, MiCDateTime());
        data.raceName = "Bench";
        data.participantsPerHeat = 8;
        data.trainingRounds = 9;
        data.qualifyingRounds = 9;
        data.heatRounds = 9;
        data.participantsPerFinal = 9;
        data.promotedPerFinal = 1;
        data.selectedCars = data.availableCars;
        for (int i = 1; i <= 60; ++i)
            data.Rental().emplace_back(nullptr, QStringLiteral("Driver %1").arg(i), QString(), 0, 0, 0);
        NewQualHeatFinalRace format(&f.db, &data);
        const long before = f.db.statements;
        RunInTransaction(&f.db, [&] { format.Create(); });
        statements = f.db.statements - before;
    }
    state.counters["statements"] = static_cast<double>(statements);
}
BENCHMARK(LargestRentalRace)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
