/*
 * Turns a system colour index into a COLORREF by choosing a palette role and reading that role
 * from the current application palette, so a palette change shows up on the next call.
 */
#include "keldra/grid/gridtypes.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QPalette>

COLORREF GetSysColor(int index) {
    // Without an application object a default-constructed palette is used.
    const QPalette pal = QGuiApplication::instance() ? QGuiApplication::palette() : QPalette();
    // Indexes not listed in the switch end up with this role.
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
    // The Active group is named explicitly, so the result does not depend on window focus.
    return ColorRefFromColor(pal.color(QPalette::Active, role));
}
