/*
 * Builds the main window and checks its texts, menus, child positions, fonts, debug dump and
 * choice of language file. The layout arithmetic is tested without a window; the other tests get
 * theirs from MakeWindow. Held keys, profile entries and settings are put in place before that
 * call, and the finished window is then examined for their effect. The profile and the general
 * settings live outside the window, so the language test puts back the setting it changes.
 */
#include "keldra/util/cmistring.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/paths.h"
#include "keldra/util/profilehelpers.h"
#include "keldra/widgets/changefont.h"
#include "keldra/widgets/fontconv.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/main/mainlayout.h"
#include "quorlap/main/mainmenus.h"
#include "quorlap/main/toolbar.h"
#include "tests/quorlap/shell_support.h"
#include "tests/support/tempdir.h"

#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

namespace {

using MainWindowStart = ShellTest;

// The expected texts are looked up by id after the window is built, since building it loads the
// language file. The comparison therefore holds for whichever language that file is in.
TEST_F(MainWindowStart, MenusButtonsAndTitleCarryTheirLanguageTexts) {
    auto window = MakeWindow();
    EXPECT_EQ(window->windowTitle(), "Quorlap");
    const int menuTexts[] = {474, 483, 488, 499, 502, 505, 512, 521};
    for (int position = 0; position < 8; ++position) {
        QString text = CMiString::GetLangString(menuTexts[position]);
        if (position == 7)
            text += " Quorlap";
        EXPECT_EQ(window->GetMenu(position)->title(), text) << position;
    }
    // Pairs of command id and text id. Two commands may share a text: 32995 and 32996 both show
    // 493, and 3056 and 33038 both show 501.
    const std::pair<int, int> items[] = {
        {32852, 472}, {32853, 473}, {32872, 476}, {32833, 478}, {32859, 479}, {32860, 480}, {32858, 481},
        {32869, 482}, {32815, 484}, {33009, 485}, {32878, 486}, {3039, 487},  {3050, 489},  {3049, 463},
        {33017, 273}, {32994, 492}, {32995, 493}, {32996, 493}, {3051, 495},  {3052, 496},  {3053, 497},
        {3054, 498},  {3055, 500},  {3056, 501},  {33038, 501}, {3057, 503},  {33035, 629}, {460, 504},
        {32984, 506}, {32980, 508}, {3046, 509},  {3047, 510},  {3040, 511},  {3042, 513},  {3041, 514},
        {3043, 515},  {3044, 516},  {3045, 517},  {3038, 518},  {33005, 519}, {32887, 520}, {3048, 522}};
    for (const auto& [command, text] : items) {
        // An assertion that ends the test, because the item is dereferenced in the next check.
        ASSERT_NE(window->GetMenuItem(command), nullptr) << command;
        EXPECT_EQ(window->GetMenuItem(command)->text(), CMiString::GetLangString(text)) << command;
        // Every text the window shows is in the language file, not a stand-in.
        EXPECT_FALSE(CMiString::GetLangString(text).startsWith("String id=")) << text;
    }
    const int buttonTexts[] = {208, 112, 113};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(window->GetGridButton(i)->text(), CMiString::GetLangString(buttonTexts[i]));
}

TEST_F(MainWindowStart, AdministrationMenuOnlyWhileShiftAndCtrlAreHeld) {
    const std::pair<Qt::KeyboardModifiers, bool> cases[] = {
        {Qt::NoModifier, false},
        {Qt::ShiftModifier, false},
        {Qt::ControlModifier, false},
        {Qt::ShiftModifier | Qt::ControlModifier, true},
    };
    for (const auto& [held, shown] : cases) {
        // The keys are held before the window is made, and each case makes a new window: the menu
        // is either built in or absent, so one window could not serve two cases.
        HoldModifiers(held);
        auto window = MakeWindow();
        EXPECT_EQ(window->GetMenuBar()->actions().size(), shown ? 9 : 8) << int(held);
        EXPECT_EQ(window->GetMenu(8) != nullptr, shown);
        for (int command : {33024, 33027, 33033, 33041, 33032, 33029})
            EXPECT_EQ(window->GetMenuItem(command) != nullptr, shown) << command;
    }
}

// Both halves come from the integer half of the width. For 801 that is 400: the tree is 400 wide,
// the grid and panel start at 403 and are 400 - 7 = 393 wide, so the odd pixel is dropped. The
// grid starts 32 below the toolbar: with a height of 400 and a toolbar of 40 it stands at 72 and
// is 400 - 40 - 32 = 328 high. The buttons are 75 apart from the half onwards.
TEST(MainWindowLayout, ChildrenStandWhereTheClientSizeSaysTable) {
    struct Case {
        int w, h, toolbar;
        QRect tree, grid, panel;
        int buttonX[3];
        int buttonY;
    };
    const Case cases[] = {
        {1000, 700, 0, {0, 0, 500, 700}, {503, 32, 493, 668}, {503, 0, 493, 700}, {500, 575, 650}, 0},
        {1000, 700, 50, {0, 50, 500, 650}, {503, 82, 493, 618}, {503, 50, 493, 650}, {500, 575, 650}, 50},
        {801, 400, 40, {0, 40, 400, 360}, {403, 72, 393, 328}, {403, 40, 393, 360}, {400, 475, 550}, 40},
    };
    for (const Case& c : cases) {
        const MainLayout layout = ComputeMainLayout(c.w, c.h, c.toolbar);
        EXPECT_EQ(layout.tree, c.tree);
        EXPECT_EQ(layout.grid, c.grid);
        EXPECT_EQ(layout.panel, c.panel);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(layout.buttons[i], QRect(c.buttonX[i], c.buttonY, 70, 30));
    }
}

TEST_F(MainWindowStart, WindowLaysItsChildrenOutOnResize) {
    auto window = MakeWindow();
    window->LayoutChildren(1000, 700);
    // Everything stands below the toolbar, which takes the width.
    const int h = window->GetToolBar()->height();
    EXPECT_GT(h, 0);
    EXPECT_EQ(window->GetToolBar()->geometry(), QRect(0, 0, 1000, h));
    EXPECT_EQ(window->GetGridButton(1)->geometry(), QRect(575, h, 70, 30));
    // The children are found by object name. The height is 700 - h - 32, the same sum as in the
    // layout table.
    EXPECT_EQ(window->GetClient()->findChild<QWidget*>("1150")->geometry(), QRect(503, h + 32, 493, 668 - h));
    EXPECT_EQ(window->GetClient()->findChild<QWidget*>("1039")->geometry(), QRect(0, h, 500, 700 - h));
}

TEST_F(MainWindowStart, FontsComeFromTheirProfileEntriesAndCommandsStoreThem) {
    IniFile profile(ConfigFile("QUORLAP.INI"));
    LOGFONT stored;
    SetDefaultFont(&stored);
    // Stored for the printer header alone. The common font must not come out at -21, which shows
    // that each font reads its own entry.
    stored.lfHeight = -21;
    stored.lfFaceName = "Courier";
    WriteProfileFont("PRINTERHEADERFONT", &stored, &profile);
    auto window = MakeWindow();
    EXPECT_EQ(LogFontFromFont(*window->GetPrinterHeaderFont()).lfHeight, -21);
    EXPECT_NE(LogFontFromFont(*window->GetCommonFont()).lfHeight, -21);

    QFont chosen("Serif");
    chosen.setPixelSize(17);
    // Stands in for the font dialog, so that the commands run without a user. A chosen pixel size
    // of 17 is stored as height -17, the negative sign marking a character height in a LOGFONT.
    InstallFontChooser([&](const QFont&, QWidget*) { return std::optional<QFont>(chosen); });
    const std::pair<int, const char*> commands[] = {{KalveroCmd::CommonFont, "COMMONFONT"},
                                                    {KalveroCmd::PrinterFont, "PRINTERFONT"},
                                                    {KalveroCmd::PrinterHeaderFont, "PRINTERHEADERFONT"},
                                                    {KalveroCmd::PrinterFooterFont, "PRINTERFOOTERFONT"}};
    for (const auto& [command, entry] : commands) {
        window->OnCommand(command);
        LOGFONT read;
        GetProfileFont(entry, &read, &profile);
        EXPECT_EQ(read.lfHeight, -17) << entry;
    }
    // The chooser refers to the local font chosen, so it has to be taken out before the function
    // returns.
    InstallFontChooser(nullptr);
}

// A new window has counted no idle minutes and has no limit, so both values are 0. The names must
// match the dump letter for letter, odd spelling included.
TEST_F(MainWindowStart, DebugDumpNamesBothIdleValues) {
    auto window = MakeWindow();
    window->Debug();
    const QStringList lines = LogLines("dump.txt");
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.join('\n').contains("CKalveroDlg::Debug() m_minInative(0) m_iCountMinuteForlogOut(0)"));
}

} // namespace

namespace {

TEST_F(MainWindowStart, LanguageFileComesFromTheInstallPathAndTheLanguageSetting) {
    TempDir folder;
    // The language names the file: "en" here, where the installation folder's file is Swedish.
    QFile file(folder.File("en.lang"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("474,MenuFile,\"Filen\"\r\n");
    file.close();
    IniFile profile(ConfigFile("QUORLAP.INI"));
    // Kept for the last line of the test. The one assertion that can end the test early stands
    // above, before any setting is changed.
    const QString language = GetValueFromGeneralSettings(49, nullptr);
    profile.WriteProfileString("INSTALL", "PATH", folder.Path());
    SetValueGeneralSettings(49, QStringLiteral("en"), nullptr);
    {
        // The inner scope ends this window before the path and language change for the next one.
        auto window = MakeWindow();
        EXPECT_EQ(window->GetMenu(0)->title(), "Filen");
    }
    // Without the PATH entry the language file is found elsewhere, and "sv" there gives "Arkiv".
    // The folder's single-entry file is no longer used.
    profile.DeleteKey("INSTALL", "PATH");
    SetValueGeneralSettings(49, QStringLiteral("sv"), nullptr);
    auto window = MakeWindow();
    EXPECT_EQ(window->GetMenu(0)->title(), "Arkiv");
    SetValueGeneralSettings(49, language, nullptr);
}

} // namespace
