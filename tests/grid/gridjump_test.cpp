// Bringing a far row into view and selecting everything on large grids, against the
// plain way: a line at a time, and a selection cleared before it is made again.
#include "tests/grid/gridharness.h"

#include <QClipboard>
#include <QMimeData>
#include <random>

using namespace Scroll;

namespace {
// Two grids of the same rows: one brought to a row by EnsureVisible, one by single lines.
class GridJump : public GridHarness {
protected:
    void SetUp() override {}

    static void Heights(CGridCtrl& g, std::mt19937& random) {
        const int heights[] = {0, 5, 17, 20, 20, 20, 41};
        for (int row = 1; row < g.GetRowCount(); ++row)
            g.SetRowHeight(row, heights[random() % std::size(heights)]);
        g.ResetScrollBars();
    }

    // The rows part of bringing a cell into view, one line per shown row.
    static void LineByLine(CGridCtrl& g, int nRow, int nCol) {
        const CCellRange visible = g.GetVisibleNonFixedCellRange();
        for (int row = visible.GetMaxRow() + 1; row <= nRow && row < g.GetRowCount(); ++row)
            if (g.GetRowHeight(row) > 0)
                g.OnVScroll(SB_LINEDOWN);
        for (int row = std::max(nRow, g.GetFixedRowCount()); row < visible.GetMinRow(); ++row)
            if (g.GetRowHeight(row) > 0)
                g.OnVScroll(SB_LINEUP);
        GridRect cell;
        if (!g.GetCellRect(nRow, nCol, &cell))
            return;
        const QRect client = g.GetClientRect();
        while (cell.bottom > client.height() && cell.top > g.GetFixedRowHeight() && g.IsVisibleVScroll()) {
            const int before = g.GetScrollPos32(SB_VERT);
            g.OnVScroll(SB_LINEDOWN);
            if (g.GetScrollPos32(SB_VERT) == before || !g.GetCellRect(nRow, nCol, &cell))
                break;
        }
    }
};
} // namespace

TEST_F(GridJump, EnsureVisibleEndsWhereSingleLinesEnd) {
    std::mt19937 random(99);
    for (int round = 0; round < 40; ++round) {
        const int rows = 2 + int(random() % 3000);
        MakeGrid(rows, 3, QSize(300, 200));
        CGridCtrl* jumping = grid;
        auto keepParent = std::move(parent);
        MakeGrid(rows, 3, QSize(300, 200));
        CGridCtrl* stepping = grid;
        std::mt19937 same(random());
        std::mt19937 copy = same;
        Heights(*jumping, same);
        Heights(*stepping, copy);
        for (int jump = 0; jump < 6; ++jump) {
            // From the top, from a line, or from a pixel inside a row as a dragged thumb leaves it.
            const int start = int(random() % 3);
            const int pixel = int(random() % 4000);
            for (CGridCtrl* g : {jumping, stepping}) {
                g->OnVScroll(SB_TOP);
                if (start == 1)
                    g->OnVScroll(SB_LINEDOWN);
                if (start == 2)
                    g->OnVScroll(SB_THUMBTRACK, pixel);
            }
            const int target = int(random() % rows);
            jumping->EnsureVisible(target, 1);
            LineByLine(*stepping, target, 1);
            ASSERT_EQ(jumping->GetScrollPos32(SB_VERT), stepping->GetScrollPos32(SB_VERT))
                << "round " << round << " jump " << jump << " to row " << target << " of " << rows;
            ASSERT_EQ(jumping->GetTopleftNonFixedCell(true), stepping->GetTopleftNonFixedCell(true));
            if (rows > 2 && random() % 2) {
                // A height changes between two jumps.
                const int row = 1 + int(random() % (rows - 1));
                const int height = int(random() % 30);
                jumping->SetRowHeight(row, height);
                stepping->SetRowHeight(row, height);
                jumping->ResetScrollBars();
                stepping->ResetScrollBars();
            }
        }
        keepParent.reset();
    }
}

TEST_F(GridJump, SelectAllAgainKeepsEverySelectedCellAndTheCopiedText) {
    MakeGrid(40, 4);
    grid->OnEditSelectAll();
    grid->OnEditCopy();
    const QString first = QGuiApplication::clipboard()->mimeData()->text();
    // A smaller selection first, then everything again: every cell is selected once more.
    grid->SetSelectedRange(3, 1, 5, 2);
    EXPECT_EQ(grid->GetSelectedCount(), 6);
    grid->OnEditSelectAll();
    EXPECT_EQ(grid->GetSelectedCount(), 39 * 3);
    EXPECT_EQ(Selected().size(), size_t(39 * 3));
    grid->OnEditSelectAll();
    EXPECT_EQ(grid->GetSelectedCount(), 39 * 3);
    grid->OnEditCopy();
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->text(), first);
    EXPECT_TRUE(first.startsWith("1,1\t1,2\t1,3\r\n2,1\t"));
    // A range inside the old one leaves only its own cells selected.
    grid->SetSelectedRange(10, 2, 11, 3);
    EXPECT_EQ(Selected(), (std::vector<CCellID>{{10, 2}, {10, 3}, {11, 2}, {11, 3}}));
}
