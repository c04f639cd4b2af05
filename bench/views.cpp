// Ten open race windows polling the change stamps once a second over one running heat with
// nothing new: what one round of their timers costs, and how many REFRESH queries it makes.
// The race clock is moved on a second per round, so every round may poll once.
// Needs a running test cluster: bash scripts/pgtest.sh start build/pgtest
#include "bench/benchlogon.h"
#include "bench/widgetmain.h"
#include "keldra/db/kalverodb.h"
#include "keldra/model/activity.h"
#include "keldra/util/raceclock.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/views/commonracegrid.h"
#include "quorlap/views/griddlg.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/programprofile.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>
#include <vector>

namespace {
constexpr int kWindows = 10, kDrivers = 12;

class CountingDB : public CKalveroDB {
public:
    int refreshQueries = 0;

protected:
    PgResult RunStatement(const QString& sql) override {
        refreshQueries += sql.contains("FROM DBA.REFRESH") ? 1 : 0;
        return CKalveroDB::RunStatement(sql);
    }
};

// The main window as far as the windows need it: the running heat is the selected one.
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
    void GetAllActivity(int, std::vector<Activity*>*) override {}
    void RefreshActivities(TableItem*, bool) override {}
    void ForceRefreshAllDialogs() override {}
    bool KeyDown(int) override { return false; }
};

class RaceWindow : public GridDlg {
public:
    RaceWindow(CGeneralKalveroDialog* main, CKalveroDB* db, int n) : GridDlg(main, db) {
        sClassName = QStringLiteral("BenchRace%1").arg(n);
        m_pGridCtrl = new CKalveroGridCtrl(this);
        m_pGrid = new CommonRaceGrid(main, db, m_pGridCtrl, true);
    }
    QString GetTitle() const override { return QStringLiteral("Race"); }
};

std::unique_ptr<Activity> RunningHeat() {
    auto heat = std::make_unique<Activity>(1, QStringLiteral("Heat 1"));
    heat->SetStatus("Running");
    heat->SetWhoToFinish("Lap");
    heat->SetWhenToFinish("10");
    heat->SetStart(MiCDateTime(std::time(nullptr) - 300));
    heat->SetRefreshPPFlag(true);
    heat->SetRefreshLapFlag(true);
    for (int d = 1; d <= kDrivers; ++d) {
        ParticiPant* p = heat->GetAddParticiPant(d);
        p->table = QStringLiteral("PARTICIPANT");
        p->SetActive(true);
        for (int l = 1; l <= 5; ++l) {
            Lap* lap = heat->GetAddLap(p, d * 100 + l);
            lap->passingTime = l * 30000 + d;
            lap->lapTime = 30000;
        }
    }
    return heat;
}

struct Fixture {
    Fixture() {
        auto conn = std::make_unique<CountingDB>();
        db = conn.get();
        LogOnRaceAdmin(database, *db, QStringLiteral("BENCHVIEWS"));
        SetProgramProfile(nullptr);
        main = std::make_unique<MainWindow>(std::move(conn));
        main->heat = RunningHeat();
        for (int n = 0; n < kWindows; ++n) {
            windows.push_back(new RaceWindow(main.get(), db, n));
            windows.back()->Create();
        }
        now = std::time(nullptr);
        RaceClock::SetLocalClock([this] { return now; });
        Round(); // every window's first question
    }
    void Round() {
        ++now;
        for (RaceWindow* w : windows)
            w->OnTimer(GridDlg::kRefreshTimerId);
    }

    BenchDatabase database;
    CountingDB* db = nullptr;
    std::unique_ptr<MainWindow> main;
    std::vector<RaceWindow*> windows; // children of the main window
    int64_t now = 0;
};

Fixture* g_Fixture = nullptr;

void BM_TenWindowsOneTickEach(benchmark::State& state) {
    Fixture& fixture = *g_Fixture;
    const int before = fixture.db->refreshQueries;
    int64_t rounds = 0;
    for (auto _ : state) {
        fixture.Round();
        ++rounds;
    }
    state.counters["refresh_queries_per_round"] =
        double(fixture.db->refreshQueries - before) / double(rounds);
}
BENCHMARK(BM_TenWindowsOneTickEach)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv, [] {
        Fixture fixture;
        g_Fixture = &fixture;
        benchmark::RunSpecifiedBenchmarks();
        RaceClock::SetLocalClock({});
    });
}
