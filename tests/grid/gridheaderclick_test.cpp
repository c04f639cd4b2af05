// Sorting and sizing driven by the mouse on a shown grid, and list mode's whole rows.
#include "tests/grid/gridharness.h"

namespace {

// Drives sorting and column sizing with clicks and drags in the header row, then reads the results
// from the cells. Sort tests write keys into column 2, click its header and compare the texts of
// the rows below the fixed ones, which this helper gathers from top to bottom. Column 1 keeps its
// "r,c" texts and so tells where a row came from. A second fixture holds a virtual grid, where
// sorting depends on a compare function the test supplies.
QStringList ColumnTexts(CGridCtrl& grid, int col) {
    QStringList texts;
    for (int row = grid.GetFixedRowCount(); row < grid.GetRowCount(); ++row)
        texts << grid.GetItemText(row, col);
    return texts;
}

class GridMouseSort : public GridHarness {
protected:
    // The first key goes to row 1, below the header. The default grid has room for five; with
    // fewer, the rows left over keep their "r,2" texts.
    void SetKeys(const QStringList& keys) {
        for (int i = 0; i < keys.size(); ++i)
            grid->SetItemText(i + 1, 2, keys[i]);
    }
};

} // namespace

TEST_F(GridMouseSort, HeaderClicksSortAscendingThenDescending) {
    SetKeys({"d", "B", "a", "c", "e"});
    grid->SetHeaderSort(true);
    Click(0, 2);
    // Capital "B" comes before "a", so the order goes by character code and does not ignore case.
    EXPECT_EQ(ColumnTexts(*grid, 2), (QStringList{"B", "a", "c", "d", "e"}));
    EXPECT_EQ(grid->GetSortColumn(), 2);
    // Whole rows moved: column 1 still names each key's original row.
    EXPECT_EQ(grid->GetItemText(1, 1), QStringLiteral("2,1"));
    Click(0, 2);
    EXPECT_EQ(ColumnTexts(*grid, 2), (QStringList{"e", "d", "c", "a", "B"}));
    EXPECT_FALSE(grid->GetSortAscending());

    // Any edit in the sort column takes the mark away.
    grid->SetItemText(3, 2, QStringLiteral("z"));
    EXPECT_EQ(grid->GetSortColumn(), -1);
}

TEST_F(GridMouseSort, HeaderClickWithoutHeaderSortOnlySelects) {
    // "b" stands above "a", so an ascending sort could not leave it in row 1.
    SetKeys({"b", "a"});
    Click(0, 2);
    EXPECT_EQ(grid->GetItemText(1, 2), QStringLiteral("b"));
    EXPECT_EQ(grid->GetSortColumn(), -1);
}

TEST_F(GridMouseSort, DoubleClickOnADividerSizesTheColumnToItsText) {
    grid->SetItemText(3, 2, QStringLiteral("a text much wider than sixty pixels"));
    GridRect header;
    ASSERT_TRUE(grid->GetCellRect(0, 2, &header));
    const QPoint divider(header.right, (header.top + header.bottom) / 2);
    // The hover comes before the double click, as with a real mouse: it is what puts the grid into
    // its sizing mode over a divider.
    QTest::mouseMove(grid->viewport(), divider);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, divider);
    EXPECT_EQ(grid->GetColumnWidth(2), grid->GetCell(3, 2)->GetCellExtent(nullptr).width());
}

TEST_F(GridMouseSort, ListModeSelectsWholeRows) {
    grid->SetListMode(true);
    Click(2, 2);
    EXPECT_EQ(Selected(), (std::vector<CCellID>{{2, 1}, {2, 2}, {2, 3}, {2, 4}}));
    // In list mode Ctrl adds or removes a row, whichever column is hit: (4, 1) adds row 4, making
    // two rows of four cells, and (4, 3) takes the same row out again.
    Click(4, 1, Qt::ControlModifier);
    EXPECT_EQ(Selected().size(), 8u);
    Click(4, 3, Qt::ControlModifier);
    EXPECT_EQ(Selected(), (std::vector<CCellID>{{2, 1}, {2, 2}, {2, 3}, {2, 4}}));
}

namespace {

// A virtual grid whose parent serves "r,c" texts.
class VirtualParentGrid : public GridHarness {
protected:
    // Stands in for the harness's own setup, which would write a text into each cell. There is no
    // fixed column here, so column 0 is an ordinary one.
    void SetUp() override {
        parent = std::make_unique<NotifyParent>();
        parent->resize(400, 300);
        grid = new CGridCtrl(0, 0, 0, 0, parent.get());
        grid->SetVirtualMode(true);
        grid->SetRowCount(5);
        grid->SetColumnCount(3);
        grid->SetFixedRowCount(1);
        grid->setGeometry(0, 0, 400, 300);
        parent->show();
        QCoreApplication::processEvents();
    }
};

// A plain compare function has no place of its own to keep a count, so it lives outside.
int g_Compared = 0;
bool CountingLess(int a, int b) {
    ++g_Compared;
    // Puts the larger number first, despite the name. The test asks only whether the function was
    // called, not for the order.
    return a > b;
}

} // namespace

TEST_F(VirtualParentGrid, HeaderClickWithoutAVirtualCompareChangesNothing) {
    grid->SetHeaderSort(true);
    Click(0, 1);
    EXPECT_EQ(grid->GetSortColumn(), -1);

    grid->SetVirtualCompare(CountingLess);
    Click(0, 1);
    EXPECT_EQ(grid->GetSortColumn(), 1);
    EXPECT_GT(g_Compared, 0);
    // The static m_This points at the grid after the sort; a compare function that gets just two
    // ints could reach the grid through it.
    EXPECT_EQ(CGridCtrl::m_This, grid);
}

TEST_F(GridMouseSort, AHiddenColumnOpensAtItsDividerOnlyWhenUnhidingIsAllowed) {
    // Column 2 runs from 90 to 149, column 3 is hidden there, column 4 starts at 150.
    struct Case {
        bool unhide;
        int sized;
        int width;
    };
    // The drag goes from 150 to 190, which is 40 pixels. With unhiding allowed column 3 opens from
    // 0 to 40; otherwise column 2 grows from 60 to 100.
    for (const Case& c : {Case{true, 3, 40}, Case{false, 2, 100}}) {
        SCOPED_TRACE(c.unhide);
        // The round before changed one of these two widths, so both are put back and the divider
        // is at 150 again.
        grid->SetColumnWidth(2, 60);
        grid->SetColumnWidth(3, 0);
        grid->EnableHiddenColUnhide(c.unhide);
        const QPoint divider(150, 10);
        QTest::mouseMove(grid->viewport(), divider);
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, divider);
        QTest::mouseMove(grid->viewport(), QPoint(190, 10));
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(190, 10));
        EXPECT_EQ(grid->GetColumnWidth(c.sized), c.width);
        // Moves off the divider, so that the next round's hover starts from an ordinary cell.
        QTest::mouseMove(grid->viewport(), Center(4, 4));
    }
    EXPECT_EQ(grid->GetColumnWidth(3), 0);
    // Sizing the whole grid to its contents leaves the hidden column hidden.
    grid->AutoSizeColumns();
    EXPECT_EQ(grid->GetColumnWidth(3), 0);
}
