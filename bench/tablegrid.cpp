// The editable table grid's reload (its query included) of 10,000 persons with 500 clubs and
// 200 licence classes in the person register's columns with its three lookups, against a
// plain QTableWidget filled with the same texts. The ratio grid / table prints at the end.
// Needs a running test cluster: bash scripts/pgtest.sh start build/pgtest
#include "quorlap/views/tablegrid.h"

#include "bench/benchdb.h"
#include "keldra/db/kalverodb.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/programprofile.h"

#include <QApplication>
#include <QTableWidget>
#include <benchmark/benchmark.h>
#include <iostream>
#include <memory>

namespace {
namespace F = TableColumnFlag;
// The fixture seeds these counts and checks the filled grid against kPersons, so a changed count
// carries through to both benchmarks.
constexpr int kPersons = 10000, kClubs = 500, kLicences = 200;

// The least main window that TableGrid can be built on: it takes over the logged-on connection,
// and its overrides answer with nothing because the benchmark has no activities.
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

// A null lookup marks a plain column; the fixture hands it to AddColumn as an empty QString.
struct Column {
    const char* field;
    unsigned flags;
    const char* lookup;
};
const Column kColumns[] = {
    {"AUTOID", 0x22, nullptr},
    {"LICENSNUMBER", 0x10, nullptr},
    {"TRANSPONDER", 0x20, nullptr},
    {"LICENS", F::Lookup, "SELECT ID,NAME FROM DBA.LICENS"},
    {"NAME", 0x10, nullptr},
    {"LASTNAME", 0x10, nullptr},
    {"CLUB", F::Lookup, "SELECT ID,NAME FROM DBA.CLUB"},
    {"TEAM", 0x10, nullptr},
    {"COUNTRY", F::Lookup, "SELECT ID,NAME FROM DBA.COUNTRY"},
    {"LATESTCLASS", 0x14, nullptr},
    {"LATESTNUMBER", 0x24, nullptr},
    {"TFN", 0x10, nullptr},
    {"EMAIL", 0x10, nullptr},
    {"ADRESS", 0x10, nullptr},
    {"ZIPCODE", 0x10, nullptr},
    {"CITY", 0x10, nullptr},
    {"EDITED", 0x404, nullptr},
    {"CREATED", 0x404, nullptr},
    {"SENDME_EMAIL", 0x10, nullptr},
};

// Seeds the database, logs on and fills the grid once, so that both benchmarks start from the same
// finished data. Any failure throws, and main reports it.
struct Fixture {
    Fixture() {
        // Login roles belong to the whole cluster rather than to one database, so the process id
        // keeps two simultaneous runs from claiming the same name.
        const QString user = QStringLiteral("BENCHTABLE_%1").arg(getpid());
        CreateLoginRole(database.admin, user);
        // QString::arg has no %% escape: it replaces the marker and leaves the first percent sign
        // as SQL's modulo. So g%%2 becomes g%200 and g%%3 becomes g%500, spreading the persons
        // over all classes and clubs: person 201 gets the lowest licence id plus 1. Each arg call
        // fills the lowest marker left, so the %20 and %50 that now appear in the text are passed
        // over as long as %3 and %4 are still waiting.
        const QByteArray setup =
            QStringLiteral(
                "INSERT INTO granteduser (granteduser,raceadmin) VALUES ('%1',1),('KALVEROROOT',0);"
                "INSERT INTO licens (name) SELECT 'Class '||g FROM generate_series(1,%2) g;"
                "INSERT INTO club (name) SELECT 'Club '||g FROM generate_series(1,%3) g;"
                "INSERT INTO person (name,lastname,licens,club,team,tfn,email,adress,zipcode,city,"
                "licensnumber,transponder,sendme_email) SELECT 'Name'||g,'Last'||g,"
                "(SELECT min(id) FROM licens)+g%%2,(SELECT min(id) FROM "
                "club)+g%%3,'Team','0701234','a@b.se',"
                "'Street 1','12345','Town','L'||g,1000+g,1 FROM generate_series(1,%4) g;")
                .arg(user)
                .arg(kLicences)
                .arg(kClubs)
                .arg(kPersons)
                .toUtf8();
        Exec(database.admin, setup.constData());
        // The raw pointer is kept because the connection itself moves into the main window below,
        // after the log-on.
        auto conn = std::make_unique<CKalveroDB>();
        db = conn.get();
        if (!db->Open(user, "pw"))
            throw std::runtime_error("log-on refused");
        SetProgramProfile(nullptr);
        main = std::make_unique<MainWindow>(std::move(conn));
        grid = std::make_unique<CKalveroGridCtrl>(nullptr, nullptr);
        view = std::make_unique<TableGrid>(main.get(), db, grid.get(), "DBA.PERSON", QString(), QString(),
                                           false);
        for (const Column& c : kColumns)
            view->AddColumn("PersonDlg", "PERSON", c.field, 200, c.flags, QString(c.field) == "AUTOID",
                            c.lookup ? QString(c.lookup) : QString());
        view->InitGrid("PersonDlg");
        // The grid holds one row more than there are persons. Checking this here keeps the
        // benchmark from timing an empty or partly filled grid.
        if (!view->ReFresh() || grid->GetRowCount() != kPersons + 1)
            throw std::runtime_error("the grid did not fill");
        // Stored row by row, so the text of a cell is at row * columns + column: with 19 columns,
        // row 2, column 3 is at 41.
        for (int row = 0; row < grid->GetRowCount(); ++row)
            for (int col = 0; col < grid->GetColumnCount(); ++col)
                texts.push_back(grid->GetItemText(row, col));
    }

    // Members are destroyed in reverse order: the view goes before the grid and main window it
    // points to, and the database outlives the connection.
    BenchDatabase database;
    // Owned by main.
    CKalveroDB* db = nullptr;
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<CKalveroGridCtrl> grid;
    std::unique_ptr<TableGrid> view;
    std::vector<QString> texts;
};

// Benchmark functions take no argument of their own, so they reach the fixture through this
// pointer, which is set only while main's fixture lives.
Fixture* g_Fixture = nullptr;
double g_Grid = 0, g_Table = 0;

void BM_TableGridReFresh(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(g_Fixture->view->ReFresh());
}
BENCHMARK(BM_TableGridReFresh)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Building and destroying the table, with the items it owns, is part of each timed round; the
// texts were fetched beforehand, so no query is.
void BM_QTableWidgetFill(benchmark::State& state) {
    const int rows = g_Fixture->grid->GetRowCount();
    const int cols = g_Fixture->grid->GetColumnCount();
    for (auto _ : state) {
        QTableWidget table(rows, cols);
        for (int row = 0; row < rows; ++row)
            for (int col = 0; col < cols; ++col)
                table.setItem(row, col, new QTableWidgetItem(g_Fixture->texts[size_t(row * cols + col)]));
    }
}
BENCHMARK(BM_QTableWidgetFill)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Prints grid / table from the two benchmarks' mean times.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // A prefix is compared because the library appends settings such as the minimum time to the
    // name. Both times are per iteration and in milliseconds, so their quotient needs no
    // conversion.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            if (name.rfind("BM_TableGridReFresh", 0) == 0)
                g_Grid = run.GetAdjustedRealTime();
            else if (name.rfind("BM_QTableWidgetFill", 0) == 0)
                g_Table = run.GetAdjustedRealTime();
        }
    }
};
} // namespace

int main(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    try {
        // Declared inside the try block so that its widgets are gone before the QApplication is.
        Fixture fixture;
        g_Fixture = &fixture;
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        g_Fixture = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // Stays 0 when a filter leaves out the table benchmark; then no ratio is printed.
    if (g_Table > 0)
        std::cout << "table grid / QTableWidget: " << g_Grid / g_Table << " (goal: at most 3)\n";
    benchmark::Shutdown();
    return 0;
}
