// The four big screens over a running heat of 60 drivers: what one refresh tick of all
// four costs together, with nothing new and after a new lap, and how often the header
// font is rebuilt. The race clock moves a second per round, so every round polls once
// and the header rotates through its phases.
// Needs a running test cluster: bash scripts/pgtest.sh start build/pgtest
#include "bench/benchlogon.h"
#include "bench/widgetmain.h"
#include "keldra/db/kalverodb.h"
#include "keldra/model/activity.h"
#include "keldra/util/raceclock.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/views/bigscreenresultdlgs.h"
#include "quorlap/views/clockwindows.h"
#include "quorlap/views/programprofile.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>
#include <vector>

namespace {
constexpr int kDrivers = 60;

// The main window as far as the big screens need it: the running heat is shown
// everywhere.
class MainWindow : public CGeneralKalveroDialog {
public:
    explicit MainWindow(std::unique_ptr<CKalveroDB> db) : CGeneralKalveroDialog(nullptr, std::move(db)) {}
    std::unique_ptr<Activity> heat;
    QString BuildActivityRefreshCondition(int, std::vector<Activity*>*) override { return {}; }
    Activity* GetSchemaActivity() override { return nullptr; }
    Activity* pFindActivity(int id, bool) override {
        return heat && heat->AutoId == id ? heat.get() : nullptr;
    }
    Activity* pGetSelectedActivity(int) override { return heat.get(); }
    Activity* pGetCurrentActivity() override { return heat.get(); }
    Activity* GetPreviousActivity() override { return heat.get(); }
    Activity* GetRunningOrLastFinshedActivity() override { return heat.get(); }
    void GetAllActivity(int, std::vector<Activity*>*) override {}
    void RefreshActivities(TableItem*, bool) override {}
    void ForceRefreshAllDialogs() override {}
    bool KeyDown(int) override { return false; }
};

std::unique_ptr<Activity> RunningHeat() {
    auto heat = std::make_unique<Activity>(1, QStringLiteral("Heat 1"));
    heat->SetStatus("Running");
    heat->SetWhoToFinish("Lap");
    heat->SetWhenToFinish("20");
    heat->SetWhoToCalculateResult("NumberOfLaps");
    heat->SetStart(MiCDateTime(std::time(nullptr) - 300));
    heat->SetRefreshPPFlag(true);
    heat->SetRefreshLapFlag(true);
    for (int d = 1; d <= kDrivers; ++d) {
        ParticiPant* p = heat->GetAddParticiPant(d);
        p->table = QStringLiteral("PARTICIPANT");
        p->SetActive(true);
        p->GetCar().number = d;
        p->SetStartPosition(d);
        for (int l = 1; l <= 8; ++l) {
            Lap* lap = heat->GetAddLap(p, d * 100 + l);
            lap->passingTime = l * 30000 + d * 97;
            lap->lapTime = 30000 + (d * l) % 500;
        }
        p->AddSortedLaps();
    }
    return heat;
}

struct Fixture {
    Fixture() {
        auto conn = std::make_unique<CKalveroDB>();
        db = conn.get();
        LogOnRaceAdmin(database, *db, QStringLiteral("BENCHBIGSCREENS"));
        SetProgramProfile(nullptr);
        main = std::make_unique<MainWindow>(std::move(conn));
        main->heat = RunningHeat();
        previous = new PreviousRaceDlg(main.get(), db);
        current = new CurrentRaceDlg(main.get(), db);
        windows = {previous, current, new TimeLapLeftDlg(main.get(), db), new TimeDlg(main.get(), db)};
        for (GridDlg* w : windows) {
            w->Create();
            w->resize(1280, 720);
        }
        now = std::time(nullptr);
        RaceClock::SetLocalClock([this] { return now; });
        Round(); // every window's first question
    }
    void Round() {
        ++now;
        for (GridDlg* w : windows)
            w->OnTimer(GridDlg::kRefreshTimerId);
    }
    int FontChanges() const {
        return previous->HeaderCell()->FontChanges() + current->HeaderCell()->FontChanges();
    }

    BenchDatabase database;
    CKalveroDB* db = nullptr;
    std::unique_ptr<MainWindow> main;
    PreviousRaceDlg* previous = nullptr;
    CurrentRaceDlg* current = nullptr;
    std::vector<GridDlg*> windows; // children of the main window
    int64_t now = 0;
};

Fixture* g_Fixture = nullptr;

void BM_FourBigScreensOneTick(benchmark::State& state) {
    Fixture& fixture = *g_Fixture;
    const int fontsBefore = fixture.FontChanges();
    int64_t rounds = 0;
    for (auto _ : state) {
        fixture.Round();
        ++rounds;
    }
    // Two headers, one phase change every five ticks each: at most 0.4 rebuilds a
    // tick.
    state.counters["header_font_rebuilds_per_tick"] =
        double(fixture.FontChanges() - fontsBefore) / double(rounds);
}
BENCHMARK(BM_FourBigScreensOneTick)->Unit(benchmark::kMillisecond);

// A tick after a new lap: every window refills its rows.
void BM_FourBigScreensFullRefresh(benchmark::State& state) {
    Fixture& fixture = *g_Fixture;
    for (auto _ : state) {
        ++fixture.now;
        for (GridDlg* w : fixture.windows)
            w->ReFreshGrid();
    }
}
BENCHMARK(BM_FourBigScreensFullRefresh)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv, [] {
        Fixture fixture;
        g_Fixture = &fixture;
        benchmark::RunSpecifiedBenchmarks();
        RaceClock::SetLocalClock({});
    });
}
