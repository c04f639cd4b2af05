// The end of one heat in the main window (ResfreshRace, printing off): the heat's windows,
// the refresh of every open window, the results of everything that may get one and the start
// positions of the finals it feeds, on a loaded day of 100 heats of 20 drivers with 10 finals
// fed by rules, against the same on a day of 10 heats. Reports time and statements per run.
// Needs a running test cluster: bash scripts/pgtest.sh start build/pgtest
#include "bench/benchdb.h"
#include "bench/benchlogon.h"
#include "bench/countingconnection.h"
#include "bench/widgetmain.h"
#include "keldra/db/kalverodb.h"
#include "keldra/grid/gridprint.h"
#include "keldra/model/activity.h"
#include "keldra/util/generalsettings.h"
#include "quorlap/main/kalverodlg.h"

#include <QApplication>
#include <QEvent>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {
constexpr int kDrivers = 20, kLaps = 10, kFinals = 10;

// The main window with the end of a heat callable from outside.
class BenchWindow : public CKalveroDlg {
public:
    explicit BenchWindow(std::unique_ptr<CKalveroDB> db) : CKalveroDlg(nullptr, std::move(db)) {}
    using CKalveroDlg::ResfreshRace;
};

// A day of heats: every heat but the last has its result; finals 1..10 take places 1-4 of
// two heats each by rule. Laps were stored through the day, a second apart, the last a minute
// ago: stored all at once, every lap of the day would fall inside the reload's margin for late
// commits and be read again at each heat's end.
struct Day {
    explicit Day(int heats) : heats(heats) {
        auto connection = std::make_unique<CountingConnection>();
        counter = connection.get();
        window = std::make_unique<BenchWindow>(std::move(connection));
        const QString sql =
            QStringLiteral(
                "INSERT INTO activity (autoid,name,status,date,relday,start,stopp,flags,who_to_finish,"
                "when_to_finish,who_to_calculate_result) SELECT h,'Heat '||h,'Finished',"
                "current_date+interval '8 h'+h*interval '5 min',current_date - DATE '2000-01-01',"
                "current_date+interval '8 h'+h*interval '5 min',current_date+interval '8 h'+h*interval '9 "
                "min',"
                "CASE WHEN h=%1 THEN 0 ELSE 4 END,'Lap','%3','NumberOfLaps' FROM generate_series(1,%1) h;"
                "INSERT INTO activity (autoid,name,status,date,relday,flags,who_to_finish,when_to_finish,"
                "who_to_calculate_result) SELECT 1000+f,'Final '||f,'Prepared',current_date+interval '20 h',"
                "current_date - DATE '2000-01-01',0,'Lap','%3','NumberOfLaps' FROM generate_series(1,%4) f;"
                "INSERT INTO generatestartpos (activity,activitysource,startposmin,startposmax,resultmin,"
                "startposbetween) SELECT 1000+f,s.h,CASE WHEN mod(s.h,2)=1 THEN 1 ELSE 2 END,4,1,1 "
                "FROM generate_series(1,%4) f, LATERAL (SELECT g AS h FROM generate_series(1,%1) g "
                "WHERE g IN (%1-2*f+1,%1-2*f+2) AND g>0) s;"
                "INSERT INTO person (autoid,name,lastname) SELECT p,'Driver '||p,'Family' "
                "FROM generate_series(1,%1*%2) p;"
                "INSERT INTO car (autoid,name,number,transponder,used) SELECT c,'Kart '||c,c,4000000000+c,1 "
                "FROM generate_series(1,%2) c;"
                "INSERT INTO participant (autoid,activity,person,car,startpos,active,transponder,finished) "
                "SELECT p,(p-1)/%2+1,p,mod(p-1,%2)+1,mod(p-1,%2)+1,1,4000000000+mod(p-1,%2)+1,1 "
                "FROM generate_series(1,%1*%2) p;"
                "INSERT INTO lap (autoid,laptime,passingtime,realtime,participant,transponder,hit,strength,"
                "status,edited) SELECT l,30000+mod(l,997),l::bigint*30000,"
                "current_date+interval '8 h'+l*interval '1 s',(l-1)/%3+1,4000000001,5,120,0,"
                "clock_timestamp()::timestamp-(%1*%2*%3-l)*interval '1 s'-interval '1 min' "
                "FROM generate_series(1,%1*%2*%3) l;"
                "ANALYZE")
                .arg(heats)
                .arg(kDrivers)
                .arg(kLaps)
                .arg(kFinals);
        Exec(database.admin, sql.toUtf8().constData());
        LogOnRaceAdmin(database, *window->GetDB(), QStringLiteral("BENCHEND%1").arg(heats));
        // Printing off; only the heat's own window opens.
        for (unsigned id : {11u, 12u, 14u, 25u, 41u})
            SetValueGeneralSettings(id, 0, window->GetDB());
        window->GetAllActivity(0, nullptr);
    }
    // The last heat has just finished again: no result yet, and the window waits for it.
    void Prepare() {
        Exec(database.admin,
             QStringLiteral("UPDATE participant SET resultpos=NULL,point=NULL WHERE activity=%1;"
                            "UPDATE activity SET flags=0 WHERE autoid=%1;"
                            "UPDATE generatestartpos SET locked=0")
                 .arg(heats)
                 .toUtf8()
                 .constData());
        if (Activity* heat = window->pFindActivity(heats, false)) {
            heat->SetFlags(heat->GetFlags() & ~4);
            // It ran until now: its laps are held.
            window->RefreshActivities(heat, false);
        }
        window->AwaitedHeats() = {heats};
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    int heats;
    BenchDatabase database;
    CountingConnection* counter = nullptr;
    std::unique_ptr<BenchWindow> window;
};

void RunRaceEnd(benchmark::State& state, int heats) {
    Day day(heats);
    double total = 0;
    long statements = 0;
    for (auto _ : state) {
        state.PauseTiming();
        day.Prepare();
        const long before = day.counter->statements;
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        day.window->ResfreshRace();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        statements = day.counter->statements - before;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["ms"] = 1e3 * total / double(state.iterations());
    state.counters["statements"] = double(statements);
}

void BM_RaceEndTenHeats(benchmark::State& state) {
    RunRaceEnd(state, 10);
}
void BM_RaceEndHundredHeats(benchmark::State& state) {
    RunRaceEnd(state, 100);
}
BENCHMARK(BM_RaceEndTenHeats)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RaceEndHundredHeats)->Iterations(10)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv, [] {
        // Nothing may wait for a person.
        InstallGridPrinterChooser([](QPrinter*, QWidget*) { return false; });
        benchmark::RunSpecifiedBenchmarks();
    });
}
