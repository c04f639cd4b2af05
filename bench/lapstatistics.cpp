// A year of laps (365 days x 10 heats x 10 drivers x 27-28 laps, 50 cars, 10 users): what a
// refresh of each lap statistics view costs, against the one GROUP BY a database
// administrator would write for the same counts.
// Needs a running test cluster: bash scripts/pgtest.sh start build/pgtest
#include "bench/benchlogon.h"
#include "bench/widgetmain.h"
#include "bench/yearseed.h"
#include "keldra/db/kalverodb.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/lapstatisticgrids.h"

#include <QApplication>
#include <QDateTime>
#include <benchmark/benchmark.h>
#include <memory>

namespace {
// Both are null until Prepare has run; they then point to its static objects, which last until the
// program exits.
BenchDatabase* g_Database = nullptr;
CKalveroDB* g_Db = nullptr;
// Midnight in local time at the start of the first and the last day. The views get the addresses,
// so the values live at namespace scope.
const MiCDateTime kFrom(QDateTime(QDate(2025, 1, 1), QTime(0, 0)).toSecsSinceEpoch());
const MiCDateTime kTo(QDateTime(QDate(2025, 12, 31), QTime(0, 0)).toSecsSinceEpoch());

class MainWindow : public CGeneralKalveroDialog {
public:
    MainWindow() : CGeneralKalveroDialog(nullptr, nullptr) {}
    QString BuildActivityRefreshCondition(int, std::vector<Activity*>*) override { return {}; }
    Activity* GetSchemaActivity() override { return nullptr; }
    Activity* pFindActivity(int, bool) override { return nullptr; }
    Activity* pGetSelectedActivity(int) override { return nullptr; }
    void GetAllActivity(int, std::vector<Activity*>*) override {}
    void RefreshActivities(TableItem*, bool) override {}
    void ForceRefreshAllDialogs() override {}
    bool KeyDown(int) override { return false; }
};

// Seeding comes before log-on and outside every timing. The database is constructed before the
// connection, so at exit the connection is destroyed first.
void Prepare() {
    static BenchDatabase database;
    g_Database = &database;
    SeedCarsAndUsers(database.admin);
    SeedRacingYear(database.admin, "date '2025-01-01'", false);
    // Gives the planner statistics for the rows just loaded; without them it may choose poor plans
    // and distort the comparison.
    Exec(database.admin, "ANALYZE lap");
    static CKalveroDB db;
    LogOnRaceAdmin(database, db, "STATS");
    g_Db = &db;
}

// InitGrid sets up the grid before the first ReFresh, and only the refreshes are timed. The rows
// counter shows how many rows the last one left in the grid.
template <class View> void Refresh(benchmark::State& state) {
    MainWindow main;
    CKalveroGridCtrl grid;
    View view(&main, g_Db, &grid, &kFrom, &kTo);
    view.InitGrid("BenchStatistics");
    for (auto _ : state)
        view.ReFresh();
    state.counters["rows"] = grid.GetRowCount();
}

void Plain(benchmark::State& state, const char* sql) {
    for (auto _ : state)
        Exec(g_Database->admin, sql);
}

void BM_UserStatisticsRefresh(benchmark::State& state) {
    Refresh<UserStatisticGrid>(state);
}
void BM_UserStatisticsPlainGroupBy(benchmark::State& state) {
    // The upper bound is exclusive, so laps late on 31 December count too. 365 days, 10 users and
    // 24 hours allow at most 87,600 groups.
    Plain(state, "SELECT realtime::date, granteduser, extract(hour FROM realtime), count(*) FROM lap "
                 "WHERE realtime >= '2025-01-01' AND realtime < '2026-01-01' GROUP BY 1, 2, 3");
}
void BM_CarStatisticsRefresh(benchmark::State& state) {
    Refresh<CarStatisticGrid>(state);
}
void BM_CarStatisticsPlainGroupBy(benchmark::State& state) {
    // 12 months and 50 cars allow at most 600 groups, far fewer than the user query can return for
    // the same laps.
    Plain(state, "SELECT date_trunc('month', realtime), car, count(*) FROM lap "
                 "WHERE realtime >= '2025-01-01' AND realtime < '2026-01-01' GROUP BY 1, 2");
}
BENCHMARK(BM_UserStatisticsRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserStatisticsPlainGroupBy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CarStatisticsRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CarStatisticsPlainGroupBy)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv, [] {
        Prepare();
        benchmark::RunSpecifiedBenchmarks();
    });
}
