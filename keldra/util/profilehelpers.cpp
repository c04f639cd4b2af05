/*
 * Moves fonts, colours and rectangles between their structures and the plain integer and text keys
 * of a profile section. Two tables pair each numeric font key with its LOGFONT member, and both
 * the font reader and the font writer loop over them, so their key names cannot drift apart. The
 * colour functions share one pair of helpers and differ in section and default. GetRect repairs
 * what it reads and can hand the result to SetRect.
 */
#include "keldra/util/profilehelpers.h"

#include "keldra/util/inifile.h"
#include "keldra/util/winrect.h"

#include <algorithm>
#include <climits>

namespace {
const QString kHeight = QStringLiteral("Height");

// The byte fields of a font; the profile keeps them as plain integers.
struct ByteField {
    const char* key;
    uint8_t LOGFONT::*member;
};
// A row added here is both read and written. The key is part of the stored format, so renaming one
// makes existing profiles fall back to the default for that field.
constexpr ByteField kByteFields[] = {
    {"Italic", &LOGFONT::lfItalic},
    {"Underline", &LOGFONT::lfUnderline},
    {"StrikeOut", &LOGFONT::lfStrikeOut},
    {"CharSet", &LOGFONT::lfCharSet},
    {"OutPrecision", &LOGFONT::lfOutPrecision},
    {"ClipPrecision", &LOGFONT::lfClipPrecision},
    {"Quality", &LOGFONT::lfQuality},
    {"PitchAndFamily", &LOGFONT::lfPitchAndFamily},
};
struct IntField {
    const char* key;
    int32_t LOGFONT::*member;
};
constexpr IntField kIntFields[] = {
    {"Width", &LOGFONT::lfWidth},
    {"Escapement", &LOGFONT::lfEscapement},
    {"Orientation", &LOGFONT::lfOrientation},
    {"Weight", &LOGFONT::lfWeight},
};
} // namespace

void GetProfileFont(const QString& section, LOGFONT* out, IniFile* app, const LOGFONT* defaults) {
    if (!app || !out)
        return;
    // The defaults are copied before out is changed, so defaults may point to the same font as
    // out.
    LOGFONT def;
    if (defaults) {
        def = *defaults;
    } else {
        SetDefaultFont(out);
        def = *out;
    }
    // The height is stored before the test, so a profile with height 0 gives out a height of 0
    // while its other fields keep what they held on entry, or SetDefaultFont's values when no
    // defaults were given.
    out->lfHeight = app->GetProfileInt(section, kHeight, def.lfHeight);
    if (out->lfHeight == 0)
        return;
    // Width, escapement and orientation are read whole: cutting them to a byte would turn a
    // stored 900 (a quarter turn) into 132.
    for (const auto& f : kIntFields)
        out->*f.member = app->GetProfileInt(section, QLatin1String(f.key), def.*f.member);
    // The cast keeps the low eight bits: a stored 257 is read as 1.
    for (const auto& f : kByteFields)
        out->*f.member = uint8_t(app->GetProfileInt(section, QLatin1String(f.key), def.*f.member));
    // A longer stored name is cut to FaceSize - 1 characters here; the writer stores the name as
    // it is.
    out->lfFaceName = app->GetProfileString(section, QStringLiteral("FaceName"), QStringLiteral("Tahoma"))
                          .left(LOGFONT::FaceSize - 1);
}

void WriteProfileFont(const QString& section, const LOGFONT* font, IniFile* app) {
    if (!app || !font)
        return;
    app->WriteProfileInt(section, kHeight, font->lfHeight);
    // Keys from an earlier, non-zero font stay in the section, but GetProfileFont stops at the
    // height and does not look at them.
    if (font->lfHeight == 0)
        return;
    for (const auto& f : kIntFields)
        app->WriteProfileInt(section, QLatin1String(f.key), font->*f.member);
    for (const auto& f : kByteFields)
        app->WriteProfileInt(section, QLatin1String(f.key), font->*f.member);
    app->WriteProfileString(section, QStringLiteral("FaceName"), font->lfFaceName);
}

namespace {
void WriteColor(const QString& section, COLORREF color, IniFile* app) {
    if (!app)
        return;
    app->WriteProfileInt(section, QStringLiteral("RED"), GetRValue(color));
    app->WriteProfileInt(section, QStringLiteral("GREEN"), GetGValue(color));
    app->WriteProfileInt(section, QStringLiteral("BLUE"), GetBValue(color));
}

COLORREF GetColor(const QString& section, COLORREF def, IniFile* app) {
    if (!app)
        return def;
    // Each channel falls back by itself: with only RED=10 stored and a white default, the result
    // is (10, 255, 255).
    return RGB(app->GetProfileInt(section, QStringLiteral("RED"), GetRValue(def)),
               app->GetProfileInt(section, QStringLiteral("GREEN"), GetGValue(def)),
               app->GetProfileInt(section, QStringLiteral("BLUE"), GetBValue(def)));
}

// These are section names, not keys: each colour has its own section holding RED, GREEN and BLUE.
const QString kText = QStringLiteral("TEXTCOLORRGB");
const QString kBk = QStringLiteral("TEXTCOLORBKRGB");
const QString kFixedText = QStringLiteral("TEXTCOLORFIXEDRGB");
const QString kFixedBk = QStringLiteral("TEXTCOLORFIXEDBKRGB");
} // namespace

void Write_TextColor(COLORREF color, IniFile* app) {
    WriteColor(kText, color, app);
}
COLORREF Get_TextColor(IniFile* app) {
    return GetColor(kText, RGB(255, 255, 0), app);
}
void Write_BKColor(COLORREF color, IniFile* app) {
    WriteColor(kBk, color, app);
}
COLORREF Get_BKColor(IniFile* app) {
    return GetColor(kBk, RGB(0, 0, 0), app);
}
void Write_FixedTextColor(COLORREF color, IniFile* app) {
    WriteColor(kFixedText, color, app);
}
COLORREF Get_FixedTextColor(IniFile* app) {
    return GetColor(kFixedText, RGB(0, 0, 0), app);
}
void Write_FixedBKColor(COLORREF color, IniFile* app) {
    WriteColor(kFixedBk, color, app);
}
COLORREF Get_FixedBKColor(IniFile* app) {
    return GetColor(kFixedBk, RGB(255, 255, 255), app);
}

void SetRect(const QString& section, const QString& name, const QRect& rect, IniFile* app) {
    if (!app)
        return;
    // The far edges are stored as position plus size: x 100 and width 400 give RIGHT 500, where
    // QRect::right() would give 499.
    app->WriteProfileInt(section, name + QStringLiteral("LEFT"), rect.x());
    app->WriteProfileInt(section, name + QStringLiteral("TOP"), rect.y());
    app->WriteProfileInt(section, name + QStringLiteral("RIGHT"), RightEdge(rect));
    app->WriteProfileInt(section, name + QStringLiteral("BOTTOM"), BottomEdge(rect));
}

QRect GetRect(const QString& section, const QString& name, IniFile* app, const QRect& defaults, bool save,
              const QSize& minimum) {
    // Neither defaults nor minimum counts here, and save has no effect.
    if (!app)
        return RectFromEdges(100, 100, 500, 500);
    // The raise to 0 applies to defaults too: a missing LEFT with a default of -20 gives 0.
    const auto edge = [&](const char* suffix, int def) {
        const int v = app->GetProfileInt(section, name + QLatin1String(suffix), def);
        return v < 0 ? 0 : v;
    };
    const int left = edge("LEFT", defaults.x());
    const int top = edge("TOP", defaults.y());
    int right = edge("RIGHT", RightEdge(defaults));
    int bottom = edge("BOTTOM", BottomEdge(defaults));
    // 64 bits, so that a stored edge near the int limit cannot wrap.
    const auto widen = [](int64_t low, int64_t high, int64_t size) {
        // With low 100, high 150 and size 200, the span of 50 is too small and the edge becomes
        // 300. A high edge left of the low one has a negative span and is moved the same way. The
        // cap wins over the minimum: low 2147483600 with size 200 ends at 2147483647.
        return int(std::min<int64_t>(high - low < size ? low + size : high, INT_MAX));
    };
    right = widen(left, right, minimum.width());
    bottom = widen(top, bottom, minimum.height());
    const QRect rect = RectFromEdges(left, top, right, bottom);
    // Saves the repaired edges, which also fills in keys that were missing.
    if (save)
        SetRect(section, name, rect, app);
    return rect;
}
