#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <vector>

class Activity;
class QPainter;

// The start grid of a heat drawn as boxes laid out like the grid on the track.
namespace StartGridDrawing {

constexpr int kPositionsPerPage = 30;

// A participant as the drawing needs it.
struct Entry {
    int startPosition = 0;
    int carNumber = 0;
    QString name;
    bool active = true;
    bool disqualified = false;
    bool abandoned = false;
};

// The heat's participants in start-position order.
std::vector<Entry> EntriesOf(const Activity& heat);

struct Box {
    int position = 0;
    QRectF rect;
    int carNumber = 0; // 0: none printed
    QString name;
};

struct Page {
    QRectF titleRect;
    double titleLineY = 0;
    std::vector<Box> boxes;
};

// Pages = (highest start position of an active participant + 29) / 30.
int PageCount(const std::vector<Entry>& entries);

// Page page (0-based) of a drawing area width by height; pole on the right when poleRight.
// In a "Prepared" heat a participant who abandoned leaves his box empty, as a disqualified one
// always does; a position nobody holds stays empty and shifts nobody.
Page LayoutPage(const std::vector<Entry>& entries, int page, double width, double height, bool poleRight,
                bool prepared);

void DrawPage(QPainter& painter, const Page& page, double height, const QString& title);

} // namespace StartGridDrawing

// The start list of a heat: a table of drivers in car-number order.
namespace StartListDrawing {

constexpr int kRowsPerPage = 30;

struct Cell {
    QString text;
    QRectF rect; // left-aligned, vertically centred
};

struct Page {
    Cell title;
    std::vector<Cell> headings;
    std::vector<std::vector<Cell>> rows;
    double boldHeight = 0;
    double normalHeight = 0;
};

// The texts of one row of each active, not disqualified participant, by car number:
// car number, full name, class, country, club, team, transponder.
std::vector<QStringList> RowsOf(const Activity& heat);

// "  7", " 42", "123".
QString PaddedCarNumber(int number);

// What a drawn table page shows apart from its rows: the title, the headings and the left
// edge of each column as a share of the width.
struct TableSpec {
    QString title;
    QStringList headings;
    std::vector<double> columns;
};

// Rows first .. first + count - 1 (each row's texts in column order) on an area of width by
// height of which the share from top over heightShare is used; the bold font is fontBase / 52
// high, the normal one fontBase / 55.
Page LayoutTable(const TableSpec& spec, const std::vector<QStringList>& rows, int first, int count,
                 double width, double height, double topShare, double heightShare, double fontBase);

// Rows first .. first + count - 1 numbered from first + 1, on an area of width by height of
// which the share from top over heightShare is used.
Page LayoutPage(const std::vector<QStringList>& rows, int first, int count, double width, double height,
                double topShare, double heightShare);

// White background, then the texts.
void DrawPage(QPainter& painter, const Page& page, const QRectF& area);

} // namespace StartListDrawing
