// The person register's refresh over 10,000 persons with 500 clubs, 200 licence classes and
// 250 countries, against filling the same cell texts into a bare grid control; the register's
// SELECT alone is timed apart. The ratio register / bare grid prints at the end.
// Needs a running test cluster: bash scripts/pgtest.sh start build/pgtest
#include "bench/benchdb.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/persondlg.h"
#include "quorlap/views/programprofile.h"
#include "quorlap/views/tablegrid.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <iostream>
#include <memory>

namespace {
// Each count feeds both the rows inserted and the modulus that spreads persons over them, so a
// changed count keeps the references in range.
constexpr int kPersons = 10000, kClubs = 500, kLicences = 200, kCountries = 250;

// Takes over the connection and knows no activities: every lookup gives null and the refresh calls
// do nothing, leaving the register as the only thing at work.
class MainWindow : public CGeneralKalveroDialog {
public:
    explicit MainWindow(std::unique_ptr<CKalveroDB> db) : CGeneralKalveroDialog(nullptr, std::move(db)) {}
    QString BuildActivityRefreshCondition(int, std::vector<Activity*>*) override { return {}; }
    Activity* GetSchemaActivity() override { return nullptr; }
    Activity* pFindActivity(int, bool) override { return nullptr; }
    void GetAllActivity(int, std::vector<Activity*>*) override {}
    void RefreshActivities(TableItem*, bool) override {}
    void ForceRefreshAllDialogs() override {}
    bool KeyDown(int) override { return false; }
};

struct Fixture {
    Fixture() {
        // PostgreSQL roles belong to the whole cluster, not to one database, so the process id
        // keeps runs at the same time from claiming the same name.
        const QString user = QStringLiteral("BENCHPERSON_%1").arg(getpid());
        CreateLoginRole(database.admin, user);
        // Each arg call fills the lowest marker left, so their order must follow %1 to %5. Country
        // ids are two letters counted in base 26 and a Z: g = 27 gives BBZ, and the last, 249,
        // gives JPZ. Person 300 takes country 300 mod 250 = 50, BYZ, by the same formula. Licence
        // and club are the lowest id plus a remainder, which relies on ids without gaps: person
        // 300 gets the lowest licence id + 100 and the lowest club id + 300.
        const QByteArray setup =
            QStringLiteral(
                "INSERT INTO granteduser (granteduser,raceadmin) VALUES ('%1',1),('KALVEROROOT',0);"
                "INSERT INTO licens (name) SELECT 'Class '||g FROM generate_series(1,%2) g;"
                "INSERT INTO club (name) SELECT 'Club '||g FROM generate_series(1,%3) g;"
                "INSERT INTO country (id,name) SELECT chr(65+g/26)||chr(65+mod(g,26))||'Z','Country '||g "
                "FROM generate_series(0,%5-1) g "
                "ON CONFLICT DO NOTHING;"
                "INSERT INTO person (name,lastname,licens,club,country,team,tfn,email,adress,zipcode,city,"
                "licensnumber,transponder,latestclass,latestnumber,notice,sendme_email) SELECT 'Name'||g,"
                "'Last'||g,(SELECT min(id) FROM licens)+mod(g,%2),(SELECT min(id) FROM "
                "club)+mod(g,%3),chr(65+mod(g,%5)/26)||chr(65+mod(mod(g,%5),26))||'Z',"
                "'Team','0701234','a@b.se','Street "
                "1','12345','Town','L'||g,1000+g,'Senior',mod(g,99),'Note',1 "
                "FROM generate_series(1,%4) g;")
                .arg(user)
                .arg(kLicences)
                .arg(kClubs)
                .arg(kPersons)
                .arg(kCountries)
                .toUtf8();
        Exec(database.admin, setup.constData());
        auto conn = std::make_unique<CKalveroDB>();
        // The plain pointer is taken before the connection moves into the main window, which owns
        // it from then on; db stays usable as long as main lives.
        db = conn.get();
        if (!db->Open(user, "pw"))
            throw std::runtime_error("log-on refused");
        SetProgramProfile(nullptr);
        main = std::make_unique<MainWindow>(std::move(conn));
        window = std::make_unique<PersonDlg>(main.get(), db);
        window->GetTableGrid()->InitGrid("PersonDlg");
        window->ForceRefresh();
        auto* grid = window->GetGridCtrl();
        // 10,000 persons and one row more. A SELECT that failed or lost rows would otherwise be
        // timed as a fast refresh.
        if (grid->GetRowCount() != kPersons + 1)
            throw std::runtime_error("the register did not fill");
        rows = grid->GetRowCount();
        cols = grid->GetColumnCount();
        // Copies all the cells, row 0 included, so that the bare grid gets the same texts and the
        // comparison leaves only the register's own work.
        for (int row = 0; row < rows; ++row)
            for (int col = 0; col < cols; ++col)
                texts.push_back(grid->GetItemText(row, col));
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // window goes before the main window, and that, with its connection, before the database it is
    // connected to.
    BenchDatabase database;
    CKalveroDB* db = nullptr;
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<PersonDlg> window;
    std::vector<QString> texts;
    int rows = 0, cols = 0;
};

Fixture* g_Fixture = nullptr;
// Filled by the reporter and read after the run; 0 means that the benchmark has not reported.
double g_Register = 0, g_Bare = 0;

// Times the whole refresh on the one open window, so the SELECT timed below is repeated inside it.
void BM_PersonDlgForceRefresh(benchmark::State& state) {
    for (auto _ : state)
        g_Fixture->window->ForceRefresh();
}
BENCHMARK(BM_PersonDlgForceRefresh)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PersonSelectOnly(benchmark::State& state) {
    // The text comes from the register itself, so both benchmarks follow the same query when its
    // columns or joins change. It is built once, outside the timed loop.
    const QString sql = g_Fixture->window->GetTableGrid()->SelectSql();
    for (auto _ : state) {
        CKalveroRecord record(g_Fixture->db);
        int n = 0;
        // Steps through the whole result without reading a field, so the time holds the query and
        // the walk over its rows but no conversion to cell texts.
        if (record.Open(sql, true))
            for (; !record.IsEOF(); record.MoveNext())
                ++n;
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_PersonSelectOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BareGridFill(benchmark::State& state) {
    for (auto _ : state) {
        // A new grid per iteration, so its allocation and destruction count in the time that the
        // register is measured against.
        CGridCtrl grid;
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
    // The SELECT's own runs match neither prefix: they are printed but take no part in the ratio.
    // If a benchmark reports several times, the last value stays.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            if (name.rfind("BM_PersonDlgForceRefresh", 0) == 0)
                g_Register = run.GetAdjustedRealTime();
            else if (name.rfind("BM_BareGridFill", 0) == 0)
                g_Bare = run.GetAdjustedRealTime();
        }
    }
};
} // namespace

int main(int argc, char** argv) {
    // Must precede the application object, which picks its platform plugin when built.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    try {
        // Logging on, inserting and the first refresh all happen here, before a benchmark starts,
        // so none of it is timed. The exceptions thrown there end in the catch below.
        Fixture fixture;
        g_Fixture = &fixture;
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        // Cleared before the fixture goes out of scope, so the global does not outlive what it
        // points to.
        g_Fixture = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Guards the division when the bare fill was filtered out. The goal is only printed; a higher
    // ratio does not change the exit code.
    if (g_Bare > 0)
        std::cout << "person register / bare grid: " << g_Register / g_Bare << " (goal: at most 3)\n";
    benchmark::Shutdown();
    return 0;
}
