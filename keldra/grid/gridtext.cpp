/*
 * Measures and paints cell text and thin lines through QPainter. Text calls translate DT_* bits
 * into Qt flags, and measuring and drawing share that translation so wrapped text is laid out
 * alike in both. Lines follow the half-open rule of GridRect, with the end pixel left out, and
 * frames are built from four such lines.
 */
#include "keldra/grid/gridtext.h"

#include <QPainter>

using namespace TextFormat;

namespace {

// Centre wins over right when both bits are set, and left is what remains when neither is, since
// DT_LEFT is zero.
int AlignmentFor(unsigned format) {
    int align = Qt::AlignLeft;
    if (format & DT_CENTER)
        align = Qt::AlignHCenter;
    else if (format & DT_RIGHT)
        align = Qt::AlignRight;
    // Vertical placement only counts for a single line; wrapped text starts at the top.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            align |= Qt::AlignVCenter;
        else if (format & DT_BOTTOM)
            align |= Qt::AlignBottom;
        else
            align |= Qt::AlignTop;
    } else {
        align |= Qt::AlignTop;
    }
    return align;
}

int FlagsFor(unsigned format) {
    int flags = AlignmentFor(format);
    if (!(format & DT_SINGLELINE) && (format & DT_WORDBREAK))
        flags |= Qt::TextWordWrap;
    if (format & DT_SINGLELINE)
        flags |= Qt::TextSingleLine;
    if (format & DT_EXPANDTABS)
        flags |= Qt::TextExpandTabs;
    if (format & DT_NOCLIP)
        flags |= Qt::TextDontClip;
    // The flag is inverted: unless DT_NOPREFIX is set, an ampersand marks the next character as a
    // mnemonic instead of being shown.
    if (!(format & DT_NOPREFIX))
        flags |= Qt::TextShowMnemonic;
    return flags;
}

} // namespace

QSize GridTextExtent(const QFontMetrics& metrics, const QString& text) {
    return QSize(metrics.horizontalAdvance(text), metrics.height());
}

QSize GridWrappedExtent(const QFontMetrics& metrics, const QString& text, int width, unsigned format) {
    // The box is made very tall so that only the width limits the layout; a width of zero or less
    // is raised to 1.
    const QRect box = metrics.boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20), FlagsFor(format), text);
    return box.size();
}

int GridDrawText(QPainter& painter, const QString& text, GridRect& rect, unsigned format, bool vertical) {
    const QFontMetrics metrics = painter.fontMetrics();
    // Text without DT_WORDBREAK is measured as one line even if DT_SINGLELINE is absent.
    const bool single = (format & DT_SINGLELINE) || !(format & DT_WORDBREAK);
    if (format & DT_CALCRECT) {
        const QSize size =
            single ? GridTextExtent(metrics, text) : GridWrappedExtent(metrics, text, rect.Width(), format);
        // The top left corner stays put; for wrapped text the old width was the wrapping limit and
        // is replaced by the width used.
        rect.right = rect.left + size.width();
        rect.bottom = rect.top + size.height();
        return size.height();
    }
    QRect box = rect.ToQRect();
    // Rotated text runs along the rectangle's height, so the sides swap: a 20 by 100 cell gives a
    // box 100 wide and 20 high. Eliding below then uses that length.
    if (vertical)
        box = QRect(0, 0, rect.Height(), rect.Width());
    QString shown = text;
    if ((format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) && single)
        shown = metrics.elidedText(text, Qt::ElideRight, box.width());
    painter.save();
    if (vertical) {
        // The origin moves to the bottom left corner before the quarter turn, so text starts there
        // and reads upwards. The order matters, as the translation must be in unrotated
        // coordinates.
        painter.translate(rect.left, rect.bottom);
        painter.rotate(-90);
    }
    QRect used;
    painter.drawText(box, FlagsFor(format), shown, &used);
    painter.restore();
    return used.height();
}

void GridLine(QPainter& painter, QPoint from, QPoint to, const QColor& colour) {
    if (from.y() == to.y()) {
        if (from.x() == to.x())
            return;
        // QRect built from two points includes both, so the end is pulled back one pixel towards
        // the start. From x 2 to 6 fills 2 to 5; from 6 to 2 fills 3 to 6.
        const int step = to.x() > from.x() ? 1 : -1;
        const int last = to.x() - step;
        painter.fillRect(
            QRect(QPoint(std::min(from.x(), last), from.y()), QPoint(std::max(from.x(), last), from.y())),
            colour);
    } else if (from.x() == to.x()) {
        const int step = to.y() > from.y() ? 1 : -1;
        const int last = to.y() - step;
        painter.fillRect(
            QRect(QPoint(from.x(), std::min(from.y(), last)), QPoint(from.x(), std::max(from.y(), last))),
            colour);
    } else {
        painter.save();
        painter.setPen(colour);
        painter.drawLine(from, to);
        painter.restore();
    }
}

void GridFrameRect(QPainter& painter, const GridRect& rect, const QColor& colour) {
    if (rect.IsRectEmpty())
        return;
    GridLine(painter, QPoint(rect.left, rect.top), QPoint(rect.right, rect.top), colour);
    // The last filled row is bottom - 1: a rectangle (0, 0, 4, 3) gets lines on rows 0 and 2 and
    // columns 0 and 3.
    GridLine(painter, QPoint(rect.left, rect.bottom - 1), QPoint(rect.right, rect.bottom - 1), colour);
    GridLine(painter, QPoint(rect.left, rect.top), QPoint(rect.left, rect.bottom), colour);
    GridLine(painter, QPoint(rect.right - 1, rect.top), QPoint(rect.right - 1, rect.bottom), colour);
}
