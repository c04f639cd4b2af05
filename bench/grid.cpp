// The grid against QTableWidget on the same data: filling, painting, scrolling line by line
// through every row, jumping to the end, sorting by a header, sizing columns to their contents,
// selecting all and copying, and loading a text file (the table has no loader; the grid runs
// alone there). Run with several row counts to see how each operation grows; the ratios
// grid / table print at the end of the run.
#include "keldra/grid/gridctrl.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QImage>
#include <QMimeData>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <iostream>
#include <map>
#include <memory>

namespace {

constexpr int kColumns = 20;
const QSize kViewSize(800, 600);

QString CellText(int row, int col) {
    return QStringLiteral("%1:%2").arg(row).arg(col);
}

std::unique_ptr<CGridCtrl> MakeGrid(int rows) {
    auto grid = std::make_unique<CGridCtrl>(rows + 1, kColumns, 1, 1);
    for (int row = 0; row <= rows; ++row)
        for (int col = 0; col < kColumns; ++col)
            grid->SetItemText(row, col, CellText(row, col));
    grid->resize(kViewSize);
    grid->show();
    QCoreApplication::processEvents();
    grid->ResetScrollBars();
    return grid;
}

std::unique_ptr<QTableWidget> MakeTable(int rows) {
    auto table = std::make_unique<QTableWidget>(rows, kColumns);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < kColumns; ++col)
            table->setItem(row, col, new QTableWidgetItem(CellText(row, col)));
    table->resize(kViewSize);
    table->show();
    QCoreApplication::processEvents();
    return table;
}

void Render(QWidget* viewport, QImage& image) {
    viewport->render(&image);
}

void BM_Grid_Fill(benchmark::State& state) {
    for (auto _ : state) {
        auto grid = std::make_unique<CGridCtrl>(int(state.range(0)) + 1, kColumns, 1, 1);
        for (int row = 0; row <= state.range(0); ++row)
            for (int col = 0; col < kColumns; ++col)
                grid->SetItemText(row, col, CellText(row, col));
        benchmark::DoNotOptimize(grid.get());
    }
    state.SetComplexityN(state.range(0));
}

void BM_Table_Fill(benchmark::State& state) {
    for (auto _ : state) {
        auto table = std::make_unique<QTableWidget>(int(state.range(0)), kColumns);
        for (int row = 0; row < state.range(0); ++row)
            for (int col = 0; col < kColumns; ++col)
                table->setItem(row, col, new QTableWidgetItem(CellText(row, col)));
        benchmark::DoNotOptimize(table.get());
    }
    state.SetComplexityN(state.range(0));
}

void BM_Grid_Paint(benchmark::State& state) {
    auto grid = MakeGrid(int(state.range(0)));
    QImage image(grid->viewport()->size(), QImage::Format_RGB32);
    for (auto _ : state)
        Render(grid->viewport(), image);
}

void BM_Table_Paint(benchmark::State& state) {
    auto table = MakeTable(int(state.range(0)));
    QImage image(table->viewport()->size(), QImage::Format_RGB32);
    for (auto _ : state)
        Render(table->viewport(), image);
}

// One pass from the top to the bottom, a line at a time, reading the first shown row after
// each step as painting would.
void BM_Grid_ScrollLines(benchmark::State& state) {
    auto grid = MakeGrid(int(state.range(0)));
    for (auto _ : state) {
        grid->OnVScroll(Scroll::SB_TOP);
        for (int i = 0; i < state.range(0); ++i) {
            grid->OnVScroll(Scroll::SB_LINEDOWN);
            benchmark::DoNotOptimize(grid->GetVisibleNonFixedCellRange());
        }
    }
    state.SetComplexityN(state.range(0));
}

void BM_Table_ScrollLines(benchmark::State& state) {
    auto table = MakeTable(int(state.range(0)));
    QScrollBar* bar = table->verticalScrollBar();
    for (auto _ : state) {
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        for (int i = 0; i < state.range(0); ++i) {
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            benchmark::DoNotOptimize(table->rowAt(0));
        }
    }
    state.SetComplexityN(state.range(0));
}

// From the top to the last row, then one paint.
void BM_Grid_JumpToEnd(benchmark::State& state) {
    auto grid = MakeGrid(int(state.range(0)));
    QImage image(grid->viewport()->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        grid->OnVScroll(Scroll::SB_TOP);
        grid->EnsureVisible(grid->GetRowCount() - 1, 1);
        Render(grid->viewport(), image);
    }
    state.SetComplexityN(state.range(0));
}

void BM_Table_JumpToEnd(benchmark::State& state) {
    auto table = MakeTable(int(state.range(0)));
    QImage image(table->viewport()->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        table->scrollToTop();
        table->scrollToItem(table->item(table->rowCount() - 1, 1));
        Render(table->viewport(), image);
    }
    state.SetComplexityN(state.range(0));
}

// Texts that sort in an order unrelated to the rows', so every sort moves rows.
QString ShuffledText(int row) {
    return QStringLiteral("%1").arg((row * 7919) % 100003, 6, 10, QLatin1Char('0'));
}

// A header click on column 1: ascending, then descending on the next click.
void BM_Grid_HeaderSort(benchmark::State& state) {
    auto grid = MakeGrid(int(state.range(0)));
    for (int row = 1; row < grid->GetRowCount(); ++row)
        grid->SetItemText(row, 1, ShuffledText(row));
    grid->SetHeaderSort(true);
    for (auto _ : state)
        grid->HeaderSort(1);
    state.SetComplexityN(state.range(0));
}

void BM_Table_HeaderSort(benchmark::State& state) {
    auto table = MakeTable(int(state.range(0)));
    for (int row = 0; row < table->rowCount(); ++row)
        table->item(row, 1)->setText(ShuffledText(row));
    table->setSortingEnabled(true);
    Qt::SortOrder order = Qt::AscendingOrder;
    for (auto _ : state) {
        table->sortByColumn(1, order);
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
    state.SetComplexityN(state.range(0));
}

void BM_Grid_AutoSizeColumns(benchmark::State& state) {
    auto grid = MakeGrid(int(state.range(0)));
    for (auto _ : state)
        grid->AutoSizeColumns();
    state.SetComplexityN(state.range(0));
}

void BM_Table_AutoSizeColumns(benchmark::State& state) {
    auto table = MakeTable(int(state.range(0)));
    // Measure every row, as the grid does.
    table->horizontalHeader()->setResizeContentsPrecision(-1);
    for (auto _ : state)
        table->resizeColumnsToContents();
    state.SetComplexityN(state.range(0));
}

// Ctrl+A then Ctrl+C: every cell as tab-separated text on the clipboard.
void BM_Grid_SelectAllCopy(benchmark::State& state) {
    auto grid = MakeGrid(int(state.range(0)));
    for (auto _ : state) {
        grid->OnEditSelectAll();
        grid->OnEditCopy();
    }
    state.SetComplexityN(state.range(0));
}

// The table selects with its own call; the text is built from the selection as the grid does.
void BM_Table_SelectAllCopy(benchmark::State& state) {
    auto table = MakeTable(int(state.range(0)));
    for (auto _ : state) {
        table->selectAll();
        QString text;
        for (const QTableWidgetSelectionRange& range : table->selectedRanges()) {
            for (int row = range.topRow(); row <= range.bottomRow(); ++row) {
                for (int col = range.leftColumn(); col <= range.rightColumn(); ++col) {
                    if (const QTableWidgetItem* item = table->item(row, col))
                        text += item->text();
                    text += col < range.rightColumn() ? QLatin1Char('\t') : QLatin1Char('\n');
                }
            }
        }
        auto* data = new QMimeData;
        data->setText(text);
        QGuiApplication::clipboard()->setMimeData(data);
    }
    state.SetComplexityN(state.range(0));
}

// Loads a comma-separated file of one heading line and range(0) rows.
void BM_Grid_Load(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grid.csv"));
    MakeGrid(int(state.range(0)))->Save(path, ',');
    CGridCtrl grid;
    for (auto _ : state)
        grid.Load(path, ',');
    state.SetComplexityN(state.range(0));
}

void RowCounts(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Grid_Fill)->Apply(RowCounts)->Complexity();
BENCHMARK(BM_Table_Fill)->Apply(RowCounts)->Complexity();
BENCHMARK(BM_Grid_Paint)->Apply(RowCounts);
BENCHMARK(BM_Table_Paint)->Apply(RowCounts);
BENCHMARK(BM_Grid_ScrollLines)->Apply(RowCounts)->Complexity();
BENCHMARK(BM_Table_ScrollLines)->Apply(RowCounts)->Complexity();
BENCHMARK(BM_Grid_JumpToEnd)->Apply(RowCounts)->Complexity();
BENCHMARK(BM_Table_JumpToEnd)->Apply(RowCounts)->Complexity();
BENCHMARK(BM_Grid_HeaderSort)->Apply(RowCounts)->Complexity();
BENCHMARK(BM_Table_HeaderSort)->Apply(RowCounts)->Complexity();
BENCHMARK(BM_Grid_AutoSizeColumns)->Apply(RowCounts)->Complexity();
BENCHMARK(BM_Table_AutoSizeColumns)->Apply(RowCounts)->Complexity();
BENCHMARK(BM_Grid_SelectAllCopy)->Apply(RowCounts)->Complexity();
BENCHMARK(BM_Table_SelectAllCopy)->Apply(RowCounts)->Complexity();
BENCHMARK(BM_Grid_Load)->Apply(RowCounts)->Complexity();

// Prints the console report and remembers each run's time so the pairs can be compared.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_Times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const {
        std::cout << "\ngrid / QTableWidget (below 1 means the grid is faster)\n";
        const std::string gridPrefix = "BM_Grid_";
        for (const auto& [name, gridTime] : m_Times) {
            if (name.rfind(gridPrefix, 0) != 0)
                continue;
            const std::string rest = name.substr(gridPrefix.size());
            const auto table = m_Times.find("BM_Table_" + rest);
            if (table != m_Times.end() && table->second > 0)
                std::cout << "  " << rest << ": " << gridTime / table->second << "\n";
        }
    }

private:
    std::map<std::string, double> m_Times;
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
