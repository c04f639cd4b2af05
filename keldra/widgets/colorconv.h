#pragma once

#include "keldra/util/colorref.h"

#include <QColor>

// Stored colours are 0x00BBGGRR: red is the low byte, unlike QRgb. Callers check
// "not set" markers (0xFF000000) before converting.
inline QColor ColorFromColorRef(COLORREF color) {
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}
inline COLORREF ColorRefFromColor(const QColor& color) {
    return RGB(color.red(), color.green(), color.blue());
}
