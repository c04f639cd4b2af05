/*
 * Checks the conversions between stored fonts or colours and their Qt types, and the font change
 * built on them. ChangeFont asks an installed chooser instead of opening a real dialog, so a test
 * supplies the answer as a lambda. An answer goes into the caller's font and into the ini section;
 * an empty one changes neither.
 */
#include "keldra/util/inifile.h"
#include "keldra/util/profilehelpers.h"
#include "keldra/widgets/changefont.h"
#include "keldra/widgets/colorconv.h"
#include "keldra/widgets/fontconv.h"
#include "tests/support/tempdir.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {
// Starts from SetDefaultFont because a QFont has no place for fields such as the clip precision:
// those come back as defaults, and the round trip compares whole structures.
LOGFONT Font(int height, int weight, bool italic, bool underline, bool strike, uint8_t pitchAndFamily,
             const char* face) {
    LOGFONT f;
    SetDefaultFont(&f);
    f.lfHeight = height;
    f.lfWeight = weight;
    f.lfItalic = italic;
    f.lfUnderline = underline;
    f.lfStrikeOut = strike;
    f.lfPitchAndFamily = pitchAndFamily;
    f.lfFaceName = face;
    return f;
}

class ChangeFontTest : public ::testing::Test {
protected:
    // The choosers installed below capture test locals by reference, so they must not stay
    // installed after the test.
    void TearDown() override { InstallFontChooser({}); }
    TempDir dir;
    IniFile ini{dir.File("QUORLAP.INI")};
};
} // namespace

TEST(FontConversion, StoredFontSurvivesAQFont) {
    const LOGFONT fonts[] = {
        Font(-13, 400, false, false, false, 0x22, "Tahoma"),
        Font(-20, 700, true, true, true, 0x31, "DejaVu Sans Mono"),
        Font(-9, 300, false, true, false, 0x12, "Times"),
    };
    for (const auto& lf : fonts) {
        const QFont q = FontFromLogFont(lf);
        // A negative height is the character height in pixels: -13 becomes pixel size 13.
        EXPECT_EQ(q.pixelSize(), -lf.lfHeight) << lf.lfFaceName.toStdString();
        EXPECT_EQ(LogFontFromFont(q), lf) << lf.lfFaceName.toStdString();
    }
}

TEST(ColorConversion, RedAndBlueAreNotSwapped) {
    EXPECT_EQ(ColorFromColorRef(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(ColorFromColorRef(RGB(10, 20, 30)), QColor(10, 20, 30));
    EXPECT_EQ(ColorRefFromColor(QColor(10, 20, 30)), RGB(10, 20, 30));
}

TEST_F(ChangeFontTest, ChosenFontReplacesTheFontAndIsStored) {
    QFont font = FontFromLogFont(Font(-13, 400, false, false, false, 0x22, "Tahoma"));
    QFont offered;
    QFont chosen("DejaVu Serif");
    chosen.setPixelSize(18);
    chosen.setBold(true);
    chosen.setItalic(true);
    InstallFontChooser([&](const QFont& initial, QWidget*) {
        offered = initial;
        return std::optional<QFont>(chosen);
    });

    ASSERT_TRUE(ChangeFont(&font, "PRINTERFONT", &ini));
    EXPECT_EQ(offered.family(), "Tahoma");
    EXPECT_EQ(font.family(), "DejaVu Serif");
    EXPECT_EQ(font.pixelSize(), 18);
    EXPECT_TRUE(font.bold());
    EXPECT_TRUE(font.italic());

    LOGFONT stored;
    GetProfileFont("PRINTERFONT", &stored, &ini);
    EXPECT_EQ(stored, LogFontFromFont(font));
    EXPECT_EQ(stored.lfHeight, -18);
    EXPECT_EQ(stored.lfWeight, 700);
}

TEST_F(ChangeFontTest, CancelLeavesFontAndProfileAlone) {
    QFont font("Tahoma");
    font.setPixelSize(13);
    const QFont before = font;
    // An empty optional stands for a cancelled choice.
    InstallFontChooser([](const QFont&, QWidget*) { return std::optional<QFont>(); });
    EXPECT_FALSE(ChangeFont(&font, "PRINTERFONT", &ini));
    EXPECT_EQ(font, before);
    // Even the file must be missing: a cancel writes nothing.
    EXPECT_FALSE(QFile::exists(ini.Path()));
}

TEST_F(ChangeFontTest, WithoutAFontTheChoiceIsStillStored) {
    QFont chosen("DejaVu Sans");
    chosen.setPixelSize(15);
    InstallFontChooser([&](const QFont&, QWidget*) { return std::optional<QFont>(chosen); });
    // The font pointer may be null; the choice then goes to the profile alone, with pixel size 15
    // stored as height -15.
    EXPECT_TRUE(ChangeFont(nullptr, "COMMONFONT", &ini));
    EXPECT_EQ(ini.GetProfileInt("COMMONFONT", "Height", 0), -15);
    EXPECT_EQ(ini.GetProfileString("COMMONFONT", "FaceName"), "DejaVu Sans");
}
