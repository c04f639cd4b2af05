// Saving the grid to a delimited text file and loading it back.
#include "keldra/grid/gridctrl.h"
#include "tests/support/recordingprompter.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

namespace {

// Rows and columns are read from index 0, so fixed headings are part of the compared texts.
std::vector<QStringList> Texts(const CGridCtrl& grid) {
    std::vector<QStringList> rows;
    for (int row = 0; row < grid.GetRowCount(); ++row) {
        QStringList texts;
        for (int col = 0; col < grid.GetColumnCount(); ++col)
            texts << grid.GetItemText(row, col);
        rows.push_back(texts);
    }
    return rows;
}

// The column count comes from the first row alone, so rows must not be empty and no later row may
// be longer than the first.
void Fill(CGridCtrl& grid, const std::vector<QStringList>& rows) {
    grid.SetRowCount(int(rows.size()));
    grid.SetColumnCount(int(rows.front().size()));
    for (int row = 0; row < int(rows.size()); ++row)
        for (int col = 0; col < rows[size_t(row)].size(); ++col)
            grid.SetItemText(row, col, rows[size_t(row)][col]);
}

} // namespace

TEST(GridTextFile, SaveThenLoadGivesBackTheCells) {
    const std::vector<std::vector<QStringList>> grids = {
        {{"Nr", "Name", "Time"}, {"1", "Åsa Öberg", "1:02.345"}, {"", "", ""}, {"12", "x", "y"}},
        // An empty last heading is still a column.
        {{"h1", ""}, {"a", "b"}},
        {{QString(1500, QLatin1Char('w')), "short"}, {"a", QString(2000, QLatin1Char('z'))}},
    };
    TempDir dir;
    for (const auto& rows : grids) {
        CGridCtrl saved(0, 0, 0, 0);
        Fill(saved, rows);
        // The heading row is made fixed before saving to show that fixed cells are written to the
        // file too.
        saved.SetFixedRowCount(1);
        ASSERT_TRUE(saved.Save(dir.File("grid.csv"), ','));

        // The target starts with another size and with fixed cells, so the checks below prove that
        // loading replaces the size and resets both fixed counts to 0.
        CGridCtrl loaded(3, 3, 1, 1);
        ASSERT_TRUE(loaded.Load(dir.File("grid.csv"), ','));
        EXPECT_EQ(Texts(loaded), rows);
        EXPECT_EQ(loaded.GetFixedRowCount(), 0);
        EXPECT_EQ(loaded.GetFixedColumnCount(), 0);
    }
}

TEST(GridTextFile, SaveWritesTextsAsTheyAreOneLinePerRow) {
    TempDir dir;
    CGridCtrl grid(0, 0, 0, 0);
    Fill(grid, {{"a", "b;c"}, {"", "d"}});
    ASSERT_TRUE(grid.Save(dir.File("grid.txt"), ';'));
    // Texts are written without quoting or escaping: "b;c" keeps its delimiter, so the first line
    // holds three fields although the grid has two columns.
    EXPECT_EQ(dir.Read("grid.txt"), QByteArray("a;b;c\n;d\n"));
}

TEST(GridTextFile, LoadReadsLongLinesWholeAndCutsExtraFields) {
    TempDir dir;
    const QByteArray longField(1500, 'q');
    // The first line sets two columns, so the third field of the second line is cut. The last line
    // has no line end but still counts, which makes four rows together with the empty one.
    dir.Write("in.csv", "A,B\r\n" + longField + ",x,dropped\r\n\r\nlast,y");
    CGridCtrl grid;
    ASSERT_TRUE(grid.Load(dir.File("in.csv"), ','));
    ASSERT_EQ(grid.GetColumnCount(), 2);
    ASSERT_EQ(grid.GetRowCount(), 4);
    EXPECT_EQ(grid.GetItemText(1, 0), QString::fromLatin1(longField));
    EXPECT_EQ(grid.GetItemText(1, 1), QStringLiteral("x"));
    // An empty line is still a row.
    EXPECT_EQ(grid.GetItemText(2, 0), QString());
    EXPECT_EQ(grid.GetItemText(3, 1), QStringLiteral("y"));
    EXPECT_TRUE(grid.GetModified(3, 1));
    // The columns were sized to what they hold.
    EXPECT_GT(grid.GetColumnWidth(0), grid.GetColumnWidth(1));
    EXPECT_GE(grid.GetColumnWidth(1), grid.GetCell(1, 1)->GetCellExtent(nullptr).width());
}

TEST(GridTextFile, FileErrorsAreReportedAndGiveFalse) {
    TempDir dir;
    // The prompter is shared between tests, so older texts must go before the two failures are
    // counted.
    TestPrompter().Clear();
    CGridCtrl grid(2, 2);
    EXPECT_FALSE(grid.Save(dir.File("missing/folder/grid.csv"), ','));
    EXPECT_FALSE(grid.Load(dir.File("absent.csv"), ','));
    EXPECT_EQ(TestPrompter().Texts().size(), 2);
    // A failed load leaves the grid as it was.
    EXPECT_EQ(grid.GetRowCount(), 2);

    dir.Write("in.csv", "a,b\n");
    CGridCtrl virtualGrid;
    virtualGrid.SetVirtualMode(true);
    // The file exists and is readable, so false here comes from virtual mode and not from a file
    // error.
    EXPECT_FALSE(virtualGrid.Load(dir.File("in.csv"), ','));
    EXPECT_EQ(virtualGrid.GetColumnCount(), 0);
}
