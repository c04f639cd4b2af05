// The race grids on a new lap: one full refill of a lap list of 30 drivers with 200 laps each
// and of a placing result of 60 drivers (what one "LAP" stamp makes each window do), and one
// round of timer ticks of ten open list windows when nothing changed.
// Needs a running test cluster: bash scripts/pgtest.sh start build/pgtest
#include "bench/benchlogon.h"
#include "bench/widgetmain.h"
#include "keldra/db/kalverodb.h"
#include "keldra/model/activity.h"
#include "keldra/model/lapcounting.h"
#include "keldra/util/raceclock.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/views/programprofile.h"
#include "quorlap/views/resultwindows.h"
#include "quorlap/views/startgridwindows.h"
#include "quorlap/views/statisticswindows.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

namespace {
// The main window as far as the windows need it: heats by id, the selected one chosen.
class MainWindow : public CGeneralKalveroDialog {
public:
    explicit MainWindow(std::unique_ptr<CKalveroDB> db) : CGeneralKalveroDialog(nullptr, std::move(db)) {}
    std::map<int, std::unique_ptr<Activity>> heats;
    int selected = 0;
    QString BuildActivityRefreshCondition(int, std::vector<Activity*>*) override { return {}; }
    Activity* GetSchemaActivity() override { return nullptr; }
    Activity* pFindActivity(int id, bool) override {
        auto it = heats.find(id);
        return it == heats.end() ? nullptr : it->second.get();
    }
    Activity* pGetSelectedActivity(int) override { return pFindActivity(selected, false); }
    void GetAllActivity(int, std::vector<Activity*>*) override {}
    void RefreshActivities(TableItem*, bool) override {}
    void ForceRefreshAllDialogs() override {}
    bool KeyDown(int) override { return false; }
};

// Builds a running heat from its arguments alone. The times follow fixed formulas, so every run
// gets the same laps; only the start, 300 seconds before now, differs.
std::unique_ptr<Activity> RunningHeat(int id, int drivers, int laps) {
    auto heat = std::make_unique<Activity>(id, QStringLiteral("Heat %1").arg(id));
    heat->SetStatus("Running");
    heat->SetWhoToFinish("Lap");
    heat->SetWhenToFinish(QString::number(laps));
    heat->SetStart(MiCDateTime(std::time(nullptr) - 300));
    heat->SetRefreshPPFlag(true);
    heat->SetRefreshLapFlag(true);
    for (int d = 1; d <= drivers; ++d) {
        ParticiPant* p = heat->GetAddParticiPant(d);
        p->table = QStringLiteral("PARTICIPANT");
        p->GetPerson() = Person(d, QStringLiteral("Driver %1").arg(d));
        p->SetActive(true);
        p->SetStartPosition(d);
        // Counts from 0 up to and including laps, so 200 laps make 201 Lap objects per driver;
        // number 0 has no lap time.
        for (int l = 0; l <= laps; ++l) {
            // Ids stay unique only while laps is below 1000: driver 3, lap 12 gets 3012, but lap
            // 1000 of driver 1 would share 2000 with lap 0 of driver 2.
            Lap* lap = heat->GetAddLap(p, d * 1000 + l);
            // On each lap the drivers pass 10 ms apart in start order. Driver 2 on lap 8 passes at
            // 240000 + 20 + 3 = 240023 and gets the lap time 30000 + 10 * 13 = 30130, the largest
            // the formula gives; the smallest is 30000.
            lap->passingTime = int64_t(l) * 30000 + d * 10 + (l % 7) * 3;
            lap->lapTime = l == 0 ? 0 : 30000 + ((l + d) % 11) * 13;
        }
        p->SetNewLaps(true);
        p->AddSortedLaps();
    }
    return heat;
}

struct Fixture {
    Fixture() {
        // The plain pointer is taken before the connection moves into the main window, because
        // log-on and every window opened later still use it.
        auto conn = std::make_unique<CKalveroDB>();
        db = conn.get();
        LogOnRaceAdmin(database, *db, QStringLiteral("BENCHGRIDS"));
        SetProgramProfile(nullptr);
        LapCounting::Override(true);
        main = std::make_unique<MainWindow>(std::move(conn));
        main->heats[1] = RunningHeat(1, 30, 200);
        main->heats[2] = RunningHeat(2, 60, 20);
        now = std::time(nullptr);
        // The clock reads now through this, so a benchmark moves time by changing the field, and
        // the destructor has to remove the clock before the field is gone.
        RaceClock::SetLocalClock([this] { return now; });
    }
    ~Fixture() {
        RaceClock::SetLocalClock({});
        LapCounting::Override(std::nullopt);
    }
    // The caller owns the window and must delete it while the fixture lives, since it is given
    // pointers to main and db.
    template <class Window> Window* Open(int heat) {
        main->selected = heat;
        auto* window = new Window(main.get(), db);
        window->Create();
        return window;
    }

    // Declared first and so destroyed last: main, which took over the connection, goes before the
    // database it is connected to.
    BenchDatabase database;
    CKalveroDB* db = nullptr;
    std::unique_ptr<MainWindow> main;
    int64_t now = 0;
};

Fixture* g_Fixture = nullptr;

// Only ForceRefresh is timed; opening and deleting the window lie outside the loop. The library
// may call the function several times to settle the iteration count, and each call gets a window
// of its own.
template <class Window> void Refill(benchmark::State& state, int heat) {
    Window* window = g_Fixture->Open<Window>(heat);
    for (auto _ : state)
        window->ForceRefresh();
    delete window;
}

void BM_LapListRefill30x200(benchmark::State& state) {
    Refill<LapListDlg>(state, 1);
}
BENCHMARK(BM_LapListRefill30x200)->Unit(benchmark::kMillisecond);

void BM_RaceResultRefill60(benchmark::State& state) {
    Refill<RaceResultDlg>(state, 2);
}
BENCHMARK(BM_RaceResultRefill60)->Unit(benchmark::kMillisecond);

void BM_TenListWindowsOneTickWithoutChange(benchmark::State& state) {
    Fixture& f = *g_Fixture;
    std::vector<GridDlg*> windows = {
        f.Open<LapListDlg>(2),      f.Open<RaceResultDlg>(2),     f.Open<QualifyDlg>(2),
        f.Open<DiffTimeDlg>(2),     f.Open<SecretaryDlg>(2),      f.Open<StartGridDlg>(2),
        f.Open<DaylyStatistics>(2), f.Open<FastestTimeDayDlg>(2), f.Open<LapListDlgResultSetting>(2),
        f.Open<RaceResultDlg>(2)};
    // Each round moves the clock one second on before the ticks, so no two rounds run at the same
    // clock time.
    const auto round = [&] {
        ++f.now;
        for (GridDlg* w : windows)
            w->OnTimer(GridDlg::kRefreshTimerId);
    };
    round(); // every window's first question
    for (auto _ : state)
        round();
    for (GridDlg* w : windows)
        delete w;
}
BENCHMARK(BM_TenListWindowsOneTickWithoutChange)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv, [] {
        Fixture fixture;
        g_Fixture = &fixture;
        benchmark::RunSpecifiedBenchmarks();
    });
}
