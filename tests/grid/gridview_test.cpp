// Painting, geometry and scrolling of a shown grid on the offscreen platform.
#include "keldra/grid/gridctrl.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <random>

using namespace Scroll;

namespace {

constexpr COLORREF kFixed = RGB(0, 0, 200);
constexpr COLORREF kNormal = RGB(0, 200, 0);
constexpr COLORREF kLines = RGB(200, 0, 0);
constexpr COLORREF kOutside = RGB(90, 90, 90);
constexpr COLORREF kMarked = RGB(250, 200, 0);

// COLORREF keeps red in the low byte while QRgb keeps it above green and blue, so the channels are
// taken out one by one. QColor also sets alpha to 255, which is what pixel() returns for a
// Format_RGB32 image.
QRgb Rgb(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c)).rgb();
}

// A grid whose parts are told apart by colour, with 20-pixel rows and 50-pixel columns
// behind a 30-pixel fixed column.
class ShownGrid : public ::testing::Test {
protected:
    // The sizes are set and the pending events run before ResetScrollBars, so the bars are worked
    // out from the final viewport. With the default arguments, column n starts at x = 30 + 50 * (n
    // - 1) and row n at y = 20 * n, for n from 1; the pixel checks below rely on this.
    void SetUpGrid(int rows, int cols, QSize size = QSize(300, 200)) {
        grid = std::make_unique<CGridCtrl>(rows, cols, 1, 1);
        grid->SetFixedBkColor(kFixed);
        grid->SetTextBkColor(kNormal);
        grid->SetGridColor(kLines);
        grid->SetBkColor(kOutside);
        for (int row = 0; row < rows; ++row)
            grid->SetRowHeight(row, 20);
        grid->SetColumnWidth(0, 30);
        for (int col = 1; col < cols; ++col)
            grid->SetColumnWidth(col, 50);
        grid->resize(size);
        grid->show();
        QCoreApplication::processEvents();
        grid->ResetScrollBars();
    }

    // Calls OnDraw directly on an image of the viewport's size, so no paint event is involved. The
    // white fill shows through wherever the grid paints nothing.
    QImage Render() {
        QImage image(grid->viewport()->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setClipRect(image.rect());
        grid->OnDraw(&painter);
        return image;
    }

    // The top-left row as the scroll position defines it, counted from scratch.
    int ExpectedTopRow() {
        // Finds the first non-fixed row that starts at or after the scroll position, so a partly
        // scrolled row is rounded up. With 20-pixel rows and position 45, y runs 0, 20, 40, 60 and
        // the result is row 4. When a hidden row starts exactly at the position, the loop stops on
        // it and not on the next row with a height.
        const int position = grid->GetScrollPos32(SB_VERT);
        int row = grid->GetFixedRowCount();
        long long y = 0;
        // Stopping at the last row keeps the result a valid index even when the position lies
        // beyond the start of that row.
        while (y < position && row < grid->GetRowCount() - 1) {
            y += grid->GetRowHeight(row);
            ++row;
        }
        return row;
    }

    std::unique_ptr<CGridCtrl> grid;
};

} // namespace

TEST_F(ShownGrid, PaintsFixedAndNormalCellsGridLinesAndTheAreaBeyond) {
    SetUpGrid(4, 3);
    const QImage image = Render();
    EXPECT_EQ(image.pixel(60, 10), Rgb(kFixed));  // column header
    EXPECT_EQ(image.pixel(10, 30), Rgb(kFixed));  // row header
    EXPECT_EQ(image.pixel(60, 30), Rgb(kNormal)); // cell (1, 1)
    // The last pixel column and row of a normal cell carry the grid line.
    EXPECT_EQ(image.pixel(30 + 49, 30), Rgb(kLines));
    EXPECT_EQ(image.pixel(60, 20 + 19), Rgb(kLines));
    // Fixed cells get no grid lines: their own border frames them.
    EXPECT_NE(image.pixel(30 + 49, 10), Rgb(kLines));
    // Right of and below the cells: the grid background.
    EXPECT_EQ(image.pixel(200, 30), Rgb(kOutside));
    // The cells end at x = 30 + 2 * 50 = 130 and y = 4 * 20 = 80, so both points lie outside them.
    EXPECT_EQ(image.pixel(60, 100), Rgb(kOutside));

    grid->SetGridLines(GVL_HORZ);
    const QImage horizontal = Render();
    // Without vertical lines the last pixel column of the cell takes the cell's own colour, while
    // the horizontal line stays.
    EXPECT_EQ(horizontal.pixel(30 + 49, 30), Rgb(kNormal));
    EXPECT_EQ(horizontal.pixel(60, 39), Rgb(kLines));
}

TEST_F(ShownGrid, SkipsHiddenRowsAndColumns) {
    SetUpGrid(6, 4);
    grid->SetItemBkColour(3, 3, kMarked);
    grid->SetRowHeight(2, 0);
    grid->SetColumnWidth(2, 0);
    const QImage image = Render();
    // Row 3 follows row 1 directly, column 3 follows column 1.
    EXPECT_EQ(image.pixel(30 + 50 + 10, 20 + 20 + 10), Rgb(kMarked));
    GridRect rect;
    ASSERT_TRUE(grid->GetCellRect(3, 3, &rect));
    // The right and bottom edges are inclusive: column 3 covers 80 to 80 + 50 - 1 = 129, and row 3
    // covers 40 to 59.
    EXPECT_EQ(rect, GridRect(80, 40, 129, 59));
    EXPECT_EQ(grid->GetCellFromPt(QPoint(85, 45)), CCellID(3, 3));
}

TEST_F(ShownGrid, CellGeometry) {
    SetUpGrid(5, 4);
    // The header sizes now differ from the fixture's: normal cells start at x = 20 and y = 10.
    grid->SetColumnWidth(0, 20);
    grid->SetRowHeight(0, 10);
    GridRect rect;
    ASSERT_TRUE(grid->GetCellRect(0, 0, &rect));
    EXPECT_EQ(rect, GridRect(0, 0, 19, 9));
    ASSERT_TRUE(grid->GetCellRangeRect(CCellRange(1, 1, 2, 2), &rect));
    EXPECT_EQ(rect, GridRect(20, 10, 20 + 100 - 1, 10 + 40 - 1));

    EXPECT_EQ(grid->GetCellFromPt(QPoint(25, 5), true), CCellID(0, 1));
    // With false as the second argument fixed cells are not hit. The point lies in header row 0,
    // so the row is -1; the next point lies in fixed column 0, so there it is the column.
    EXPECT_EQ(grid->GetCellFromPt(QPoint(25, 5), false).row, -1);
    EXPECT_EQ(grid->GetCellFromPt(QPoint(5, 15), false).col, -1);
    EXPECT_EQ(grid->GetCellFromPt(QPoint(-1, 15)).col, -1);
    // The columns end at 20 + 3 * 50 = 170.
    EXPECT_EQ(grid->GetCellFromPt(QPoint(290, 15)).col, -1); // past the last column
    EXPECT_EQ(grid->GetCellFromPt(QPoint(25, 15)), CCellID(1, 1));
    EXPECT_FALSE(grid->GetCellRect(9, 1, &rect));
}

TEST_F(ShownGrid, BarsAppearOnlyWhenTheCellsDoNotFit) {
    SetUpGrid(5, 3); // 100 x 130 pixels in a 300 x 200 grid
    EXPECT_FALSE(grid->IsVisibleVScroll());
    EXPECT_FALSE(grid->IsVisibleHScroll());
    EXPECT_EQ(grid->GetScrollMax(SB_VERT), 0);
    const int fullWidth = grid->GetClientRect().width();

    for (int i = 0; i < 20; ++i)
        grid->SetRowHeight(grid->InsertRow(QStringLiteral("r")), 20);
    EXPECT_TRUE(grid->IsVisibleVScroll());
    // There are 25 rows, one of them fixed. The range counts the 24 scrolling rows in pixels from
    // 0, so its maximum is the last pixel, 479, and not the total height.
    EXPECT_EQ(grid->GetScrollMax(SB_VERT), 24 * 20 - 1);
    EXPECT_EQ(grid->GetClientRect().width(), fullWidth - grid->verticalScrollBar()->sizeHint().width());
    EXPECT_FALSE(grid->IsVisibleHScroll());

    // Columns that fit only without the vertical bar bring the horizontal one too.
    grid->SetColumnWidth(2, fullWidth - 30 - 50 - 5);
    // The columns add up to fullWidth - 5. That fits the full client width, but not the width left
    // beside the vertical bar, so one bar forces the other.
    EXPECT_TRUE(grid->IsVisibleHScroll());

    // Both causes must go: without the rows the vertical bar is not needed, and the narrow column
    // fits again.
    grid->DeleteNonFixedRows();
    grid->SetColumnWidth(2, 50);
    EXPECT_FALSE(grid->IsVisibleVScroll());
    EXPECT_FALSE(grid->IsVisibleHScroll());
}

TEST_F(ShownGrid, LineScrollingMovesByWholeRowsAndSkipsHiddenOnes) {
    SetUpGrid(40, 10);
    grid->SetRowHeight(2, 35);
    grid->SetRowHeight(3, 0);
    // Rows 1 to 4 are now 20, 35, 0 and 20 pixels high, so successive line steps stop at 20, 55
    // and 75.
    grid->OnVScroll(SB_LINEDOWN);
    EXPECT_EQ(grid->GetScrollPos32(SB_VERT), 20);
    EXPECT_EQ(grid->GetTopleftNonFixedCell().row, 2);
    grid->OnVScroll(SB_LINEDOWN);
    EXPECT_EQ(grid->GetScrollPos32(SB_VERT), 55);
    // The top-left row is the hidden row 3; row 4 is the first one shown.
    EXPECT_EQ(grid->GetTopleftNonFixedCell().row, 3);
    grid->OnVScroll(SB_LINEDOWN); // moves by row 4, the first row with a height
    EXPECT_EQ(grid->GetScrollPos32(SB_VERT), 75);
    // Going up mirrors going down: first row 4's 20 pixels are taken back, then row 2's 35, with
    // the hidden row 3 passed over.
    grid->OnVScroll(SB_LINEUP);
    EXPECT_EQ(grid->GetScrollPos32(SB_VERT), 55);
    grid->OnVScroll(SB_LINEUP);
    EXPECT_EQ(grid->GetTopleftNonFixedCell().row, 2);
    EXPECT_EQ(grid->GetScrollPos32(SB_VERT), 20);

    grid->SetColumnWidth(2, 0);
    // Column 1 is 50 pixels wide, so the position becomes 50, where the hidden column 2 starts.
    grid->OnHScroll(SB_LINERIGHT);
    EXPECT_EQ(grid->GetTopleftNonFixedCell().col, 2);
    grid->OnHScroll(SB_LINERIGHT); // column 2 is hidden: column 3's width moves
    EXPECT_EQ(grid->GetScrollPos32(SB_HORZ), 100);
    EXPECT_EQ(grid->GetTopleftNonFixedCell().col, 4);

    // The first row painted under the header is the first shown row from the top-left one.
    grid->SetItemBkColour(4, 1, kMarked);
    // This step goes from 20 to 55, which makes the hidden row 3 the top-left row again.
    grid->OnVScroll(SB_LINEDOWN);
    ASSERT_EQ(grid->GetTopleftNonFixedCell().row, 3);
    // Column 1 must be back in view, because the marked cell is (4, 1). The pixel at (40, 25) is
    // 10 pixels into that column and 5 below the header.
    grid->OnHScroll(SB_LEFT);
    EXPECT_EQ(Render().pixel(40, 25), Rgb(kMarked));
}

TEST_F(ShownGrid, ThumbAndPagePositionsRoundToWholeRows) {
    SetUpGrid(100, 3);
    grid->OnVScroll(SB_THUMBTRACK, 45); // inside row 3
    // The thumb position is kept as given and not snapped to a row start. Row 3 covers offsets 40
    // to 59, so the top-left row is rounded up to row 4, which starts at 60.
    EXPECT_EQ(grid->GetScrollPos32(SB_VERT), 45);
    EXPECT_EQ(grid->GetTopleftNonFixedCell().row, 4);
    grid->OnVScroll(SB_PAGEDOWN);
    // A page is the client height less the 20-pixel header, since fixed rows do not scroll.
    const int page = grid->GetClientRect().height() - 20;
    EXPECT_EQ(grid->GetScrollPos32(SB_VERT), 45 + page);
    EXPECT_EQ(grid->GetTopleftNonFixedCell().row, ExpectedTopRow());
    grid->OnVScroll(SB_TOP);
    EXPECT_EQ(grid->GetTopleftNonFixedCell().row, 1);

    // At the bottom the last row ends inside the client area.
    grid->OnVScroll(SB_BOTTOM);
    GridRect last;
    ASSERT_TRUE(grid->GetCellRect(99, 1, &last));
    // The bottom edge is inclusive, so it has to be strictly less than the client height.
    EXPECT_LT(last.bottom, grid->GetClientRect().height());
    EXPECT_TRUE(grid->IsCellVisible(99, 1));
    const int bottom = grid->GetScrollPos32(SB_VERT);
    grid->OnVScroll(SB_LINEDOWN);
    // At the end of the range a further line step must leave the position alone.
    EXPECT_EQ(grid->GetScrollPos32(SB_VERT), bottom);
}

TEST_F(ShownGrid, ScrollBarActionsGoThroughTheHandlers) {
    SetUpGrid(100, 3);
    grid->SetRowHeight(1, 33);
    grid->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // The step is the height of row 1, 33 pixels, which shows that the bar's action ends in the
    // grid's line scrolling and not in a fixed step of the bar.
    EXPECT_EQ(grid->GetScrollPos32(SB_VERT), 33);
    EXPECT_EQ(grid->GetTopleftNonFixedCell().row, 2);
    grid->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(grid->GetScrollPos32(SB_VERT), grid->verticalScrollBar()->maximum());
    grid->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    // The maximum need not fall on a row start, so the expected row is counted from the position
    // and not written as a number.
    EXPECT_EQ(grid->GetTopleftNonFixedCell().row, ExpectedTopRow());
}

TEST_F(ShownGrid, WheelPostsLineOrPageScrolls) {
    // Opens up the protected wheel setting, so the test does not depend on the number of lines set
    // on the machine it runs on.
    class PageWheelGrid : public CGridCtrl {
    public:
        using CGridCtrl::CGridCtrl;
        void SetWheelLines(int n) { m_nRowsPerWheelNotch = n; }
    };
    // The fixture's pointer owns the grid. The raw pointer is kept just to reach SetWheelLines and
    // is valid until grid is reset.
    auto* wheelGrid = new PageWheelGrid(100, 3, 1, 1);
    grid.reset(wheelGrid);
    grid->resize(300, 200);
    grid->show();
    QCoreApplication::processEvents();
    grid->ResetScrollBars();
    // SetUpGrid is not used here, so the rows have their default height and the expected positions
    // are derived from it.
    const int rowHeight = grid->GetRowHeight(1);

    wheelGrid->SetWheelLines(3);
    // One notch is 120, and a negative delta scrolls down. The line scrolls are posted, so the
    // position changes when the events are processed.
    grid->OnMouseWheel(-120);
    EXPECT_EQ(grid->GetScrollPos32(SB_VERT), 0); // posted, not yet run
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->GetScrollPos32(SB_VERT), 3 * rowHeight);
    grid->OnMouseWheel(60);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->GetScrollPos32(SB_VERT), 3 * rowHeight); // half a notch waits for the rest
    // The two halves add up to 60 + 60 = 120, a whole notch, which takes back the three rows.
    grid->OnMouseWheel(60);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->GetScrollPos32(SB_VERT), 0);

    grid->OnVScroll(SB_BOTTOM);
    const int bottom = grid->GetScrollPos32(SB_VERT);
    // A setting of -1 means one page per notch, with the header's height left out of the page.
    wheelGrid->SetWheelLines(-1);
    grid->OnMouseWheel(120);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->GetScrollPos32(SB_VERT), bottom - (grid->GetClientRect().height() - rowHeight));
}

TEST_F(ShownGrid, EnsureVisibleScrollsACellIntoView) {
    SetUpGrid(500, 12);
    // Row 350 starts 6980 pixels below the header and column 9 ends at x = 480, so the grid has to
    // scroll in both directions.
    EXPECT_FALSE(grid->IsCellVisible(350, 9));
    grid->EnsureVisible(350, 9);
    EXPECT_TRUE(grid->IsCellVisible(350, 9));
    GridRect rect;
    ASSERT_TRUE(grid->GetCellRect(350, 9, &rect));
    EXPECT_LE(rect.bottom, grid->GetClientRect().height());
    EXPECT_LE(rect.right, grid->GetClientRect().width());
    EXPECT_EQ(grid->GetTopleftNonFixedCell().row, ExpectedTopRow());

    grid->EnsureVisible(2, 1);
    // Coming from below and from the right, the cell is scrolled just far enough to become the
    // top-left one.
    EXPECT_EQ(grid->GetTopleftNonFixedCell(), CCellID(2, 1));

    // A cell scrolled out to the left has no origin and is not visible.
    grid->EnsureVisible(1, 11);
    QPoint origin;
    EXPECT_FALSE(grid->GetCellOrigin(1, 1, &origin));
    EXPECT_FALSE(grid->IsCellVisible(1, 1));
    // The fixed corner cell stays visible at any scroll position, unlike cell (1, 1).
    EXPECT_TRUE(grid->IsCellVisible(0, 0));
}

// The top-left row is found from where the last search ended; any change of heights or
// counts in between must still give the row the scroll position defines.
TEST_F(ShownGrid, TopRowFollowsHeightAndCountChanges) {
    SetUpGrid(300, 3);
    // The fixed seed gives the same sequence on every run, so a failing step can be repeated.
    std::mt19937 random(7);
    for (int step = 0; step < 300; ++step) {
        switch (random() % 5) {
        case 0:
            grid->OnVScroll(SB_THUMBTRACK, int(random() % 5000));
            break;
        case 1:
            grid->OnVScroll(random() % 2 ? SB_LINEDOWN : SB_LINEUP);
            break;
        case 2:
            // The row index runs from 1 to the last row, which spares the header. Heights run from
            // 0 to 39, so rows also get hidden and shown again along the way.
            grid->SetRowHeight(1 + int(random() % size_t(grid->GetRowCount() - 1)), int(random() % 40));
            break;
        case 3:
            grid->InsertRow(QStringLiteral("n"), 1 + int(random() % size_t(grid->GetRowCount() - 1)));
            break;
        default:
            // Rows are deleted just while there are more than 10, so the count stays at 10 or
            // above and the modulus in the other cases cannot become zero.
            if (grid->GetRowCount() > 10)
                grid->DeleteRow(1 + int(random() % size_t(grid->GetRowCount() - 1)));
            break;
        }
        // Checking after every step catches a stale starting point at the change that caused it,
        // before a later scroll could hide it.
        ASSERT_EQ(grid->GetTopleftNonFixedCell().row, ExpectedTopRow()) << "step " << step;
    }
}

TEST_F(ShownGrid, RedrawSwitchedOffPaintsAndScrollsNothing) {
    SetUpGrid(100, 3);
    grid->SetRedraw(false);
    grid->OnVScroll(SB_LINEDOWN);
    EXPECT_EQ(grid->GetScrollPos32(SB_VERT), 0);
    // White is the fill colour from Render, so OnDraw has left the image untouched.
    EXPECT_EQ(Render().pixel(5, 5), QColor(Qt::white).rgb());
    grid->SetRedraw(true, true);
    grid->OnVScroll(SB_LINEDOWN);
    // The position is 20 and not 40: the line step made while redraw was off was dropped, not kept
    // for later.
    EXPECT_EQ(grid->GetScrollPos32(SB_VERT), 20);
}

TEST_F(ShownGrid, PaintEventDrawsTheWholeView) {
    SetUpGrid(4, 3);
    grid->SetItemBkColour(2, 2, kMarked);
    for (bool buffered : {true, false}) {
        grid->SetDoubleBuffering(buffered);
        // Unlike Render, grab() goes through the paint event, so both the buffered and the direct
        // path are run. The conversion gives the pixels the same form as Rgb().
        const QImage image = grid->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(image.pixel(30 + 50 + 10, 40 + 10), Rgb(kMarked)) << buffered;
        EXPECT_EQ(image.pixel(250, 150), Rgb(kOutside)) << buffered;
    }
}

TEST_F(ShownGrid, KeysMoveTheFocusAndScrollItIntoView) {
    SetUpGrid(100, 12);
    QTest::keyClick(grid.get(), Qt::Key_Down);
    EXPECT_FALSE(grid->GetFocusCell().IsValid()); // no focus cell: the keys are not the grid's

    grid->SetFocusCell(1, 1);
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(grid.get(), Qt::Key_Down);
    // Thirty steps from row 1 lead to row 31, too far down for the 200-pixel grid without
    // scrolling.
    EXPECT_EQ(grid->GetFocusCell(), CCellID(31, 1));
    EXPECT_TRUE(grid->IsCellVisible(31, 1));
    EXPECT_GT(grid->GetTopleftNonFixedCell().row, 1);
    EXPECT_EQ(grid->GetTopleftNonFixedCell().row, ExpectedTopRow());

    grid->SetColumnWidth(2, 0);
    QTest::keyClick(grid.get(), Qt::Key_Right);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(31, 3)); // the hidden column is passed over

    const int top = grid->GetTopleftNonFixedCell().row;
    QTest::keyClick(grid.get(), Qt::Key_PageDown);
    // The page key moves the focus by as many rows as the top-left row moved, so the focus keeps
    // its place on the screen.
    EXPECT_EQ(grid->GetFocusCell().row, 31 + grid->GetTopleftNonFixedCell().row - top);

    QTest::keyClick(grid.get(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(99, 11));
    EXPECT_TRUE(grid->IsCellVisible(99, 11));
    QTest::keyClick(grid.get(), Qt::Key_Home, Qt::ControlModifier);
    // Ctrl+Home leads to the first non-fixed cell, not to the corner (0, 0).
    EXPECT_EQ(grid->GetFocusCell(), CCellID(1, 1));
    EXPECT_EQ(grid->GetScrollPos32(SB_VERT), 0);
    EXPECT_EQ(grid->GetScrollPos32(SB_HORZ), 0);
}

TEST_F(ShownGrid, TabWrapsToTheNextRow) {
    SetUpGrid(4, 4);
    grid->SetFocusCell(1, 3);
    QTest::keyClick(grid.get(), Qt::Key_Tab);
    // Column 3 is the last one, so Tab goes on in column 1 of the next row and passes over the
    // fixed column 0.
    EXPECT_EQ(grid->GetFocusCell(), CCellID(2, 1));
    QTest::keyClick(grid.get(), Qt::Key_Backtab);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(1, 3));
    grid->SetFocusCell(3, 3);
    QTest::keyClick(grid.get(), Qt::Key_Tab);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(3, 3)); // the last cell: no move
    grid->SetFocusCell(1, 1);
    // Shift with the Tab key has to act like Backtab, and at the first non-fixed cell there is
    // nowhere to go back to.
    QTest::keyClick(grid.get(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(1, 1));
}

TEST_F(ShownGrid, VirtualModePaintingHintsTheVisibleCellsFirst) {
    // Records the notifications in the order they arrive. The header may be cast to GV_CACHEHINT
    // only after its code has been checked, and the range is copied because the vector outlives
    // the call.
    class Receiver : public GridNotifyReceiver {
    public:
        LRESULT OnGridNotify(unsigned, NMHDR* header) override {
            if (header->code == GridNotify::LVN_ODCACHEHINT)
                hints.push_back(static_cast<GV_CACHEHINT*>(header)->range);
            else if (header->code == GridNotify::LVN_GETDISPINFOA)
                ++requests;
            order.push_back(header->code);
            return 0;
        }
        std::vector<CCellRange> hints;
        std::vector<int> order;
        int requests = 0;
    } parent;
    grid = std::make_unique<CGridCtrl>();
    grid->SetOwner(&parent);
    grid->SetVirtualMode(true);
    grid->SetRowCount(1000);
    grid->SetColumnCount(4);
    grid->SetFixedRowCount(1);
    grid->resize(300, 200);
    grid->ResetScrollBars();
    Render();
    // The receiver is a local object, while the grid belongs to the fixture and outlives it, so
    // the link must be cut before the test body ends. It also keeps the calls below from adding to
    // the record.
    grid->SetOwner(nullptr);
    ASSERT_EQ(parent.hints.size(), 2u);
    const CCellRange visible = grid->GetVisibleNonFixedCellRange();
    EXPECT_EQ(parent.hints[0], visible);
    // The hint after painting carries a range of -1 values instead of cells, and it closes the
    // pair that the visible range opened.
    EXPECT_EQ(parent.hints[1], CCellRange(-1, -1, -1, -1));
    // Being first in the whole record, the hint also shows that setting up the grid asked for no
    // cell texts.
    EXPECT_EQ(parent.order.front(), GridNotify::LVN_ODCACHEHINT);
    EXPECT_EQ(parent.order.back(), GridNotify::LVN_ODCACHEHINT);
    // Only the cells on screen are asked for, not the thousand rows.
    EXPECT_GT(parent.requests, 0);
    // The bound counts the rows from 0 to the last visible one, header included, times the four
    // columns, so it allows one request for each of these cells.
    EXPECT_LE(parent.requests, (visible.GetMaxRow() + 1) * 4);
}
