// Copy, cut and paste as tab- and line-separated text, and drag and drop through the handlers.
#include "tests/grid/gridharness.h"

#include <QClipboard>
#include <QMimeData>
#include <random>

using namespace GridNotify;

namespace {

using GridClipboard = GridHarness;

// The caller owns the result. When the call is written inside a paste call, the temporary lives
// until that whole statement ends, so the pointer from get() stays valid throughout the paste.
std::unique_ptr<QMimeData> TextData(const QString& text) {
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return data;
}

// A grid whose drag loop drops the data where the test says, instead of waiting for a person.
class DropGrid : public CGridCtrl {
public:
    using CGridCtrl::CGridCtrl;
    // Called while the drag is under way. The data belongs to DoDragDrop and is gone once it
    // returns, so the function must not keep the pointer. Its result is the action the grid
    // believes the drop target carried out.
    std::function<Qt::DropAction(const QMimeData*)> loop;
    QByteArray dragged;

protected:
    // The bytes are saved before the loop runs, since the data dies with this call. Without a loop
    // the drag ends as ignored, as if it had been dropped nowhere.
    Qt::DropAction DoDragDrop(std::unique_ptr<QMimeData> data, Qt::DropActions) override {
        dragged = data->data(QStringLiteral("text/plain"));
        return loop ? loop(data.get()) : Qt::IgnoreAction;
    }
};

class GridDrag : public GridHarness {
protected:
    // The cast in Grid() relies on this override: the harness's grid is a DropGrid here.
    CGridCtrl* MakeChild() override { return new DropGrid(0, 0, 0, 0, parent.get()); }
    DropGrid* Grid() { return static_cast<DropGrid*>(grid); }
    // The short move while the button is down stands for the drag gesture. The target cell is
    // reached by the loop calling the drop handlers itself, not by the release at the end.
    void DragAndDrop(QPoint from, QPoint to) {
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(grid->viewport(), from + QPoint(5, 0));
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, to);
    }
};

} // namespace

TEST_F(GridClipboard, CopyJoinsCellsByTabsAndRowsByLineEndsWithOneNul) {
    grid->SetSelectedRange(1, 1, 2, 3);
    const std::unique_ptr<QMimeData> data = grid->CopyTextFromGrid();
    ASSERT_TRUE(data);
    // The length is passed explicitly so that the closing NUL is compared too: 13 bytes for the
    // first line with its line end, 11 for the second, and one NUL make 25.
    EXPECT_EQ(data->data(QStringLiteral("text/plain")), QByteArray("1,1\t1,2\t1,3\r\n2,1\t2,2\t2,3\0", 25));

    // Unselected cells inside the box give empty fields.
    grid->SetItemState(1, 2, grid->GetItemState(1, 2) & ~GVIS_SELECTED);
    EXPECT_EQ(grid->CopyTextFromGrid()->data(QStringLiteral("text/plain")),
              QByteArray("1,1\t\t1,3\r\n2,1\t2,2\t2,3\0", 22));

    // A range of -1 clears the selection. Copying then gives no data object at all, not an empty
    // text.
    grid->SetSelectedRange(-1, -1, -1, -1);
    EXPECT_FALSE(grid->CopyTextFromGrid());
    EXPECT_FALSE(grid->GetSelectedCellRange().IsValid());
}

// The selection's box found by asking every cell.
CCellRange ReferenceBox(const CGridCtrl& grid) {
    // Starts inside out, with the minimums past the grid and the maximums at -1, so the first
    // selected cell sets all four sides. In a grid of 6 rows, a cell in row 2 gives min(6, 2) = 2
    // and max(-1, 2) = 2. With nothing selected the box stays inverted, and so invalid.
    CCellRange box(grid.GetRowCount(), grid.GetColumnCount(), -1, -1);
    for (int row = 0; row < grid.GetRowCount(); ++row)
        for (int col = 0; col < grid.GetColumnCount(); ++col)
            if (grid.IsCellSelected(row, col))
                box.Set(std::min(box.GetMinRow(), row), std::min(box.GetMinCol(), col),
                        std::max(box.GetMaxRow(), row), std::max(box.GetMaxCol(), col));
    return box;
}

// Selected cells count even in fixed, hidden or zero-width places, as only the selection is asked.
int ReferenceCount(const CGridCtrl& grid) {
    int count = 0;
    for (int row = 0; row < grid.GetRowCount(); ++row)
        for (int col = 0; col < grid.GetColumnCount(); ++col)
            count += grid.IsCellSelected(row, col) ? 1 : 0;
    return count;
}

// The copied text built the plain way: each cell of the selection's box asked on its own.
QByteArray ReferenceCopy(const CGridCtrl& grid) {
    const CCellRange box = ReferenceBox(grid);
    QString text;
    // Hidden rows and columns give no field, but separators depend on the edge of the box, not on
    // the last visible cell. If columns 1 to 3 are selected and 3 is hidden, a row reads "a", tab,
    // "b", tab. In the same way, a hidden last row leaves a line end after the row before it.
    for (int row = box.GetMinRow(); row <= box.GetMaxRow(); ++row) {
        if (grid.GetRowHeight(row) == 0)
            continue;
        for (int col = box.GetMinCol(); col <= box.GetMaxCol(); ++col) {
            if (grid.GetColumnWidth(col) == 0)
                continue;
            // An unselected cell adds no text but still gets its tab, so later fields stay in
            // their columns.
            if (grid.IsCellSelected(row, col))
                text += grid.GetItemText(row, col);
            if (col != box.GetMaxCol())
                text += QLatin1Char('\t');
        }
        if (row != box.GetMaxRow())
            text += QStringLiteral("\r\n");
    }
    return text.toUtf8() + QByteArray(1, '\0');
}

TEST_F(GridClipboard, CopyOfGeneratedGridsAndSelectionsMatchesACellByCellReference) {
    // The fixed seed repeats the same trials on each run, so the trial number in a failure message
    // leads back to the same grid.
    std::mt19937 random(20261212);
    // Gives 0 to n - 1. The argument must be above zero, which holds below because the counts
    // start at 1.
    auto below = [&](int n) { return int(random() % unsigned(n)); };
    const QStringList words = {QString(), QStringLiteral("a"), QStringLiteral("Åsa Öberg"),
                               QStringLiteral("1:23.456"), QStringLiteral("long text, with a comma")};
    // Every eighth trial, starting with number 7, has 60 to 139 columns; the others have 1 to 8.
    for (int trial = 0; trial < 80; ++trial) {
        // Now and then wider than one word of selection bits.
        const int rows = 1 + below(12), cols = trial % 8 == 7 ? 60 + below(80) : 1 + below(8);
        grid->SetRowCount(rows);
        grid->SetColumnCount(cols);
        // The fixed count is always below the total: one row allows only 0, two allow 0 or 1, and
        // three or more allow up to 2.
        grid->SetFixedRowCount(below(std::min(rows, 3)));
        grid->SetFixedColumnCount(below(std::min(cols, 3)));
        for (int row = 0; row < rows; ++row) {
            // About one row in five is hidden, and columns are treated likewise further down, so
            // hidden lines also fall on the edges of the selection.
            grid->SetRowHeight(row, below(5) == 0 ? 0 : 20);
            for (int col = 0; col < cols; ++col)
                grid->SetItemText(row, col, words[below(int(words.size()))] + QString::number(below(3)));
        }
        for (int col = 0; col < cols; ++col)
            grid->SetColumnWidth(col, below(5) == 0 ? 0 : 60);
        const int r1 = below(rows), r2 = below(rows), c1 = below(cols), c2 = below(cols);
        // The corners are drawn at random and put in order here, so the range never runs
        // backwards.
        grid->SetSelectedRange(std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2));
        for (int flips = below(6); flips > 0; --flips) {
            const int row = below(rows), col = below(cols);
            // Toggling makes holes in the block and stray cells outside it, which moves the edges
            // of the box. The same cell may be drawn twice and end up as it was.
            grid->SetItemState(row, col, grid->GetItemState(row, col) ^ GVIS_SELECTED);
        }
        // Selecting the same block again, or a block that overlaps it.
        if (below(3) == 0)
            grid->SetSelectedRange(std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2));
        else if (below(3) == 0)
            grid->SetSelectedRange(below(rows), below(cols), rows - 1, cols - 1);
        // Cut-off rows and columns take their selected cells with them.
        if (below(4) == 0) {
            // The new counts lie between 1 and the old ones. From here on rows and cols can be
            // larger than the grid, so the checks below take their limits from the grid itself.
            grid->SetRowCount(1 + below(rows));
            grid->SetColumnCount(1 + below(cols));
        }
        SCOPED_TRACE(trial);
        const CCellRange box = grid->GetSelectedCellRange(), expected = ReferenceBox(*grid);
        EXPECT_EQ(box.IsValid(), expected.IsValid());
        // Two invalid boxes need not hold the same numbers, so the sides are compared only when
        // there is a selection.
        if (expected.IsValid())
            EXPECT_TRUE(box == expected);
        EXPECT_EQ(grid->GetSelectedCount(), ReferenceCount(*grid));
        const std::unique_ptr<QMimeData> data = grid->CopyTextFromGrid();
        if (!grid->GetSelectedCellRange().IsValid()) {
            EXPECT_FALSE(data);
            continue;
        }
        ASSERT_TRUE(data);
        EXPECT_EQ(data->data(QStringLiteral("text/plain")), ReferenceCopy(*grid));
    }
}

TEST_F(GridClipboard, PasteSplitsAtTabsCommasAndLines) {
    // Comma and tab separate fields alike, and the carriage return with the line feed counts as
    // one line end, so this is a block of two by two.
    const auto data = TextData(QStringLiteral("1,2\r\n3\t4"));
    EXPECT_TRUE(grid->PasteTextToGrid(CCellID(1, 1), data.get()));
    EXPECT_EQ(Text(1, 1), "1");
    EXPECT_EQ(Text(1, 2), "2");
    EXPECT_EQ(Text(2, 1), "3");
    EXPECT_EQ(Text(2, 2), "4");
    EXPECT_EQ(Text(1, 3), "1,3");
    // The cells pasted into become the selection, unless the third argument is false as in the
    // next paste.
    EXPECT_EQ(grid->GetSelectedCellRange(), CCellRange(1, 1, 2, 2));

    // Hidden rows and columns are stepped over; fields beyond the grid are dropped.
    grid->SetRowHeight(4, 0);
    grid->SetColumnWidth(3, 0);
    // Starting at (3, 2), "a" loses its spaces, "b" steps over hidden column 3 into column 4, and
    // "c" has no column left. The second line steps over hidden row 4, so "d" lands in row 5. The
    // selection left by the first paste is dropped as well.
    EXPECT_TRUE(
        grid->PasteTextToGrid(CCellID(3, 2), TextData(QStringLiteral(" a , b ,c\nd\n")).get(), false));
    EXPECT_EQ(Text(3, 2), "a");
    EXPECT_EQ(Text(3, 3), "3,3");
    EXPECT_EQ(Text(3, 4), "b");
    EXPECT_EQ(Text(5, 2), "d");
    EXPECT_EQ(grid->GetSelectedCount(), 0);
}

TEST_F(GridClipboard, ReadOnlyCellsAndVetoesKeepTheirText) {
    grid->SetItemState(1, 1, grid->GetItemState(1, 1) | GVIS_READONLY);
    // A read-only starting cell refuses the whole paste, whereas one met later is only skipped.
    EXPECT_FALSE(grid->PasteTextToGrid(CCellID(1, 1), TextData(QStringLiteral("x")).get()));
    EXPECT_EQ(Text(1, 1), "1,1");

    EXPECT_TRUE(grid->PasteTextToGrid(CCellID(1, 2), TextData(QStringLiteral("x\ty")).get()));
    EXPECT_TRUE(grid->PasteTextToGrid(CCellID(2, 1), TextData(QStringLiteral("p\nq")).get()));
    EXPECT_EQ(Text(2, 1), "p");
    EXPECT_EQ(Text(3, 1), "q");

    grid->SetItemState(1, 1, grid->GetItemState(1, 1) & ~GVIS_READONLY);
    grid->SetItemState(1, 2, grid->GetItemState(1, 2) | GVIS_READONLY);
    // The skipped cell still uses up its field: "b" is lost and "c" keeps its place in column 3.
    EXPECT_TRUE(grid->PasteTextToGrid(CCellID(1, 1), TextData(QStringLiteral("a,b,c")).get()));
    EXPECT_EQ(Text(1, 1), "a");
    EXPECT_EQ(Text(1, 2), "x"); // read-only, skipped
    EXPECT_EQ(Text(1, 3), "c");

    // Here the parent rejects the text at the end of each edit. The paste still returns true, so
    // that result means it was carried out, not that a cell changed.
    parent->answers[LVN_ENDLABELEDITA] = -1;
    grid->SetModified(false);
    EXPECT_TRUE(grid->PasteTextToGrid(CCellID(4, 1), TextData(QStringLiteral("m,n")).get()));
    EXPECT_EQ(Text(4, 1), "4,1");
    EXPECT_EQ(Text(4, 2), "4,2");
    EXPECT_FALSE(grid->GetModified());

    // Refusing at the start must keep the closing notification from being sent at all. The record
    // is cleared first because the paste above has already left such entries.
    parent->answers = {{LVN_BEGINLABELEDITA, -1}};
    parent->heard.clear();
    EXPECT_TRUE(grid->PasteTextToGrid(CCellID(4, 1), TextData(QStringLiteral("m,n")).get()));
    EXPECT_EQ(Text(4, 1), "4,1");
    EXPECT_TRUE(parent->Of(LVN_ENDLABELEDITA).empty());

    // The veto is still in force, but vetoed pastes returned true, so this false comes from data
    // without text.
    EXPECT_FALSE(grid->PasteTextToGrid(CCellID(4, 1), std::make_unique<QMimeData>().get()));
}

TEST_F(GridClipboard, CtrlKeysCopyCutAndPasteThroughTheClipboard) {
    Click(1, 1);
    // The shift click extends the selection from (1, 1) to a block of four cells.
    Click(2, 2, Qt::ShiftModifier);
    EXPECT_TRUE(grid->OnUpdateEditCopy());
    EXPECT_TRUE(grid->OnUpdateEditCut());
    Key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(Text(1, 1), "");
    EXPECT_EQ(Text(2, 2), "");
    // The NUL that ends the copied text reaches the clipboard as a real character and has to be
    // part of the comparison.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("1,1\t1,2\r\n2,1\t2,2") + QChar(0));

    Click(3, 3);
    EXPECT_TRUE(grid->OnUpdateEditPaste());
    Key(Qt::Key_V, Qt::ControlModifier);
    // Commas split fields too, so "1,1" pastes as two cells.
    EXPECT_EQ(Text(3, 3), "1");
    // The first line splits into 1, 1, 1, 2. Starting in column 3 of five columns, only the first
    // two fields fit.
    EXPECT_EQ(Text(3, 4), "1");
    EXPECT_EQ(Text(4, 3), "2");

    Key(Qt::Key_A, Qt::ControlModifier);
    // Select all leaves out the header row and column: 6 by 5 cells shrink to 5 by 4.
    EXPECT_EQ(grid->GetSelectedCount(), 20);
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("\t\t1,3\t1,4\r\n\t\t2,3")));

    grid->SetEditable(false);
    EXPECT_FALSE(grid->OnUpdateEditCut());
    EXPECT_FALSE(grid->OnUpdateEditPaste());
    // Cell (1, 3) is still selected from the Ctrl+A above, so only the lost editability protects
    // its text.
    Key(Qt::Key_Delete);
    EXPECT_EQ(Text(1, 3), "1,3");
}

TEST_F(GridClipboard, CutWithAParentThatDeletesRowsStaysSound) {
    grid->SetSelectedRange(1, 1, 5, 4);
    // The parent changes the grid while the grid is still walking its cells: each finished edit
    // removes the last row, until two remain.
    parent->onNotify = [&](const NotifyParent::Heard& h) {
        if (h.code == LVN_ENDLABELEDITA && grid->GetRowCount() > 2)
            grid->DeleteRow(grid->GetRowCount() - 1);
    };
    grid->CutSelectedText();
    // Deleting a row drops the selection, so the cut stops after the first cell.
    EXPECT_EQ(grid->GetRowCount(), 5);
    EXPECT_EQ(grid->GetSelectedCount(), 0);
    // This goes by the given range, not by the selection, so it carries on while rows disappear.
    // Row 5 is already gone when it starts, as the cut left rows 0 to 4; the limits must be
    // checked against the current row count.
    grid->ClearCells(CCellRange(1, 1, 5, 4));
    EXPECT_EQ(grid->GetRowCount(), 2);
    EXPECT_EQ(Text(1, 4), "");
}

TEST_F(GridDrag, ARowDroppedOnAnotherMovesWithItsCellsAndHeight) {
    grid->EnableDragRowMode();
    grid->SetRowHeight(3, 33);
    // Before any click there is no row to move.
    EXPECT_EQ(grid->GetDragStartRow(), -1);
    grid->OnDragEnter(nullptr, {}, Center(1, 2));
    // Entering the grid does not choose a row. Without a starting row the drop has to be refused.
    EXPECT_FALSE(grid->OnDrop(nullptr, Qt::MoveAction, Center(1, 2)));

    // Runs in the middle of the drag and plays the pointer's path: over the target, over a header,
    // with Ctrl held, and then the drop.
    Grid()->loop = [&](const QMimeData* data) {
        EXPECT_EQ(grid->OnDragEnter(data, {}, Center(3, 2)), Qt::MoveAction);
        EXPECT_EQ(grid->OnDragOver(data, {}, Center(1, 2)), Qt::MoveAction);
        EXPECT_TRUE(grid->GetItemState(1, 2) & GVIS_DROPHILITED);
        EXPECT_EQ(grid->OnDragOver(data, {}, Center(0, 2)), Qt::IgnoreAction); // a header
        EXPECT_EQ(grid->OnDragOver(data, Qt::ControlModifier, Center(1, 2)), Qt::CopyAction);
        return grid->OnDrop(data, Qt::MoveAction, Center(1, 2)) ? Qt::MoveAction : Qt::IgnoreAction;
    };
    Click(3, 2); // selects and focuses the cell, and names row 3 as the one dragged
    DragAndDrop(Center(3, 2), Center(1, 2));
    // Row mode still carries the text of the selected cell, three characters and the NUL; the move
    // itself uses the remembered start row.
    EXPECT_EQ(Grid()->dragged, QByteArray("3,2\0", 4));
    // The row lands just after the one it is dropped on: rows 1, 2, 3 become 1, 3, 2. Its height
    // of 33 travels along, and the old row 2 brings its 20 to position 3.
    EXPECT_EQ(Text(2, 2), "3,2");
    EXPECT_EQ(Text(2, 0), "3,0");
    EXPECT_EQ(Text(1, 1), "1,1");
    EXPECT_EQ(Text(3, 2), "2,2");
    EXPECT_EQ(grid->GetRowHeight(2), 33);
    EXPECT_EQ(grid->GetRowHeight(3), 20);
    EXPECT_FALSE(grid->GetItemState(1, 2) & GVIS_DROPHILITED);
    EXPECT_EQ(parent->Of(LVN_BEGINDRAG), (std::vector<NotifyParent::Heard>{{LVN_BEGINDRAG, 3, 2}}));
    EXPECT_EQ(grid->GetMouseMode(), 0);

    // Fixed and unknown rows are refused.
    EXPECT_FALSE(grid->Reorder(0, 2));
    // With six rows the last valid number is 5.
    EXPECT_FALSE(grid->Reorder(2, 6));
    // Dropped after row 4, row 1 ends at position 4 because the rows between move up by one. The
    // former row 3, now second, comes first.
    EXPECT_TRUE(grid->Reorder(1, 4));
    EXPECT_EQ(Text(4, 1), "1,1");
    EXPECT_EQ(Text(1, 1), "3,1");
}

TEST_F(GridDrag, TextDraggedOutIsCutAndTextDroppedInIsPasted) {
    grid->EnableDragAndDrop();
    grid->EnableDragRowMode(false);
    // Reports a move without dropping anywhere, as another program would. The grid must answer by
    // cutting the text it gave away.
    Grid()->loop = [](const QMimeData*) { return Qt::MoveAction; };
    Click(1, 1);
    Click(1, 2, Qt::ShiftModifier);
    // Pressing on a cell that is already selected must keep the selection, or only one cell would
    // be carried off.
    DragAndDrop(Center(1, 1), Center(4, 4));
    EXPECT_EQ(Grid()->dragged, QByteArray("1,1\t1,2\0", 8));
    EXPECT_EQ(Text(1, 1), "");
    EXPECT_EQ(Text(1, 2), "");

    // From here the handlers are called directly with outside data, so no drag of the grid's own
    // is involved.
    const auto data = TextData(QStringLiteral("x\ty"));
    EXPECT_EQ(grid->OnDragEnter(data.get(), {}, Center(4, 3)), Qt::MoveAction);
    EXPECT_TRUE(grid->GetItemState(4, 3) & GVIS_DROPHILITED);
    EXPECT_EQ(grid->OnDragOver(data.get(), Qt::ControlModifier, Center(4, 3)), Qt::CopyAction);
    EXPECT_TRUE(grid->OnDrop(data.get(), Qt::CopyAction, Center(4, 3)));
    EXPECT_EQ(Text(4, 3), "x");
    EXPECT_EQ(Text(4, 4), "y");
    EXPECT_FALSE(grid->GetItemState(4, 3) & GVIS_DROPHILITED);

    grid->SetItemState(2, 2, grid->GetItemState(2, 2) | GVIS_READONLY);
    // A read-only cell is refused on entering, on moving over it and on dropping; each handler has
    // to check for itself, as a drop can arrive without regard to the earlier answers.
    EXPECT_EQ(grid->OnDragEnter(data.get(), {}, Center(2, 2)), Qt::IgnoreAction);
    EXPECT_EQ(grid->OnDragOver(data.get(), {}, Center(2, 2)), Qt::IgnoreAction);
    EXPECT_FALSE(grid->OnDrop(data.get(), Qt::MoveAction, Center(2, 2)));
    // The cell is writable here, so the refusal is due to the data, which holds no text.
    EXPECT_EQ(grid->OnDragEnter(std::make_unique<QMimeData>().get(), {}, Center(3, 3)), Qt::IgnoreAction);
}

TEST_F(GridDrag, AColumnDraggedByItsHeaderMovesInTheOrder) {
    grid->AllowReorderColumn();
    Grid()->loop = [&](const QMimeData* data) {
        EXPECT_EQ(grid->GetDraggedColumn(), 1);
        EXPECT_EQ(grid->OnDragOver(data, {}, Center(2, 3)), Qt::IgnoreAction); // not a header
        EXPECT_EQ(grid->OnDragOver(data, {}, Center(0, 3)), Qt::MoveAction);
        // A refused drop must not forget the dragged column, because the drop on the header right
        // after it still has to work.
        EXPECT_FALSE(grid->OnDrop(data, Qt::MoveAction, Center(2, 3)));
        return grid->OnDrop(data, Qt::MoveAction, Center(0, 3)) ? Qt::MoveAction : Qt::IgnoreAction;
    };
    DragAndDrop(Center(0, 1), Center(0, 3));
    // As with rows, the column lands after its target: columns 1, 2, 3 become 2, 3, 1, header and
    // cells together.
    EXPECT_EQ(Text(0, 3), "0,1");
    EXPECT_EQ(Text(2, 3), "2,1");
    EXPECT_EQ(Text(2, 1), "2,2");
    EXPECT_EQ(grid->GetDraggedColumn(), -1);
    // Moving a column within the grid cuts nothing.
    EXPECT_EQ(Text(2, 2), "2,3");
}
