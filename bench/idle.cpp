// The timing program at rest: the real main window, logged on and linked, with ten display
// windows open on today's running heat, while nothing changes in the database. Counts the
// statements it sends (those that read the REFRESH table apart) and the processor time it uses,
// over 60 s of wall time (KELDRA_BENCH_SECONDS for a shorter try).
// Needs a running test cluster: bash scripts/pgtest.sh start build/pgtest
#include "bench/countingconnection.h"
#include "bench/quorlapday.h"
#include "bench/widgetmain.h"
#include "keldra/util/generalsettings.h"
#include "quorlap/main/kalverodlg.h"
#include "quorlap/main/windowchoices.h"
#include "quorlink/lapserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {
// Counts the statements that read or write the change stamps too.
class RefreshCounting : public CountingConnection {
public:
    long refreshReads = 0, refreshWrites = 0;

protected:
    PgResult RunStatement(const QString& sql) override {
        if (sql.contains(QLatin1String("REFRESH"), Qt::CaseInsensitive)) {
            if (sql.trimmed().startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive))
                ++refreshReads;
            else
                ++refreshWrites;
        }
        return CountingConnection::RunStatement(sql);
    }
};

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The event loop for ms, asleep while nothing happens (processEvents with a time limit would spin).
void Run(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_IdleMainWindowWithTenWindows(benchmark::State& state) {
    const int seconds = qEnvironmentVariableIntValue("KELDRA_BENCH_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("KELDRA_BENCH_SECONDS")
                            : 60;
    BenchDatabase database;
    InstallRaceAdmin(database, QStringLiteral("BENCHIDLE"));
    RunningHeat(database, 10);
    // The communication program's lap server stands in for it: the main window polls the
    // change stamps only while linked. Its own timer (setting 31) is part of the cost.
    LapServer server(database.name);
    server.SetPort(0);
    server.Startup();
    server.StartListen();
    SetLinkPort(database, int(server.GetPort()));
    QTimer serverTimer;
    QObject::connect(&serverTimer, &QTimer::timeout, [&] { server.ListenServerNonBlockedHandler(); });
    serverTimer.start(200);

    auto owned = std::make_unique<RefreshCounting>();
    RefreshCounting& db = *owned;
    CKalveroDlg window(nullptr, std::move(owned));
    window.OnInitDialog();
    window.show();
    window.OpenDb();
    if (!db.IsOpen()) {
        state.SkipWithError("log-on refused");
        return;
    }
    QElapsedTimer wait;
    wait.start();
    while (server.Connections().empty() && wait.elapsed() < 20000)
        Run(50);
    namespace W = WindowChoices;
    for (int command : {W::LapList, W::RaceResult, W::Qualify, W::DiffTime, W::StartPositions, W::Secretary,
                        W::DailyStatistics, W::FastestToday, W::LapListResultSetting, W::NextHeat})
        window.OnCommand(command);
    const int windows = int(window.Windows().List().size());
    Run(3000); // first questions and first loads are over
    if (server.Connections().empty()) {
        state.SkipWithError("the link never came up");
        return;
    }

    const long statements = db.statements, reads = db.refreshReads, writes = db.refreshWrites;
    const double cpu = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    for (auto _ : state)
        Run(seconds * 1000);
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    state.counters["refresh_reads_per_s"] = double(db.refreshReads - reads) / elapsed;
    state.counters["refresh_writes"] = double(db.refreshWrites - writes);
    state.counters["statements_per_s"] = double(db.statements - statements) / elapsed;
    state.counters["cpu_percent"] = 100.0 * (CpuSeconds() - cpu) / elapsed;
    state.counters["widgets"] = windows;
    window.CloseDbDirect();
}
BENCHMARK(BM_IdleMainWindowWithTenWindows)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv);
}
