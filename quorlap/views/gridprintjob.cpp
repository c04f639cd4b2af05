/*
 * Turns a grid into printed pages by measuring, mapping and drawing. LayoutPages adds up column
 * widths and row heights into a PageLayout, MapPage makes the painter take those grid units as the
 * whole page, and PrintPages draws head, rows and footer page after page. The drawing trusts the
 * page starts it is given, so the grid's rows, sizes and font must stay as they were from
 * LayoutPages until PrintPages returns.
 */
#include "quorlap/views/gridprintjob.h"

#include "keldra/grid/gridcellbase.h"
#include "keldra/grid/gridctrl.h"
#include "keldra/util/format.h"

#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace GridPrinting {

// Walks the pattern once and swaps each known pair for its part of the time: "%H.%M" at 14:07
// gives "14.07".
QString FormatPrintTime(const QString& pattern, const QDateTime& when) {
    QString out;
    for (int i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != QLatin1Char('%')) {
            out += pattern[i];
            continue;
        }
        // A percent sign at the very end has no partner; c is then the null character and takes
        // the default case.
        const QChar c = i + 1 < pattern.size() ? pattern[i + 1] : QChar();
        QString part;
        switch (c.unicode()) {
        case 'Y':
            part = when.toString(QStringLiteral("yyyy"));
            break;
        case 'y':
            part = when.toString(QStringLiteral("yy"));
            break;
        case 'm':
            part = when.toString(QStringLiteral("MM"));
            break;
        case 'd':
            part = when.toString(QStringLiteral("dd"));
            break;
        case 'H':
            part = when.toString(QStringLiteral("HH"));
            break;
        case 'M':
            part = when.toString(QStringLiteral("mm"));
            break;
        case 'S':
            part = when.toString(QStringLiteral("ss"));
            break;
        case '%':
            part = QStringLiteral("%");
            break;
        // Leaves at once and drops what out has gathered, so the result starts with the raw
        // pattern, not a half-replaced one.
        default:
            return pattern + QLatin1Char(' ') + when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        out += part;
        // Steps over the letter of the pair; the loop steps over the percent sign.
        ++i;
    }
    return out;
}

// 10 points give 10 * 96 / 72 = 13.3, so 13 pixels. A font already sized in pixels comes back
// unchanged, so a second call does nothing more.
QFont PixelFont(const QFont& font) {
    QFont out = font;
    if (font.pixelSize() <= 0 && font.pointSizeF() > 0)
        out.setPixelSize(std::max(int(std::lround(font.pointSizeF() * 96 / 72)), 1));
    return out;
}

int AverageCharWidth(const QFont& font, QPaintDevice* device) {
    const QFontMetrics metrics(font, device);
    const QString sample = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSATUVWXYZ");
    // The cut to 52 characters keeps the measured text in step with the divisor. The division
    // rounds down, and the minimum of 1 keeps a margin on the page.
    return std::max(metrics.horizontalAdvance(sample.left(52)) / 52, 1);
}

// Works in grid units throughout. Columns adding up to 580 and a character width of 10 give a
// paper width of 600; on a device page of 2000 by 3000 the paper height is 900. With both shares
// 0.1 and fixed rows 20 high, 900 - 90 - 90 - 20 = 700 is left for the page's own rows.
PageLayout LayoutPages(const CGridCtrl& grid, QPaintDevice* device, const QFont& gridFont, double titleShare,
                       double footerShare) {
    PageLayout L;
    // Measured without the printer, because the margin is counted in the grid's units and not in
    // printer dots.
    L.charWidth = AverageCharWidth(gridFont, nullptr);
    long long width = 0;
    for (int col = 0; col < grid.GetColumnCount(); ++col)
        width += std::max(grid.GetColumnWidth(col), 0);
    L.paperWidth = int(std::max<long long>(width + 2LL * L.charWidth, 1));
    const int devW = std::max(device ? device->width() : 1, 1);
    const int devH = std::max(device ? device->height() : 1, 1);
    L.paperHeight = std::max(int(std::lround(double(L.paperWidth) * devH / devW)), 1);
    L.titleHeight = int(titleShare * L.paperHeight);
    L.footerHeight = int(footerShare * L.paperHeight);
    L.rowRoom = L.paperHeight - L.titleHeight - L.footerHeight - grid.GetFixedRowHeight();
    const int first = grid.GetFixedRowCount();
    // The first page is entered before any row is looked at, so even a grid without data rows has
    // one page.
    L.pageStarts.push_back(first);
    long long running = 0;
    for (int row = first; row < grid.GetRowCount(); ++row) {
        // A hidden row adds no height but still counts as a row of its page.
        const int h = std::max(grid.GetRowHeight(row), 0);
        // A page holds at least one row, however tall.
        if (running > 0 && running + h > L.rowRoom) {
            L.pageStarts.push_back(row);
            running = h;
        } else {
            running += h;
        }
    }
    // With several pages this is the distance between the first two page starts.
    L.firstPageRows = (L.Pages() > 1 ? L.pageStarts[1] : grid.GetRowCount()) - first;
    if (L.Pages() == 1) {
        // A short view does not tell how many rows a page holds: the page is filled up with
        // rows as high as its last one.
        const int last = grid.GetRowCount() - 1;
        // Without data rows the height of the first fixed row stands in; without any row it is 0
        // and nothing is filled up.
        const int h = last >= first ? grid.GetRowHeight(last) : (first > 0 ? grid.GetRowHeight(0) : 0);
        if (h > 0)
            while (running + h <= L.rowRoom) {
                // With room for 700 and three rows of 20, running starts at 60 and 32 more rows
                // fit, which makes 35. The test for h above 0 is what lets this loop end.
                running += h;
                ++L.firstPageRows;
            }
    }
    return L;
}

void MapPage(QPainter& painter, QPaintDevice* device, const PageLayout& layout) {
    // The window starts one character width left of zero, so x = 0 in the drawing code is the
    // grid's left edge and the margin lies outside it.
    painter.setWindow(-layout.charWidth, 0, layout.paperWidth, layout.paperHeight);
    painter.setViewport(0, 0, device->width(), device->height());
}

// The number is the page count of the whole job, so the text is the same on each page.
QString FooterLeftText(const Bands& bands, int pages) {
    if (pages <= 1)
        return bands.footerLeft;
    return bands.footerLeft + QStringLiteral("  ") +
           CheckedFormat(bands.pageOfPattern, {QString::number(pages)});
}

void DrawTitleBand(QPainter& painter, const PageLayout& layout, const Bands& bands) {
    painter.save();
    painter.setFont(PixelFont(bands.headerFont));
    painter.setPen(Qt::black);
    painter.setBackgroundMode(Qt::TransparentMode);
    // As wide as the grid itself, without the margins. The three texts share this one rectangle
    // and can run into each other when they are long.
    const QRect band(0, 0, layout.paperWidth - 2 * layout.charWidth, layout.titleHeight);
    const int flags = Qt::TextSingleLine | Qt::AlignVCenter;
    painter.drawText(band, flags | Qt::AlignLeft, bands.left);
    painter.drawText(band, flags | Qt::AlignHCenter, bands.centre);
    painter.drawText(band, flags | Qt::AlignRight, bands.right);
    painter.restore();
}

void DrawFooterBand(QPainter& painter, const PageLayout& layout, const Bands& bands, int pages) {
    painter.save();
    painter.setFont(PixelFont(bands.footerFont));
    // A pen of width 0 is one device pixel wide whatever the scale, so the lines do not grow with
    // the page.
    painter.setPen(QPen(Qt::black, 0));
    painter.setBackgroundMode(Qt::TransparentMode);
    const int top = layout.paperHeight - layout.footerHeight;
    // One unit lower than the footer's share, which keeps the bottom line inside the paper.
    const QRect band(0, top, layout.paperWidth - 2 * layout.charWidth, layout.footerHeight - 1);
    painter.drawLine(band.left(), band.top(), band.right(), band.top());
    painter.drawLine(band.left(), band.bottom(), band.right(), band.bottom());
    const int flags = Qt::TextSingleLine | Qt::AlignVCenter;
    painter.drawText(band, flags | Qt::AlignLeft, FooterLeftText(bands, pages));
    painter.drawText(band, flags | Qt::AlignRight, FormatPrintTime(bands.timePattern, bands.printedAt));
    painter.restore();
}

namespace {
// One band of rows, cell by cell with their lines; answers the y below it.
int DrawRowRange(QPainter& painter, CGridCtrl& grid, int firstRow, int lastRow, int y) {
    for (int row = firstRow; row <= lastRow; ++row) {
        const int h = grid.GetRowHeight(row);
        if (h <= 0)
            continue;
        int x = 0;
        for (int col = 0; col < grid.GetColumnCount(); ++col) {
            const int w = grid.GetColumnWidth(col);
            if (w <= 0)
                continue;
            // The rectangle includes its right and bottom edges, hence the - 1: a cell at x = 0
            // with width 50 covers 0 to 49 and the next starts at 50.
            const GridRect rect(x, y, x + w - 1, y + h - 1);
            if (CGridCellBase* cell = grid.GetCell(row, col))
                cell->PrintCell(&painter, row, col, rect);
            // Set again for each cell because PrintCell draws with the same painter. The frame
            // comes after the content, so it lies on top.
            painter.setPen(QPen(Qt::black, 0));
            painter.drawRect(QRect(x, y, w - 1, h - 1));
            x += w;
        }
        y += h;
    }
    return y;
}
} // namespace

// The fixed rows are repeated on each page, and the y they end at is where the page's own rows
// start.
void DrawGridRows(QPainter& painter, CGridCtrl& grid, const PageLayout& layout, int page, int y) {
    if (page < 0 || page >= layout.Pages())
        return;
    painter.save();
    painter.setFont(grid.font());
    y = DrawRowRange(painter, grid, 0, grid.GetFixedRowCount() - 1, y);
    // A page ends one row before the next one starts; the last page runs to the end of the grid.
    // With starts 1 and 36, page 0 prints rows 1 to 35.
    const int first = layout.pageStarts[size_t(page)];
    const int last =
        page + 1 < layout.Pages() ? layout.pageStarts[size_t(page) + 1] - 1 : grid.GetRowCount() - 1;
    DrawRowRange(painter, grid, first, last, y);
    painter.restore();
}

Outcome PrintPages(QPagedPaintDevice* printer, CGridCtrl& grid, const PageLayout& layout, const Bands& bands,
                   const std::function<void(QPainter&, int page)>& pageHead) {
    QPainter painter;
    if (!painter.begin(printer))
        return Outcome::Failed;
    for (int page = 0; page < layout.Pages(); ++page) {
        // Beginning the painter already opened the first page, so a new one is asked for only from
        // the second on.
        if (page > 0 && !printer->newPage()) {
            painter.end();
            return Outcome::Failed;
        }
        // Saved and restored around each page, so the mapping and whatever pageHead sets do not
        // reach the next page.
        painter.save();
        MapPage(painter, printer, layout);
        if (pageHead)
            pageHead(painter, page);
        else
            DrawTitleBand(painter, layout, bands);
        DrawGridRows(painter, grid, layout, page, layout.titleHeight);
        DrawFooterBand(painter, layout, bands, layout.Pages());
        painter.restore();
    }
    // A spooler that refuses the finished job fails here.
    return painter.end() ? Outcome::Printed : Outcome::Failed;
}

} // namespace GridPrinting
