/*
 * Fills the caller's font with fixed defaults; a null pointer is ignored.
 */
#include "keldra/util/logfont.h"

void SetDefaultFont(LOGFONT* font) {
    if (!font)
        return;
    font->lfHeight = -13;
    font->lfWidth = 0;
    font->lfEscapement = 0;
    font->lfOrientation = 0;
    font->lfWeight = LogFontValue::WeightNormal;
    font->lfItalic = 0;
    font->lfUnderline = 0;
    font->lfStrikeOut = 0;
    font->lfCharSet = LogFontValue::DefaultCharSet;
    font->lfOutPrecision = 3;
    font->lfClipPrecision = 2;
    font->lfQuality = 1;
    // Pitch sits in the low bits and family in the high ones, so both fit one byte: 0x02 | 0x20 =
    // 0x22.
    font->lfPitchAndFamily = LogFontValue::VariablePitch | LogFontValue::FamilySwiss;
}
