#pragma once

#include <QRect>

// Window rectangles are kept as left, top, right, bottom with right and bottom exclusive,
// whereas QRect::right() and bottom() are inclusive: convert only through these.
inline QRect RectFromEdges(int left, int top, int right, int bottom) {
    return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}
inline int RightEdge(const QRect& r) {
    return r.x() + r.width();
}
inline int BottomEdge(const QRect& r) {
    return r.y() + r.height();
}
