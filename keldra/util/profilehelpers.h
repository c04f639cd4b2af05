#pragma once

#include "keldra/util/colorref.h"
#include "keldra/util/logfont.h"

#include <QRect>
#include <QSize>
#include <QString>

class IniFile;

// Fonts, grid colours and window rectangles kept in a program's profile. A null profile
// means the program has none: readers give their defaults and writers do nothing.

// Reads the font of section into out. Without defaults, out is first set to SetDefaultFont's
// values and those are the defaults. A stored height of 0 leaves the other fields as they are.
void GetProfileFont(const QString& section, LOGFONT* out, IniFile* app, const LOGFONT* defaults = nullptr);
// Writes the height, and every other field when the height is not 0.
void WriteProfileFont(const QString& section, const LOGFONT* font, IniFile* app);

void Write_TextColor(COLORREF color, IniFile* app);
COLORREF Get_TextColor(IniFile* app);
void Write_BKColor(COLORREF color, IniFile* app);
COLORREF Get_BKColor(IniFile* app);
void Write_FixedTextColor(COLORREF color, IniFile* app);
COLORREF Get_FixedTextColor(IniFile* app);
void Write_FixedBKColor(COLORREF color, IniFile* app);
COLORREF Get_FixedBKColor(IniFile* app);

// Keys name + "LEFT", "TOP", "RIGHT", "BOTTOM"; right and bottom are exclusive edges.
void SetRect(const QString& section, const QString& name, const QRect& rect, IniFile* app);
// The stored rectangle (defaults for missing keys), negative edges raised to 0 and widened to
// at least minimum; written back when save is true. Without a profile: (100, 100)-(500, 500).
QRect GetRect(const QString& section, const QString& name, IniFile* app, const QRect& defaults, bool save,
              const QSize& minimum);
