/*
 * Converts dialog units to pixels from a font's measured character size.
 */
#include "quorlap/views/dialogunits.h"

#include "quorlap/views/gridprintjob.h"

#include <QApplication>
#include <QFontMetrics>
#include <QRect>

QSize DialogUnitsToPixels(int cx, int cy, const QFont& font) {
    const int charWidth = GridPrinting::AverageCharWidth(font, nullptr);
    const int charHeight = QFontMetrics(font).height();
    // Multiplying first keeps precision: 10 units at width 7 give 70 / 4 = 17.
    return {cx * charWidth / 4, cy * charHeight / 8};
}

QRect DialogTemplateRect(int cx, int cy) {
    return {QPoint(12, 12), DialogUnitsToPixels(cx, cy, QApplication::font())};
}
