// Sorting rows by a column, from code and from the header.
#include "keldra/grid/gridctrl.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

// One fixed row of headings, then a row per entry; column 1 names the row so a test can
// follow whole rows, and every row gets its own height.
std::unique_ptr<CGridCtrl> MakeGrid(const QStringList& keys) {
    auto grid = std::make_unique<CGridCtrl>(int(keys.size()) + 1, 2, 1, 0);
    grid->SetItemText(0, 0, QStringLiteral("key"));
    grid->SetItemText(0, 1, QStringLiteral("name"));
    for (int i = 0; i < keys.size(); ++i) {
        grid->SetItemText(i + 1, 0, keys[i]);
        grid->SetItemText(i + 1, 1, QStringLiteral("n%1").arg(i));
        grid->SetRowHeight(i + 1, 20 + i);
    }
    return grid;
}

// Starts below the fixed rows, so the heading is not part of the result.
QStringList Column(const CGridCtrl& grid, int col) {
    QStringList texts;
    for (int row = grid.GetFixedRowCount(); row < grid.GetRowCount(); ++row)
        texts << grid.GetItemText(row, col);
    return texts;
}

} // namespace

TEST(GridSort, ByTextByNumberAndWithTheCallersCompare) {
    struct Case {
        const char* name;
        PFNLVCOMPARE compare;
        bool ascending;
        QStringList keys;
        QStringList sorted;
    };
    const std::vector<Case> cases = {
        // Byte order: upper case before lower case.
        {"text",
         CGridCtrl::pfnCellTextCompare,
         true,
         {"apple", "Banana", "cherry"},
         {"Banana", "apple", "cherry"}},
        {"text descending", CGridCtrl::pfnCellTextCompare, false, {"b", "c", "a"}, {"c", "b", "a"}},
        // atol: no digits reads 0, leading blanks and sign count.
        {"numeric", CGridCtrl::pfnCellNumericCompare, true, {"10", "9", "x", " -3"}, {" -3", "x", "9", "10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto grid = MakeGrid(c.keys);
        // Filling the grid marks it modified. Clearing that first lets the check at the end show
        // that sorting does not count as a change.
        grid->SetModified(false);
        ASSERT_TRUE(grid->SortItems(c.compare, 0, c.ascending));
        EXPECT_EQ(Column(*grid, 0), c.sorted);
        // Whole rows move: the name and the height go with the key.
        for (int row = 1; row < grid->GetRowCount(); ++row) {
            // indexOf finds the first match, so the keys within one case must differ.
            const int original = int(c.keys.indexOf(grid->GetItemText(row, 0)));
            EXPECT_EQ(grid->GetItemText(row, 1), QStringLiteral("n%1").arg(original));
            EXPECT_EQ(grid->GetRowHeight(row), 20 + original);
        }
        EXPECT_EQ(grid->GetSortColumn(), 0);
        EXPECT_EQ(grid->GetSortAscending(), c.ascending);
        EXPECT_FALSE(grid->GetModified());
    }

    // Without a column argument the grid's compare function is used when one is set.
    auto grid = MakeGrid({"10", "9"});
    // As text "10" comes before "9", because '1' is less than '9'. Once the numeric function is
    // set the same call gives 9, 10, and SortTextItems still compares as text whatever function is
    // set.
    grid->SortItems(0, true);
    EXPECT_EQ(Column(*grid, 0), (QStringList{"10", "9"}));
    grid->SetCompareFunction(CGridCtrl::pfnCellNumericCompare);
    grid->SortItems(0, true);
    EXPECT_EQ(Column(*grid, 0), (QStringList{"9", "10"}));
    grid->SortTextItems(0, true);
    EXPECT_EQ(Column(*grid, 0), (QStringList{"10", "9"}));
}

TEST(GridSort, EqualKeysKeepTheirOrderBothWays) {
    auto grid = MakeGrid({"b", "a", "b", "a", "b"});
    ASSERT_TRUE(grid->SortTextItems(0, true));
    EXPECT_EQ(Column(*grid, 1), (QStringList{"n1", "n3", "n0", "n2", "n4"}));
    // Descending is not the ascending order read backwards, which would give n4, n2, n0, n3, n1.
    // Rows with equal keys stay in the order they had.
    ASSERT_TRUE(grid->SortTextItems(0, false));
    EXPECT_EQ(Column(*grid, 1), (QStringList{"n0", "n2", "n4", "n1", "n3"}));
}

TEST(GridSort, RefusedSortChangesNothing) {
    auto grid = MakeGrid({"b", "a", "c"});
    // Sorting by column 1 keeps the rows as they are but leaves a sort column that a refused sort
    // must not touch. Focus and selection are set afterwards because a successful sort clears
    // them.
    ASSERT_TRUE(grid->SortTextItems(1, true));
    grid->SetFocusCell(2, 1);
    grid->SetSelectedRange(1, 0, 2, 1);

    EXPECT_FALSE(grid->SortTextItems(2, true)); // no such column
    EXPECT_FALSE(grid->SortItems(nullptr, 0, true));
    EXPECT_EQ(grid->GetSortColumn(), 1);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(2, 1));
    EXPECT_EQ(grid->GetSelectedCount(), 4);

    auto single = MakeGrid({"only"});
    single->SetSortColumn(1);
    single->SetFocusCell(1, 1);
    // With a single row below the heading there is nothing to order, so the sort is refused. The
    // direction stays ascending although descending was asked for.
    EXPECT_FALSE(single->SortTextItems(0, false));
    EXPECT_EQ(single->GetSortColumn(), 1);
    EXPECT_TRUE(single->GetSortAscending());
    EXPECT_EQ(single->GetFocusCell(), CCellID(1, 1));
}

TEST(GridSort, SortingClearsSelectionAndFocus) {
    auto grid = MakeGrid({"b", "a"});
    grid->SetFocusCell(1, 1);
    grid->SetSelectedRange(1, 0, 2, 1);
    ASSERT_TRUE(grid->SortTextItems(0, true));
    EXPECT_EQ(grid->GetFocusCell(), CCellID());
    EXPECT_EQ(grid->GetSelectedCount(), 0);
}

TEST(GridSort, HeaderSortAscendsThenReversesAndMovesTheMark) {
    auto grid = MakeGrid({"b", "c", "a"});
    grid->HeaderSort(0);
    EXPECT_EQ(Column(*grid, 0), (QStringList{"b", "c", "a"})) << "header sort is off";
    EXPECT_EQ(grid->GetSortColumn(), -1);

    grid->SetHeaderSort(true);
    grid->HeaderSort(0);
    EXPECT_EQ(Column(*grid, 0), (QStringList{"a", "b", "c"}));
    grid->HeaderSort(0);
    EXPECT_EQ(Column(*grid, 0), (QStringList{"c", "b", "a"}));
    EXPECT_FALSE(grid->GetSortAscending());
    // A different column starts ascending again, whatever direction the last one had. Sorting by
    // name also brings the rows back to their first order.
    grid->HeaderSort(1);
    EXPECT_EQ(grid->GetSortColumn(), 1);
    EXPECT_TRUE(grid->GetSortAscending());
    EXPECT_EQ(Column(*grid, 1), (QStringList{"n0", "n1", "n2"}));
}

namespace {

// Serves a virtual grid from a table of stored rows.
class TableParent : public QWidget, public GridNotifyReceiver {
public:
    // The code must be checked before the cast, because it tells which structure the header
    // belongs to. A row outside the table leaves the text as it was, and a missing column gives an
    // empty string.
    LRESULT OnGridNotify(unsigned, NMHDR* header) override {
        if (header->code == GridNotify::LVN_GETDISPINFOA) {
            auto* info = static_cast<GV_DISPINFO*>(header);
            if (info->item.row >= 0 && info->item.row < int(table.size()))
                info->item.strText = table[size_t(info->item.row)].value(info->item.col);
        }
        return 0;
    }
    // The compare is a plain function without a context argument, so it finds the table through
    // this pointer. It must be set before a sort runs.
    static inline TableParent* current = nullptr;
    std::vector<QStringList> table;
};

// Both numbers index the stored table, which sorting does not rearrange; what changes is the
// grid's order of rows. The column comes from the grid that is sorting. Equal texts compare as not
// less, which lets ties keep their order.
bool StoredTextLess(int row1, int row2) {
    const int col = CGridCtrl::m_This->GetCurrentColumn();
    return TableParent::current->table[size_t(row1)][col] < TableParent::current->table[size_t(row2)][col];
}

} // namespace

TEST(GridSort, VirtualModeReordersRowsThroughTheVirtualCompare) {
    TableParent parent;
    TableParent::current = &parent;
    parent.table = {{"h0", "h1"}, {"b", "1"}, {"a", "2"}, {"b", "3"}, {"a", "4"}};
    // The parent widget owns the grid and deletes it, so the test does not.
    auto* grid = new CGridCtrl(0, 0, 0, 0, &parent);
    grid->SetVirtualMode(true);
    grid->SetRowCount(5);
    grid->SetColumnCount(2);
    grid->SetFixedRowCount(1);
    grid->SetHeaderSort(true);

    // No virtual compare: a header click changes nothing.
    grid->HeaderSort(0);
    EXPECT_EQ(Column(*grid, 1), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(grid->GetSortColumn(), -1);

    grid->SetVirtualCompare(StoredTextLess);
    grid->HeaderSort(0);
    // Column 1 numbers the stored rows: the two "a" rows are 2 and 4, the "b" rows 1 and 3. The
    // second click swaps the groups but not the order inside them.
    EXPECT_EQ(Column(*grid, 1), (QStringList{"2", "4", "1", "3"}));
    grid->HeaderSort(0);
    EXPECT_EQ(Column(*grid, 1), (QStringList{"1", "3", "2", "4"}));
    EXPECT_EQ(grid->GetItemText(0, 0), QStringLiteral("h0"));
    // The parent ends with this test, so the pointer is cleared rather than left dangling.
    TableParent::current = nullptr;
}
