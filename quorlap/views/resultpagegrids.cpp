/*
 * Works out where a grid goes on a shared page and draws it there. Layout turns side margins in
 * characters into a virtual sheet measured in the grid's own units, and Draw maps that sheet onto
 * the whole device. Each grid has its own sheet and scale, so positions are comparable between
 * grids only as shares of the page height.
 */
#include "quorlap/views/resultpagegrids.h"

#include "quorlap/views/gridprintjob.h"
#include "quorlap/views/kalverogridctrl.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace ResultPageGrids {

namespace {
constexpr int kHeaderLines = 2;
constexpr int kGapLines = 1;
} // namespace

CharBox MeasuringChars() {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(10);
    font.setWeight(QFont::Normal);
    CharBox c;
    c.width = GridPrinting::AverageCharWidth(font, nullptr);
    c.height = std::max(QFontMetrics(font).height(), 1);
    return c;
}

// A grid 500 wide with characters of 5 gets 60 characters on the right: the sheet is 500 + 61 * 5
// = 805 wide and the grid fills about 62% of it.
Margins LeftColumn(int gridWidth, int charWidth) {
    return {1, int(gridWidth * 1.2 / (2.0 * std::max(charWidth, 1)))};
}

Margins TodaysFastest(int gridWidth, int charWidth) {
    return {std::max(int(gridWidth * 1.35) * 2 / std::max(charWidth, 1) - 10, 0), 5};
}

// A grid 200 wide with characters of 5 gets 70 characters on the left, so it starts at 350 of 575.
// A very narrow grid would come out negative and gets 0.
Margins MonthsFastest(int gridWidth, int charWidth) {
    return {std::max(gridWidth * 2 / std::max(charWidth, 1) - 10, 0), 5};
}

int GridWidth(const CGridCtrl& grid) {
    long long width = 0;
    for (int col = 0; col < grid.GetColumnCount(); ++col)
        width += std::max(grid.GetColumnWidth(col), 0);
    return int(std::min<long long>(width, 1 << 30));
}

Block Layout(const CGridCtrl& grid, Margins margins, CharBox chars, double headerShare, double footerShare,
             double pageAspect) {
    Block b;
    const int width = GridWidth(grid);
    b.left = double(margins.left) * chars.width;
    b.paperWidth = std::max(width + double(margins.left + margins.right) * chars.width, 1.0);
    b.paperHeight = std::max(b.paperWidth * pageAspect, 1.0);
    const double top = headerShare * b.paperHeight;
    b.titleBand = QRectF(b.left, top, width, double(kHeaderLines) * chars.height);
    b.rowsTop = top + double(kHeaderLines + kGapLines) * chars.height;
    const double limit = (1 - footerShare) * b.paperHeight;
    double y = b.rowsTop + grid.GetFixedRowHeight();
    b.firstRow = b.endRow = grid.GetFixedRowCount();
    // One page only: the rows that do not fit are left off.
    while (b.endRow < grid.GetRowCount()) {
        const int h = std::max(grid.GetRowHeight(b.endRow), 0);
        // A row ending exactly on the limit still fits.
        if (y + h > limit)
            break;
        y += h;
        ++b.endRow;
    }
    b.bottom = y;
    return b;
}

void Draw(QPainter& painter, int deviceWidth, int deviceHeight, CKalveroGridCtrl& grid, const Block& block) {
    painter.save();
    painter.setWindow(QRectF(0, 0, block.paperWidth, block.paperHeight).toRect());
    painter.setViewport(0, 0, deviceWidth, deviceHeight);
    grid.DrawPrintHeader(painter, block.titleBand);
    GridPrinting::PageLayout rows;
    rows.pageStarts = {block.firstRow};
    // The second start ends page 0 before the rows that were left off.
    if (block.endRow < grid.GetRowCount())
        rows.pageStarts.push_back(block.endRow);
    // Only the rows need the shift; the title band already includes the left edge.
    painter.translate(block.left, 0);
    GridPrinting::DrawGridRows(painter, grid, rows, 0, int(block.rowsTop));
    painter.restore();
}

} // namespace ResultPageGrids
