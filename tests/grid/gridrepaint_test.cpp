/*
 * Checks which strip of the viewport is repainted when a range of rows is invalidated, and that
 * rows out of view cause no painting. The fixture makes the grid and a PaintRecorder on its
 * viewport gathers what was painted until Flush hands it over. Each test flushes once beforehand,
 * so painting left from the setup is not counted.
 */
#include "tests/grid/gridharness.h"
#include "tests/grid/paintrecorder.h"

namespace {
class IdleRowRepaintTest : public GridHarness {
protected:
    // Forty rows of 20 pixels: rows 15 on lie below the 300-pixel viewport.
    void SetUp() override { MakeGrid(40, 5); }
};

TEST_F(IdleRowRepaintTest, RowsRepaintAsFullWidthBandsAndRowsOffScreenNotAtAll) {
    PaintRecorder paints(grid->viewport());
    paints.Flush();
    const int width = grid->viewport()->width();
    struct Case {
        int first, last;
        bool onScreen;
        // Height is 20 per row plus one pixel for the line below: rows 2 and 3 give 2 * 20 + 1 =
        // 41, starting at 2 * 20 = 40.
        QRect band;
    };
    const std::vector<Case> cases = {
        {0, 0, true, QRect(0, 0, width, 21)},     // the fixed header row
        {2, 3, true, QRect(0, 40, width, 41)},    // scrolled rows, line below included
        {14, 20, true, QRect(0, 280, width, 21)}, // cut at the viewport's foot
        {-3, 0, true, QRect(0, 0, width, 21)},    // clamped to the grid
        {30, 31, false, QRect()},
        {5, 4, false, QRect()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(grid->InvalidateRows(c.first, c.last), c.onScreen) << c.first << "-" << c.last;
        // The recorder's own marker area is taken out of the expected region.
        EXPECT_EQ(paints.Flush(), (QRegion(c.band) & QRegion(grid->viewport()->rect())) - paints.Marker())
            << c.first << "-" << c.last;
    }
}

TEST_F(IdleRowRepaintTest, RowsScrolledAboveTheViewAreLeftAloneAndTheOnesBelowMoveUp) {
    grid->SetScrollPos32(Scroll::SB_VERT, 100); // five rows up
    grid->Refresh();
    PaintRecorder paints(grid->viewport());
    paints.Flush();
    const CCellID topLeft = grid->GetTopleftNonFixedCell(true);
    ASSERT_GT(topLeft.row, 2);
    EXPECT_FALSE(grid->InvalidateRows(1, topLeft.row - 1));
    EXPECT_TRUE(paints.Flush().isEmpty());
    EXPECT_TRUE(grid->InvalidateRows(topLeft.row, topLeft.row));
    EXPECT_EQ(paints.Flush(), QRegion(0, 20, grid->viewport()->width(), 21)) << "right under the header";
}
} // namespace
