#pragma once

#include <QDateTime>
#include <QFont>
#include <QRect>
#include <QString>
#include <functional>
#include <vector>

class CGridCtrl;
class QPaintDevice;
class QPainter;
class QPagedPaintDevice;

// Printing a list window's grid: a title band, the page's rows under the fixed rows, and a
// footer band on every page. The page is drawn in the grid's own units, scaled so that the
// grid's width plus one average character width on each side fills the page width.
namespace GridPrinting {

// The time printed in the footer: %Y %y %m %d %H %M %S and %% are replaced; any other "%"
// sequence gives the pattern as it stands, a blank and "YYYY-MM-DD HH:MM:SS".
QString FormatPrintTime(const QString& pattern, const QDateTime& when);

// The font sized in pixels of a 96 dpi screen: pages are drawn in the grid's screen units and
// scaled to the printer, so a point size would be scaled twice.
QFont PixelFont(const QFont& font);

// Average character width of the 52 letters of the sample text.
int AverageCharWidth(const QFont& font, QPaintDevice* device);

struct PageLayout {
    int charWidth = 1;
    int paperWidth = 1;  // grid width + two average character widths
    int paperHeight = 1; // in the same units, the device page's proportions
    int titleHeight = 0;
    int footerHeight = 0;
    int rowRoom = 0;             // height left for the non-fixed rows
    std::vector<int> pageStarts; // first non-fixed row of each page
    int firstPageRows = 0;
    int Pages() const { return int(pageStarts.size()); }
};

PageLayout LayoutPages(const CGridCtrl& grid, QPaintDevice* device, const QFont& gridFont, double titleShare,
                       double footerShare);

// Sets the painter's window so that the layout's page fills the device.
void MapPage(QPainter& painter, QPaintDevice* device, const PageLayout& layout);

struct Bands {
    QFont headerFont;
    QFont footerFont;
    QString left, centre, right; // title band
    QString footerLeft;          // the organiser's line
    QString pageOfPattern;       // language text 412
    QString timePattern;         // language text 207
    QDateTime printedAt;
};

// The footer's left text: on jobs of more than one page followed by two blanks and the
// page pattern filled with the last page number.
QString FooterLeftText(const Bands& bands, int pages);

void DrawTitleBand(QPainter& painter, const PageLayout& layout, const Bands& bands);
void DrawFooterBand(QPainter& painter, const PageLayout& layout, const Bands& bands, int pages);
// The fixed rows and the page's rows, top left at y.
void DrawGridRows(QPainter& painter, CGridCtrl& grid, const PageLayout& layout, int page, int y);

enum class Outcome { Printed, Failed };

// Prints every page of the layout on printer (already begun by nobody); the title band may be
// replaced by the caller's drawing of the page head.
Outcome PrintPages(QPagedPaintDevice* printer, CGridCtrl& grid, const PageLayout& layout, const Bands& bands,
                   const std::function<void(QPainter&, int page)>& pageHead = {});

} // namespace GridPrinting
