/*
 * Checks what a grid cell stores, which values it borrows from its default cell, how it measures
 * text, and what it paints. The value tests use loose cells as well as cells owned by a grid,
 * because a cell reaches its default cell only through the grid it is attached to. The drawing
 * tests render one cell into a small white image and read back single pixels, so they depend on
 * exact rectangles, system colours and grid settings. The last tests cover the colour and font
 * conversions. Each test builds its own grid, so no state passes between tests.
 */
#include "keldra/grid/gridcell.h"
#include "keldra/grid/gridctrl.h"
#include "keldra/grid/gridimagelist.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace TextFormat;

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);

// COLORREF keeps red in its lowest byte, while QRgb keeps it above green and blue with an opaque
// alpha. kRed, 0x000000FF, therefore becomes 0xFFFF0000, the form that QImage::pixel returns for
// an RGB32 image.
QRgb Rgb(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c)).rgb();
}

// Draws one cell of the grid into a fresh white image and returns it.
QImage DrawCell(CGridCtrl& grid, int row, int col, GridRect rect = GridRect(0, 0, 59, 19),
                bool erase = true) {
    // Larger than the default rectangle, whose last pixel is (59, 19), so a test can also check
    // that nothing was painted outside the cell.
    QImage image(80, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Declared after the image so that it is destroyed first: a paint device must outlive the
    // painter working on it.
    QPainter painter(&image);
    grid.GetCell(row, col)->Draw(&painter, row, col, rect, erase);
    return image;
}

} // namespace

TEST(GridCell, NewCellTakesUnsetValuesFromItsDefaultCell) {
    CGridCtrl grid(3, 3, 1, 1);
    CGridCell cell;
    EXPECT_EQ(cell.GetData(), 0);
    EXPECT_EQ(cell.GetImage(), -1);
    EXPECT_EQ(cell.GetFormat(), 0u); // no grid, no default cell
    EXPECT_EQ(cell.GetTextClr(), CLR_DEFAULT);

    // From here the unset values can be resolved. The fixed-row state set next makes the cell look
    // to the default cell fetched with (true, false), the one changed below.
    cell.SetGrid(&grid);
    cell.SetState(GVIS_FIXEDROW);
    grid.GetDefaultCell(true, false)->SetFormat(DT_RIGHT | DT_SINGLELINE);
    grid.GetDefaultCell(true, false)->SetMargin(7);
    LOGFONT lf;
    lf.lfHeight = -21;
    lf.lfFaceName = QStringLiteral("Sans");
    grid.GetDefaultCell(true, false)->SetFont(&lf);

    EXPECT_EQ(cell.GetFormat(), DT_RIGHT | DT_SINGLELINE);
    EXPECT_EQ(cell.GetMargin(), 7u);
    ASSERT_NE(cell.GetFont(), nullptr);
    EXPECT_EQ(cell.GetFont()->lfHeight, -21);
    // The font read above belongs to the default cell. The cell still has none of its own, which
    // is what this call reports.
    EXPECT_TRUE(cell.IsDefaultFont());
    // Colours read as stored: the default cell's colour only applies when drawing.
    EXPECT_EQ(cell.GetTextClr(), CLR_DEFAULT);

    // Values set on the cell itself win over the default cell's, which still holds margin 7 and
    // the right-aligned format.
    cell.SetFormat(DT_CENTER);
    cell.SetMargin(2);
    EXPECT_EQ(cell.GetFormat(), DT_CENTER);
    EXPECT_EQ(cell.GetMargin(), 2u);
}

TEST(GridCell, ResetKeepsUserDataAndClearsTheRest) {
    CGridCtrl grid(2, 2);
    CGridCell cell;
    cell.SetGrid(&grid);
    cell.SetData(5);
    cell.SetText(QStringLiteral("x"));
    cell.SetImage(3);
    cell.SetBackClr(kRed);
    LOGFONT lf;
    cell.SetFont(&lf);
    cell.SetState(GVIS_SELECTED);
    // Reset also detaches the cell from its grid, so it needs SetGrid again before it can borrow
    // values from a default cell.
    cell.Reset();
    EXPECT_EQ(cell.GetData(), 5);
    EXPECT_EQ(cell.GetText(), QString());
    EXPECT_EQ(cell.GetImage(), -1);
    EXPECT_EQ(cell.GetBackClr(), CLR_DEFAULT);
    EXPECT_TRUE(cell.IsDefaultFont());
    EXPECT_EQ(cell.GetState(), 0u);
    EXPECT_EQ(cell.GetGrid(), nullptr);
}

TEST(GridCell, DefaultCellIsReadOnlyAndIgnoresDataAndState) {
    CGridDefaultCell def;
    def.SetData(9);
    def.SetState(GVIS_SELECTED);
    EXPECT_TRUE(def.IsReadOnly());
    EXPECT_FALSE(def.IsSelected());
    EXPECT_EQ(def.GetData(), 0);
    EXPECT_EQ(def.GetFormat(), 0x8824u);
    def.SetFont(nullptr); // ignored
    EXPECT_NE(def.GetFont(), nullptr);
    // The default size follows from the cell's own font: one space as margin, fourteen characters
    // as width, one and a half text heights as height. The height multiplies before the integer
    // division, so a text height of 15 gives 45 / 2 = 22.
    const QFontMetrics metrics(*def.GetFontObject());
    EXPECT_EQ(int(def.GetMargin()), metrics.horizontalAdvance(QLatin1Char(' ')));
    EXPECT_EQ(def.GetWidth(), metrics.horizontalAdvance(QStringLiteral(" XXXXXXXXXXXX ")));
    EXPECT_EQ(def.GetHeight(), metrics.height() * 3 / 2);
}

TEST(GridCell, AssignmentCopiesResolvedValuesThroughTheSetters) {
    CGridCtrl grid(2, 2);
    CGridCell source;
    source.SetGrid(&grid);
    source.SetText(QStringLiteral("abc"));
    source.SetData(42);
    source.SetState(GVIS_READONLY | GVIS_MODIFIED);
    source.SetTextClr(kBlue);
    // The source sets no margin itself, so it reads 6 through its grid at the moment of the
    // assignment.
    grid.GetDefaultCell(false, false)->SetMargin(6);

    CGridCell copy;
    copy = source;
    EXPECT_EQ(copy.GetGrid(), &grid);
    EXPECT_EQ(copy.GetText(), QStringLiteral("abc"));
    EXPECT_EQ(copy.GetData(), 42);
    EXPECT_EQ(copy.GetState(), GVIS_READONLY | GVIS_MODIFIED);
    EXPECT_EQ(copy.GetTextClr(), kBlue);
    // Colour getters return the stored value, so an unset colour is copied as unset, unlike the
    // margin below.
    EXPECT_EQ(copy.GetBackClr(), CLR_DEFAULT);
    EXPECT_TRUE(copy.IsDefaultFont());
    // The margin arrives resolved: later default changes no longer reach the copy.
    grid.GetDefaultCell(false, false)->SetMargin(1);
    EXPECT_EQ(copy.GetMargin(), 6u);
}

TEST(GridCell, RuntimeClassCreatesAndChecksDerivation) {
    EXPECT_TRUE(GRID_RUNTIME_CLASS(CGridDefaultCell)->IsDerivedFrom(GRID_RUNTIME_CLASS(CGridCellBase)));
    EXPECT_FALSE(GRID_RUNTIME_CLASS(CGridCell)->IsDerivedFrom(GRID_RUNTIME_CLASS(CGridDefaultCell)));
    auto made = GRID_RUNTIME_CLASS(CGridCell)->CreateObject();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetRuntimeClass(), GRID_RUNTIME_CLASS(CGridCell));
    // The base class can be named in derivation checks but not created; asking for an object gives
    // null.
    EXPECT_EQ(GRID_RUNTIME_CLASS(CGridCellBase)->CreateObject(), nullptr);
}

TEST(GridCell, TextExtentAddsMarginsAndSwapsForVerticalFonts) {
    CGridCtrl grid(2, 2);
    CGridCellBase* cell = grid.GetCell(1, 1);
    cell->SetMargin(3);
    const QFontMetrics metrics(*cell->GetFontObject());
    const QString text = QStringLiteral("Heat 12");
    const QSize extent = cell->GetTextExtent(text);
    // The margin counts four times across and twice down: with margin 3 that adds 12 and 6 pixels.
    EXPECT_EQ(extent.width(), metrics.horizontalAdvance(text) + 12);
    EXPECT_EQ(extent.height(), metrics.height() + 6);

    LOGFONT vertical = *cell->GetFont();
    // Escapement is given in tenths of a degree, so 900 turns the text upright.
    vertical.lfEscapement = 900;
    cell->SetFont(&vertical);
    const QSize turned = cell->GetTextExtent(text);
    // Width and height change places, and the new height gets the 12 pixels of margin once more.
    // Text 50 wide and 15 high measures 62 by 21 when level, and 21 by 74 when turned.
    EXPECT_EQ(turned.width(), extent.height());
    EXPECT_EQ(turned.height(), extent.width() + 12);
}

TEST(GridCell, WrappedTextMeasuresItsLines) {
    CGridCtrl grid(2, 2);
    CGridCellBase* cell = grid.GetCell(1, 1);
    cell->SetMargin(0);
    // This replaces the whole format, so no single-line flag remains to keep the text from
    // breaking.
    cell->SetFormat(DT_WORDBREAK);
    const QFontMetrics metrics(*cell->GetFontObject());
    const QSize extent = cell->GetTextExtent(QStringLiteral("first\nsecond line"));
    // Measured in a box one pixel wider than the widest line, not the whole text on one line.
    EXPECT_NEAR(extent.width(), metrics.horizontalAdvance(QStringLiteral("second line")), 1);
    EXPECT_EQ(extent.height(), 2 * metrics.lineSpacing());
}

TEST(GridCell, TextRectMovesPastAKnownImageOnly) {
    CGridCtrl grid(2, 2);
    CGridCellBase* cell = grid.GetCell(1, 1);
    cell->SetImage(0);
    cell->SetMargin(2);
    GridRect rect(10, 0, 100, 20);
    EXPECT_TRUE(cell->GetTextRect(&rect));
    // An image number alone moves nothing. The rectangle is changed in place, so this also
    // confirms that the second call below starts from 10 again.
    EXPECT_EQ(rect.left, 10); // no image list

    GridImageList images;
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    images.Add(pixmap);
    grid.SetImageList(&images);
    cell->GetTextRect(&rect);
    EXPECT_EQ(rect.left, 10 + 16 + 2);
    // The cell has no text, so its extent is that of an empty string, margins included, plus the
    // 16 pixels of the image.
    EXPECT_EQ(cell->GetCellExtent(nullptr).width(), cell->GetTextExtent(QString()).width() + 16);
}

TEST(GridCellDraw, RefusesWithoutGridPainterOrArea) {
    CGridCtrl grid(2, 2);
    QImage image(10, 10, QImage::Format_RGB32);
    QPainter painter(&image);
    CGridCell orphan;
    EXPECT_FALSE(orphan.Draw(&painter, 0, 0, GridRect(0, 0, 5, 5)));
    EXPECT_FALSE(grid.GetCell(1, 1)->Draw(nullptr, 1, 1, GridRect(0, 0, 5, 5)));
    // Left equals right, which counts as no area even though the rectangle has height.
    EXPECT_FALSE(grid.GetCell(1, 1)->Draw(&painter, 1, 1, GridRect(3, 3, 3, 8)));
}

TEST(GridCellDraw, PaintsItsOwnColoursOrThoseOfItsDefaultCell) {
    CGridCtrl grid(3, 3, 1, 1);
    // Two different colours tell the two default cells apart: green for ordinary cells, blue for
    // fixed ones.
    grid.SetTextBkColor(kGreen);
    grid.SetFixedBkColor(kBlue);

    // Not erasing and no colour of its own: the background is left alone.
    EXPECT_EQ(DrawCell(grid, 1, 1, GridRect(0, 0, 59, 19), false).pixel(30, 10), QColor(Qt::white).rgb());
    EXPECT_EQ(DrawCell(grid, 1, 1).pixel(30, 10), Rgb(kGreen));
    // Its own background always erases, and covers the last pixel the grid passes.
    grid.SetItemBkColour(1, 1, kRed);
    const QImage own = DrawCell(grid, 1, 1, GridRect(0, 0, 59, 19), false);
    EXPECT_EQ(own.pixel(30, 10), Rgb(kRed));
    EXPECT_EQ(own.pixel(59, 19), Rgb(kRed));
    EXPECT_EQ(own.pixel(60, 20), QColor(Qt::white).rgb());
    // A fixed-row cell draws with the fixed default colour.
    EXPECT_EQ(DrawCell(grid, 0, 1).pixel(30, 10), Rgb(kBlue));
}

TEST(GridCellDraw, SelectedAndFocusedCellsUseHighlightOverOwnColours) {
    CGridCtrl grid(3, 3, 1, 1);
    grid.SetItemBkColour(1, 1, kRed);
    // Selection must win over the cell's own red, whereas focus alone must leave that red in place
    // and add only a frame.
    const QRgb highlight = Rgb(GetSysColor(SysColor::COLOR_HIGHLIGHT));

    grid.SetItemState(1, 1, GVIS_SELECTED);
    EXPECT_EQ(DrawCell(grid, 1, 1).pixel(30, 10), highlight);

    grid.SetItemState(1, 1, GVIS_SELECTED | GVIS_FOCUSED);
    const QImage focused = DrawCell(grid, 1, 1);
    EXPECT_EQ(focused.pixel(30, 10), highlight);
    // The focus frame is drawn in the text colour, inside the grid-line pixel.
    EXPECT_EQ(focused.pixel(0, 10), Rgb(GetSysColor(SysColor::COLOR_HIGHLIGHTTEXT)));

    grid.SetItemState(1, 1, GVIS_FOCUSED);
    const QImage focusOnly = DrawCell(grid, 1, 1);
    EXPECT_EQ(focusOnly.pixel(30, 10), Rgb(kRed));
    EXPECT_EQ(focusOnly.pixel(0, 10), Rgb(grid.GetTextColor()));

    // The cell is still focused; with the frame switched off, its edge pixel shows the background
    // again.
    grid.SetFrameFocusCell(false);
    EXPECT_EQ(DrawCell(grid, 1, 1).pixel(0, 10), Rgb(kRed));
}

TEST(GridCellDraw, FixedCellsGetARaisedBorder) {
    CGridCtrl grid(3, 3, 1, 1);
    const QImage image = DrawCell(grid, 0, 1);
    // Light on the left, dark on the right and bottom. The dark lines lie on column 59 and row 19,
    // the last pixels of the rectangle.
    EXPECT_EQ(image.pixel(0, 10), Rgb(GetSysColor(SysColor::COLOR_3DHIGHLIGHT)));
    EXPECT_EQ(image.pixel(59, 10), Rgb(GetSysColor(SysColor::COLOR_3DDKSHADOW)));
    EXPECT_EQ(image.pixel(30, 19), Rgb(GetSysColor(SysColor::COLOR_3DDKSHADOW)));

    // The raised border depends on the grid lines: without them the edge pixel has the plain fixed
    // background.
    grid.SetGridLines(GVL_NONE);
    const QImage plain = DrawCell(grid, 0, 1);
    EXPECT_EQ(plain.pixel(0, 10), Rgb(grid.GetFixedBkColor()));
}

TEST(GridCellDraw, TextUsesTheCellColourAndFormat) {
    CGridCtrl grid(3, 3, 1, 1);
    grid.SetItemText(1, 1, QStringLiteral("WWWW"));
    grid.SetItemFgColour(1, 1, kRed);
    grid.SetItemBkColour(1, 1, RGB(255, 255, 255));
    // Returns the first and last column holding a clearly red pixel, or (-1, -1) if there is none.
    // Low green is required because white has full red too; a half-blended edge pixel such as
    // (255, 127, 127) is left out. Columns form the outer loop, so the first hit is the leftmost.
    auto redColumns = [](const QImage& image) {
        int first = -1;
        int last = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 100) {
                    if (first < 0)
                        first = x;
                    last = x;
                }
        return std::make_pair(first, last);
    };
    grid.SetItemFormat(1, 1, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    const auto left = redColumns(DrawCell(grid, 1, 1));
    grid.SetItemFormat(1, 1, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    const auto right = redColumns(DrawCell(grid, 1, 1));
    // Without red pixels both columns would be -1, and the comparison with 10 below would pass on
    // an empty drawing.
    ASSERT_GE(left.first, 0);
    ASSERT_GE(right.first, 0);
    EXPECT_LT(left.first, 10);
    EXPECT_GT(right.first, left.first);
    EXPECT_LT(right.second, 59);
}

TEST(GridCellDraw, SortArrowOnlyInTheHeaderOfTheSortColumn) {
    CGridCtrl grid(3, 3, 1, 1);
    grid.SetRowHeight(0, 30);
    const GridRect rect(0, 0, 59, 24);
    // Images taken before sorting serve as the reference, so the test does not depend on the
    // arrow's shape or place.
    const QImage headerBefore = DrawCell(grid, 0, 1, rect);
    const QImage cellBefore = DrawCell(grid, 1, 1, rect);
    const QImage otherHeaderBefore = DrawCell(grid, 0, 2, rect);
    grid.SetSortColumn(1);
    EXPECT_NE(DrawCell(grid, 0, 1, rect), headerBefore);
    EXPECT_EQ(DrawCell(grid, 1, 1, rect), cellBefore);
    EXPECT_EQ(DrawCell(grid, 0, 2, rect), otherHeaderBefore);

    // Too narrow a cell gets no arrow.
    grid.SetDefCellMargin(0);
    // With the margins at zero, only the rectangle's width is left to decide whether the arrow
    // fits.
    grid.GetCell(0, 1)->SetMargin(0);
    const GridRect narrow(0, 0, 4, 24);
    const QImage narrowSorted = DrawCell(grid, 0, 1, narrow);
    // Minus one means no sort column. The image must equal the sorted one, which shows that the
    // narrow header had no arrow.
    grid.SetSortColumn(-1);
    EXPECT_EQ(DrawCell(grid, 0, 1, narrow), narrowSorted);
}

TEST(GridCellDraw, ImageDrawsAtTheLeftWhenItFits) {
    CGridCtrl grid(3, 3, 1, 1);
    GridImageList images;
    QPixmap pixmap(8, 8);
    pixmap.fill(Qt::red);
    images.Add(pixmap);
    grid.SetImageList(&images);
    grid.SetItemImage(1, 1, 0);
    grid.GetCell(1, 1)->SetMargin(2);
    // With margin 2, an 8 by 8 picture at the upper left covers pixel (4, 3).
    EXPECT_EQ(DrawCell(grid, 1, 1, GridRect(0, 0, 59, 19)).pixel(4, 3), QColor(Qt::red).rgb());
    // Taller than the cell plus its margins: left out.
    EXPECT_NE(DrawCell(grid, 1, 1, GridRect(0, 0, 59, 3)).pixel(4, 1), QColor(Qt::red).rgb());
}

TEST(GridCellPrint, ShadedPrintOutFillsOnlyColoursThatDifferFromTheDefault) {
    CGridCtrl grid(3, 3, 1, 1);
    auto print = [&](int row, int col) {
        QImage image(80, 30, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        EXPECT_TRUE(grid.GetCell(row, col)->PrintCell(&painter, row, col, GridRect(0, 0, 59, 19)));
        return image;
    };
    EXPECT_EQ(print(1, 1).pixel(30, 10), QColor(Qt::white).rgb());
    grid.SetItemBkColour(1, 1, kRed);
    EXPECT_EQ(print(1, 1).pixel(30, 10), Rgb(kRed));
    // The cell keeps its red; only the filling on paper is turned off.
    grid.SetShadedPrintOut(false);
    EXPECT_EQ(print(1, 1).pixel(30, 10), QColor(Qt::white).rgb());
}

TEST(GridTypes, ColoursKeepTheirStoredByteOrder) {
    // Red sits in the low byte and blue in the third, so 0x12, 0x34, 0x56 are stored in reverse as
    // 0x00563412.
    EXPECT_EQ(RGB(255, 0, 0), 0x000000FFu);
    EXPECT_EQ(ColorFromColorRef(0x00FF0000), QColor(0, 0, 255));
    EXPECT_EQ(ColorRefFromColor(QColor(0x12, 0x34, 0x56)), 0x00563412u);
}

TEST(GridTypes, FontsMapBothWays) {
    LOGFONT lf;
    // In a LOGFONT a negative height means character height in pixels, so -13 maps to pixel size
    // 13, and the way back must restore the sign.
    lf.lfHeight = -13;
    lf.lfWeight = 700;
    lf.lfItalic = true;
    lf.lfFaceName = QStringLiteral("Sans");
    const QFont font = FontFromLogFont(lf);
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_TRUE(font.italic());
    const LOGFONT back = LogFontFromFont(font);
    EXPECT_EQ(back.lfHeight, -13);
    EXPECT_EQ(back.lfWeight, 700);
    EXPECT_TRUE(back.lfItalic);
}
