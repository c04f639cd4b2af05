// The participant import: reading a 10,000-line driver file in Windows-1252 (target: under
// 100 ms), and building the race of 1,000 imported drivers in 10 classes in one transaction,
// reporting its time and statements per driver (target: at most three per driver and one per
// class). Needs a running test cluster: bash scripts/pgtest.sh start build/pgtest
#include "bench/benchdb.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/transaction.h"
#include "quorlap/wizard/newracedata.h"
#include "quorlap/wizard/participantimport.h"
#include "quorlap/wizard/raceformats.h"

#include <benchmark/benchmark.h>

namespace {
// A driver file of lines drivers in classes classes; names carry a Windows-1252 letter.
QByteArray DriverFile(int lines, int classes) {
    QByteArray bytes = "Licens\tNr\tFirst\tLast\tClass\tTransp\tCountry\tLClass\tTeam\tX\tClub\tY\r\n";
    for (int i = 1; i <= lines; ++i)
        bytes += "L" + QByteArray::number(i) + "\t" + QByteArray::number(i) + "\t\xC5sa" +
                 QByteArray::number(i) + "\tB\xF6rjesson\tClass " + QByteArray::number(i % classes) +
                 "\t 10 " + QByteArray::number(i) + " \tSWE\t\tTeam\t\tKart's\t\r\n";
    return bytes;
}

void ParseDriverFile(benchmark::State& state) {
    const QByteArray bytes = DriverFile(10000, 10);
    ImportedClasses classes;
    for (auto _ : state) {
        const ImportReading r = ParseDriverText(DecodeImportText(bytes), classes);
        benchmark::DoNotOptimize(r.drivers);
    }
}
BENCHMARK(ParseDriverFile)->Unit(benchmark::kMillisecond)->UseRealTime();

class CountingConnection : public CKalveroDB {
public:
    long statements = 0;

protected:
    // Statements without values reach the server through the bound form too.
    PgResult RunStatement(const QString& sql, const SqlParams& params) override {
        ++statements;
        return CKalveroDB::RunStatement(sql, params);
    }
};

struct Fixture {
    Fixture() {
        if (!db.OpenDBA())
            throw std::runtime_error("log-on refused");
        db.ExecuteSQL("INSERT INTO DBA.COUNTRY (ID,NAME) VALUES ('SWE','Sweden')");
        db.ExecuteSQL("INSERT INTO DBA.CLUB (NAME,COUNTRY) VALUES ('Kart''s','SWE')");
    }
    BenchDatabase database;
    CountingConnection db;
};

void ImportedRace(benchmark::State& state) {
    static Fixture f;
    constexpr int kDrivers = 1000;
    constexpr int kClasses = 10;
    const QByteArray bytes = DriverFile(kDrivers, kClasses);
    long statements = 0;
    for (auto _ : state) {
        NewRaceData data(&f.db, MiCDateTime());
        data.raceName = "Bench";
        data.raceType = 11;
        ParseDriverText(DecodeImportText(bytes), data.participants);
        RacingRace format(&f.db, &data);
        const long before = f.db.statements;
        RunInTransaction(&f.db, [&] { format.Create(); });
        // BEGIN and COMMIT are not the race's own.
        statements = f.db.statements - before - 2;
    }
    state.counters["statements"] = static_cast<double>(statements);
    state.counters["per_driver"] = static_cast<double>(statements - kClasses) / kDrivers;
}
BENCHMARK(ImportedRace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
} // namespace

BENCHMARK_MAIN();
