/*
 * Tests how the grid stores its cells and settings: row and column counts, the fixed area,
 * inserting and deleting, column order, selection and focus, default cells, item access,
 * notifications and virtual mode. Tests build their own grids, so they do not depend on one
 * another. Where cells move, FillTexts first writes each cell's position into its text, and later
 * reads show where it went. RecordingParent logs what a grid sends and returns a chosen answer;
 * for the virtual grid it also supplies the texts.
 */
#include "keldra/grid/gridctrl.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <random>

using namespace TextFormat;

namespace {

// A cell kind of the caller's own, made by runtime class.
class TaggedCell : public CGridCell {
    // This macro and its partner below the class give it a runtime class of its own. The class
    // adds nothing else, so that is what tells it from a plain CGridCell.
    GRID_DECLARE_DYNCREATE(TaggedCell)
};
GRID_IMPLEMENT_DYNCREATE(TaggedCell, CGridCell)

// A parent window that records the notifications it hears and gives a set answer.
class RecordingParent : public QWidget, public GridNotifyReceiver {
public:
    struct Heard {
        unsigned id;
        int code;
        int row;
        int col;
    };
    // The code decides which structure lies behind the header, and row and column sit in different
    // places in each. A cache hint is not read for a cell and is logged as -1, -1.
    LRESULT OnGridNotify(unsigned controlId, NMHDR* header) override {
        int row = -1;
        int col = -1;
        if (header->code == GridNotify::LVN_GETDISPINFOA) {
            auto* info = static_cast<GV_DISPINFO*>(header);
            row = info->item.row;
            col = info->item.col;
            // The text names the cell that was asked for, so a test can see from it which row and
            // column the grid requested.
            info->item.strText = QStringLiteral("r%1c%2").arg(row).arg(col);
        } else if (header->code != GridNotify::LVN_ODCACHEHINT) {
            auto* cell = static_cast<NM_GRIDVIEW*>(header);
            row = cell->iRow;
            col = cell->iColumn;
        }
        EXPECT_EQ(header->idFrom, controlId);
        heard.push_back({controlId, header->code, row, col});
        return answer;
    }
    std::vector<Heard> heard;
    LRESULT answer = 0;
};

// Fixed cells are filled as well, so a heading can also be traced after rows or columns move.
void FillTexts(CGridCtrl& grid) {
    for (int row = 0; row < grid.GetRowCount(); ++row)
        for (int col = 0; col < grid.GetColumnCount(); ++col)
            grid.SetItemText(row, col, QStringLiteral("%1,%2").arg(row).arg(col));
}

} // namespace

TEST(GridStore, ConstructionMarksFixedCellsAndSizesRowsAndColumns) {
    CGridCtrl grid(5, 4, 1, 2);
    EXPECT_EQ(grid.GetRowCount(), 5);
    EXPECT_EQ(grid.GetColumnCount(), 4);
    EXPECT_EQ(grid.GetFixedRowCount(), 1);
    EXPECT_EQ(grid.GetFixedColumnCount(), 2);
    // The corner cell lies in a fixed row and a fixed column, so it carries both bits besides the
    // common one; the next two checks cover each bit alone.
    EXPECT_EQ(grid.GetItemState(0, 0), GVIS_FIXED | GVIS_FIXEDROW | GVIS_FIXEDCOL);
    EXPECT_EQ(grid.GetItemState(0, 3), GVIS_FIXED | GVIS_FIXEDROW);
    EXPECT_EQ(grid.GetItemState(3, 1), GVIS_FIXED | GVIS_FIXEDCOL);
    EXPECT_EQ(grid.GetItemState(3, 3), 0u);
    EXPECT_EQ(grid.GetRowHeight(2), grid.GetDefCellHeight());
    EXPECT_EQ(grid.GetColumnWidth(3), grid.GetDefaultCell(false, true)->GetWidth());
    EXPECT_EQ(grid.GetItemFormat(3, 3), 0x8824u);
    EXPECT_EQ(grid.GetVirtualHeight(), 5LL * grid.GetDefCellHeight());

    CGridCtrl empty;
    EXPECT_EQ(empty.GetRowCount() + empty.GetColumnCount(), 0);
    // Inserting a column into an empty grid also makes a row to hold the heading, and the column
    // width is fitted to the heading's text.
    EXPECT_EQ(empty.InsertColumn(QStringLiteral("A")), 0);
    EXPECT_EQ(empty.GetRowCount(), 1);
    EXPECT_EQ(empty.GetColumnCount(), 1);
    EXPECT_EQ(empty.GetItemText(0, 0), QStringLiteral("A"));
    EXPECT_EQ(empty.GetItemFormat(0, 0), DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EXPECT_EQ(empty.GetColumnWidth(0), empty.GetCell(0, 0)->GetTextExtent(QStringLiteral("A")).width());
}

TEST(GridStore, FixedCountsFollowTheRowAndColumnCounts) {
    CGridCtrl grid(1, 3);
    // Asking for more fixed rows than there are makes the grid grow, here from one row to three.
    // In the other direction, cutting the rows to two pulls the fixed count down with them.
    EXPECT_TRUE(grid.SetFixedRowCount(3));
    EXPECT_EQ(grid.GetRowCount(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(grid.GetCell(row, 1)->IsFixedRow()) << row;

    grid.SetRowCount(2);
    EXPECT_EQ(grid.GetFixedRowCount(), 2);

    grid.SetRowCount(5);
    grid.SetFixedColumnCount(1);
    // Row 1 is still fixed when it gets this colour. Ending its fixed state resets the cell, so
    // the colour goes back to the default.
    grid.SetItemBkColour(1, 2, 0x123456);
    grid.SetFixedRowCount(0);
    EXPECT_FALSE(grid.GetCell(1, 2)->IsFixed());
    EXPECT_EQ(grid.GetItemBkColour(1, 2), CLR_DEFAULT);
    // A fixed column keeps its own fixed bits when its rows stop being fixed.
    EXPECT_EQ(grid.GetItemState(1, 0), GVIS_FIXED | GVIS_FIXEDCOL);
}

TEST(GridStore, NegativeCountsAreRefused) {
    CGridCtrl grid(3, 3, 1, 1);
    EXPECT_FALSE(grid.SetRowCount(-1));
    EXPECT_FALSE(grid.SetColumnCount(-2));
    EXPECT_FALSE(grid.SetFixedRowCount(-1));
    EXPECT_FALSE(grid.SetFixedColumnCount(-1));
    EXPECT_EQ(grid.GetRowCount(), 3);
    EXPECT_EQ(grid.GetColumnCount(), 3);
}

TEST(GridStore, DefaultCellsSetToUseTheDefaultDoNotLoop) {
    CGridCtrl grid(3, 3);
    grid.SetDefCellMargin(-1); // "use the default" on the default cells themselves
    grid.GetDefaultCell(false, false)->SetFormat(unsigned(-1));
    // A cell without settings of its own asks the grid's default cell. If that one also says "use
    // the default", there is nowhere further to ask and the value ends as 0. This cell is not in
    // the store and gets its grid by hand.
    CGridCell cell;
    cell.SetGrid(&grid);
    EXPECT_EQ(cell.GetMargin(), 0u);
    EXPECT_EQ(cell.GetFormat(), 0u);
}

TEST(GridStore, InsertRowOnlyAmongNonFixedRows) {
    CGridCtrl grid(3, 2, 1, 0);
    grid.SetModified(false);
    EXPECT_EQ(grid.InsertRow(QStringLiteral("x"), 0), -1);
    // Position 3 equals the row count and is refused, unlike the same case in InsertColumn.
    // Appending a row is done by leaving the position out.
    EXPECT_EQ(grid.InsertRow(QStringLiteral("x"), 3), -1);
    EXPECT_EQ(grid.GetRowCount(), 3);

    grid.SetItemText(1, 1, QStringLiteral("old 1"));
    EXPECT_EQ(grid.InsertRow(QStringLiteral("new"), 1), 1);
    EXPECT_EQ(grid.GetItemText(1, 0), QStringLiteral("new"));
    EXPECT_EQ(grid.GetItemText(2, 1), QStringLiteral("old 1"));
    EXPECT_TRUE(grid.GetModified(1, 0));
    // A new row is made as high as its text needs. An empty text, as in the next insert, gives the
    // row the default cell's height instead.
    EXPECT_EQ(grid.GetRowHeight(1), grid.GetCell(1, 0)->GetTextExtent(QStringLiteral("new")).height());

    EXPECT_EQ(grid.InsertRow(QString()), 4);
    EXPECT_EQ(grid.GetRowHeight(4), grid.GetDefaultCell(true, false)->GetHeight());
}

TEST(GridStore, InsertColumnAtTheCountAppends) {
    CGridCtrl grid(2, 2, 0, 1);
    EXPECT_EQ(grid.InsertColumn(QStringLiteral("h"), DT_RIGHT, 0), -1); // fixed
    // With two columns, 0 is fixed and 3 lies past the end, so both are refused. Position 2 equals
    // the count and appends, and the alignment reaches the cells below the heading too.
    EXPECT_EQ(grid.InsertColumn(QStringLiteral("h"), DT_RIGHT, 3), -1);
    EXPECT_EQ(grid.InsertColumn(QStringLiteral("h"), DT_RIGHT, grid.GetColumnCount()), 2);
    EXPECT_EQ(grid.GetItemText(0, 2), QStringLiteral("h"));
    EXPECT_EQ(grid.GetItemFormat(1, 2), DT_RIGHT);
}

TEST(GridStore, DeleteRowKeepsTheFocusOnItsCell) {
    CGridCtrl grid(6, 3, 1, 1);
    FillTexts(grid);
    grid.SetFocusCell(4, 2);
    grid.SetSelectedRange(1, 1, 2, 2);
    ASSERT_EQ(grid.GetSelectedCount(), 4);

    // Row 2 lies above the focus, so the focus moves from row 4 to row 3 and still stands on the
    // cell with text "4,2". The selection is dropped as a whole, although row 1 was part of it and
    // remains.
    EXPECT_TRUE(grid.DeleteRow(2));
    EXPECT_EQ(grid.GetFocusCell(), CCellID(3, 2));
    EXPECT_TRUE(grid.GetCell(3, 2)->IsFocused());
    EXPECT_EQ(grid.GetItemText(3, 2), QStringLiteral("4,2"));
    EXPECT_EQ(grid.GetSelectedCount(), 0);

    // This is the focused row itself, so no focus is left. Four rows remain, 0 to 3, which is why
    // deleting row 4 then fails.
    EXPECT_TRUE(grid.DeleteRow(3));
    EXPECT_FALSE(grid.GetFocusCell().IsValid());
    EXPECT_FALSE(grid.DeleteRow(4));

    // Deleting a fixed row lowers the fixed count along with the row count.
    EXPECT_TRUE(grid.DeleteRow(0));
    EXPECT_EQ(grid.GetFixedRowCount(), 0);
}

TEST(GridStore, DeleteColumnAdjustsFocusAndFixedCount) {
    CGridCtrl grid(3, 5, 1, 2);
    FillTexts(grid);
    grid.SetFocusCell(1, 4);
    EXPECT_TRUE(grid.DeleteColumn(3));
    EXPECT_EQ(grid.GetFocusCell(), CCellID(1, 3));
    EXPECT_EQ(grid.GetItemText(1, 3), QStringLiteral("1,4"));
    // Removing a fixed column lowers the fixed count from 2 to 1 and moves the focus from column 3
    // to 2. The next delete hits that column, so the focus is lost.
    EXPECT_TRUE(grid.DeleteColumn(0));
    EXPECT_EQ(grid.GetFixedColumnCount(), 1);
    EXPECT_EQ(grid.GetColumnCount(), 3);
    EXPECT_TRUE(grid.DeleteColumn(2));
    EXPECT_FALSE(grid.GetFocusCell().IsValid());
}

TEST(GridStore, DeleteAllAndNonFixedRows) {
    CGridCtrl grid(6, 3, 2, 1);
    EXPECT_TRUE(grid.DeleteNonFixedRows());
    EXPECT_EQ(grid.GetRowCount(), 2);
    EXPECT_TRUE(grid.DeleteAllItems());
    EXPECT_EQ(
        grid.GetRowCount() + grid.GetColumnCount() + grid.GetFixedRowCount() + grid.GetFixedColumnCount(), 0);
    // Without columns the layer block is just its stamp and the column count.
    EXPECT_EQ(grid.GetLayer().size(), 2u);
    EXPECT_EQ(grid.GetVirtualHeight(), 0);
}

TEST(GridStore, CellStoreBoundsAndReorderedColumns) {
    CGridCtrl grid(3, 3);
    FillTexts(grid);
    EXPECT_EQ(grid.GetCell(-1, 0), nullptr);
    EXPECT_EQ(grid.GetCell(3, 0), nullptr);
    EXPECT_EQ(grid.GetCell(0, 3), nullptr);

    std::vector<int> layer = grid.GetLayer();
    // The block holds the stamp, the column count, one order entry per column, then one width per
    // column: 2 + 3 + 3 = 8 for three columns.
    ASSERT_EQ(layer.size(), 8u);
    EXPECT_EQ(layer[0], CGridCtrl::kLayerStamp);
    layer[2] = 2;
    layer[4] = 0; // order 2, 1, 0
    // Widths belong to stored columns, not to displayed positions. Stored column 2 is now shown
    // first, so its 33 turns up as the width of displayed column 0.
    layer[5] = 11;
    layer[7] = 33; // stored widths
    ASSERT_TRUE(grid.SetLayer(layer));
    EXPECT_EQ(grid.GetItemText(1, 0), QStringLiteral("1,2"));
    EXPECT_EQ(grid.GetColumnWidth(0), 33);
    EXPECT_EQ(grid.GetColumnWidth(2), 11);

    auto cell = std::make_unique<CGridCell>();
    CGridCellBase* raw = cell.get();
    // SetCell does not delete the cell it replaces, so the test takes that one over, and the new
    // cell is released to the grid. The old text is "2,2" because displayed column 0 shows stored
    // column 2.
    std::unique_ptr<CGridCellBase> old(grid.GetCell(2, 0));
    ASSERT_TRUE(grid.SetCell(2, 0, cell.release()));
    EXPECT_EQ(grid.GetCell(2, 0), raw);
    EXPECT_EQ(old->GetText(), QStringLiteral("2,2"));
}

TEST(GridStore, SetLayerRefusesUnsoundBlocks) {
    CGridCtrl grid(2, 3);
    FillTexts(grid);
    const std::vector<int> before = grid.GetLayer();
    struct Case {
        const char* name;
        std::vector<int> block;
    };
    const Case cases[] = {
        {"repeated entry", {CGridCtrl::kLayerStamp, 3, 0, 0, 2, 10, 10, 10}},
        {"entry out of range", {CGridCtrl::kLayerStamp, 3, 0, 1, 3, 10, 10, 10}},
        {"negative width", {CGridCtrl::kLayerStamp, 3, 2, 1, 0, 10, -1, 10}},
        {"other column count", {CGridCtrl::kLayerStamp, 2, 1, 0, 10, 10}},
        {"wrong stamp", {12345, 3, 2, 1, 0, 10, 10, 10}},
        {"short block", {CGridCtrl::kLayerStamp, 3, 2, 1, 0}},
    };
    // A refusal must leave the old order whole: an order with a repeated or foreign entry would
    // show one column twice or look for one that does not exist.
    for (const Case& c : cases) {
        EXPECT_FALSE(grid.SetLayer(c.block)) << c.name;
        EXPECT_EQ(grid.GetLayer(), before) << c.name;
        EXPECT_EQ(grid.GetItemText(1, 0), QStringLiteral("1,0")) << c.name;
    }
}

// Reordering, inserting and deleting columns in any sequence keeps every displayed column
// on its own cells.
TEST(GridStore, ColumnOrderStaysInStepWithInsertsAndDeletes) {
    // The fixed seed makes the run repeatable, so a failing step number can be reached again.
    std::mt19937 random(20240611);
    CGridCtrl grid(4, 3, 1, 1);
    std::vector<QString> model; // the tag of each displayed column
    int nextTag = 0;
    for (int col = 0; col < grid.GetColumnCount(); ++col) {
        model.push_back(QStringLiteral("c%1").arg(nextTag++));
        for (int row = 0; row < grid.GetRowCount(); ++row)
            grid.SetItemText(row, col, model.back());
    }
    for (int step = 0; step < 400; ++step) {
        const int action = int(random() % 3);
        const int cols = grid.GetColumnCount();
        if (action == 0 && cols > 1) {
            // Reorder the non-fixed columns through a layer block.
            std::vector<int> layer = grid.GetLayer();
            // Skips the stamp, the count and the entry of fixed column 0, and stops before the
            // widths. With four columns it shuffles entries 3 to 5.
            std::shuffle(layer.begin() + 3, layer.begin() + 2 + cols, random);
            ASSERT_TRUE(grid.SetLayer(layer));
            std::vector<QString> reordered(static_cast<size_t>(cols));
            for (int col = 0; col < cols; ++col)
                reordered[size_t(col)] = grid.GetItemText(0, col);
            // The model takes the new order from row 0. The check at the end of the step then
            // compares the other rows with it, so a column whose cells came apart would show.
            model = reordered;
        } else if (action == 1 || cols <= 2) {
            // Positions run from 1 to the column count, the last one appending. Two columns or
            // fewer never reach the delete branch, so a non-fixed column always remains.
            const int position = 1 + int(random() % size_t(cols));
            ASSERT_EQ(grid.InsertColumn(QStringLiteral("c%1").arg(nextTag), DT_LEFT, position), position);
            // InsertColumn writes the heading in row 0; the other rows need the tag set by hand.
            // The tag number goes up only after its last use below.
            for (int row = 1; row < grid.GetRowCount(); ++row)
                grid.SetItemText(row, position, QStringLiteral("c%1").arg(nextTag));
            model.insert(model.begin() + position, QStringLiteral("c%1").arg(nextTag++));
        } else {
            // Positions run from 1 to the last column, so the fixed column 0 is not deleted.
            const int position = 1 + int(random() % size_t(cols - 1));
            ASSERT_TRUE(grid.DeleteColumn(position));
            model.erase(model.begin() + position);
        }
        ASSERT_EQ(grid.GetColumnCount(), int(model.size()));
        const std::vector<int> layer = grid.GetLayer();
        std::vector<int> order(layer.begin() + 2, layer.begin() + 2 + grid.GetColumnCount());
        // Once sorted, the order entries must read 0, 1, 2 and so on, which rules out both gaps
        // and repeats.
        std::sort(order.begin(), order.end());
        for (int i = 0; i < int(order.size()); ++i)
            ASSERT_EQ(order[size_t(i)], i) << "order is no permutation at step " << step;
        for (int col = 0; col < grid.GetColumnCount(); ++col)
            for (int row = 0; row < grid.GetRowCount(); ++row)
                ASSERT_EQ(grid.GetItemText(row, col), model[size_t(col)])
                    << "step " << step << " " << row << "," << col;
    }
    grid.SetColumnCount(2);
    EXPECT_EQ(grid.GetLayer(), (std::vector<int>{CGridCtrl::kLayerStamp, 2, 0, 1, grid.GetColumnWidth(0),
                                                 grid.GetColumnWidth(1)}));
}

TEST(GridStore, ShrinkingReorderedColumnsDestroysTheCutColumns) {
    CGridCtrl grid(2, 4);
    FillTexts(grid);
    std::vector<int> layer = grid.GetLayer();
    // Entries 2 to 5 are the order of the four columns, which becomes 3, 2, 1, 0.
    std::reverse(layer.begin() + 2, layer.begin() + 6);
    ASSERT_TRUE(grid.SetLayer(layer));
    ASSERT_TRUE(grid.SetColumnCount(2));
    // The order is the identity again and every remaining cell is still there.
    EXPECT_EQ(grid.GetItemText(1, 0), QStringLiteral("1,0"));
    EXPECT_EQ(grid.GetItemText(1, 1), QStringLiteral("1,1"));
    ASSERT_TRUE(grid.SetColumnCount(3));
    // Growing again must create a new cell where the cut column was.
    EXPECT_NE(grid.GetCell(1, 2), nullptr);
}

TEST(GridStore, SelectionKeepsRowsBeyond65535Apart) {
    CGridCtrl grid(70000, 1);
    // 69999 - 65536 = 4463, so a selection that kept row numbers in 16 bits would take these two
    // rows for the same one.
    ASSERT_TRUE(grid.SetItemState(69999, 0, GVIS_SELECTED));
    EXPECT_TRUE(grid.IsCellSelected(69999, 0));
    EXPECT_FALSE(grid.IsCellSelected(4463, 0));
    grid.SetItemState(4463, 0, GVIS_SELECTED);
    EXPECT_EQ(grid.GetSelectedCount(), 2);
    grid.SetItemState(4463, 0, 0);
    EXPECT_EQ(grid.GetSelectedCount(), 1);
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(69999, 0, 69999, 0));
}

TEST(GridStore, SelectedRangeStaysOutOfFixedCellsAndResets) {
    CGridCtrl grid(5, 5, 1, 1);
    EXPECT_FALSE(grid.GetSelectedCellRange().IsValid());
    // The range is clipped to start at (1, 1), which leaves 2 by 2 = 4 cells. A second range
    // replaces the first instead of adding to it.
    grid.SetSelectedRange(0, 0, 2, 2);
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(1, 1, 2, 2));
    EXPECT_EQ(grid.GetSelectedCount(), 4);
    grid.SetSelectedRange(3, 3, 4, 4);
    EXPECT_EQ(grid.GetSelectedCellRange(), CCellRange(3, 3, 4, 4));
    EXPECT_FALSE(grid.IsCellSelected(1, 1));
    // A focus in the fixed corner moves to the first non-fixed cell. Resetting the selection then
    // takes the focus away too, both in the grid and in the cell's own state.
    grid.SetFocusCell(0, 0);
    EXPECT_EQ(grid.GetFocusCell(), CCellID(1, 1));
    grid.ResetSelectedRange();
    EXPECT_EQ(grid.GetSelectedCount(), 0);
    EXPECT_FALSE(grid.GetFocusCell().IsValid());
    EXPECT_FALSE(grid.GetCell(1, 1)->IsFocused());

    // With selection off, a range is ignored rather than kept for later.
    grid.EnableSelection(false);
    grid.SetSelectedRange(1, 1, 2, 2);
    EXPECT_EQ(grid.GetSelectedCount(), 0);
}

TEST(GridStore, DefaultCellSettings) {
    CGridCtrl grid(3, 3, 1, 1);
    const COLORREF normalText = grid.GetTextColor();
    // There are four default cells, chosen by fixed row and fixed column. This call must leave the
    // one for ordinary cells alone.
    grid.SetFixedTextColor(0x0000FF);
    EXPECT_EQ(grid.GetTextColor(), normalText);
    EXPECT_EQ(grid.GetDefaultCell(true, true)->GetTextClr(), 0x0000FFu);
    // Changing the default for fixed columns does not show in GetFixedTextColor, so that getter
    // does not read this cell. The height and margin calls below reach all four defaults.
    grid.GetDefaultCell(false, true)->SetTextClr(0x00FF00);
    EXPECT_EQ(grid.GetFixedTextColor(), 0x0000FFu);

    grid.SetDefCellHeight(31);
    grid.SetDefCellMargin(4);
    for (bool fixedRow : {false, true})
        for (bool fixedCol : {false, true}) {
            EXPECT_EQ(grid.GetDefaultCell(fixedRow, fixedCol)->GetHeight(), 31);
            EXPECT_EQ(grid.GetDefaultCell(fixedRow, fixedCol)->GetMargin(), 4u);
        }
    EXPECT_EQ(grid.GetDefaultCell(false, false)->GetBackClr(), GetSysColor(SysColor::COLOR_WINDOW));
    EXPECT_EQ(grid.GetFixedBkColor(), GetSysColor(SysColor::COLOR_BTNFACE));
    EXPECT_EQ(grid.GetGridColor(), 0xC0C0C0u);
}

TEST(GridStore, GridSettings) {
    CGridCtrl grid(3, 3);
    grid.SetSingleRowSelection(true);
    EXPECT_FALSE(grid.GetSingleRowSelection()); // only in list mode
    grid.EnableDragAndDrop(false);
    // Both settings start off here, so the next step shows that turning on row dragging also turns
    // on drag and drop.
    grid.EnableDragRowMode(false);
    EXPECT_FALSE(grid.GetDragAndDrop());
    grid.EnableDragRowMode(true);
    EXPECT_TRUE(grid.GetDragAndDrop());
    // SetMouseMode returns the mode that was in force before: first 0, then the 4 just set.
    EXPECT_EQ(grid.SetMouseMode(4), 0);
    EXPECT_EQ(grid.SetMouseMode(0), 4);
}

TEST(GridStore, CellTypesByRuntimeClass) {
    CGridCtrl grid(3, 3, 1, 1);
    grid.SetItemText(1, 1, QStringLiteral("keep"));
    grid.SetItemData(1, 1, 77);
    // The cell is replaced by one of the new kind, and its text, data and grid are carried over.
    // The old pointer must not be kept, hence the fresh GetCell below.
    ASSERT_TRUE(grid.SetCellType(1, 1, GRID_RUNTIME_CLASS(TaggedCell)));
    CGridCellBase* cell = grid.GetCell(1, 1);
    EXPECT_EQ(cell->GetRuntimeClass(), GRID_RUNTIME_CLASS(TaggedCell));
    EXPECT_EQ(cell->GetText(), QStringLiteral("keep"));
    EXPECT_EQ(cell->GetData(), 77);
    EXPECT_EQ(cell->GetGrid(), &grid);

    // A runtime class with a name and nothing behind it. It is refused both for a single cell and
    // as the default type.
    const GridRuntimeClass stranger = {"Stranger", nullptr, nullptr};
    EXPECT_FALSE(grid.SetCellType(1, 1, &stranger));
    EXPECT_FALSE(grid.SetCellType(5, 1, GRID_RUNTIME_CLASS(TaggedCell)));
    EXPECT_FALSE(grid.SetDefaultCellType(&stranger));
    EXPECT_TRUE(grid.SetDefaultCellType(GRID_RUNTIME_CLASS(TaggedCell)));
    // The default type decides what new cells are made as, so a row has to be added to see it.
    // With three rows present, the new one is row 3.
    grid.InsertRow(QStringLiteral("n"));
    EXPECT_EQ(grid.GetCell(3, 2)->GetRuntimeClass(), GRID_RUNTIME_CLASS(TaggedCell));
}

TEST(GridStore, ModifiedFlagsAndTheSortColumn) {
    CGridCtrl grid(4, 3, 1, 0);
    grid.SetModified(false);
    EXPECT_FALSE(grid.GetModified());
    // The sort column is remembered until text in that column changes, since the rows may then be
    // out of order.
    grid.SetSortColumn(1);
    grid.SetItemText(2, 2, QStringLiteral("x"));
    EXPECT_TRUE(grid.GetModified(2, 2));
    EXPECT_TRUE(grid.GetModified());
    EXPECT_EQ(grid.GetSortColumn(), 1); // another column leaves the order standing
    grid.SetItemFormat(2, 1, DT_RIGHT);
    EXPECT_EQ(grid.GetSortColumn(), 1); // format is not a change of contents
    grid.SetItemText(3, 1, QStringLiteral("y"));
    EXPECT_EQ(grid.GetSortColumn(), -1);
    // Given a row and a column, this clears the flag of one cell and leaves the other changed cell
    // marked; without them it clears the whole grid.
    grid.SetModified(false, 2, 2);
    EXPECT_FALSE(grid.GetModified(2, 2));
    EXPECT_TRUE(grid.GetModified(3, 1));
    grid.SetModified(false);
    EXPECT_FALSE(grid.GetModified(3, 1));
}

TEST(GridItems, SetItemAppliesMaskedFieldsAndGetItemReadsThem) {
    CGridCtrl grid(3, 3, 1, 1);
    GV_ITEM item;
    item.row = 1;
    item.col = 2;
    // The mask decides which fields are applied. The text colour is filled in but not named here,
    // so it must read back as the default.
    item.mask = GVIF_TEXT | GVIF_PARAM | GVIF_BKCLR | GVIF_MARGIN;
    item.strText = QStringLiteral("Kart 7");
    item.lParam = 1234;
    item.crBkClr = 0x00FF00;
    item.crFgClr = 0x0000FF; // not in the mask
    item.nMargin = 9;
    ASSERT_TRUE(grid.SetItem(&item));
    EXPECT_TRUE(grid.GetModified(1, 2));

    GV_ITEM read;
    read.row = 1;
    read.col = 2;
    read.mask = GVIF_ALL;
    ASSERT_TRUE(grid.GetItem(&read));
    EXPECT_EQ(read.strText, QStringLiteral("Kart 7"));
    EXPECT_EQ(read.lParam, 1234);
    EXPECT_EQ(read.crBkClr, 0x00FF00u);
    EXPECT_EQ(read.crFgClr, CLR_DEFAULT);
    EXPECT_EQ(read.nMargin, 9u);
    // SetItem marks the cell as modified, so the state differs although GVIF_STATE was not in the
    // mask.
    EXPECT_EQ(read.nState & GVIS_MODIFIED, GVIS_MODIFIED);

    item.row = 7;
    EXPECT_FALSE(grid.SetItem(&item));
    EXPECT_TRUE(grid.SetItemTextFmt(2, 2, "%d laps, %s", 12, "best"));
    EXPECT_EQ(grid.GetItemText(2, 2), QStringLiteral("12 laps, best"));
    // Reading a cell that does not exist gives a fallback rather than a failure: empty text, image
    // -1, and the font of the ordinary default cell.
    EXPECT_EQ(grid.GetItemText(9, 9), QString());
    EXPECT_EQ(grid.GetItemImage(9, 9), -1);
    EXPECT_EQ(grid.GetItemFont(9, 9), grid.GetDefaultCell(false, false)->GetFont());
}

TEST(GridItems, EditableUnlessReadOnly) {
    CGridCtrl grid(3, 3);
    EXPECT_TRUE(grid.IsCellEditable(1, 1));
    grid.SetItemState(1, 1, GVIS_READONLY);
    EXPECT_FALSE(grid.IsCellEditable(1, 1));
    EXPECT_TRUE(grid.IsCellEditable(8, 8)); // no cell: as the grid
    // Turning editing off for the grid also covers cells that carry no read-only mark.
    grid.SetEditable(false);
    EXPECT_FALSE(grid.IsCellEditable(2, 2));
}

TEST(GridNotifications, GoToTheOwnerOrTheParentWithTheControlId) {
    RecordingParent parent;
    auto* grid = new CGridCtrl(3, 3, 1, 1, &parent);
    grid->SetDlgCtrlID(1021);
    // An answer other than 0 shows that the receiver's result comes back to the sender. The call
    // through the cell further down takes the same way and is the parent's second message.
    parent.answer = -1;
    EXPECT_EQ(grid->SendMessageToParent(2, 1, GridNotify::LVN_BEGINLABELEDITA), -1);
    ASSERT_EQ(parent.heard.size(), 1u);
    EXPECT_EQ(parent.heard[0].id, 1021u);
    EXPECT_EQ(parent.heard[0].code, GridNotify::LVN_BEGINLABELEDITA);
    EXPECT_EQ(parent.heard[0].row, 2);
    EXPECT_EQ(parent.heard[0].col, 1);
    EXPECT_EQ(grid->GetCell(2, 1)->SendMessageToParent(2, 1, GridNotify::NM_CLICK), -1);

    RecordingParent owner;
    // Once an owner is set it receives the messages in place of the parent, whose count stays at
    // two.
    grid->SetOwner(&owner);
    grid->SendMessageToParent(1, 1, GridNotify::NM_DBLCLK);
    EXPECT_EQ(owner.heard.size(), 1u);
    EXPECT_EQ(parent.heard.size(), 2u);

    // With nobody to notify, the result is 0.
    CGridCtrl alone(2, 2);
    EXPECT_EQ(alone.SendMessageToParent(1, 1, GridNotify::NM_CLICK), 0);
}

TEST(GridVirtualMode, CellsComeFromTheParent) {
    RecordingParent parent;
    auto* grid = new CGridCtrl(0, 0, 0, 0, &parent);
    grid->SetVirtualMode(true);
    EXPECT_FALSE(grid->IsEditable());
    grid->SetRowCount(5);
    grid->SetColumnCount(3);
    grid->SetFixedRowCount(1);
    // A virtual grid has no cells to write to, so setting a text or a cell is refused.
    EXPECT_FALSE(grid->SetItemText(2, 1, QStringLiteral("no")));
    EXPECT_FALSE(grid->SetCell(2, 1, nullptr));
    EXPECT_EQ(grid->GetItemText(2, 1), QStringLiteral("r2c1"));
    CGridCellBase* first = grid->GetCell(1, 1);
    CGridCellBase* second = grid->GetCell(3, 2);
    // Both calls return the same cell, refilled for each request. After the second call the first
    // pointer also shows row 3, so a cell must be read before the next one is fetched.
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->GetText(), QStringLiteral("r3c2"));
    EXPECT_TRUE(grid->GetCell(0, 2)->IsFixedRow());

    // Deleting a row takes its entry out of the row order.
    grid->DeleteRow(2);
    EXPECT_EQ(grid->GetRowCount(), 4);
    // The remaining order is closed up to 0 to 3, so displayed row 2 still asks the parent for row
    // 2, not for row 3.
    EXPECT_EQ(grid->GetItemText(2, 0), QStringLiteral("r2c0"));
    // Selection is kept by the grid itself, so it works although the cells are not stored.
    grid->SetItemState(3, 1, GVIS_SELECTED);
    EXPECT_TRUE(grid->IsCellSelected(3, 1));
}
