#pragma once

#include <QRectF>

class CGridCtrl;
class CKalveroGridCtrl;
class QPainter;

// The result window's printed page: several grids on one page, each scaled so that its width
// with its side margins fills the paper width, placed between a header share and a footer
// share of the page height, under a two-line band with the grid's print title.
namespace ResultPageGrids {

// Average width (of the 52-letter sample) and height of the page's measuring font, Arial
// 10 pixels of weight 400.
struct CharBox {
    int width = 1;
    int height = 1;
};
CharBox MeasuringChars();

// Side margins in average characters.
struct Margins {
    int left = 1;
    int right = 1;
};
// The main grid and the lap list: the left part of the page.
Margins LeftColumn(int gridWidth, int charWidth);
// Today's fastest laps, and this month's: the right part of the page.
Margins TodaysFastest(int gridWidth, int charWidth);
Margins MonthsFastest(int gridWidth, int charWidth);

// One grid on the page, in the grid's own units.
struct Block {
    double paperWidth = 1;
    double paperHeight = 1;
    double left = 0;  // the grid's left edge
    QRectF titleBand; // two lines
    double rowsTop = 0;
    int firstRow = 0; // non-fixed rows printed: firstRow .. endRow - 1
    int endRow = 0;
    double bottom = 0;
    // The part of the page height used down to the grid's last printed row.
    double UsedShare() const { return bottom / paperHeight; }
};

// pageAspect: the page's height over its width.
Block Layout(const CGridCtrl& grid, Margins margins, CharBox chars, double headerShare, double footerShare,
             double pageAspect);
// Draws the block on a painter of a device of deviceWidth by deviceHeight.
void Draw(QPainter& painter, int deviceWidth, int deviceHeight, CKalveroGridCtrl& grid, const Block& block);

// The sum of the grid's column widths.
int GridWidth(const CGridCtrl& grid);

} // namespace ResultPageGrids
