// List mode, sizing to contents and to the window, hidden rows and columns, and what a
// virtual grid asks its parent for.
#include "keldra/grid/gridctrl.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>
#include <set>

namespace {

// Expected widths are measured through the cell at run time, because pixel sizes depend on the
// font of the machine.
int Extent(CGridCtrl& grid, int row, int col) {
    return grid.GetCell(row, col)->GetCellExtent(nullptr).width();
}

// Hidden columns are included and show up as 0, so positions in the result match column numbers.
std::vector<int> Widths(const CGridCtrl& grid) {
    std::vector<int> widths;
    for (int col = 0; col < grid.GetColumnCount(); ++col)
        widths.push_back(grid.GetColumnWidth(col));
    return widths;
}

// A shown grid whose client area is exactly client (no frame, no bars).
std::unique_ptr<CGridCtrl> ShownGrid(int rows, int cols, int fixedRows, int fixedCols, QSize client) {
    auto grid = std::make_unique<CGridCtrl>(rows, cols, fixedRows, fixedCols);
    grid->setFrameStyle(0);
    grid->resize(client);
    grid->show();
    // Lets the show and resize events arrive, so that the viewport has its final size before a
    // test measures against it.
    QCoreApplication::processEvents();
    return grid;
}

} // namespace

TEST(GridAutoSize, ColumnTakesItsWidestMeasuredCell) {
    CGridCtrl grid(3, 2, 1, 0);
    grid.SetItemText(0, 0, QStringLiteral("a much longer heading"));
    grid.SetItemText(1, 0, QStringLiteral("x"));
    grid.SetItemText(2, 0, QStringLiteral("wider body"));

    struct Case {
        unsigned style;
        int widestRow;
    };
    // Style 1 measures the heading row, 2 the body rows and 3 both. The heading is the longest
    // text, so 1 and 3 end at row 0 and 2 at row 2. Going from 1 to 2 also shows that a column can
    // shrink.
    for (const Case c : {Case{1, 0}, Case{2, 2}, Case{3, 0}}) {
        SCOPED_TRACE(c.style);
        ASSERT_TRUE(grid.AutoSizeColumn(0, c.style));
        EXPECT_EQ(grid.GetColumnWidth(0), Extent(grid, c.widestRow, 0));
    }
    // Style 0 is the grid's own style.
    grid.SetAutoSizeStyle(2);
    grid.AutoSizeColumn(0, 0);
    EXPECT_EQ(grid.GetColumnWidth(0), Extent(grid, 2, 0));
    // The grid has columns 0 and 1, so 2 is out of range and must be refused.
    EXPECT_FALSE(grid.AutoSizeColumn(2));
}

TEST(GridAutoSize, HiddenColumnsAndRowsStayHidden) {
    CGridCtrl grid(3, 3, 1, 0);
    grid.SetItemText(1, 1, QStringLiteral("hidden text"));
    // A size of 0 is what hides a column or row. Sizing it to its text would bring it back into
    // view, so the single calls return false and the calls for the whole grid pass over it.
    grid.SetColumnWidth(1, 0);
    grid.SetRowHeight(2, 0);
    EXPECT_FALSE(grid.AutoSizeColumn(1));
    EXPECT_FALSE(grid.AutoSizeRow(2));
    grid.AutoSizeColumns();
    grid.AutoSizeRows();
    grid.AutoSize();
    EXPECT_EQ(grid.GetColumnWidth(1), 0);
    EXPECT_EQ(grid.GetRowHeight(2), 0);
    EXPECT_GT(grid.GetColumnWidth(0), 0);
}

TEST(GridAutoSize, AnEmptyListKeepsItsWidthsUntilRowsArrive) {
    CGridCtrl grid(1, 3, 1, 0);
    for (int col = 0; col < 3; ++col)
        grid.SetColumnWidth(col, 40 + col);
    // Style 2 measures body rows, and with just the heading there are none. The widths must stay
    // rather than collapse to 0, which would hide the columns.
    grid.AutoSizeColumns(2);
    grid.AutoSize(2);
    EXPECT_EQ(Widths(grid), (std::vector<int>{40, 41, 42}));

    // The text lands in column 0 of the new row 1, which gives style 2 something to measure.
    grid.InsertRow(QStringLiteral("first row text"));
    grid.SetItemText(1, 2, QStringLiteral("some more text here"));
    grid.AutoSizeColumns(2);
    EXPECT_EQ(grid.GetColumnWidth(0), Extent(grid, 1, 0));
    EXPECT_EQ(grid.GetColumnWidth(2), Extent(grid, 1, 2));
}

TEST(GridAutoSize, RowsAndTheWholeGridFitTheirText) {
    CGridCtrl grid(3, 2, 1, 0);
    grid.SetItemText(1, 1, QStringLiteral("two\nlines"));
    grid.SetItemFormat(1, 1, TextFormat::DT_WORDBREAK);
    grid.SetRowHeight(2, 77);
    ASSERT_TRUE(grid.AutoSizeRow(1));
    const int twoLines = grid.GetRowHeight(1);
    EXPECT_EQ(twoLines, grid.GetCell(1, 1)->GetCellExtent(nullptr).height());

    // Far too small on purpose, so that AutoSize has to work the height out again instead of
    // keeping the one from AutoSizeRow.
    grid.SetRowHeight(1, 5);
    grid.SetRowHeight(0, 66);
    grid.AutoSize(2);
    EXPECT_EQ(grid.GetRowHeight(1), twoLines);
    EXPECT_EQ(grid.GetRowHeight(0), 66) << "rows outside the measured range keep their height";
    EXPECT_EQ(grid.GetColumnWidth(1), Extent(grid, 1, 1));
}

TEST(GridExpand, ColumnsShareTheRoomAndNeverWrap) {
    struct Case {
        const char* name;
        int fixedWidth;
        std::vector<int> widths; // non-fixed columns
        int client;
        std::vector<int> expected;
    };
    // The difference is shared evenly and the remainder goes one pixel each to the first visible
    // columns. With 7 over 3 columns each gets 2 and the first one more: 53, 52, 52. With 3 over
    // two visible columns the result is 52 and 51. In the last case 5 pixels are missing from 6,
    // but a column stops at 1, so the grid stays wider than its client.
    const std::vector<Case> cases = {
        {"7 wider", 30, {50, 50, 50}, 30 + 150 + 7, {53, 52, 52}},
        {"7 narrower", 30, {50, 50, 50}, 30 + 150 - 7, {47, 48, 48}},
        {"hidden passed over", 30, {50, 0, 50}, 30 + 100 + 3, {52, 0, 51}},
        {"shortfall beyond a pixel each", 0, {2, 2, 2}, 1, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fixed = c.fixedWidth > 0 ? 1 : 0;
        auto grid = ShownGrid(2, int(c.widths.size()) + fixed, 1, fixed, QSize(c.client, 200));
        if (fixed)
            grid->SetColumnWidth(0, c.fixedWidth);
        for (int i = 0; i < int(c.widths.size()); ++i)
            grid->SetColumnWidth(i + fixed, c.widths[size_t(i)]);
        // The expected widths hold only if no frame or scroll bar takes room from the client area.
        ASSERT_EQ(grid->viewport()->width(), c.client);
        grid->ExpandColumnsToFit(false);
        std::vector<int> widths = Widths(*grid);
        if (fixed) {
            EXPECT_EQ(widths.front(), c.fixedWidth);
            widths.erase(widths.begin());
        }
        EXPECT_EQ(widths, c.expected);
    }
}

TEST(GridExpand, AGridNotYetShownFitsItsOwnSize) {
    CGridCtrl grid(2, 3, 1, 0);
    grid.setFrameStyle(0);
    grid.resize(200, 100);
    for (int col = 0; col < 3; ++col)
        grid.SetColumnWidth(col, 50);
    // There is no shown viewport to go by, so the widget's 200 pixels count: 50 are spare, 16 for
    // each column and 2 left over, which gives 67, 67, 66.
    grid.ExpandColumnsToFit(false);
    EXPECT_EQ(Widths(grid), (std::vector<int>{67, 67, 66}));
}

TEST(GridExpand, RowsLastColumnAndAutoFill) {
    auto grid = ShownGrid(4, 3, 1, 1, QSize(300, 200));
    grid->SetColumnWidth(0, 30);
    grid->SetColumnWidth(1, 40);
    grid->SetColumnWidth(2, 0);
    for (int row = 0; row < 4; ++row)
        grid->SetRowHeight(row, 20);
    // With true the fixed row shares too: 200 - 4 * 20 = 120 spare pixels, 30 for each of the four
    // rows, so 20 becomes 50.
    grid->ExpandRowsToFit(true);
    EXPECT_EQ(grid->GetVirtualHeight(), 200);
    EXPECT_EQ(grid->GetRowHeight(0), 50);

    // Column 2 is hidden, so column 1 counts as the last one and takes 300 - 30 = 270.
    grid->ExpandLastColumn();
    EXPECT_EQ(Widths(*grid), (std::vector<int>{30, 270, 0}));

    auto filled = ShownGrid(0, 0, 0, 0, QSize(300, 200));
    filled->SetDefCellWidth(70);
    filled->SetDefCellHeight(30);
    // Starts from an empty grid and makes one more cell than fits whole: 300 / 70 + 1 = 5 columns
    // and 200 / 30 + 1 = 7 rows. These would take 350 by 210, so they are then narrowed to fill
    // 300 by 200 exactly.
    filled->AutoFill();
    EXPECT_EQ(filled->GetColumnCount(), 300 / 70 + 1);
    EXPECT_EQ(filled->GetRowCount(), 200 / 30 + 1);
    EXPECT_EQ(filled->GetFixedRowCount(), 1);
    EXPECT_EQ(filled->GetFixedColumnCount(), 1);
    EXPECT_EQ(filled->GetVirtualWidth(), 300);
    EXPECT_EQ(filled->GetVirtualHeight(), 200);
}

TEST(GridListMode, DropsTheSortMarkSelectionAndFocus) {
    CGridCtrl grid(4, 3, 1, 1);
    grid.SetSingleRowSelection(true);
    // The wish is stored but has no effect outside list mode. It comes into force below when list
    // mode is switched on, without being set again.
    EXPECT_FALSE(grid.GetSingleRowSelection());
    grid.SetItemText(1, 1, QStringLiteral("b"));
    grid.SetItemText(2, 1, QStringLiteral("a"));
    // Gives the grid a sort column, as the next two calls give it a focus and a selection, so that
    // there is something for list mode to clear.
    grid.SortTextItems(1, true);
    grid.SetFocusCell(2, 2);
    grid.SetSelectedRange(1, 1, 2, 2);

    grid.SetListMode(true);
    EXPECT_TRUE(grid.GetListMode());
    EXPECT_EQ(grid.GetSortColumn(), -1);
    EXPECT_EQ(grid.GetFocusCell(), CCellID());
    EXPECT_EQ(grid.GetSelectedCount(), 0);
    EXPECT_FALSE(grid.GetFixedRowSelection());
    EXPECT_TRUE(grid.GetSingleRowSelection());
}

namespace {

// Serves a virtual grid and records each cell asked for and each hint.
class ServingParent : public QWidget, public GridNotifyReceiver {
public:
    LRESULT OnGridNotify(unsigned, NMHDR* header) override {
        // A virtual grid holds no texts of its own and asks for each one through this
        // notification; the answer goes back in the same structure.
        if (header->code == GridNotify::LVN_GETDISPINFOA) {
            auto* info = static_cast<GV_DISPINFO*>(header);
            asked.insert({info->item.row, info->item.col});
            info->item.strText = QStringLiteral("cell %1 %2").arg(info->item.row).arg(info->item.col);
        } else if (header->code == GridNotify::LVN_ODCACHEHINT) {
            hints.push_back(static_cast<GV_CACHEHINT*>(header)->range);
        }
        return 0;
    }
    // A set, so a cell asked for twice counts once. The test is about which cells are asked for,
    // not how often.
    std::set<std::pair<int, int>> asked;
    std::vector<CCellRange> hints;
};

} // namespace

TEST(GridVirtualMode, PaintingAsksForExactlyTheCellsPainted) {
    ServingParent parent;
    parent.resize(400, 300);
    auto* grid = new CGridCtrl(0, 0, 0, 0, &parent);
    grid->SetVirtualMode(true);
    grid->SetRowCount(1000);
    grid->SetColumnCount(20);
    grid->SetFixedRowCount(1);
    grid->SetFixedColumnCount(1);
    for (int col = 0; col < 20; ++col)
        grid->SetColumnWidth(col, 50);
    // A hidden column inside the visible range, for which no text may be requested.
    grid->SetColumnWidth(3, 0);
    grid->setFrameStyle(0);
    grid->resize(300, 200);
    parent.show();
    QCoreApplication::processEvents();
    grid->ResetScrollBars();

    // Showing the window may already have painted, so the records are emptied to leave just the
    // drawing below.
    parent.asked.clear();
    parent.hints.clear();
    QImage image(grid->viewport()->size(), QImage::Format_RGB32);
    QPainter painter(&image);
    // The clip covers the whole viewport, so no visible cell can be skipped as lying outside the
    // area to paint.
    painter.setClipRect(image.rect());
    grid->OnDraw(&painter);

    const CCellRange visible = grid->GetVisibleNonFixedCellRange();
    std::set<std::pair<int, int>> expected;
    // The painted cells are the fixed row and column plus the scrolled range, which need not
    // touch. Rows and columns between the fixed ones and the first visible one are therefore left
    // out.
    for (int row = 0; row <= visible.GetMaxRow(); ++row) {
        if (row > 0 && row < visible.GetMinRow())
            continue;
        for (int col = 0; col <= visible.GetMaxCol(); ++col)
            if ((col == 0 || col >= visible.GetMinCol()) && col != 3)
                expected.insert({row, col});
    }
    EXPECT_EQ(parent.asked, expected);
    // One hint names the range before the cells are asked for, and a second with -1 throughout
    // ends it, so a parent can fill a cache and drop it again.
    ASSERT_EQ(parent.hints.size(), 2u);
    EXPECT_EQ(parent.hints[0], visible);
    EXPECT_EQ(parent.hints[1], CCellRange(-1, -1, -1, -1));

    // Auto-sizing hints the measured range first; virtual grids measure the headers only.
    parent.hints.clear();
    grid->AutoSizeColumn(2);
    ASSERT_EQ(parent.hints.size(), 2u);
    // Row 0 of column 2 is the header cell alone. Measuring the body would mean asking the parent
    // for 999 more texts.
    EXPECT_EQ(parent.hints[0], CCellRange(0, 2, 0, 2));
}
