#pragma once

#include "keldra/grid/gridtypes.h"

#include <QFontMetrics>
#include <QSize>

class QPainter;

// Draws text the way the cells' DT_* formats ask for, in the painter's current font and pen.
// With DT_CALCRECT nothing is drawn: rect's right and bottom are set to the extent the text needs.
// vertical turns the text a quarter to the left (fonts with escapement 900).
// Returns the height of the text.
int GridDrawText(QPainter& painter, const QString& text, GridRect& rect, unsigned format,
                 bool vertical = false);

// The one-line extent of text in the metrics' font.
QSize GridTextExtent(const QFontMetrics& metrics, const QString& text);

// The size word-wrapped text takes in a box width pixels wide.
QSize GridWrappedExtent(const QFontMetrics& metrics, const QString& text, int width, unsigned format);

// An axis-aligned line from `from` towards `to`, the end pixel left out, as the grid's borders
// and grid lines are drawn.
void GridLine(QPainter& painter, QPoint from, QPoint to, const QColor& colour);

// A frame of one pixel around rect's filled area.
void GridFrameRect(QPainter& painter, const GridRect& rect, const QColor& colour);
