/*
 * Checks what a window takes from its profile section and writes back: place, border, font, lock,
 * flags and the popup menu that shows them. A test sets keys with Set, opens a window whose
 * sClassName names the section, sends menu commands through OnCommand and reads the result with
 * Key. Keys must be set before the window is opened, because the tests expect their effect right
 * afterwards. OnOK and OnCancel close a window and store its place, except when the layout is
 * locked or there is no profile.
 */
#include "keldra/util/profilehelpers.h"
#include "keldra/widgets/changefont.h"
#include "keldra/widgets/fontconv.h"
#include "tests/quorlap/views_windows.h"

#include <QFile>

namespace {
using Entry = MenuEntry;

class WindowTest : public ViewsTest {};

struct PlaceCase {
    const char* what;
    std::vector<std::pair<const char*, int>> keys;
    QRect defaultRect; // empty: GetDefaultRect changes nothing
    QRect expected;
};

TEST_F(WindowTest, OpensAtTheStoredPlaceWithinTheMinimumSize) {
    // Each value falls back on its own. With X = 7 over the default (40, 30, 1024, 768), only the
    // left edge changes, to 7. A stored size of 10 by 5 is raised to 30 by 25, while the position
    // keeps its default of 12, 12.
    const std::vector<PlaceCase> cases = {
        {"no keys", {}, {}, QRect(12, 12, 788, 588)},
        {"stored", {{"X", 100}, {"Y", 50}, {"WIDHT", 400}, {"HEIGHT", 300}}, {}, QRect(100, 50, 400, 300)},
        {"too small", {{"WIDHT", 10}, {"HEIGHT", 5}}, {}, QRect(12, 12, 30, 25)},
        {"subclass default", {}, QRect(40, 30, 1024, 768), QRect(40, 30, 1024, 768)},
        {"key over default", {{"X", 7}}, QRect(40, 30, 1024, 768), QRect(7, 30, 1024, 768)},
    };
    int n = 0;
    for (const PlaceCase& c : cases) {
        // The cases share one profile, so each gets its own section, Place1 and so on; otherwise
        // keys of an earlier case would leak into a later one.
        const QString name = QStringLiteral("Place%1").arg(++n);
        for (const auto& [key, value] : c.keys)
            Set(name, key, value);
        auto* window = new PlainWindow(&m_Main, name);
        // The hook must be in place before Open, which asks for the default. It refers to c, so it
        // may be called only during this round of the loop.
        if (!c.defaultRect.isEmpty())
            window->defaultRect = [&c](QRect* r) { *r = c.defaultRect; };
        Open(window);
        EXPECT_EQ(window->geometry(), c.expected) << c.what;
    }
}

TEST_F(WindowTest, ClosingWritesThePlaceAsDecimalTextAndAnUnchangedWindowWritesTheSame) {
    auto* window = Open(new PlainWindow(&m_Main, "DiffTimeDlg"));
    window->setGeometry(140, 60, 500, 320);
    window->OnOK();
    EXPECT_EQ(Key("DiffTimeDlg", "X"), "140");
    EXPECT_EQ(Key("DiffTimeDlg", "Y"), "60");
    // WIDHT is the literal key text, and a stored width is found only under this spelling.
    EXPECT_EQ(Key("DiffTimeDlg", "WIDHT"), "500");
    EXPECT_EQ(Key("DiffTimeDlg", "HEIGHT"), "320");

    // Comparing the bytes of the whole file also catches changes outside the window's own section,
    // such as a new order or format.
    const QByteArray before = m_Dir.Read("QUORLAP.INI");
    auto* again = Open(new PlainWindow(&m_Main, "DiffTimeDlg"));
    EXPECT_EQ(again->geometry(), QRect(140, 60, 500, 320));
    again->OnCancel();
    EXPECT_EQ(m_Dir.Read("QUORLAP.INI"), before);
}

TEST_F(WindowTest, WithoutProfileDefaultsAreReadTheWindowCountsLockedAndNothingIsWritten) {
    // Null means no profile at all, which differs from a profile without keys: there, a window is
    // not locked.
    SetProgramProfile(nullptr);
    auto* window = Open(new PlainWindow(&m_Main, "NoProfile", true, true));
    EXPECT_EQ(window->geometry(), QRect(12, 12, 788, 588));
    EXPECT_TRUE(window->IsExternPrint());
    EXPECT_TRUE(window->IsSettingsLocked());
    EXPECT_FALSE(IsShowAllways("NoProfile", true));
    // Even ToggleLock is among these, since without a profile there is nowhere to store a lock.
    for (int id : {WindowCommand::ToggleBorder, WindowCommand::ToggleLock, WindowCommand::ToggleExternPrint,
                   WindowCommand::ChangeFont, WindowCommand::DefaultFont})
        window->OnCommand(id);
    EXPECT_TRUE(window->HasBorder());
    window->OnCancel();
    // Not even an empty file may be created.
    EXPECT_FALSE(QFile::exists(m_Ini.Path()));
}

TEST_F(WindowTest, BorderComesFromTheProfileAndItsToggleWritesAndChangesTheFrame) {
    Set("Frameless", "HaveBorder", 0);
    auto* window = Open(new PlainWindow(&m_Main, "Frameless"));
    EXPECT_FALSE(window->HasBorder());
    // Index 4 holds only because this window offers neither of the two optional items, which would
    // come before it. The tick means no border, so it is set while HaveBorder is 0.
    EXPECT_TRUE(window->PopupMenu()[4].checked) << "32985 ticked";

    window->OnCommand(WindowCommand::ToggleBorder);
    EXPECT_TRUE(window->HasBorder());
    EXPECT_EQ(Key("Frameless", "HaveBorder"), "1");
    window->OnCommand(WindowCommand::ToggleBorder);
    EXPECT_FALSE(window->HasBorder());
    EXPECT_EQ(Key("Frameless", "HaveBorder"), "0");
    // Qt hides a window when its frame flags change, so the toggle has to leave it shown again.
    EXPECT_TRUE(window->isVisible());
}

TEST_F(WindowTest, FontIsTheWindowsOwnOrACopyOfTheCommonFont) {
    // Set before any window is opened, and different from the own font below in family and size,
    // so that a mix-up shows.
    m_Main.GetCommonFont()->setFamily("DejaVu Sans");
    m_Main.GetCommonFont()->setPixelSize(17);
    LOGFONT own;
    SetDefaultFont(&own);
    // By the Win32 convention a negative height is the character height in pixels, here 23.
    own.lfHeight = -23;
    own.lfWeight = 700;
    own.lfFaceName = "DejaVu Serif";
    // The font lies in a section of its own, the window's name followed by FONT. HaveFont in the
    // window's section decides whether it is used.
    WriteProfileFont("OwnFontFONT", &own, &m_Ini);
    Set("OwnFont", "HaveFont", 1);

    auto* mine = Open(new PlainWindow(&m_Main, "OwnFont"));
    ASSERT_TRUE(mine->GetWindowFont());
    EXPECT_EQ(*mine->GetWindowFont(), FontFromLogFont(own));
    auto* common = Open(new PlainWindow(&m_Main, "CommonFont"));
    ASSERT_TRUE(common->GetWindowFont());
    EXPECT_EQ(*common->GetWindowFont(), *m_Main.GetCommonFont());
    // Compares the pointers, not the fonts: the window must hold its own object with equal values.
    EXPECT_NE(common->GetWindowFont(), m_Main.GetCommonFont()) << "a copy, not the main window's";
}

TEST_F(WindowTest, ChosenFontIsStoredAndTheGridTakesItDefaultFontGoesBack) {
    // Never opened. RaceWindow builds its grid only when it is given a database object.
    CKalveroDB db;
    auto* window = Open(new RaceWindow(&m_Main, &db, "FontGrid", {146}));
    QFont chosen("DejaVu Serif");
    chosen.setPixelSize(31);
    InstallFontChooser([&](const QFont&, QWidget*) { return std::optional<QFont>(chosen); });
    window->OnCommand(WindowCommand::ChangeFont);
    // The chooser is global and refers to the local font, so it is removed before that font goes
    // out of scope.
    InstallFontChooser({});
    EXPECT_EQ(Key("FontGrid", "HaveFont"), "1");
    // Stored as a negative height, so 31 pixels become -31.
    EXPECT_EQ(m_Ini.GetProfileInt("FontGridFONT", "Height", 0), -31);
    EXPECT_EQ(window->GetGridCtrl()->font().pixelSize(), 31);

    // The way back clears the flag, and both the window and its grid must take the common font
    // again.
    window->OnCommand(WindowCommand::DefaultFont);
    EXPECT_EQ(Key("FontGrid", "HaveFont"), "0");
    EXPECT_EQ(*window->GetWindowFont(), *m_Main.GetCommonFont());
    EXPECT_EQ(window->GetGridCtrl()->font(), *m_Main.GetCommonFont());
}

TEST_F(WindowTest, CancelledFontChoiceChangesNothing) {
    auto* window = Open(new PlainWindow(&m_Main, "KeepFont"));
    // An empty optional stands for a cancelled dialog.
    InstallFontChooser([](const QFont&, QWidget*) { return std::optional<QFont>(); });
    window->OnCommand(WindowCommand::ChangeFont);
    InstallFontChooser({});
    // Empty means that the key was never written; a stored 0 would read as the text 0.
    EXPECT_EQ(Key("KeepFont", "HaveFont"), "");
}

TEST_F(WindowTest, LockedLayoutSnapsBackWritesNothingAndIgnoresEveryToggleButTheLock) {
    Set("Locked", "SettingsLocked", 1);
    Set("Locked", "X", 40);
    Set("Locked", "Y", 30);
    CKalveroDB db;
    auto* window = Open(new RaceWindow(&m_Main, &db, "Locked", {146}));
    // Only X and Y are stored, so width and height are the defaults.
    const QRect stored(40, 30, 788, 588);
    ASSERT_EQ(window->geometry(), stored);
    window->setGeometry(300, 200, 100, 90);
    // The window snaps back through events, not inside setGeometry. The limit of ten rounds ends
    // the wait if it never does.
    for (int i = 0; i < 10 && window->geometry() != stored; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(window->geometry(), stored);

    // Remembered rather than assumed, since the grid picks the starting state.
    const bool scrollBars = window->GetGrid()->GetEnableScrollBar();
    for (int id :
         {WindowCommand::ToggleBorder, WindowCommand::ToggleShowAllways, WindowCommand::ToggleExternPrint,
          WindowCommand::ChangeFont, WindowCommand::DefaultFont, WindowCommand::GridScrollBars})
        window->OnCommand(id);
    EXPECT_TRUE(window->HasBorder());
    EXPECT_EQ(window->GetGrid()->GetEnableScrollBar(), scrollBars);
    // Read just before closing, so a difference below can come only from OnCancel.
    const QByteArray before = m_Dir.Read("QUORLAP.INI");
    window->OnCancel();
    EXPECT_EQ(m_Dir.Read("QUORLAP.INI"), before) << "neither rectangle nor grid layout";

    // A second window on the same section, which is still locked: the lock toggle must work there,
    // or a layout could never be unlocked.
    auto* unlocked = Open(new PlainWindow(&m_Main, "Locked"));
    unlocked->OnCommand(WindowCommand::ToggleLock);
    EXPECT_EQ(Key("Locked", "SettingsLocked"), "0");
    EXPECT_FALSE(unlocked->IsSettingsLocked());
}

TEST_F(WindowTest, PopupMenuOrdersItsItemsAndTicks) {
    struct Case {
        const char* what;
        bool offerShow, offerPrint;
        std::vector<std::pair<const char*, int>> keys;
        MenuEntries expected;
    };
    // An empty entry is a separator. Ticks do not all mean a 1 in the profile: 32986 and 32991 are
    // ticked when ShowAllways and SettingsLocked are 1, but 32987 and 32985 when ExternPrint and
    // HaveBorder are 0. With the keys missing nothing is ticked, and items that are not offered
    // are left out, not greyed.
    const std::vector<Case> cases = {
        {"plain",
         false,
         false,
         {},
         {{32862, T(314)},
          {},
          {32863, T(555)},
          {32864, T(556)},
          {32985, T(557)},
          {},
          {32934, T(558)},
          {32991, T(660)}}},
        {"offered, keys missing",
         true,
         true,
         {},
         {{32862, T(314)},
          {},
          {32986, T(553)},
          {32987, T(554)},
          {32863, T(555)},
          {32864, T(556)},
          {32985, T(557)},
          {},
          {32934, T(558)},
          {32991, T(660)}}},
        {"offered and set",
         true,
         true,
         {{"ShowAllways", 1}, {"ExternPrint", 0}, {"HaveBorder", 0}, {"SettingsLocked", 1}},
         {{32862, T(314)},
          {},
          {32986, T(553), true},
          {32987, T(554), true},
          {32863, T(555)},
          {32864, T(556)},
          {32985, T(557), true},
          {},
          {32934, T(558)},
          {32991, T(660), true}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString name = QStringLiteral("Menu%1").arg(++n);
        for (const auto& [key, value] : c.keys)
            Set(name, key, value);
        auto* window = Open(new PlainWindow(&m_Main, name, c.offerShow, c.offerPrint));
        EXPECT_EQ(window->PopupMenu(), c.expected) << c.what;
    }
}

TEST_F(WindowTest, ShowAllwaysAndExternPrintTogglesFlipTheirKeys) {
    auto* window = Open(new PlainWindow(&m_Main, "Flags", true, true));
    EXPECT_FALSE(IsShowAllways("Flags", false));
    window->OnCommand(WindowCommand::ToggleShowAllways);
    EXPECT_TRUE(IsShowAllways("Flags", false));
    // A missing ExternPrint key counts as on, so the first toggle writes 0. A missing ShowAllways
    // counts as off, so its first toggle turns it on.
    EXPECT_TRUE(window->IsExternPrint());
    window->OnCommand(WindowCommand::ToggleExternPrint);
    EXPECT_EQ(Key("Flags", "ExternPrint"), "0");
    EXPECT_FALSE(window->IsExternPrint());
    window->OnCommand(WindowCommand::ToggleExternPrint);
    EXPECT_TRUE(window->IsExternPrint());
}

TEST_F(WindowTest, GridWindowAddsItsLayoutItemsAndOneItemPerColumn) {
    // Hides the column with caption 127, which is why item 2002 is expected without a tick.
    Set("GridMenu", "RaceTime_Show", 0);
    Set("GridMenu", "EnableScrollBar", 1);
    CKalveroDB db;
    auto* window = Open(new RaceWindow(&m_Main, &db, "GridMenu", {146, 127, 186}));
    const MenuEntries menu = window->PopupMenu();
    const MenuEntries expected = {
        {}, {1997, T(1997), true}, {1998, T(1998), false}, {1999, T(1999), true}, {2000, T(2000), true},
        {}, {2001, T(146), true},  {2002, T(127), false},  {2003, T(186), true}};
    // Eight entries of the plain menu, then a separator, four layout items, another separator and
    // three columns: 8 + 9 = 17. The size is asserted first because the next line skips eight
    // entries.
    ASSERT_EQ(menu.size(), 17u);
    EXPECT_EQ(MenuEntries(menu.begin() + 8, menu.end()), expected);

    // Without captions the grid gets no columns, and the menu stays at the eight plain entries.
    auto* bare = Open(new RaceWindow(&m_Main, &db, "NoColumns"));
    EXPECT_EQ(bare->PopupMenu().size(), 8u) << "no grid items without column records";
}
} // namespace
