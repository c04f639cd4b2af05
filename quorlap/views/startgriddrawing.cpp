/*
 * Lays out and paints two printouts of a heat: the start grid as boxes and the start list as a
 * table. In both, participants are first copied into plain entries or rows, a layout function
 * turns these into rectangles for one page, and a draw function paints them without looking at the
 * heat again. Layouts start at the origin, so the caller has to move the painter to the print
 * area. The box layout relies on entries sorted by start position.
 */
#include "quorlap/views/startgriddrawing.h"

#include "keldra/model/activity.h"
#include "keldra/model/transponder.h"
#include "keldra/util/cmistring.h"

#include <QPainter>
#include <algorithm>

namespace {
QFont ArialFont(double height, int weight) {
    QFont font(QStringLiteral("Arial"));
    // Qt needs a pixel size above zero, and the fraction is cut off.
    font.setPixelSize(std::max(int(height), 1));
    font.setWeight(QFont::Weight(weight));
    return font;
}

QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

constexpr int kOneLine = Qt::TextSingleLine;
} // namespace

namespace StartGridDrawing {

std::vector<Entry> EntriesOf(const Activity& heat) {
    std::vector<Entry> entries;
    for (const auto& p : heat.GetParticipants()) {
        Entry e;
        e.startPosition = p->GetStartPosition();
        e.carNumber = p->GetCar().number;
        e.name = Utf8(p->GetFullName());
        e.active = p->GetActive();
        e.disqualified = p->GetDisq();
        e.abandoned = p->GetAbandon();
        entries.push_back(e);
    }
    // Stable, so participants who share a start position keep the heat's order and the first of
    // them gets the box.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.startPosition < b.startPosition; });
    return entries;
}

int PageCount(const std::vector<Entry>& entries) {
    int highest = 0;
    for (const Entry& e : entries)
        if (e.active)
            highest = std::max(highest, e.startPosition);
    // Rounds up: a highest position of 30 gives one page, 31 gives two, and no active participant
    // with a position gives none.
    return (highest + kPositionsPerPage - 1) / kPositionsPerPage;
}

Page LayoutPage(const std::vector<Entry>& entries, int page, double width, double height, bool poleRight,
                bool prepared) {
    Page out;
    const double W = width, H = height;
    out.titleRect = QRectF(0, 0, W, H / 17 * 1.4);
    out.titleLineY = out.titleRect.bottom();
    const double firstTop = out.titleLineY + H / 60.4;
    // With the steps as measured a full page of boxes runs past the bottom edge; the column
    // is squeezed to fit, keeping its proportions.
    const double full = 14 * (H / 15.1 + H / 60.4) + H / 60.4 + 0.8 * H / 15.1 + H / 60.4;
    // Every length is a share of H, so the factor is about 0.72 at any page height. For H = 1000
    // the boxes start at 98.9, leaving 901.1 for a column of 1245.
    const double squeeze = std::min(1.0, (H - firstTop) / full);
    const double boxHeight = (0.8 * H / 15.1 + H / 60.4) * squeeze;
    double top = firstTop;

    std::vector<Entry> active;
    for (const Entry& e : entries)
        if (e.active)
            active.push_back(e);
    // Moves only forward through the sorted entries, so one pass serves the whole page.
    size_t cursor = 0;
    const int first = page * kPositionsPerPage + 1;
    for (int i = 0; i < kPositionsPerPage; ++i) {
        const int position = first + i;
        // The first position of a page is always odd, so the boxes form staggered pairs: a short
        // step to the even position, a long one to the next odd one. For H = 1000 the steps are
        // about 12 and 48, which puts boxes on one side 60 apart at a height of 50.
        if (i > 0)
            top += ((position % 2 == 1) ? H / 15.1 : H / 60.4) * squeeze;
        // Even i is the pole side. With poleRight, positions 1, 3 and 5 are on the right;
        // otherwise they are on the left.
        const bool right = (i % 2 == 0) == poleRight;
        Box box;
        box.position = position;
        // Both sides keep a margin of 0.09 of the width: the left box spans 0.09 to 0.41, the
        // right one 0.59 to 0.91.
        box.rect = QRectF(right ? 0.59 * W : 0.09 * W, top, 0.32 * W, boxHeight);
        // Drivers placed before this box (position 0, a shared position) are passed over.
        while (cursor < active.size() && active[cursor].startPosition < position)
            ++cursor;
        if (cursor < active.size() && active[cursor].startPosition == position) {
            // The entry is used up even if its box stays empty, so nobody moves into the place.
            // With two drivers on position 4, the first is taken here and the second is passed
            // over at position 5.
            const Entry& e = active[cursor++];
            if (!e.disqualified && !(prepared && e.abandoned)) {
                box.carNumber = e.carNumber;
                box.name = e.name;
            }
        }
        out.boxes.push_back(box);
    }
    return out;
}

// height has to be the one given to LayoutPage, since the fonts are sized from it to suit the
// rectangles.
void DrawPage(QPainter& painter, const Page& page, double height, const QString& title) {
    const double H = height;
    const QFont normal = ArialFont(H / 35, 400);
    const QFont medium = ArialFont(H * 0.02, 500);
    const QFont heavy = ArialFont(H / 17, 900);
    painter.save();
    painter.setPen(QPen(Qt::black, 7, Qt::SolidLine));
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setFont(heavy);
    painter.drawText(page.titleRect, kOneLine | Qt::AlignCenter, title);
    painter.drawLine(QPointF(page.titleRect.left(), page.titleLineY),
                     QPointF(page.titleRect.right(), page.titleLineY));
    for (const Box& box : page.boxes) {
        const QRectF r = box.rect;
        // The box has no bottom line, and its sides stop at 80 percent of its height. A box 50
        // high has sides of 40.
        const double open = r.bottom() - 0.2 * r.height();
        painter.drawLine(QPointF(r.left(), open), r.topLeft());
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topRight(), QPointF(r.right(), open));
        painter.setFont(normal);
        // The inset of 8 keeps the position number off the outline, which is 7 wide.
        painter.drawText(r.adjusted(8, 8, 0, 0), kOneLine | Qt::AlignLeft | Qt::AlignTop,
                         QString::number(box.position));
        if (box.carNumber > 0) {
            painter.setFont(heavy);
            painter.drawText(r, kOneLine | Qt::AlignHCenter | Qt::AlignTop, QString::number(box.carNumber));
        }
        painter.setFont(medium);
        painter.drawText(r, kOneLine | Qt::AlignHCenter | Qt::AlignBottom, box.name);
    }
    painter.restore();
}

} // namespace StartGridDrawing

namespace StartListDrawing {

namespace {
// Left edges as shares of the width, one for each heading in LayoutPage. The last column runs to
// the right edge.
constexpr double kColumns[] = {0.0472, 0.0944, 0.1298, 0.354, 0.413, 0.472, 0.649, 0.885};
} // namespace

QString PaddedCarNumber(int number) {
    // Numbers with more than three digits are not cut.
    return QString::number(number).rightJustified(3, QLatin1Char(' '));
}

std::vector<QStringList> RowsOf(const Activity& heat) {
    // Borrowed pointers into the heat, used only until the rows are built.
    std::vector<const ParticiPant*> ordered;
    for (const auto& p : heat.GetParticipants())
        if (p->GetActive() && !p->GetDisq())
            ordered.push_back(p.get());
    std::stable_sort(ordered.begin(), ordered.end(), [](const ParticiPant* a, const ParticiPant* b) {
        return a->GetCar().number < b->GetCar().number;
    });
    std::vector<QStringList> rows;
    for (const ParticiPant* p : ordered) {
        const Person& person = p->GetPerson();
        QString transponder;
        Transponder::SetTransponderText(transponder, p->GetCar().transponder);
        // The order must match the headings in LayoutPage, which puts the row number in front.
        rows.push_back({PaddedCarNumber(p->GetCar().number), Utf8(p->GetFullName()),
                        Utf8(person.GetText(Person::LicensClass)), Utf8(person.GetText(Person::Country)),
                        Utf8(person.GetText(Person::Club)), Utf8(person.GetText(Person::Team)), transponder});
    }
    return rows;
}

Page LayoutTable(const TableSpec& spec, const std::vector<QStringList>& rows, int first, int count,
                 double width, double height, double topShare, double heightShare, double fontBase) {
    Page page;
    const double top = topShare * height;
    const double used = heightShare * height;
    page.boldHeight = fontBase / 52;
    page.normalHeight = fontBase / 55;
    // A title line, a blank, the headings and the rows share the used height.
    const double pitch = used / double(std::max(count, kRowsPerPage) + 3);
    page.title = {spec.title, QRectF(0, top, width, pitch)};
    const int columns = int(spec.columns.size());
    // Places one line of cells at height y, each reaching to the next column's left edge. Texts
    // beyond the known columns are dropped, and a short list leaves the remaining columns without
    // cells.
    auto cellsAt = [&](double y, const QStringList& texts) {
        std::vector<Cell> cells;
        for (int c = 0; c < columns && c < texts.size(); ++c) {
            const double x = spec.columns[size_t(c)] * width;
            const double right = c + 1 < columns ? spec.columns[size_t(c) + 1] * width : width;
            cells.push_back({texts[c], QRectF(x, y, right - x, pitch)});
        }
        return cells;
    };
    page.headings = cellsAt(top + 2 * pitch, spec.headings);
    // Stops at the end of the list, so the last page may hold fewer than count rows.
    for (int i = 0; i < count && first + i < int(rows.size()); ++i)
        page.rows.push_back(cellsAt(top + (3 + i) * pitch, rows[size_t(first + i)]));
    return page;
}

Page LayoutPage(const std::vector<QStringList>& rows, int first, int count, double width, double height,
                double topShare, double heightShare) {
    const TableSpec spec{CMiString::GetLangString(649),
                         {CMiString::GetLangString(659), QStringLiteral(" ") + CMiString::GetLangString(201),
                          CMiString::GetLangString(279), CMiString::GetLangString(247),
                          CMiString::GetLangString(603), CMiString::GetLangString(604),
                          CMiString::GetLangString(262), CMiString::GetLangString(139)},
                         std::vector<double>(std::begin(kColumns), std::end(kColumns))};
    // As long as rows, so that first means the same index in both lists. Only the requested range
    // is filled, which is all LayoutTable reads; with first = 30 the numbers start at 31.
    std::vector<QStringList> numbered(rows.size());
    for (int i = first; i < first + count && i < int(rows.size()); ++i)
        numbered[size_t(i)] = QStringList{QString::number(i + 1)} + rows[size_t(i)];
    return LayoutTable(spec, numbered, first, count, width, height, topShare, heightShare,
                       heightShare * height);
}

void DrawPage(QPainter& painter, const Page& page, const QRectF& area) {
    painter.save();
    // Must come before the texts, which it would otherwise cover. area is used only for this fill
    // and does not shift the cells.
    painter.fillRect(area, Qt::white);
    painter.setPen(QPen(Qt::black, 7, Qt::SolidLine));
    painter.setBackgroundMode(Qt::TransparentMode);
    painter.setFont(ArialFont(page.boldHeight, 700));
    painter.drawText(page.title.rect, kOneLine | Qt::AlignCenter, page.title.text);
    for (const Cell& c : page.headings)
        painter.drawText(c.rect, kOneLine | Qt::AlignLeft | Qt::AlignVCenter, c.text);
    painter.setFont(ArialFont(page.normalHeight, 500));
    for (const auto& row : page.rows)
        for (const Cell& c : row)
            painter.drawText(c.rect, kOneLine | Qt::AlignLeft | Qt::AlignVCenter, c.text);
    painter.restore();
}

} // namespace StartListDrawing
