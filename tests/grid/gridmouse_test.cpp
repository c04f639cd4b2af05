// Selecting, focusing and sizing with the mouse, driven through the viewport.
#include "tests/grid/gridharness.h"

#include <QCursor>

using namespace GridNotify;

namespace {

using GridMouse = GridHarness;

// Sends presses, drags, hovers and double clicks to the grid's viewport and checks what they do to
// focus, selection, sizes, sort order and the parent's record. Expected selections are written as
// blocks that this helper lists row by row, the same order in which the harness collects the
// selected cells, so the two can be compared directly. Several tests read the mouse mode between
// the steps, which shows that a gesture was recognised and, back at 0, that it has ended.
// Positions in pixels rest on the harness's sizes: rows of 20, a fixed column of 30 and others of
// 60.
std::vector<CCellID> Block(int r0, int c0, int r1, int c1) {
    std::vector<CCellID> cells;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            cells.emplace_back(r, c);
    return cells;
}

} // namespace

TEST_F(GridMouse, ClickFocusesAndSelectsTheCellAndTellsTheParent) {
    bool clicked = false;
    QObject::connect(grid, &CGridCtrl::Clicked, [&](unsigned) { clicked = true; });
    Click(2, 3);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(2, 3));
    EXPECT_EQ(Selected(), Block(2, 3, 2, 3));
    // The selection change is reported before the click, so a parent that handles NM_CLICK finds
    // the new selection in place.
    EXPECT_EQ(parent->Codes(), (std::vector<int>{LVN_ITEMCHANGING, LVN_ITEMCHANGED, NM_CLICK}));
    EXPECT_EQ(parent->heard.back(), (NotifyParent::Heard{NM_CLICK, 2, 3}));
    EXPECT_TRUE(clicked);
    EXPECT_EQ(grid->GetMouseMode(), 0);
}

TEST_F(GridMouse, ShiftExtendsFromTheAnchorAndCtrlTakesOneCellOut) {
    Click(1, 1);
    Click(3, 2, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), Block(1, 1, 3, 2));
    EXPECT_EQ(grid->GetFocusCell(), CCellID(3, 2));

    // The cell is part of the block of six, so Ctrl takes it out and five remain. The later click
    // on (5, 4), outside the block, adds one again.
    Click(2, 2, Qt::ControlModifier);
    std::vector<CCellID> expected = Block(1, 1, 3, 2);
    expected.erase(std::find(expected.begin(), expected.end(), CCellID(2, 2)));
    EXPECT_EQ(Selected(), expected);
    EXPECT_EQ(grid->GetSelectedCount(), 5);

    // Ctrl keeps what was selected and adds the new cell.
    Click(5, 4, Qt::ControlModifier);
    EXPECT_EQ(grid->GetSelectedCount(), 6);
    EXPECT_TRUE(grid->IsCellSelected(5, 4));
}

TEST_F(GridMouse, DraggingSelectsTheBlockAndMovesTheFocus) {
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, Center(1, 1));
    QTest::mouseMove(grid->viewport(), Center(2, 2));
    // The block is measured from the cell where the button went down, so passing (2, 2) on the way
    // leaves no trace: the result is (1, 1) to (3, 3).
    QTest::mouseMove(grid->viewport(), Center(3, 3));
    EXPECT_EQ(grid->GetMouseMode(), 4);
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, Center(3, 3));
    EXPECT_EQ(Selected(), Block(1, 1, 3, 3));
    EXPECT_EQ(grid->GetFocusCell(), CCellID(3, 3));
    EXPECT_EQ(grid->GetMouseMode(), 0);
}

TEST_F(GridMouse, HeaderClicksSelectWholeColumnsAndRows) {
    Click(0, 2);
    // The header cell itself is not selected: a column gives rows 1 to 5, a row gives columns 1 to
    // 4, and the corner gives both.
    EXPECT_EQ(Selected(), Block(1, 2, 5, 2));
    Click(3, 0);
    EXPECT_EQ(Selected(), Block(3, 1, 3, 4));
    Click(0, 0);
    EXPECT_EQ(Selected(), Block(1, 1, 5, 4));

    grid->SetFixedColumnSelection(false);
    grid->SetFixedRowSelection(false);
    // The click on the corner left everything selected. Without clearing it first, the check for
    // an empty selection would fail whatever the next clicks do.
    grid->SetSelectedRange(-1, -1, -1, -1);
    Click(0, 2);
    Click(3, 0);
    EXPECT_TRUE(Selected().empty());
}

TEST_F(GridMouse, RightClickMovesTheFocusButNotTheSelection) {
    Click(1, 1);
    Click(2, 2, Qt::ShiftModifier);
    // Leaves the record empty, so the right click's single code shows that it reports no change of
    // selection.
    parent->heard.clear();
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, Center(4, 3));
    EXPECT_EQ(grid->GetFocusCell(), CCellID(4, 3));
    EXPECT_EQ(Selected(), Block(1, 1, 2, 2));
    EXPECT_EQ(parent->Codes(), std::vector<int>{NM_RCLICK});
    EXPECT_EQ(parent->heard[0], (NotifyParent::Heard{NM_RCLICK, 4, 3}));

    // Outside the cells: the parent still hears of it, with no cell.
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, QPoint(390, 290));
    // The cells end at 270 pixels across and 120 down, so the point (390, 290) lies past both.
    EXPECT_EQ(parent->heard.back(), (NotifyParent::Heard{NM_RCLICK, -1, -1}));
}

TEST_F(GridMouse, ColumnsAndRowsAreSizedAtTheirDividers) {
    struct Case {
        bool hideAllowed;
        int releaseOffset; // from the column's left edge
        int width;
    };
    // Column 2 begins at 90. Released at 190 it becomes 100 wide; released at 85 the width would
    // be negative, and it stops at 0 where hiding is allowed and at 1 where it is not.
    for (const Case& c : {Case{true, 100, 100}, Case{true, -5, 0}, Case{false, -5, 1}}) {
        SCOPED_TRACE(c.releaseOffset);
        grid->EnableColumnHide(c.hideAllowed);
        grid->SetColumnWidth(2, 60);
        // Column 2 runs from 90 to 149; its right divider is grabbed in the header.
        const QPoint divider(149, 10);
        QTest::mouseMove(grid->viewport(), divider);
        // Hovering over the divider gives mode 8 and pressing there gives 9. The hover has to come
        // first, since the press acts on the divider found under the mouse.
        EXPECT_EQ(grid->GetMouseMode(), 8);
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, divider);
        EXPECT_EQ(grid->GetMouseMode(), 9);
        const QPoint release(90 + c.releaseOffset, 10);
        QTest::mouseMove(grid->viewport(), release);
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, release);
        EXPECT_EQ(grid->GetColumnWidth(2), c.width);
        // Leaves the divider before the width is reset, so the next round enters it afresh.
        QTest::mouseMove(grid->viewport(), Center(4, 4));
    }

    // A row's bottom divider, grabbed in the fixed column.
    const QPoint divider(10, 59);
    QTest::mouseMove(grid->viewport(), divider);
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, divider);
    EXPECT_EQ(grid->GetMouseMode(), 7);
    QTest::mouseMove(grid->viewport(), QPoint(10, 75));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(10, 75));
    // Row 2 begins at 40, below the header and row 1, so a release at 75 gives 35.
    EXPECT_EQ(grid->GetRowHeight(2), 35);
}

TEST_F(GridMouse, ResizeAreasLieOnlyInTheHeaders) {
    // Columns 1 and 2 meet between 89 and 90, and a point on either side counts. 120 is the middle
    // of column 2, and at y = 30 the point is below the 20-pixel header.
    EXPECT_TRUE(grid->MouseOverColumnResizeArea(QPoint(89, 10)));
    EXPECT_TRUE(grid->MouseOverColumnResizeArea(QPoint(91, 10)));
    EXPECT_FALSE(grid->MouseOverColumnResizeArea(QPoint(120, 10)));
    EXPECT_FALSE(grid->MouseOverColumnResizeArea(QPoint(89, 30)));
    // Column 0 has no left divider to grab.
    EXPECT_FALSE(grid->MouseOverColumnResizeArea(QPoint(1, 10)));
    // 39 is the last pixel of row 1. The divider can be grabbed at x = 10, in the 30-pixel fixed
    // column, but not at x = 40.
    EXPECT_TRUE(grid->MouseOverRowResizeArea(QPoint(10, 39)));
    EXPECT_FALSE(grid->MouseOverRowResizeArea(QPoint(40, 39)));
}

TEST_F(GridMouse, NextItemFindsCellsByStateInEachDirection) {
    grid->SetItemState(1, 3, GVIS_READONLY);
    grid->SetItemState(4, 1, GVIS_READONLY);
    grid->SetItemState(4, 3, GVIS_READONLY);
    grid->SetModified(true, 5, 4);
    struct Case {
        CCellID start;
        int flags;
        CCellID found;
    };
    // GVNI_ALL goes on row by row behind the start, so from (1, 3) it meets (4, 1) before (4, 3),
    // and (-1, -1) starts at the beginning. GVNI_AREA looks at columns right of the start, in its
    // row and below: (2, 2) skips (4, 1) and finds (4, 3), while (1, 3) finds nothing, as (4, 3)
    // is in its own column. The start cell is not given back, even when it has the state.
    const Case cases[] = {
        {{4, 3}, GVNI_READONLY | GVNI_ABOVE, {1, 3}},
        {{1, 3}, GVNI_READONLY | GVNI_BELOW, {4, 3}},
        {{4, 3}, GVNI_READONLY | GVNI_TOLEFT, {4, 1}},
        {{4, 1}, GVNI_READONLY | GVNI_TORIGHT, {4, 3}},
        {{1, 3}, GVNI_READONLY | GVNI_ALL, {4, 1}},
        {{-1, -1}, GVNI_READONLY | GVNI_ALL, {1, 3}},
        {{1, 2}, GVNI_READONLY | GVNI_AREA, {1, 3}},
        {{2, 2}, GVNI_READONLY | GVNI_AREA, {4, 3}},
        {{1, 3}, GVNI_READONLY | GVNI_AREA, {-1, -1}},
        {{1, 1}, GVNI_MODIFIED | GVNI_ALL, {5, 4}},
        {{4, 3}, GVNI_READONLY | GVNI_ABOVE | GVNI_BELOW, {1, 3}},
        {{4, 3}, GVNI_READONLY | GVNI_TOLEFT | GVNI_TORIGHT, {4, 1}},
        {{1, 1}, GVNI_ALL, {-1, -1}}, // no state named
        {{5, 3}, GVNI_READONLY | GVNI_BELOW, {-1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const CCellID found = grid->GetNextItem(c.start, c.flags);
        EXPECT_EQ(found, c.found) << found.row << "," << found.col;
    }
}

TEST_F(GridMouse, ParentDeletingRowsInNotificationsLeavesNoDanglingState) {
    // The parent empties the grid down to its headers whenever it hears anything.
    parent->onNotify = [&](const NotifyParent::Heard&) {
        while (grid->GetRowCount() > 1)
            grid->DeleteRow(grid->GetRowCount() - 1);
    };
    Click(3, 2);
    EXPECT_EQ(grid->GetRowCount(), 1);
    // The clicked row is gone, and the focus must not go on naming it.
    EXPECT_FALSE(grid->IsValid(grid->GetFocusCell()));

    MakeGrid(6, 5);
    Click(1, 1);
    Click(4, 4, Qt::ShiftModifier);
    // Set after the clicks, so the rows start to go only while Delete is working through the
    // selected cells. The handler removes a row at the top, which moves the cells still to be
    // cleared.
    parent->onNotify = [&](const NotifyParent::Heard& h) {
        if (h.code == LVN_ENDLABELEDITA && grid->GetRowCount() > 2)
            grid->DeleteRow(1);
    };
    Key(Qt::Key_Delete);
    EXPECT_EQ(grid->GetSelectedCount(), 0);
    // Ctrl and Shift build on the remembered selection and anchor, so these clicks would run into
    // either one if it still pointed at a deleted row.
    Click(2, 2, Qt::ControlModifier);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, Center(1, 1));
}

TEST_F(GridMouse, DoubleClickEditsTheCellAndTellsTheParent) {
    Click(2, 2);
    parent->heard.clear();
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, Center(2, 2));
    EXPECT_TRUE(grid->IsItemEditing(2, 2));
    EXPECT_EQ(parent->Of(NM_DBLCLK), (std::vector<NotifyParent::Heard>{{NM_DBLCLK, 2, 2}}));
    // The cell had the focus already, where a plain click starts an edit too. Exactly one start
    // shows that the double click does not begin it twice.
    EXPECT_EQ(parent->Of(LVN_BEGINLABELEDITA).size(), 1u);
    EXPECT_EQ(grid->GetMouseMode(), 0);
}

TEST_F(GridMouse, DoubleClickOnADividerFitsTheColumnToItsTexts) {
    // Thirty wide letters need more than the 60 pixels the column has, so the fit must make it
    // grow.
    grid->SetItemText(3, 2, QString(30, QLatin1Char('W')));
    // Column 2's right divider, in the header.
    const QPoint divider(149, 10);
    QTest::mouseMove(grid->viewport(), divider);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, divider);
    EXPECT_EQ(grid->GetColumnWidth(2), grid->GetCell(3, 2)->GetCellExtent(nullptr).width());
    EXPECT_GT(grid->GetColumnWidth(2), 60);
}

TEST_F(GridMouse, HeaderClickSortsFirstWhenHeaderSortIsOn) {
    grid->SetItemText(1, 2, QStringLiteral("c"));
    grid->SetItemText(2, 2, QStringLiteral("a"));
    grid->SetItemText(3, 2, QStringLiteral("b"));
    grid->SetItemText(4, 2, QStringLiteral("e"));
    grid->SetItemText(5, 2, QStringLiteral("d"));
    grid->SetHeaderSort();
    Click(0, 2);
    EXPECT_EQ(grid->GetSortColumn(), 2);
    EXPECT_EQ(Text(1, 2), "a");
    EXPECT_EQ(Text(5, 2), "e");
    // The rows have moved by now, yet the selection is the full column: it belongs to the places
    // and did not travel with the sorted rows.
    EXPECT_EQ(Selected(), Block(1, 2, 5, 2));
    Click(0, 2);
    EXPECT_EQ(Text(1, 2), "e");
    EXPECT_FALSE(grid->GetSortAscending());
}

TEST_F(GridMouse, HoldingTheButtonBelowTheGridScrollsAndExtendsTheSelection) {
    // 39 free rows of 20 pixels are far more than the 300-pixel window shows, so there is
    // something to scroll to.
    MakeGrid(40, 5);
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, Center(2, 2));
    const int top = grid->GetTopleftNonFixedCell().row;
    const int lastShown = grid->GetUnobstructedNonFixedCellRange().GetMaxRow();
    QTest::mouseMove(grid->viewport(), Center(lastShown, 2));
    EXPECT_EQ(grid->GetFocusCell(), CCellID(lastShown, 2));
    // The grid's timer goes by where the cursor is and gets no mouse event, so the cursor itself
    // is moved: 20 pixels below the viewport, still in column 2.
    QCursor::setPos(grid->viewport()->mapToGlobal(QPoint(Center(2, 2).x(), grid->viewport()->height() + 20)));
    // Called directly instead of waiting for the timer, which keeps the test free of delays. Two
    // ticks are given before the scroll position is compared.
    grid->OnTimer(CGridCtrl::kSelectionTimerId);
    grid->OnTimer(CGridCtrl::kSelectionTimerId);
    EXPECT_GT(grid->GetTopleftNonFixedCell().row, top);
    EXPECT_GT(grid->GetSelectedCellRange().GetMaxRow(), 2);
    // The upper end stays at row 2, where the button went down, although the grid has scrolled
    // since.
    EXPECT_EQ(grid->GetSelectedCellRange().GetMinRow(), 2);
    // Ends the drag, so the grid is not left in the middle of selecting when it is destroyed.
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(100, 100));
}
