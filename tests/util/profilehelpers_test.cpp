/*
 * Checks the helpers that keep fonts, colours and window rectangles in an ini file. Tests either
 * write through a helper or put raw keys in the file, then read back through the matching getter
 * or through IniFile itself, which pins the key names as well as the round trip. A fixture gives
 * each of its tests a temporary directory and an ini path inside it. Several cases pass a null
 * profile, which the helpers must accept.
 */
#include "keldra/util/inifile.h"
#include "keldra/util/profilehelpers.h"
#include "keldra/util/winrect.h"
#include "tests/support/tempdir.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {
// Height, weight, character set, precisions, quality and pitch all differ from what SetDefaultFont
// gives, so a field lost on the way to or from the file shows up in a comparison.
LOGFONT SampleFont() {
    LOGFONT f;
    f.lfHeight = -20;
    f.lfWidth = 7;
    f.lfEscapement = 900;
    f.lfOrientation = 900;
    f.lfWeight = 700;
    f.lfItalic = 1;
    f.lfUnderline = 1;
    f.lfStrikeOut = 1;
    f.lfCharSet = 0;
    f.lfOutPrecision = 4;
    f.lfClipPrecision = 1;
    f.lfQuality = 5;
    f.lfPitchAndFamily = 0x31;
    f.lfFaceName = "DejaVu Sans Mono";
    return f;
}

LOGFONT DefaultFont(const QString& face) {
    LOGFONT f;
    SetDefaultFont(&f);
    f.lfFaceName = face;
    return f;
}

class ProfileTest : public ::testing::Test {
protected:
    // Must stay above ini: members are built in order of declaration, and ini's path comes from
    // dir.
    TempDir dir;
    IniFile ini{dir.File("QUORLAP.INI")};
};
} // namespace

TEST(SetDefaultFont, FillsEverythingButTheFace) {
    LOGFONT f = SampleFont();
    SetDefaultFont(&f);
    // Width, escapement, orientation and the three style flags are left at LOGFONT's initial
    // values here, so SetDefaultFont has to reset what the sample had put in them.
    LOGFONT expected;
    expected.lfHeight = -13;
    expected.lfWeight = 400;
    expected.lfCharSet = 1;
    expected.lfOutPrecision = 3;
    expected.lfClipPrecision = 2;
    expected.lfQuality = 1;
    expected.lfPitchAndFamily = 34;
    expected.lfFaceName = "DejaVu Sans Mono";
    EXPECT_EQ(f, expected);
}

TEST_F(ProfileTest, FontRoundTrip) {
    const LOGFONT written = SampleFont();
    WriteProfileFont("COMMONFONT", &written, &ini);
    LOGFONT read;
    // The lower-case name must find the section that was written in upper case.
    GetProfileFont("commonfont", &read, &ini);
    // Escapement 900 survives whole: the stored number is never cut to a byte.
    EXPECT_EQ(read, written);
    EXPECT_EQ(ini.GetProfileInt("COMMONFONT", "Escapement", 0), 900);
    EXPECT_EQ(ini.GetProfileString("COMMONFONT", "FaceName"), "DejaVu Sans Mono");
}

TEST_F(ProfileTest, MissingFontGivesDefaultsAndTahoma) {
    // Starts from a filled font, so a field the getter fails to overwrite would be noticed.
    LOGFONT read = SampleFont();
    GetProfileFont("NOFONT", &read, &ini);
    EXPECT_EQ(read, DefaultFont("Tahoma"));

    // Given defaults are used for every field but the face, whose default is always Tahoma.
    const LOGFONT defaults = SampleFont();
    LOGFONT other;
    GetProfileFont("NOFONT", &other, &ini, &defaults);
    LOGFONT expected = SampleFont();
    expected.lfFaceName = "Tahoma";
    EXPECT_EQ(other, expected);
}

TEST_F(ProfileTest, ZeroHeightWritesOnlyTheHeightAndKeepsTheRest) {
    LOGFONT zero = SampleFont();
    zero.lfHeight = 0;
    WriteProfileFont("F", &zero, &ini);
    // The fallbacks 99, "none" and -1 differ from what could have been written, which tells a
    // missing key from a stored one.
    EXPECT_EQ(ini.GetProfileInt("F", "Height", 99), 0);
    EXPECT_EQ(ini.GetProfileString("F", "FaceName", "none"), "none");
    EXPECT_EQ(ini.GetProfileInt("F", "Weight", -1), -1);

    // A stored height of 0 stops the read after the height: the other fields keep what out already
    // held, and neither the file nor these Arial defaults replace them.
    const LOGFONT defaults = DefaultFont("Arial");
    LOGFONT out = SampleFont();
    GetProfileFont("F", &out, &ini, &defaults);
    LOGFONT expected = SampleFont();
    expected.lfHeight = 0;
    EXPECT_EQ(out, expected);
}

TEST_F(ProfileTest, FaceNameIsCutTo31Characters) {
    LOGFONT f = SampleFont();
    // A Windows LOGFONT face name has room for 32 characters with its ending null, hence 31 of the
    // 40 remain.
    f.lfFaceName = QString(40, 'F');
    WriteProfileFont("F", &f, &ini);
    LOGFONT read;
    GetProfileFont("F", &read, &ini);
    EXPECT_EQ(read.lfFaceName, QString(31, 'F'));
}

TEST_F(ProfileTest, WithoutProfileNothingIsReadOrWritten) {
    LOGFONT f = SampleFont();
    // Without a profile the getter does not even fill in defaults; the font stays as passed.
    GetProfileFont("F", &f, nullptr);
    EXPECT_EQ(f, SampleFont());
    WriteProfileFont("F", &f, nullptr);
    Write_TextColor(RGB(1, 2, 3), nullptr);
    SetRect("S", "W", RectFromEdges(1, 2, 3, 4), nullptr);
    EXPECT_FALSE(QFile::exists(ini.Path()));
}

namespace {
// Pairs a getter and a writer with their section, so one loop can run the same checks on all of
// them. The value in def is expected both without a profile and when nothing is stored.
struct ColorCase {
    const char* section;
    COLORREF (*get)(IniFile*);
    void (*write)(COLORREF, IniFile*);
    COLORREF def;
};
const ColorCase kColors[] = {
    {"TEXTCOLORRGB", Get_TextColor, Write_TextColor, RGB(255, 255, 0)},
    {"TEXTCOLORBKRGB", Get_BKColor, Write_BKColor, RGB(0, 0, 0)},
    {"TEXTCOLORFIXEDRGB", Get_FixedTextColor, Write_FixedTextColor, RGB(0, 0, 0)},
    {"TEXTCOLORFIXEDBKRGB", Get_FixedBKColor, Write_FixedBKColor, RGB(255, 255, 255)},
};
} // namespace

TEST_F(ProfileTest, ColoursDefaultAndRoundTripInTheirOwnSections) {
    for (const auto& c : kColors) {
        EXPECT_EQ(c.get(nullptr), c.def) << c.section;
        EXPECT_EQ(c.get(&ini), c.def) << c.section;
    }
    // Each section gets its own colour: (10,20,30), then (11,21,31) and so on, as adding 0x010101
    // raises every channel by one without a carry. All are written before the getters run, so two
    // helpers sharing a section would be caught.
    COLORREF value = RGB(10, 20, 30);
    for (const auto& c : kColors) {
        c.write(value, &ini);
        EXPECT_EQ(ini.GetProfileInt(c.section, "RED", -1), GetRValue(value)) << c.section;
        EXPECT_EQ(ini.GetProfileInt(c.section, "GREEN", -1), GetGValue(value)) << c.section;
        EXPECT_EQ(ini.GetProfileInt(c.section, "BLUE", -1), GetBValue(value)) << c.section;
        value += 0x010101;
    }
    value = RGB(10, 20, 30);
    for (const auto& c : kColors) {
        EXPECT_EQ(c.get(&ini), value) << c.section;
        value += 0x010101;
    }
}

// The byte order is the reverse of Qt's QRgb, which keeps blue in the low byte.
TEST(ColorRef, RedIsTheLowByte) {
    EXPECT_EQ(RGB(255, 0, 0), 0x0000FFu);
    EXPECT_EQ(RGB(0, 0, 255), 0xFF0000u);
    EXPECT_EQ(GetBValue(0x123456u), 0x12);
    EXPECT_EQ(GetRValue(0x123456u), 0x56);
}

// RIGHT and BOTTOM are stored as one past the last pixel: 10 + 300 = 310, where QRect::right()
// would give 309.
TEST_F(ProfileTest, RectRoundTripKeepsExclusiveEdges) {
    const QRect rect = RectFromEdges(10, 20, 310, 420);
    EXPECT_EQ(rect.width(), 300);
    SetRect("CKalveroDlg", "CKalveroDlg", rect, &ini);
    EXPECT_EQ(ini.GetProfileInt("CKalveroDlg", "CKalveroDlgRIGHT", 0), 310);
    EXPECT_EQ(ini.GetProfileInt("CKalveroDlg", "CKalveroDlgBOTTOM", 0), 420);
    EXPECT_EQ(GetRect("CKalveroDlg", "CKalveroDlg", &ini, QRect(), false, QSize()), rect);
}

// Stored edges replace the defaults, then a negative left or top is raised to 0, then right and
// bottom move out to reach the minimum. The order matters in "NegativeRight": left -30 becomes 0
// first, and right -10 then becomes 0 + 50. In "Huge", 2147483600 + 100 would overflow an int, so
// right stops at INT_MAX.
TEST_F(ProfileTest, GetRectAppliesDefaultsFloorAndMinimum) {
    struct Case {
        const char* name;
        int left, top, right, bottom; // stored edges; INT_MIN = not stored
        QRect defaults;
        QSize minimum;
        QRect expected;
    };
    const int none = INT_MIN;
    const Case cases[] = {
        {"Missing", none, none, none, none, RectFromEdges(0, 0, 32, 32), QSize(),
         RectFromEdges(0, 0, 32, 32)},
        {"Narrow", 10, 10, 50, 300, QRect(), QSize(200, 100), RectFromEdges(10, 10, 210, 300)},
        {"Low", 10, 10, 300, 40, QRect(), QSize(200, 100), RectFromEdges(10, 10, 300, 110)},
        {"Negative", -30, -5, 400, 300, QRect(), QSize(), RectFromEdges(0, 0, 400, 300)},
        {"NegativeRight", -30, 0, -10, 300, QRect(), QSize(50, 0), RectFromEdges(0, 0, 50, 300)},
        {"Partial", 5, none, none, 100, RectFromEdges(1, 2, 69, 50), QSize(), RectFromEdges(5, 2, 69, 100)},
        {"Huge", 2147483600, 0, 2147483600, 10, QRect(), QSize(100, 0),
         RectFromEdges(2147483600, 0, INT_MAX, 10)},
    };
    for (const auto& c : cases) {
        const QString name = c.name;
        const auto store = [&](const char* suffix, int v) {
            // An edge left out of the file makes GetRect take that edge from the defaults.
            if (v != none)
                ini.WriteProfileInt("S", name + suffix, v);
        };
        store("LEFT", c.left);
        store("TOP", c.top);
        store("RIGHT", c.right);
        store("BOTTOM", c.bottom);
        const QRect got = GetRect("S", name, &ini, c.defaults, false, c.minimum);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(got.width(), c.expected.width()) << c.name;
    }
}

TEST_F(ProfileTest, GetRectSavesOnlyWhenAsked) {
    ini.WriteProfileInt("S", "WLEFT", 10);
    ini.WriteProfileInt("S", "WRIGHT", 20);
    // The minimum moves right from 20 to 10 + 50 = 60 in the result, but with the flag false the
    // file keeps 20. With true the whole result is stored, the defaulted bottom of 100 included.
    GetRect("S", "W", &ini, RectFromEdges(0, 0, 100, 100), false, QSize(50, 0));
    EXPECT_EQ(ini.GetProfileInt("S", "WRIGHT", 0), 20);
    EXPECT_EQ(ini.GetProfileInt("S", "WBOTTOM", -1), -1);
    GetRect("S", "W", &ini, RectFromEdges(0, 0, 100, 100), true, QSize(50, 0));
    EXPECT_EQ(ini.GetProfileInt("S", "WRIGHT", 0), 60);
    EXPECT_EQ(ini.GetProfileInt("S", "WBOTTOM", -1), 100);
}

// With no profile the defaults, the save flag and the minimum are all ignored.
TEST(GetRect, WithoutProfileGivesTheFixedWindow) {
    EXPECT_EQ(GetRect("S", "W", nullptr, RectFromEdges(0, 0, 10, 10), true, QSize(1000, 1000)),
              RectFromEdges(100, 100, 500, 500));
}
