/*
 * Checks the grid control and the read-only view that lays out its columns from a profile. The
 * usual path is to write profile keys, build grid and view, add columns, let InitGrid apply the
 * stored layout, then change it and call SaveSettings. Columns take their caption and key prefix
 * from a language text id, and each window keeps its keys in a section of its own. The tests
 * compare the grid's heights and widths and the stored keys with the expected layout.
 */
#include "keldra/util/profilehelpers.h"
#include "tests/quorlap/views_windows.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

namespace {
class GridTest : public ViewsTest {
protected:
    // A bare grid window and a view on it, as a window would have them.
    void MakeView(int rows = 4, int fixedRows = 1) {
        // The grid comes first because the view is given a plain pointer to it.
        m_Grid = std::make_unique<CKalveroGridCtrl>(&m_Ini, nullptr);
        m_Grid->SetRowCount(rows);
        m_Grid->SetFixedRowCount(fixedRows);
        m_View = std::make_unique<ReadOnlyGrid>(&m_Main, &m_Db, m_Grid.get());
    }
    CKalveroDB m_Db;
    std::unique_ptr<CKalveroGridCtrl> m_Grid;
    // Declared last so that it is destroyed first, while the grid and the database it was given
    // still exist.
    std::unique_ptr<ReadOnlyGrid> m_View;
};

TEST_F(GridTest, GridWindowHasTheProgramsLook) {
    // Written before the grid is built, since the constructor is what reads them. All four colours
    // differ, so a mix-up between text and background or fixed and normal cells would show.
    Write_TextColor(RGB(1, 2, 3), &m_Ini);
    Write_BKColor(RGB(4, 5, 6), &m_Ini);
    Write_FixedTextColor(RGB(7, 8, 9), &m_Ini);
    Write_FixedBKColor(RGB(10, 11, 12), &m_Ini);
    CKalveroGridCtrl grid(&m_Ini, nullptr);
    int h, f, l, r, t, b, gap;
    grid.GetPrintMarginInfo(h, f, l, r, t, b, gap);
    EXPECT_EQ(std::vector<int>({h, f, l, r, t, b, gap}), std::vector<int>({0, 0, 1, 1, 0, 0, 0}));
    EXPECT_EQ(grid.GetTextColor(), RGB(1, 2, 3));
    EXPECT_EQ(grid.GetTextBkColor(), RGB(4, 5, 6));
    EXPECT_EQ(grid.GetFixedTextColor(), RGB(7, 8, 9));
    EXPECT_EQ(grid.GetFixedBkColor(), RGB(10, 11, 12));
    EXPECT_EQ(grid.GetGridColor(), RGB(125, 125, 125));
    EXPECT_EQ(grid.GetBkColor(), RGB(0, 0, 0));
    EXPECT_FALSE(grid.GetListMode());
    EXPECT_FALSE(grid.GetTrackFocusCell());
    EXPECT_FALSE(grid.IsSelectable());
    EXPECT_FALSE(grid.GetTitleTips());

    ASSERT_EQ(grid.GetImageList(), &grid.GetPictures());
    ASSERT_EQ(grid.GetPictures().GetImageCount(), 18);
    QSize size;
    // 17 is the last valid index of the 18 pictures.
    ASSERT_TRUE(grid.GetPictures().GetImageSize(17, &size));
    EXPECT_EQ(size, QSize(16, 16));
    // Picture 9 is blank: white is transparent.
    QImage blank(16, 16, QImage::Format_ARGB32);
    // Starts from solid red so that any white painted by either picture would be visible. The
    // painter's block ends before the pixel is read, which finishes painting on the image.
    blank.fill(Qt::red);
    {
        QPainter p(&blank);
        grid.GetPictures().Draw(p, 9, QPoint(0, 0));
        grid.GetPictures().Draw(p, 3, QPoint(0, 0));
    }
    EXPECT_EQ(blank.pixelColor(0, 0), QColor(Qt::red)) << "white corner shows through";
}

TEST_F(GridTest, GridWindowWithoutProfileKeepsItsOwnColours) {
    CKalveroGridCtrl plain(nullptr, nullptr);
    // Compared with a fresh base control instead of fixed numbers, so the test holds whatever the
    // base defaults are.
    CGridCtrl reference;
    EXPECT_EQ(plain.GetTextColor(), reference.GetTextColor());
    EXPECT_EQ(plain.GetGridColor(), reference.GetGridColor());
}

TEST_F(GridTest, RowHeightOfAnyRowSetsEveryRowAndHiddenFixedRowsStayAtZero) {
    MakeView(5, 2);
    // Row 3 is only the one named; the height applies to all five rows.
    m_Grid->SetRowHeight(3, 27);
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(m_Grid->GetRowHeight(row), 27) << row;
    m_Grid->SetHideFixedRows(true);
    // The call names hidden row 0, yet rows 0 and 1 stay at zero and the rows from 2 on take the
    // 31.
    m_Grid->SetRowHeight(0, 31);
    EXPECT_EQ(std::vector<int>({m_Grid->GetRowHeight(0), m_Grid->GetRowHeight(1), m_Grid->GetRowHeight(2),
                                m_Grid->GetRowHeight(4)}),
              std::vector<int>({0, 0, 31, 31}));
    m_Grid->SetRowHeight(0, 0);
    EXPECT_EQ(m_Grid->GetRowHeight(2), 31) << "0 leaves rows alone";
    EXPECT_EQ(m_Grid->GetUsedRowHeight(), 31);
}

TEST_F(GridTest, ScrollRangesMoveOnlyWithTheScrollBarFlag) {
    // 60 rows of 20 pixels need 1200 in a window 120 high, so there is plenty to scroll. The range
    // still stays 0 until the flag is on and the scroll bars are reset.
    MakeView(60, 1);
    m_Grid->resize(200, 120);
    m_Grid->SetRowHeight(0, 20);
    m_Grid->ResetScrollBars();
    EXPECT_EQ(m_Grid->GetScrollMax(Scroll::SB_VERT), 0);
    m_Grid->SetEnableScrollBar(true);
    m_Grid->ResetScrollBars();
    EXPECT_GT(m_Grid->GetScrollMax(Scroll::SB_VERT), 0);
}

TEST_F(GridTest, ColumnWithoutLanguageTextIsNotAdded) {
    MakeView();
    // An id without a text has no key name either. If the column were added, it would be saved
    // under keys starting with a bare underscore, which the pattern at the end looks for at the
    // start of a line.
    EXPECT_FALSE(m_View->AddColumn("View", 99999, 80, true));
    EXPECT_TRUE(m_View->AddColumn("View", 146, 80, true));
    EXPECT_EQ(m_View->GetColumnRecordCount(), 1);
    m_View->InitGrid("View");
    m_View->SaveSettings("View");
    const QString file = QString::fromLatin1(m_Dir.Read("QUORLAP.INI"));
    EXPECT_TRUE(file.contains("Laps_Show"));
    EXPECT_FALSE(file.contains(QRegularExpression("(^|\\n)_(Show|Width)"))) << file.toStdString();
}

TEST_F(GridTest, InitGridReadsTheLayoutFromTheProfile) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, int>> keys;
        bool columnAuto, rowAuto, hideFixed, scrollBars;
        // 0 stands for unchanged: the row must keep the height it had before InitGrid.
        int rowHeight; // of a non-fixed row
    };
    const std::vector<Case> cases = {
        {"defaults", {}, true, true, false, true, 0},
        {"all off, row size",
         {{"ColumnAutoSize", 0},
          {"RowAutoSize", 0},
          {"HideFixedRows", 1},
          {"EnableScrollBar", 0},
          {"RowSize", 33}},
         false,
         false,
         true,
         false,
         33},
        {"row size ignored with auto rows",
         {{"RowAutoSize", 1}, {"RowSize", 33}},
         true,
         true,
         false,
         true,
         0},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new section for each case, Init1 to Init3, keeps the keys of one case from reaching
        // the next.
        const QString section = QStringLiteral("Init%1").arg(++n);
        for (const auto& [key, value] : c.keys)
            Set(section, key, value);
        MakeView();
        const int before = m_Grid->GetRowHeight(2);
        m_View->InitGrid(section);
        EXPECT_EQ(m_View->GetColumnAutoSize(), c.columnAuto) << c.what;
        // Dragging by hand and automatic sizing exclude each other, for columns here and for rows
        // below.
        EXPECT_EQ(m_Grid->GetColumnResize(), !c.columnAuto) << c.what;
        EXPECT_EQ(m_View->GetRowAutoSize(), c.rowAuto) << c.what;
        EXPECT_EQ(m_Grid->GetRowResize(), !c.rowAuto) << c.what;
        EXPECT_EQ(m_View->GetHideFixedRows(), c.hideFixed) << c.what;
        EXPECT_EQ(m_View->GetEnableScrollBar(), c.scrollBars) << c.what;
        // Row 2 lies below the single fixed row, so it shows the stored 33 even in the case that
        // hides the fixed rows. With automatic rows the stored 33 is not applied.
        EXPECT_EQ(m_Grid->GetRowHeight(2), c.rowHeight ? c.rowHeight : before) << c.what;
    }
}

TEST_F(GridTest, CaptionsGoIntoTheLastFixedRowAsTypedAndHiddenHeadersKeepThem) {
    TempDir lang;
    // Each line holds the text id, the key name and the caption. The key name Laps gives the
    // profile keys Laps_Show and Laps_Width.
    lang.Write("x.lang", "146,Laps,\"Laps & time\"\r\n127,RaceTime,\"Time\"\r\n");
    ASSERT_TRUE(CMiString::LoadFromFile(lang.File("x.lang")));
    Set("Captions", "HideFixedRows", 1);
    Set("Captions", "RaceTime_Show", 0);
    Set("Captions", "Laps_Width", 77);
    // Needed for the width check: automatic columns would fit their captions instead of taking the
    // stored 77.
    Set("Captions", "ColumnAutoSize", 0);
    MakeView(4, 2);
    m_View->AddColumn("Captions", 146, 50, true);
    m_View->AddColumn("Captions", 127, 50, true);
    m_View->InitGrid("Captions");
    EXPECT_EQ(m_Grid->GetColumnCount(), 2);
    // Row 1 is the last of the two fixed rows. DT_NOPREFIX in the format below makes the ampersand
    // print as typed instead of underlining the next character.
    EXPECT_EQ(m_Grid->GetItemText(1, 0), "Laps & time");
    EXPECT_EQ(m_Grid->GetItemText(1, 1), "Time");
    EXPECT_EQ(m_Grid->GetItemFormat(1, 0),
              TextFormat::DT_SINGLELINE | TextFormat::DT_NOCLIP | TextFormat::DT_NOPREFIX);
    EXPECT_EQ(m_Grid->GetRowHeight(0), 0);
    EXPECT_EQ(m_Grid->GetRowHeight(1), 0);
    EXPECT_EQ(m_Grid->GetColumnWidth(0), 77);
    // The profile wins over the arguments of AddColumn: this column was added as shown with 50,
    // but its stored flag is 0, so it gets no width.
    EXPECT_EQ(m_Grid->GetColumnWidth(1), 0);
}

TEST_F(GridTest, SaveSettingsWritesWidthsShownFlagsAndLayoutThenEmptiesTheColumns) {
    struct Case {
        const char* what;
        int width;
        bool rowAuto;
        QString widthKey, rowSizeKey;
    };
    // The width limit lies between 20 and 21: 20 leaves the key unwritten, 21 is stored. The row
    // size is stored only when rows are not sized automatically.
    const std::vector<Case> cases = {
        {"wide, fixed rows", 90, false, "90", "24"},
        {"narrow", 20, false, "", "24"},
        {"at the limit", 21, true, "21", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString section = QStringLiteral("Save%1").arg(++n);
        MakeView();
        m_View->AddColumn(section, 146, 50, true);
        m_View->AddColumn(section, 127, 50, false);
        m_View->InitGrid(section);
        // Set after InitGrid, which would otherwise replace these values with the profile's or the
        // defaults.
        m_View->SetRowAutoSize(c.rowAuto);
        m_View->SetColumnAutoSize(false);
        m_Grid->SetRowHeight(0, 24);
        m_Grid->SetColumnWidth(0, c.width);
        EXPECT_EQ(m_View->SaveSettings(section), 0);
        EXPECT_EQ(Key(section, "Laps_Width"), c.widthKey) << c.what;
        EXPECT_EQ(Key(section, "Laps_Show"), "1") << c.what;
        // The second column was added as not shown, so its flag is saved but no width; a zero
        // width never reaches the profile.
        EXPECT_EQ(Key(section, "RaceTime_Width"), "") << c.what << ": hidden";
        EXPECT_EQ(Key(section, "RaceTime_Show"), "0") << c.what;
        EXPECT_EQ(Key(section, "RowSize"), c.rowSizeKey) << c.what;
        EXPECT_EQ(Key(section, "RowAutoSize"), c.rowAuto ? "1" : "0") << c.what;
        EXPECT_EQ(Key(section, "ColumnAutoSize"), "0") << c.what;
        EXPECT_EQ(Key(section, "HideFixedRows"), "0") << c.what;
        EXPECT_EQ(Key(section, "EnableScrollBar"), "1") << c.what;
        // Saving ends the use of the columns, so they have to be added again before another
        // InitGrid.
        EXPECT_EQ(m_View->GetColumnRecordCount(), 0) << c.what;
    }
}

TEST_F(GridTest, WithoutProfileSaveWritesNothingButEmptiesTheColumns) {
    MakeView();
    m_View->SetProfile(nullptr);
    m_View->AddColumn("None", 146, 50, true);
    m_View->SaveSettings("None");
    EXPECT_EQ(m_View->GetColumnRecordCount(), 0);
    // Nothing in this test writes a key first, so the mere existence of the file would mean that
    // something was saved.
    EXPECT_FALSE(QFile::exists(m_Ini.Path()));
}

TEST_F(GridTest, GridItemsFlipTheLayoutAndShowOrHideColumns) {
    Set("Toggles", "ColumnAutoSize", 0);
    Set("Toggles", "RaceTime_Show", 0);
    // The width is kept while the column is hidden, ready for the command that shows it.
    Set("Toggles", "RaceTime_Width", 66);
    MakeView(4, 1);
    m_View->AddColumn("Toggles", 146, 80, true);
    m_View->AddColumn("Toggles", 127, 50, true);
    m_View->InitGrid("Toggles");
    // Gives the header a known height, so that hiding and showing it can be followed as 20, 0, 20.
    m_Grid->SetRowHeight(0, 20);
    ASSERT_EQ(m_Grid->GetColumnWidth(1), 0);

    // Order: scroll bars, hidden header, automatic rows, automatic columns, the two column widths
    // and the header height.
    const auto state = [&] {
        return std::vector<int>{m_View->GetEnableScrollBar(), m_View->GetHideFixedRows(),
                                m_View->GetRowAutoSize(),     m_View->GetColumnAutoSize(),
                                m_Grid->GetColumnWidth(0),    m_Grid->GetColumnWidth(1),
                                m_Grid->GetRowHeight(0)};
    };
    // Each step builds on the one before. Ids from 2001 on count columns from 0: 2002 shows column
    // 1 at its stored 66, and 2001 hides column 0 and then brings it back at 80. With only two
    // columns, 2039 and 2040 change nothing.
    const std::vector<std::pair<int, std::vector<int>>> steps = {
        {1997, {0, 0, 1, 0, 80, 0, 20}},  {1998, {0, 1, 1, 0, 80, 0, 0}},   {1998, {0, 0, 1, 0, 80, 0, 20}},
        {1999, {0, 0, 0, 0, 80, 0, 20}},  {2002, {0, 0, 0, 0, 80, 66, 20}}, {2001, {0, 0, 0, 0, 0, 66, 20}},
        {2001, {0, 0, 0, 0, 80, 66, 20}}, {2039, {0, 0, 0, 0, 80, 66, 20}}, {2040, {0, 0, 0, 0, 80, 66, 20}},
    };
    for (const auto& [id, expected] : steps) {
        m_View->OnGridCommand(id);
        EXPECT_EQ(state(), expected) << id;
    }
    // Run last because automatic columns refit the widths, which would upset the fixed numbers in
    // the steps above.
    m_View->OnGridCommand(2000);
    EXPECT_TRUE(m_View->GetColumnAutoSize());
    EXPECT_NE(m_Grid->GetColumnWidth(0), 80) << "columns fit their captions at once";
}
} // namespace
