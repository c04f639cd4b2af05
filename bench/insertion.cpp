// Passing insertion of a heat of 30 cars, one transaction per passing, against
// inserting the same LAP rows with bare libpq, one transaction each, in one run:
// passings per second and the ratio of the times. Every repetition is the same race
// (kRounds laps of each car on an empty LAP table), the two paths take turns round by
// round, and the run reports the median of three repetitions.
#include "bench/benchdb.h"
#include "keldra/db/kalverodb.h"
#include "quorlink/frametimers.h"
#include "quorlink/passinginserter.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kCars = 30;
// Laps of each car per repetition: the finish rules count a participant's laps, so a
// race that grew with the run time would measure a different race every run.
constexpr int kRounds = 60;
constexpr uint32_t kFirstTransponder = 4000000000u;

class NoTimers : public FrameTimers {
public:
    void StartTimer(int, int) override {}
    void StopTimer(int) override {}
};

struct Fixture {
    Fixture() : inserter(db, timers) {
        if (!db.OpenZendor())
            throw std::runtime_error("log-on refused");
        bare = Connect(base.cluster, base.name, "ZENDOR", CKalveroDB::ZendorPassword);
        // A heat far from its finish, so every passing runs the finish rules.
        PGconn* dba = base.admin;
        Exec(dba,
             "INSERT INTO ACTIVITY (AUTOID,NAME,STATUS,WHO_TO_FINISH,WHEN_TO_FINISH,WHO_TO_CALCULATE_RESULT,"
             "START) VALUES "
             "(1,'bench','Running','Lap','1000000','NumberOfLaps',clock_timestamp()::timestamp)");
        for (int i = 0; i < kCars; ++i) {
            const QString n = QString::number(i + 1), t = QString::number(kFirstTransponder + i);
            Exec(dba, ("INSERT INTO CAR (AUTOID,NAME,NUMBER,TRANSPONDER,USED) VALUES (" + n + ",'Kart'," + n +
                       "," + t + ",1)")
                          .toUtf8()
                          .constData());
            Exec(dba, ("INSERT INTO PERSON (AUTOID,NAME) VALUES (" + n + ",'Driver')").toUtf8().constData());
            Exec(dba,
                 ("INSERT INTO PARTICIPANT (AUTOID,ACTIVITY,PERSON,CAR,STARTPOS,ACTIVE,FINISHED,DISQ,ABANDON,"
                  "PENALTYLAP) VALUES (" +
                  n + ",1," + n + "," + n + "," + n + ",1,0,0,0,0)")
                     .toUtf8()
                     .constData());
        }
        InsertionSettings settings;
        inserter.SetSettings(settings);
    }
    ~Fixture() {
        db.Close();
        PQfinish(bare);
    }

    BenchDatabase base;
    PGconn* bare = nullptr;
    CKalveroDB db;
    NoTimers timers;
    PassingInserter inserter;
    int64_t round = 0;
    int bareId = 0;
};

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void StartRace(Fixture& f) {
    Exec(f.base.admin, "DELETE FROM LAP");
    f.inserter.ClearLastPassings();
}

double InsertRound(Fixture& f) {
    for (int i = 0; i < kCars; ++i)
        f.inserter.Queue().emplace_back(f.round * kCars + i, kFirstTransponder + i, f.round * 30000 + i * 500,
                                        100, 10, 0);
    const auto t0 = std::chrono::steady_clock::now();
    if (!f.inserter.InsertPassings())
        throw std::runtime_error("insertion stopped");
    return Seconds(std::chrono::steady_clock::now() - t0);
}

double BareRound(Fixture& f) {
    std::vector<QByteArray> rows;
    for (int i = 0; i < kCars; ++i)
        // Ids below zero stay out of the insertion's numbering.
        rows.push_back(
            QStringLiteral(
                "INSERT INTO DBA.LAP (LAPTIME,REALTIME,CAR,PARTICIPANT,PASSINGTIME,GRANTEDUSER,AUTOID,"
                "TRANSPONDER,STRENGTH,HIT,STATUS,EDITED,SEQUENCE,FLAG) VALUES(30000,"
                "'2026-12-08 14:02:03.250000',%1,%1,%2,NULL,%3,%4,100,10,0,"
                "'2026-12-08 14:02:03.250000',%5,0)")
                .arg(i + 1)
                .arg(f.round * 30000 + i * 500)
                .arg(--f.bareId)
                .arg(kFirstTransponder + i)
                .arg(f.round * kCars + i)
                .toUtf8());
    const auto t0 = std::chrono::steady_clock::now();
    for (const QByteArray& sql : rows) {
        Exec(f.bare, "BEGIN");
        Exec(f.bare, sql.constData());
        Exec(f.bare, "COMMIT");
    }
    return Seconds(std::chrono::steady_clock::now() - t0);
}

// Each iteration is one round of the heat: a passing of every car, 30 s apart per car,
// stored by each path; which path goes first alternates.
void BM_InsertRound(benchmark::State& state) {
    Fixture& f = Shared();
    StartRace(f);
    double layer = 0, bare = 0;
    try {
        for (auto _ : state) {
            ++f.round;
            if (f.round % 2) {
                layer += InsertRound(f);
                bare += BareRound(f);
            } else {
                bare += BareRound(f);
                layer += InsertRound(f);
            }
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const double passings = double(state.iterations()) * kCars;
    state.counters["passings_per_s"] = layer > 0 ? passings / layer : 0;
    state.counters["libpq_rows_per_s"] = bare > 0 ? passings / bare : 0;
    state.counters["ratio"] = bare > 0 ? layer / bare : 0;
}
BENCHMARK(BM_InsertRound)->Iterations(kRounds)->Repetitions(3)->UseRealTime();
} // namespace

int main(int argc, char** argv) {
    return RunDatabaseBenchmarks(argc, argv, [] { Shared(); });
}
