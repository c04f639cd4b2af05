#pragma once

#include <QString>
#include <cstdint>

// A font description as the profile stores it. Height is in pixels, negative for the
// character height and positive for the cell height; the widget layer turns it into a QFont.
struct LOGFONT {
    static constexpr int FaceSize = 32; // the face name keeps at most FaceSize - 1 characters

    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    QString lfFaceName;

    bool operator==(const LOGFONT&) const = default;
};

// Stored numbers of the font fields.
namespace LogFontValue {
constexpr int WeightNormal = 400;
constexpr int WeightBold = 700;
constexpr uint8_t DefaultCharSet = 1;
constexpr uint8_t FixedPitch = 0x01;
constexpr uint8_t VariablePitch = 0x02;
constexpr uint8_t FamilyRoman = 0x10;
constexpr uint8_t FamilySwiss = 0x20;
constexpr uint8_t FamilyModern = 0x30;
constexpr uint8_t FamilyScript = 0x40;
constexpr uint8_t FamilyDecorative = 0x50;
} // namespace LogFontValue

// Height -13, normal weight, variable-pitch swiss family; the face name is left as it is.
void SetDefaultFont(LOGFONT* font);
