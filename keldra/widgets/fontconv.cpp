/*
 * Converts between the stored LOGFONT and QFont in both directions. Family and pitch share one
 * byte: the high four bits give the style hint, the low two the pitch, and LogFontFromFont packs
 * them again. The round trip is not exact: a positive height comes back negative, and a family
 * without a hint comes back as Swiss or, with fixed pitch, as Modern.
 */
#include "keldra/widgets/fontconv.h"

#include <QFontInfo>
#include <algorithm>
#include <cstdlib>

namespace {
QFont::StyleHint HintFromFamily(uint8_t pitchAndFamily) {
    switch (pitchAndFamily & 0xF0) {
    case LogFontValue::FamilyRoman:
        return QFont::Serif;
    case LogFontValue::FamilySwiss:
        return QFont::SansSerif;
    case LogFontValue::FamilyModern:
        return QFont::TypeWriter;
    case LogFontValue::FamilyScript:
        return QFont::Cursive;
    case LogFontValue::FamilyDecorative:
        return QFont::Decorative;
    default:
        return QFont::AnyStyle;
    }
}

uint8_t FamilyFromHint(QFont::StyleHint hint, bool fixedPitch) {
    switch (hint) {
    case QFont::Serif:
        return LogFontValue::FamilyRoman;
    case QFont::TypeWriter:
    case QFont::Monospace:
        return LogFontValue::FamilyModern;
    case QFont::Cursive:
        return LogFontValue::FamilyScript;
    case QFont::Decorative:
    case QFont::Fantasy:
        return LogFontValue::FamilyDecorative;
    default:
        return fixedPitch ? LogFontValue::FamilyModern : LogFontValue::FamilySwiss;
    }
}
} // namespace

QFont FontFromLogFont(const LOGFONT& lf) {
    QFont font;
    if (!lf.lfFaceName.isEmpty())
        font.setFamily(lf.lfFaceName);
    font.setStyleHint(HintFromFamily(lf.lfPitchAndFamily));
    // Negative heights are character heights in pixels; a positive cell height is taken as the
    // pixel size too, which draws a little larger.
    if (lf.lfHeight != 0)
        font.setPixelSize(std::abs(lf.lfHeight));
    // Zero or less gives Normal; 1200 is cut to 1000, Qt's highest weight.
    font.setWeight(lf.lfWeight <= 0 ? QFont::Normal : QFont::Weight(std::min(lf.lfWeight, 1000)));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    font.setFixedPitch((lf.lfPitchAndFamily & 0x03) == LogFontValue::FixedPitch);
    return font;
}

LOGFONT LogFontFromFont(const QFont& font) {
    LOGFONT lf;
    SetDefaultFont(&lf);
    // pixelSize() is -1 for a font set in points; QFontInfo then gives the size of the font that
    // Qt really picked.
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    // The minus sign marks a character height: 16 pixels are stored as -16. With no size known,
    // SetDefaultFont's height stays.
    if (pixels > 0)
        lf.lfHeight = -pixels;
    lf.lfWeight = font.weight();
    lf.lfItalic = font.italic() ? 1 : 0;
    lf.lfUnderline = font.underline() ? 1 : 0;
    lf.lfStrikeOut = font.strikeOut() ? 1 : 0;
    const bool fixed = font.fixedPitch();
    lf.lfPitchAndFamily = (fixed ? LogFontValue::FixedPitch : LogFontValue::VariablePitch) |
                          FamilyFromHint(font.styleHint(), fixed);
    // One character less than FaceSize, which in a LOGFONT counts the closing null.
    lf.lfFaceName = font.family().left(LOGFONT::FaceSize - 1);
    return lf;
}
