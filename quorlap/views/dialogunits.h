#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

// A dialog template's size in dialog units as pixels: a horizontal unit is a quarter of the
// font's average character width, a vertical unit an eighth of its height.
QSize DialogUnitsToPixels(int cx, int cy, const QFont& font);
// The same in the application's font, placed where new windows start.
QRect DialogTemplateRect(int cx, int cy);
