// Printing the grid on pages, into PDF files and into images standing in for pages.
#include "keldra/grid/gridctrl.h"
#include "tests/support/tempdir.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Row 3's mark in the tall-row test. No other cell there gets this colour, so one pixel of it
// tells which page printed the row.
constexpr COLORREF kTall = RGB(200, 0, 0);

// A grid that records what each page holds, the way a view draws its own page parts.
class RecordingGrid : public CGridCtrl {
public:
    using CGridCtrl::CGridCtrl;
    // One printed page as its footer found it. The row and column bounds are inclusive, so a page
    // from row 1 to row 23 holds 23 rows.
    struct Page {
        int page, pages, firstRow, lastRow, firstCol, lastCol;
    };
    std::vector<Page> pages;
    int headers = 0;
    const GridPrintLayout& Layout() const { return m_Print; }

protected:
    void PrintHeader(QPainter* pDC, GridPrintInfo* pInfo) override {
        ++headers;
        CGridCtrl::PrintHeader(pDC, pInfo);
    }
    // Copies the page's range out of m_Print, which describes one page at a time. Each footer call
    // adds one entry, so the record's size is the number of pages drawn and its order is the order
    // of printing.
    void PrintFooter(QPainter* pDC, GridPrintInfo* pInfo) override {
        pages.push_back({pInfo->nCurPage, pInfo->nMaxPage, m_Print.pageFirstRow, m_Print.pageLastRow,
                         m_Print.pageFirstCol, m_Print.pageLastCol});
        CGridCtrl::PrintFooter(pDC, pInfo);
    }
};

// Fixed rows and columns get the same sizes as the others, so a test can work out positions and
// page breaks by multiplication.
void FillGrid(CGridCtrl& grid, int rowHeight, int colWidth) {
    for (int row = 0; row < grid.GetRowCount(); ++row) {
        grid.SetRowHeight(row, rowHeight);
        for (int col = 0; col < grid.GetColumnCount(); ++col)
            grid.SetItemText(row, col, QStringLiteral("%1/%2").arg(row).arg(col));
    }
    for (int col = 0; col < grid.GetColumnCount(); ++col)
        grid.SetColumnWidth(col, colWidth);
}

// Counts page objects by their type entry. The character after "/Page" must not be an s, which
// leaves out the "/Pages" node that groups them. Latin-1 turns each byte into one character, so
// binary parts of the file do not upset the search.
int PdfPages(const QByteArray& pdf) {
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    return int(QString::fromLatin1(pdf).count(page));
}

void PrintToPdf(CGridCtrl& grid, const QString& path) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    grid.Print(&printer);
}

// Prints every page of the job into its own image; the image is the page's device.
std::vector<QImage> PrintToImages(CGridCtrl& grid, QSize size = QSize(600, 850)) {
    std::vector<QImage> images;
    // Same size as the page images, so what OnBeginPrinting measures here also holds for the pages
    // drawn later.
    QImage device(size, QImage::Format_RGB32);
    GridPrintInfo info;
    {
        // The inner block ends this painter before another one opens on the same image for
        // OnEndPrinting; Qt allows one active painter per device.
        QPainter painter(&device);
        grid.OnBeginPrinting(&painter, &info);
    }
    // The bounds are read from info after OnBeginPrinting, which may set them, as BreakingGrid
    // does with nMaxPage.
    for (int page = info.nMinPage; page <= info.nMaxPage; ++page) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        info.nCurPage = page;
        grid.OnPrint(&painter, &info);
        // Painting ends before the image is copied into the list, so the stored copy is a finished
        // page.
        painter.end();
        images.push_back(image);
    }
    QPainter painter(&device);
    grid.OnEndPrinting(&painter, &info);
    return images;
}

// Looks for an exact match, so a blended pixel does not count. The colour is rebuilt from its
// parts because COLORREF keeps red in the low byte and QRgb keeps blue there.
bool HasColour(const QImage& image, COLORREF colour) {
    const QRgb wanted = QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)).rgb();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == wanted)
                return true;
    return false;
}

} // namespace

TEST(GridPrint, PagesHoldWholeRowsInOrderWithinTheirHeight) {
    TempDir dir;
    RecordingGrid grid(120, 4, 1, 1);
    FillGrid(grid, 20, 60);
    PrintToPdf(grid, dir.File("grid.pdf"));

    const GridPrintLayout& layout = grid.Layout();
    ASSERT_GT(grid.pages.size(), 1u);
    EXPECT_EQ(PdfPages(dir.Read("grid.pdf")), int(grid.pages.size()));
    EXPECT_EQ(grid.headers, int(grid.pages.size()));
    // Row 0 is the fixed heading, so the printed range starts at 1. Checking each first row
    // against the previous last row plus one shows that no row is skipped or printed twice.
    int nextRow = 1;
    for (size_t i = 0; i < grid.pages.size(); ++i) {
        const RecordingGrid::Page& page = grid.pages[i];
        EXPECT_EQ(page.page, int(i) + 1);
        EXPECT_EQ(page.pages, int(grid.pages.size()));
        EXPECT_EQ(page.firstRow, nextRow);
        const int rows = page.lastRow - page.firstRow + 1;
        EXPECT_LE(rows * 20, layout.pageRowHeight);
        // The last page is exempt, since it ends for want of rows. For the others, a row height of
        // 470 would mean 23 rows (460) fit and a 24th (480) does not.
        if (page.lastRow + 1 < grid.GetRowCount()) {
            EXPECT_GT((rows + 1) * 20, layout.pageRowHeight) << "a page is filled before the next begins";
        }
        // Without WYSIWYG printing the whole width is on every page.
        EXPECT_EQ(page.firstCol, 1);
        EXPECT_EQ(page.lastCol, 3);
        nextRow = page.lastRow + 1;
    }
    EXPECT_EQ(nextRow, grid.GetRowCount());
}

TEST(GridPrint, WysiwygPagesRunAlongTheColumnsFirst) {
    RecordingGrid grid(60, 30, 1, 1);
    FillGrid(grid, 20, 80);
    grid.EnableWysiwygPrinting(true);
    PrintToImages(grid);

    const GridPrintLayout& layout = grid.Layout();
    const int rowPages = layout.RowPages();
    const int colPages = layout.ColumnPages();
    // Both counts must exceed one, or going along the columns first would look the same as going
    // down the rows first.
    ASSERT_GT(rowPages, 1);
    ASSERT_GT(colPages, 1);
    ASSERT_EQ(int(grid.pages.size()), rowPages * colPages);
    for (int i = 0; i < int(grid.pages.size()); ++i) {
        const RecordingGrid::Page& page = grid.pages[size_t(i)];
        EXPECT_EQ(page.pages, rowPages * colPages);
        // With three column pages, index 4 is row page 4 / 3 = 1 and column page 4 % 3 = 1: the
        // column page changes with each sheet, the row page after every third.
        EXPECT_EQ(page.firstRow, layout.rowPageStarts[size_t(i / colPages)]);
        EXPECT_EQ(page.firstCol, layout.colPageStarts[size_t(i % colPages)]);
    }
    EXPECT_EQ(grid.pages.back().lastCol, 29);
    EXPECT_EQ(grid.pages.back().lastRow, 59);
}

TEST(GridPrint, EveryPageRepeatsTheHeadingsAndRowHeadings) {
    constexpr COLORREF kFixed = RGB(0, 0, 200);
    constexpr COLORREF kCells = RGB(0, 200, 0);
    RecordingGrid grid(60, 30, 1, 1);
    FillGrid(grid, 20, 80);
    grid.SetFixedBkColor(kFixed);
    for (int row = 1; row < 60; ++row)
        for (int col = 1; col < 30; ++col)
            grid.SetItemBkColour(row, col, kCells);
    grid.EnableWysiwygPrinting(true);
    const std::vector<QImage> pages = PrintToImages(grid);
    ASSERT_GT(pages.size(), 4u);

    // Logical page points to image pixels, as the job maps them.
    const GridPrintLayout& layout = grid.Layout();
    int header, footer, left, right, top, bottom, gap;
    grid.GetPrintMarginInfo(header, footer, left, right, top, bottom, gap);
    // Shifts x by the left margin, then scales from paper units to image pixels. y gets no such
    // shift, so callers pass it measured from the top of the paper.
    auto pixel = [&](const QImage& page, int x, int y) {
        return page.pixel((x + layout.charWidth * left) * page.width() / layout.paperWidth,
                          y * page.height() / layout.paperHeight);
    };
    // The grid starts below the header lines and the gap: with the default margins of 2 and 1 that
    // is three text lines down.
    const int bodyTop = (header + gap) * layout.charHeight;
    const QRgb fixed = QColor(0, 0, 200).rgb();
    const QRgb cells = QColor(0, 200, 0).rgb();
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        // Cells are 80 by 20, so (40, 10) is the middle of the corner cell, away from the grid
        // lines. Adding 80 or 20 steps past the row headings or the column headings.
        EXPECT_EQ(pixel(pages[i], 40, bodyTop + 10), fixed);      // corner heading
        EXPECT_EQ(pixel(pages[i], 80 + 40, bodyTop + 10), fixed); // column heading
        EXPECT_EQ(pixel(pages[i], 40, bodyTop + 20 + 10), fixed); // row heading
        EXPECT_EQ(pixel(pages[i], 80 + 40, bodyTop + 20 + 10), cells);
        // The header's line under it and the footer's line over it, at the page's edges.
        for (int y : {header * layout.charHeight, layout.paperHeight - footer * layout.charHeight}) {
            const int row = y * pages[i].height() / layout.paperHeight;
            bool line = false;
            // Scaling to whole pixels rounds, so the line may lie one pixel above or below the
            // computed row.
            for (int dy = -1; dy <= 1; ++dy)
                line = line || pages[i].pixel(pages[i].width() / 2, row + dy) == QColor(Qt::black).rgb();
            EXPECT_TRUE(line) << y;
        }
    }
}

TEST(GridPrint, ARowTallerThanAPageIsPrintedOnItsOwnPage) {
    RecordingGrid grid(6, 3, 1, 1);
    FillGrid(grid, 20, 60);
    grid.SetItemBkColour(3, 1, kTall);
    // Measure the page first, then make row 3 two pages high.
    PrintToImages(grid);
    const int pageRowHeight = grid.Layout().pageRowHeight;
    // Rows 1 and 2, and later rows 4 and 5, take 40 together. They must fit on one page for the
    // count of three pages to hold.
    ASSERT_GT(pageRowHeight, 40);
    grid.SetRowHeight(3, 2 * pageRowHeight);
    // The measuring run was recorded too. Without the clear, pages[1] would not reliably be the
    // second page of the run under test.
    grid.pages.clear();

    const std::vector<QImage> images = PrintToImages(grid);
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(grid.pages[1].firstRow, 3);
    EXPECT_EQ(grid.pages[1].lastRow, 3);
    EXPECT_FALSE(HasColour(images[0], kTall));
    EXPECT_TRUE(HasColour(images[1], kTall));
    EXPECT_FALSE(HasColour(images[2], kTall));
    // The cut-off rest of the row does not spill into the footer.
    const QImage& page = images[1];
    const QRgb footerArea = page.pixel(page.width() / 2, page.height() - 2);
    EXPECT_NE(footerArea, QColor(200, 0, 0).rgb());
}

TEST(GridPrint, MarginsKeepWhatANegativeValueLeaves) {
    CGridCtrl grid;
    int m[7];
    grid.GetPrintMarginInfo(m[0], m[1], m[2], m[3], m[4], m[5], m[6]);
    EXPECT_EQ(std::vector<int>(m, m + 7), (std::vector<int>{2, 2, 4, 4, 1, 1, 1}));
    // The order is header, footer, left, right, top, bottom, gap. The three -1 entries leave 2, 4
    // and 1 standing, while the 0 for the left margin is a real value and is stored.
    grid.SetPrintMarginInfo(3, -1, 0, -1, 5, -1, 2);
    grid.GetPrintMarginInfo(m[0], m[1], m[2], m[3], m[4], m[5], m[6]);
    EXPECT_EQ(std::vector<int>(m, m + 7), (std::vector<int>{3, 2, 0, 4, 5, 1, 2}));
}

TEST(GridPrint, WithoutAPrinterTheChooserDecides) {
    TempDir dir;
    RecordingGrid grid(5, 2, 1, 0);
    FillGrid(grid, 20, 60);
    InstallGridPrinterChooser([](QPrinter*, QWidget*) { return false; });
    grid.Print();
    EXPECT_TRUE(grid.pages.empty());

    const QString path = dir.File("chosen.pdf");
    // The path is captured by value, since the chooser is kept and called later from Print.
    InstallGridPrinterChooser([path](QPrinter* printer, QWidget*) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path);
        return true;
    });
    grid.Print();
    // The chooser is installed for the whole program, not for this grid, so it is taken out again
    // before another test can meet it.
    InstallGridPrinterChooser({});
    EXPECT_EQ(grid.pages.size(), 1u);
    EXPECT_EQ(PdfPages(dir.Read("chosen.pdf")), 1);
}

namespace {

// A view that breaks its pages where its own rows say, as a result list breaks per heat.
class BreakingGrid : public RecordingGrid {
public:
    using RecordingGrid::RecordingGrid;

protected:
    // The base lays out first, then its page breaks are replaced. nMaxPage has to match the number
    // of starts, because the print loop runs up to it. Though protected here, the override is
    // reached through a CGridCtrl reference.
    void OnBeginPrinting(QPainter* pDC, GridPrintInfo* pInfo) override {
        CGridCtrl::OnBeginPrinting(pDC, pInfo);
        // A page ends on the row before the next start, and the last page runs to the end of the
        // grid: with eight rows this gives 1-2, 3 and 4-7.
        m_Print.rowPageStarts = {1, 3, 4};
        pInfo->nMaxPage = 3;
    }
};

} // namespace

TEST(GridPrint, ADerivedGridLaysOutItsOwnPages) {
    BreakingGrid grid(8, 3, 1, 1);
    FillGrid(grid, 20, 60);
    PrintToImages(grid);
    ASSERT_EQ(grid.pages.size(), 3u);
    EXPECT_EQ(grid.pages[0].firstRow, 1);
    EXPECT_EQ(grid.pages[0].lastRow, 2);
    EXPECT_EQ(grid.pages[1].firstRow, 3);
    EXPECT_EQ(grid.pages[1].lastRow, 3);
    EXPECT_EQ(grid.pages[2].firstRow, 4);
    EXPECT_EQ(grid.pages[2].lastRow, 7);
    EXPECT_EQ(grid.pages[2].pages, 3);
}
