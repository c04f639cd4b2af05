#include "keldra/grid/gridtypes.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QPalette>

COLORREF GetSysColor(int index) {
    const QPalette pal = QGuiApplication::instance() ? QGuiApplication::palette() : QPalette();
    QPalette::ColorRole role = QPalette::Window;
    switch (index) {
    case SysColor::COLOR_HIGHLIGHT:
        role = QPalette::Highlight;
        break;
    case SysColor::COLOR_HIGHLIGHTTEXT:
        role = QPalette::HighlightedText;
        break;
    case SysColor::COLOR_WINDOW:
        role = QPalette::Base;
        break;
    case SysColor::COLOR_WINDOWTEXT:
        role = QPalette::Text;
        break;
    case SysColor::COLOR_BTNFACE:
        role = QPalette::Button;
        break;
    case SysColor::COLOR_BTNSHADOW:
        role = QPalette::Dark;
        break;
    case SysColor::COLOR_3DHIGHLIGHT:
        role = QPalette::Light;
        break;
    case SysColor::COLOR_3DDKSHADOW:
        role = QPalette::Shadow;
        break;
    case SysColor::COLOR_3DLIGHT:
        role = QPalette::Midlight;
        break;
    default:
        break;
    }
    return QColorToColorRef(pal.color(QPalette::Active, role));
}

QFont LogFontToQFont(const LOGFONT& lf) {
    QFont font;
    if (!lf.lfFaceName.isEmpty())
        font.setFamily(lf.lfFaceName);
    if (lf.lfHeight != 0)
        font.setPixelSize(std::abs(lf.lfHeight));
    font.setWeight(QFont::Weight(std::clamp(lf.lfWeight <= 0 ? 400 : lf.lfWeight, 1, 1000)));
    font.setItalic(lf.lfItalic);
    font.setUnderline(lf.lfUnderline);
    font.setStrikeOut(lf.lfStrikeOut);
    return font;
}

LOGFONT QFontToLogFont(const QFont& font) {
    LOGFONT lf;
    int pixels = font.pixelSize();
    if (pixels <= 0)
        pixels = QGuiApplication::instance() ? QFontInfo(font).pixelSize() : 0;
    lf.lfHeight = -pixels;
    lf.lfWeight = int(font.weight());
    lf.lfItalic = font.italic();
    lf.lfUnderline = font.underline();
    lf.lfStrikeOut = font.strikeOut();
    lf.lfFaceName = font.family();
    return lf;
}
