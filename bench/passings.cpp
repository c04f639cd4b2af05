// The current-passings window's refresh over 6,000 laps (20 drivers with 300 laps each) held in
// memory, against filling the same cell texts into a bare grid control. The ratio
// window / bare grid prints at the end.
#include "fixtures/racebuilder.h"
#include "keldra/db/kalverodb.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/passingdlg.h"
#include "quorlap/views/programprofile.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <iostream>
#include <memory>

namespace {
constexpr int kDrivers = 20, kLaps = 300;

// The least main window the passings window can be built on: it answers lookups from one heat in
// memory, and its other overrides do nothing. No connection is opened here.
class MainWindow : public CGeneralKalveroDialog {
public:
    MainWindow() : CGeneralKalveroDialog(nullptr, std::make_unique<CKalveroDB>()) {}
    QString BuildActivityRefreshCondition(int, std::vector<Activity*>*) override { return {}; }
    Activity* GetSchemaActivity() override { return nullptr; }
    // Finds the heat only by its own AutoId; another id, or a call before the heat is set, gives
    // null.
    Activity* pFindActivity(int id, bool) override {
        return heat && heat->AutoId == id ? heat.get() : nullptr;
    }
    std::vector<Activity*>* pGetRunningActivitys() override { return &running; }
    void GetAllActivity(int, std::vector<Activity*>*) override {}
    void RefreshActivities(TableItem*, bool) override {}
    void ForceRefreshAllDialogs() override {}
    bool KeyDown(int) override { return false; }

    std::unique_ptr<Activity> heat;
    // Points into heat without owning it, so it must be filled again if heat is replaced.
    std::vector<Activity*> running;
};

struct Fixture {
    Fixture() {
        SetProgramProfile(nullptr);
        RaceBuilder race;
        std::vector<ParticiPant*> drivers;
        for (int d = 1; d <= kDrivers; ++d)
            drivers.push_back(race.Driver(d));
        // Laps are the outer loop so that passings are added in time order: lap 2 of the driver at
        // index 3 falls at 60300, and the last driver's offset of 1900 stays below the next lap's
        // 30000. Laps 7, 57, 107 and so on up to 257 get 3 as the last argument, six per driver.
        for (int lap = 0; lap < kLaps; ++lap)
            for (int d = 0; d < kDrivers; ++d)
                race.Pass(drivers[size_t(d)], int64_t(lap) * 30000 + d * 100, lap % 50 == 7 ? 3 : 0);
        // The heat must be in place before the window is created, because the row check below
        // expects the laps to be there right after Create.
        main.heat = race.take();
        main.running = {main.heat.get()};
        window = new CurrentPassingDlg(&main, main.GetDB());
        window->Create();
        CKalveroGridCtrl* grid = window->GetGridCtrl();
        // 20 x 300 laps and one row more, 6001. Stopping here keeps a half-filled window from
        // giving a flattering time.
        if (grid->GetRowCount() != kDrivers * kLaps + 1)
            throw std::runtime_error("the window did not fill");
        rows = grid->GetRowCount();
        cols = grid->GetColumnCount();
        // Stored row by row, so cell (row, col) is at row * cols + col, the index the bare fill
        // reads back.
        for (int row = 0; row < rows; ++row)
            for (int col = 0; col < cols; ++col)
                texts.push_back(grid->GetItemText(row, col));
    }
    // The destructor's body runs before the members are destroyed, so the window goes while the
    // main window and connection it was given still exist.
    ~Fixture() { delete window; }

    MainWindow main;
    CurrentPassingDlg* window = nullptr;
    int rows = 0, cols = 0;
    std::vector<QString> texts;
};

// The benchmarks are registered before main runs, so they reach the fixture through this pointer,
// which is set only while they run.
Fixture* g_Fixture = nullptr;
double g_Window = 0, g_Bare = 0;

void BM_CurrentPassingRefresh(benchmark::State& state) {
    for (auto _ : state)
        g_Fixture->window->ForceRefresh();
}
BENCHMARK(BM_CurrentPassingRefresh)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BareGridFill(benchmark::State& state) {
    for (auto _ : state) {
        // Building and destroying the grid is part of each timed iteration, whereas the window's
        // refresh reuses one grid.
        CKalveroGridCtrl grid(nullptr, nullptr);
        grid.SetRowCount(g_Fixture->rows);
        grid.SetColumnCount(g_Fixture->cols);
        for (int row = 0; row < g_Fixture->rows; ++row)
            for (int col = 0; col < g_Fixture->cols; ++col)
                grid.SetItemText(row, col, g_Fixture->texts[size_t(row * g_Fixture->cols + col)]);
    }
}
BENCHMARK(BM_BareGridFill)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Prints as usual, then keeps the two times for the ratio. Names are compared by prefix
    // because the library appends settings such as the minimum time. Both benchmarks report
    // milliseconds, so the quotient has no unit.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            if (name.rfind("BM_CurrentPassingRefresh", 0) == 0)
                g_Window = run.GetAdjustedRealTime();
            else if (name.rfind("BM_BareGridFill", 0) == 0)
                g_Bare = run.GetAdjustedRealTime();
        }
    }
};
} // namespace

int main(int argc, char** argv) {
    // Qt reads the platform when the application object is built, so this must come first; it lets
    // the benchmark run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    try {
        // Lives inside the try so that a failed setup ends in the message and exit code 1, and so
        // that its widgets are gone before the application object is.
        Fixture fixture;
        g_Fixture = &fixture;
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        g_Fixture = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Stays 0 when a filter leaves the bare fill out, and then no ratio is printed.
    if (g_Bare > 0)
        std::cout << "current passings / bare grid: " << g_Window / g_Bare << " (goal: at most 3)\n";
    benchmark::Shutdown();
    return 0;
}
