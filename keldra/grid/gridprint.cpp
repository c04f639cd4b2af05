// Printing the grid on pages: header, column headings, row headings, cells and footer.
#include "keldra/grid/gridctrl.h"
#include "keldra/grid/gridtext.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <cmath>
#include <ctime>

using namespace TextFormat;

namespace {

// Lays the grid out on pages and paints them. Print takes or chooses a printer, then calls
// OnBeginPrinting once, OnPrint for each page and OnEndPrinting, in that order. OnBeginPrinting
// measures everything into m_Print, in paper units that OnPrint maps to the device, and creates
// m_PrinterFont. OnPrint works out the rows and columns of the current page and shifts the
// painter's origin for each part, so that the parts draw from 0. The chooser kept here is shared
// by all grids and replaces the print dialog when one is installed.
GridPrinterChooser& InstalledChooser() {
    static GridPrinterChooser chooser;
    return chooser;
}

QString ApplicationTitle() {
    return QGuiApplication::applicationDisplayName();
}

// The first non-empty title up the chain of parent windows.
QString ParentWindowText(const QWidget* widget) {
    // Starts at the parent, so a title set on the grid itself is not used.
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
        if (!w->windowTitle().isEmpty())
            return w->windowTitle();
    return QString();
}

QFont BoldCopy(const QFont& font) {
    QFont bold = font;
    bold.setWeight(QFont::Bold);
    return bold;
}

// Page texts: bold, black, single-line, vertically centred.
void DrawPageText(QPainter* pDC, const QString& text, GridRect rect, unsigned align) {
    GridDrawText(*pDC, text, rect, align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

// Header and footer bands: black bold text on no background, then a thin rule at ruleY.
template <class DrawTexts>
void PrintPageBand(QPainter* pDC, const QFont& font, const GridRect& rect, int ruleY, DrawTexts drawTexts) {
    // Saved and restored, so that the bold font and the pens do not reach the parts drawn after
    // the band.
    pDC->save();
    pDC->setFont(BoldCopy(font));
    pDC->setBackgroundMode(Qt::TransparentMode);
    pDC->setPen(Qt::black);
    drawTexts();
    // A pen of width 0 stays one device pixel wide, however far the paper units are scaled.
    pDC->setPen(QPen(Qt::black, 0));
    pDC->drawLine(rect.left, ruleY, rect.right, ruleY);
    pDC->restore();
}
} // namespace

bool ChooseGridPrinter(QPrinter* printer, QWidget* parent) {
    if (const GridPrinterChooser& chooser = InstalledChooser())
        return chooser(printer, parent);
    QPrintDialog dialog(printer, parent);
    // Print reads neither a page range nor a selection from the printer; it prints all pages, so
    // the dialog does not offer those choices.
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    return dialog.exec() == QDialog::Accepted;
}

void InstallGridPrinterChooser(GridPrinterChooser chooser) {
    // Installing an empty chooser brings the dialog back, because ChooseGridPrinter tests it
    // before the call.
    InstalledChooser() = std::move(chooser);
}

void CGridCtrl::SetPrintMarginInfo(int nHeaderHeight, int nFooterHeight, int nLeftMargin, int nRightMargin,
                                   int nTopMargin, int nBottomMargin, int nGap) {
    // A negative value keeps the present setting, while 0 is taken as a value. Header, footer and
    // gap count lines of the print font; the left and right margins count character widths.
    auto keep = [](int& member, int value) {
        if (value >= 0)
            member = value;
    };
    keep(m_nHeaderHeight, nHeaderHeight);
    keep(m_nFooterHeight, nFooterHeight);
    keep(m_nLeftMargin, nLeftMargin);
    keep(m_nRightMargin, nRightMargin);
    keep(m_nTopMargin, nTopMargin);
    keep(m_nBottomMargin, nBottomMargin);
    keep(m_nGap, nGap);
}

void CGridCtrl::GetPrintMarginInfo(int& nHeaderHeight, int& nFooterHeight, int& nLeftMargin,
                                   int& nRightMargin, int& nTopMargin, int& nBottomMargin, int& nGap) const {
    nHeaderHeight = m_nHeaderHeight;
    nFooterHeight = m_nFooterHeight;
    nLeftMargin = m_nLeftMargin;
    nRightMargin = m_nRightMargin;
    nTopMargin = m_nTopMargin;
    nBottomMargin = m_nBottomMargin;
    nGap = m_nGap;
}

void CGridCtrl::Print(QPrinter* pPrinter) {
    // Declared before the painter so that it is destroyed after it: the painter must not outlive
    // its device. A printer passed in stays the caller's.
    std::unique_ptr<QPrinter> own;
    if (!pPrinter) {
        own = std::make_unique<QPrinter>(QPrinter::HighResolution);
        if (!ChooseGridPrinter(own.get(), this))
            return;
        pPrinter = own.get();
    }
    QString docName = ApplicationTitle();
    if (docName.isEmpty())
        docName = ParentWindowText(this);
    pPrinter->setDocName(docName);

    QPainter painter;
    if (!painter.begin(pPrinter))
        return;
    GridPrintInfo info;
    info.rectDraw = GridRect(0, 0, pPrinter->width(), pPrinter->height());
    OnBeginPrinting(&painter, &info);
    bool ok = true;
    for (int page = info.nMinPage; page <= info.nMaxPage; ++page) {
        // Beginning to paint already opens the first page, so a new one is asked for only from the
        // second on.
        if (page > info.nMinPage && !pPrinter->newPage()) {
            ok = false;
            break;
        }
        info.nCurPage = page;
        OnPrint(&painter, &info);
    }
    // Also reached after a failed page, so that the print font is released; the job is then
    // aborted.
    OnEndPrinting(&painter, &info);
    if (!ok)
        pPrinter->abort();
    painter.end();
}

// Returns the first row (column) of each page, packing as many as fit into nRoom. With rows of 40
// from row 1 to 3 and room for 100, rows 1 and 2 fill 80 and row 3 would make 120, so the result
// is {1, 3}.
std::vector<int> CGridCtrl::PrintPageStarts(bool bRows, int nRoom) const {
    const int first = bRows ? m_nFixedRows : m_nFixedCols;
    const int count = bRows ? m_nRows : m_nCols;
    // The first page exists even when there are no ordinary rows, so the headings still print.
    std::vector<int> starts{first};
    long long running = 0;
    for (int i = first; i < count; ++i) {
        const int size = std::max(bRows ? GetRowHeight(i) : GetColumnWidth(i), 0);
        // A page holds at least one row (column), however tall (wide) it is.
        if (running > 0 && running + size > nRoom) {
            starts.push_back(i);
            running = size;
        } else {
            running += size;
        }
    }
    return starts;
}

void CGridCtrl::OnBeginPrinting(QPainter* pDC, GridPrintInfo* pInfo) {
    if (!pDC || !pInfo || !pDC->device())
        return;
    QPaintDevice* device = pDC->device();
    m_PrinterFont = QFont(QStringLiteral("Arial"));
    // The size is in paper units, not printer dots, so the text scales with the cells around it.
    m_PrinterFont->setPixelSize(10);
    m_PrinterFont->setWeight(QFont::Normal);

    GridPrintLayout& L = m_Print;
    const QFontMetrics metrics(*m_PrinterFont, device);
    L.charWidth =
        metrics.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSATUVWXYZ")) /
        52;
    L.charHeight = metrics.height();
    // At least 1, because the page proportions below divide by the width.
    L.deviceWidth = std::max(device->width(), 1);
    L.deviceHeight = std::max(device->height(), 1);

    const int sideMargins = L.charWidth * (m_nLeftMargin + m_nRightMargin);
    if (m_bWysiwygPrinting) {
        // Three quarters of the grid's size on screen.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const int screenX = screen ? int(screen->logicalDotsPerInchX()) : 96;
        const int screenY = screen ? int(screen->logicalDotsPerInchY()) : 96;
        // The page's size in screen pixels, times three quarters. With a 96 dpi screen and a page
        // 4800 dots wide at 600 dpi, that is 768 and then 576 units, so 72 units print one inch
        // wide.
        L.paperWidth = screenX * L.deviceWidth / std::max(device->logicalDpiX(), 1) * 3 / 4;
        L.paperHeight = L.deviceHeight * screenY / std::max(device->logicalDpiY(), 1) * 3 / 4;
    } else {
        // The whole width fits on the page.
        L.paperWidth = int(sideMargins + GetVirtualWidth());
        // Keeps the proportions of the page, so nothing is distorted: 1000 units across a page of
        // 4800 by 6600 dots give a height of 1375.
        L.paperHeight = int(std::lround(double(L.paperWidth) * L.deviceHeight / L.deviceWidth));
    }
    L.pageRowHeight =
        L.paperHeight - (m_nFooterHeight + 2 * m_nGap + m_nHeaderHeight) * L.charHeight - GetFixedRowHeight();
    L.rowPageStarts = PrintPageStarts(true, L.pageRowHeight);
    L.pageColumnWidth = L.paperWidth - GetFixedColumnWidth() - sideMargins;
    // When the whole width fits, a single column page starts at the first ordinary column.
    L.colPageStarts =
        m_bWysiwygPrinting ? PrintPageStarts(false, L.pageColumnWidth) : std::vector<int>{m_nFixedCols};

    pInfo->nMaxPage = L.RowPages() * L.ColumnPages();
    pInfo->nCurPage = 1;
}

void CGridCtrl::OnPrint(QPainter* pDC, GridPrintInfo* pInfo) {
    // Without the font, OnBeginPrinting has not run and m_Print holds no layout to go by.
    if (!pDC || !pInfo || !m_PrinterFont || m_Print.RowPages() == 0 || m_Print.ColumnPages() == 0)
        return;
    GridPrintLayout& L = m_Print;
    // Pages run along the columns first.
    const int columnPages = L.ColumnPages();
    // Pages count from 1. With 3 column pages, page 5 gives (5 + 2) / 3 - 1 = 1 and 4 % 3 = 1: the
    // second group of rows and the second group of columns.
    const int rowPage = (pInfo->nCurPage + columnPages - 1) / columnPages - 1;
    const int colPage = (pInfo->nCurPage - 1) % columnPages;
    if (rowPage < 0 || rowPage >= L.RowPages() || colPage < 0)
        return;
    L.pageFirstRow = L.rowPageStarts[size_t(rowPage)];
    // A page ends just before the next one starts; the last page runs to the end of the grid.
    L.pageLastRow = rowPage + 1 < L.RowPages() ? L.rowPageStarts[size_t(rowPage) + 1] - 1 : m_nRows - 1;
    L.pageFirstCol = L.colPageStarts[size_t(colPage)];
    L.pageLastCol = colPage + 1 < columnPages ? L.colPageStarts[size_t(colPage) + 1] - 1 : m_nCols - 1;

    const int ch = L.charHeight;
    const int fixedRowHeight = GetFixedRowHeight();
    const int fixedColWidth = GetFixedColumnWidth();
    const int textWidth = L.paperWidth - (m_nLeftMargin + m_nRightMargin) * L.charWidth;

    pDC->save();
    pDC->setFont(*m_PrinterFont);
    pDC->setPen(QPen(Qt::black, 0));
    // The window maps paper units onto the whole device. Its negative left edge puts x = 0 behind
    // the left margin, so the parts need not add it.
    pDC->setWindow(-L.charWidth * m_nLeftMargin, 0, std::max(L.paperWidth, 1), std::max(L.paperHeight, 1));
    pDC->setViewport(0, 0, L.deviceWidth, L.deviceHeight);

    pInfo->rectDraw = GridRect(0, 0, textWidth, m_nHeaderHeight * ch);
    PrintHeader(pDC, pInfo);

    pDC->save();
    // The origin is now the left edge of the row headings, level with the first ordinary row.
    pDC->translate(0, (m_nHeaderHeight + m_nGap) * ch + fixedRowHeight);
    PrintRowButtons(pDC, pInfo);

    {
        // The headings row spans the fixed columns too; on the first column page it starts
        // at column 0 so that the fixed columns' headings print once.
        pDC->save();
        pDC->translate(0, -fixedRowHeight);
        const int pageColumnWidth = L.pageColumnWidth;
        const int pageFirstCol = L.pageFirstCol;
        // PrintFixedRowCells measures from the left edge of the fixed columns, so their width is
        // added to the limit.
        L.pageColumnWidth += fixedColWidth;
        if (colPage == 0)
            L.pageFirstCol = 0;
        PrintColumnHeadings(pDC, pInfo);
        // Both must be put back: the clip below uses the width, and since it is computed once per
        // job, the widening would otherwise add up from page to page.
        L.pageColumnWidth = pageColumnWidth;
        L.pageFirstCol = pageFirstCol;
        pDC->restore();
    }

    pDC->save();
    pDC->translate(fixedColWidth, 0);
    // A row or column larger than the page is cut at the page's edge.
    pDC->setClipRect(QRect(0, 0, std::max(L.pageColumnWidth, 0) + 1, std::max(L.pageRowHeight, 0) + 1),
                     Qt::IntersectClip);
    PrintCells(pDC, L.pageFirstRow, L.pageLastRow, L.pageFirstCol, L.pageLastCol);
    pDC->restore();
    pDC->restore();

    // The footer sits at the bottom of the page.
    pInfo->rectDraw = GridRect(0, 0, textWidth, m_nFooterHeight * ch);
    // The restores above have brought the origin back to the top of the page, so this is measured
    // from there.
    pDC->translate(0, L.paperHeight - m_nFooterHeight * ch);
    PrintFooter(pDC, pInfo);
    pDC->restore();
}

void CGridCtrl::OnEndPrinting(QPainter* /*pDC*/, GridPrintInfo* /*pInfo*/) {
    // From here on OnPrint, PrintHeader and PrintFooter do nothing until OnBeginPrinting creates
    // the font again.
    m_PrinterFont.reset();
}

// Each cell draws its bottom and right lines; the top and left ones are added just where no
// neighbour has drawn them.
void CGridCtrl::PrintCellLines(QPainter* pDC, const GridRect& rect, bool bFirstRow, bool bFirstCol,
                               bool bTopEdge, bool bLeftEdge) const {
    if (m_nGridLines == GVL_BOTH || m_nGridLines == GVL_HORZ) {
        // Starting 1 further left meets the right line of the cell before, which closes the
        // corner. The vertical line does the same upwards.
        pDC->drawLine(rect.left - (bFirstCol ? 0 : 1), rect.bottom, rect.right, rect.bottom);
        if (bTopEdge)
            pDC->drawLine(rect.left, rect.top, rect.right, rect.top);
    }
    if (m_nGridLines == GVL_BOTH || m_nGridLines == GVL_VERT) {
        pDC->drawLine(rect.right, rect.top - (bFirstRow ? 0 : 1), rect.right, rect.bottom);
        if (bLeftEdge)
            pDC->drawLine(rect.left, rect.top, rect.left, rect.bottom);
    }
}

void CGridCtrl::PrintCells(QPainter* pDC, int nFirstRow, int nLastRow, int nFirstCol, int nLastCol) {
    GridRect rect;
    // Rectangles include their last pixel, so starting at -1 puts the first row at 0: two rows of
    // 20 cover 0 to 19 and 20 to 39. Hidden rows and columns take no space.
    rect.bottom = -1;
    for (int row = nFirstRow; row <= nLastRow; ++row) {
        const int height = GetRowHeight(row);
        if (height <= 0)
            continue;
        rect.top = rect.bottom + 1;
        rect.bottom = rect.top + height - 1;
        rect.right = -1;
        for (int col = nFirstCol; col <= nLastCol; ++col) {
            const int width = GetColumnWidth(col);
            if (width <= 0)
                continue;
            rect.left = rect.right + 1;
            rect.right = rect.left + width - 1;
            if (CGridCellBase* cell = GetCell(row, col))
                cell->PrintCell(pDC, row, col, rect);
            // The first row and column are those of this page, but the outer top and left edges
            // belong to index 0 of the grid. A position without a cell still gets its lines.
            PrintCellLines(pDC, rect, row == nFirstRow, col == nFirstCol, row == 0, col == 0);
        }
    }
}

void CGridCtrl::PrintRowButtons(QPainter* pDC, GridPrintInfo* /*pInfo*/) {
    // Without fixed columns the range ends at -1 and nothing is drawn.
    PrintCells(pDC, m_Print.pageFirstRow, m_Print.pageLastRow, 0, m_nFixedCols - 1);
}

void CGridCtrl::PrintColumnHeadings(QPainter* pDC, GridPrintInfo* /*pInfo*/) {
    GridRect rect;
    rect.bottom = -1;
    for (int row = 0; row < m_nFixedRows; ++row) {
        const int height = GetRowHeight(row);
        if (height <= 0)
            continue;
        rect.top = rect.bottom + 1;
        rect.bottom = rect.top + height - 1;
        rect.right = -1;
        // Passed by reference through both calls below, as is rect, so the two runs join into one
        // row with a single left edge.
        bool bFirst = true;
        // Later column pages repeat the headings of the fixed columns. On the first one OnPrint
        // has set the start to 0, so the second call covers them.
        if (m_Print.pageFirstCol >= m_nFixedCols)
            PrintFixedRowCells(0, m_nFixedCols, row, rect, pDC, bFirst);
        PrintFixedRowCells(m_Print.pageFirstCol, m_nCols, row, rect, pDC, bFirst);
    }
}

void CGridCtrl::PrintFixedRowCells(int nStartColumn, int nStopColumn, int& row, GridRect& rect, QPainter* pDC,
                                   bool& bFirst) {
    for (int col = nStartColumn; col < nStopColumn; ++col) {
        const int width = GetColumnWidth(col);
        if (width <= 0)
            continue;
        rect.left = rect.right + 1;
        rect.right = rect.left + width - 1;
        // The range given runs to the last column of the grid; this is what ends the row at the
        // page's width.
        if (rect.right > m_Print.pageColumnWidth)
            break;
        if (CGridCellBase* cell = GetCell(row, col))
            cell->PrintCell(pDC, row, col, rect);
        PrintCellLines(pDC, rect, row == 0, bFirst, row == 0, bFirst);
        bFirst = false;
    }
}

void CGridCtrl::PrintHeader(QPainter* pDC, GridPrintInfo* pInfo) {
    if (!pDC || !pInfo || !m_PrinterFont)
        return;
    const GridRect rect = pInfo->rectDraw;
    // The rule runs along the bottom of the header, while the footer has it on top, so both lie
    // towards the grid.
    PrintPageBand(pDC, *m_PrinterFont, rect, rect.bottom, [&] {
        DrawPageText(pDC, ParentWindowText(this), rect, DT_CENTER);
        DrawPageText(pDC, ApplicationTitle(), rect, DT_RIGHT);
    });
}

void CGridCtrl::PrintFooter(QPainter* pDC, GridPrintInfo* pInfo) {
    if (!pDC || !pInfo || !m_PrinterFont)
        return;
    const GridRect rect = pInfo->rectDraw;
    PrintPageBand(pDC, *m_PrinterFont, rect, rect.top, [&] {
        DrawPageText(pDC, QString::asprintf("Page %d of %d", pInfo->nCurPage, pInfo->nMaxPage), rect,
                     DT_LEFT);
        char when[128] = {};
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        // If the local time cannot be had, the buffer stays empty and the footer prints without a
        // date.
        if (localtime_r(&now, &local))
            std::strftime(when, sizeof when, "%c", &local);
        DrawPageText(pDC, QString::fromLocal8Bit(when), rect, DT_RIGHT);
    });
}
