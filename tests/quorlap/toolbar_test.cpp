#include "fixtures/tree_standin.h"
#include "keldra/util/inifile.h"
#include "tests/support/recordingprompter.h"
#include "tests/support/tempdir.h"

#include <QAction>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// These are the Windows virtual key codes, which run in sequence from F1 = 112, so F2 is 113 and
// F12 is 123.
constexpr int VK_F2 = 113, VK_F3 = 114, VK_F4 = 115, VK_F6 = 117, VK_F7 = 118, VK_F8 = 119, VK_F11 = 122,
              VK_F12 = 123, VK_F5 = 116;

class Toolbar : public ::testing::Test {
protected:
    // Texts and the recorded prompts outlive a single test. Without this reset, a test that loads
    // its own language file would change the captions that the next one expects.
    void SetUp() override {
        LoadEnglishTexts();
        TestPrompter().Clear();
    }
    // Must stay declared before the profile: members are built in order of declaration, and the
    // profile's path is taken from this directory.
    TempDir dir;
    IniFile profile{dir.File("QUORLAP.INI")};
};
} // namespace

TEST_F(Toolbar, ButtonsInTableOrderWithCaptionsTooltipsAndPictures) {
    TKalveroToolBarCtrl bar;
    bar.Create(&profile);
    // The list is compared position by position, so a button that moves fails the test just as a
    // missing one does.
    const QList<int> expected{142, 104,  102,  177,  103, 810,  812,  585, 587, 366,  809,  141, 401,
                              402, 3054, 3051, 3052, 460, 3053, 3050, 348, 644, 3055, 3056, 459};
    EXPECT_EQ(bar.Commands(), expected);
    // 471 can be put on the bar by customising but is not there by default, hence no action for
    // it.
    EXPECT_EQ(bar.ActionOf(471), nullptr);
    struct Row {
        int command;
        const char* caption;
        const char* tooltip;
    } rows[] = {
        {142, "Delete", "Delete the selected race"},
        {104, "New race", "Make a new race (F2)"},
        {102, "Start", "Start or resume the selected heat (F3)"},
        {177, "Pause", "Pause the running heat (F4)"},
        {103, "End", "End the selected heat"},
        {810, "Red flag", "Show the red flag in the running heat"},
        {812, "Yellow flag", "Show the yellow flag in the running heat"},
        {585, "Lock", "Lock the finished heat and print its result"},
        {587, "Unlock", "Unlock the locked heat"},
        {366, "Start positions", "Compute the start positions of the selected activity"},
        {809, "Result", "Compute the result of the selected activity"},
        {141, "Restart", "Restart the selected heat"},
        {401, "Schedule", "Show the heats as a schedule (F11)"},
        {402, "Groups", "Show the races with their groups (F11)"},
        {3054, "Result window", "Show the result"},
        {3051, "Lap times", "Show the result by lap times (F7)"},
        {3052, "Result list", "Show the result list (F8)"},
        {460, "All laps", "Show all laps"},
        {3053, "DiffTime", "Result by the most even lap times"},
        {3050, "Position", "Show the result"},
        {348, "Change car", "Change the car of a driver"},
        {644, "Secretary", "Show the secretary's list"},
        {3055, "Start positions", "Show the start positions (F6)"},
        {3056, "Start grid", "Show the start grid"},
        {459, "Print", "Print the open display windows set to print after the heat (F12)"},
    };
    for (const Row& row : rows) {
        QAction* action = bar.ActionOf(row.command);
        // Stops the test here, since the checks below dereference the action.
        ASSERT_TRUE(action) << row.command;
        EXPECT_EQ(action->text(), row.caption);
        // A caption cut to its button's width stands in full in front of the tooltip.
        EXPECT_TRUE(action->toolTip().endsWith(row.tooltip)) << action->toolTip().toStdString();
        EXPECT_FALSE(action->icon().pixmap(32, 32, QIcon::Normal).isNull());
        EXPECT_FALSE(action->icon().pixmap(32, 32, QIcon::Disabled).isNull());
        EXPECT_FALSE(action->icon().pixmap(32, 32, QIcon::Active).isNull());
        // These three start hidden, yet they keep their place in Commands() and have an action
        // with text and pictures. Hiding is therefore a different thing from being off the bar.
        const bool hidden = row.command == 177 || row.command == 810 || row.command == 812;
        EXPECT_EQ(bar.IsButtonHidden(row.command), hidden) << row.command;
    }
    // A pressed button posts its command.
    std::vector<int> posted;
    // Takes the place of the owning window, so the test sees the bare command number that a press
    // sends out.
    bar.post = [&](int command) { posted.push_back(command); };
    bar.ActionOf(3051)->trigger();
    EXPECT_EQ(posted, std::vector<int>{3051});
}

TEST_F(Toolbar, SizesComeFromTheProfile) {
    TKalveroToolBarCtrl plain;
    // The profile holds no sizes yet, so the bar falls back to its defaults: pictures of 32x32 on
    // buttons of 69x50.
    plain.Create(&profile);
    EXPECT_EQ(plain.BitmapSize(), QSize(32, 32));
    EXPECT_EQ(plain.ButtonSize(), QSize(69, 50));
    EXPECT_EQ(plain.iconSize(), QSize(32, 32));
    // RIGHT carries the width and BOTTOM the height, so 24 and 20 must come out as QSize(24, 20)
    // and not the other way round.
    profile.WriteProfileInt("CKalveroDlg", "BitMapSizeRIGHT", 24);
    profile.WriteProfileInt("CKalveroDlg", "BitMapSizeBOTTOM", 20);
    profile.WriteProfileInt("CKalveroDlg", "IconSizeRIGHT", 80);
    profile.WriteProfileInt("CKalveroDlg", "IconSizeBOTTOM", 60);
    TKalveroToolBarCtrl sized;
    sized.Create(&profile);
    EXPECT_EQ(sized.BitmapSize(), QSize(24, 20));
    EXPECT_EQ(sized.ButtonSize(), QSize(80, 60));
    // Looks at the real button widget as well, because a size that is stored but not applied would
    // pass the check above.
    EXPECT_EQ(sized.widgetForAction(sized.ActionOf(102))->size(), QSize(80, 60));
}

TEST_F(Toolbar, LongTooltipIsCut) {
    // Entry 142 is the caption and 211 the tooltip of the same button. The tooltip gets 100
    // characters, of which 79 remain.
    dir.Write("long.lang",
              "142,DeleteRace,\"Delete\"\r\n211,TipDeleteRace,\"" + QByteArray(100, 'x') + "\"\r\n");
    ASSERT_TRUE(CMiString::LoadFromFile(dir.File("long.lang")));
    TKalveroToolBarCtrl bar;
    // Create also works without a profile.
    bar.Create(nullptr);
    EXPECT_EQ(bar.ActionOf(142)->toolTip(), QString(79, 'x'));
}

// Captions wider than the button are cut in the middle on the bar; the tooltip keeps them whole.
TEST_F(Toolbar, CutCaptionStandsWholeInTheTooltip) {
    const QByteArray wide(24, 'W');
    // Button 102 gets a caption of 24 wide letters, while 104 gets a single letter that fits at
    // both widths and so must show its plain tooltip each time.
    dir.Write("captions.lang", "102,StartRace,\"" + wide + "\"\r\n213,TipStartRace,\"Start the heat\"\r\n" +
                                   "104,NewRace,\"N\"\r\n212,TipNewRace,\"Make a race\"\r\n");
    ASSERT_TRUE(CMiString::LoadFromFile(dir.File("captions.lang")));
    struct Case {
        int buttonWidth;
        const char* startTip;
    } cases[] = {{69, "WWWWWWWWWWWWWWWWWWWWWWWW\nStart the heat"}, {1000, "Start the heat"}};
    // At a width of 69 the caption is cut, so the tooltip starts with the whole caption and a line
    // break. At 1000 it fits and the tooltip stands alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttonWidth);
        profile.WriteProfileInt("CKalveroDlg", "IconSizeRIGHT", c.buttonWidth);
        TKalveroToolBarCtrl bar;
        bar.Create(&profile);
        EXPECT_EQ(bar.ActionOf(102)->toolTip(), c.startTip);
        EXPECT_EQ(bar.ActionOf(104)->toolTip(), "Make a race");
    }
}

TEST_F(Toolbar, FunctionKeysPressEnabledButtonsOnly) {
    TreeMainWindow w;
    w.toolbar.Create(&profile);
    // F11 serves two buttons: 401 while it is enabled, 402 when 401 is disabled, and nothing when
    // both are. F5 belongs to no button, so it must be refused even with the whole bar enabled.
    struct Case {
        int vk;
        std::vector<int> disabled;
        std::vector<int> posted;
    } cases[] = {
        {VK_F2, {}, {104}},     {VK_F3, {}, {102}},       {VK_F4, {}, {177}},  {VK_F6, {}, {3055}},
        {VK_F7, {}, {3051}},    {VK_F8, {}, {3052}},      {VK_F12, {}, {459}}, {VK_F11, {}, {401}},
        {VK_F11, {401}, {402}}, {VK_F11, {401, 402}, {}}, {VK_F2, {104}, {}},  {VK_F12, {459}, {}},
        {VK_F5, {}, {}},
    };
    for (const Case& c : cases) {
        // One bar serves all the cases, so what the case before disabled has to be enabled again
        // first.
        for (int command : w.toolbar.Commands())
            w.toolbar.EnableButton(command, true);
        for (int command : c.disabled)
            w.toolbar.EnableButton(command, false);
        w.commands.clear();
        // The return value tells whether the key was used: F2 with 104 disabled posts nothing and
        // must return false.
        EXPECT_EQ(w.KeyDown(c.vk), !c.posted.empty()) << c.vk;
        EXPECT_EQ(w.commands, c.posted) << c.vk;
    }
}

TEST_F(Toolbar, ToolStatesHideAndEnableButtonsAndTheBar) {
    TKalveroToolBarCtrl bar;
    bar.Create(&profile);
    // 177 starts hidden and 102 starts shown, so both calls change something and neither can pass
    // by doing nothing.
    bar.HideButton(177, false);
    EXPECT_FALSE(bar.IsButtonHidden(177));
    bar.HideButton(102, true);
    EXPECT_TRUE(bar.IsButtonHidden(102));
    bar.EnableButton(103, false);
    EXPECT_FALSE(bar.IsButtonEnabled(103));
    EXPECT_FALSE(bar.widgetForAction(bar.ActionOf(103))->isEnabled());
    // Disabling the bar reaches a button that was not disabled itself, and enabling the bar gives
    // that button back.
    bar.setEnabled(false);
    EXPECT_FALSE(bar.widgetForAction(bar.ActionOf(104))->isEnabled());
    bar.setEnabled(true);
    EXPECT_TRUE(bar.widgetForAction(bar.ActionOf(104))->isEnabled());
}

TEST_F(Toolbar, CustomisedChoiceIsKeptInTheProfile) {
    TKalveroToolBarCtrl bar;
    bar.Create(&profile);
    ToolbarCustomizeDlg dialog(bar.Commands());
    ToolbarChoice& choice = dialog.Choice();
    // The 25 default buttons plus 471. An assertion, because the rows up to 25 are indexed below.
    ASSERT_EQ(choice.Entries().size(), 26);
    // Every table entry with its caption; the left-out entry comes last, not on the bar.
    EXPECT_EQ(choice.Entries()[0].text, "Delete");
    EXPECT_EQ(choice.Entries()[25].command, 471);
    EXPECT_EQ(choice.Entries()[25].text, "Toolbar");
    EXPECT_FALSE(choice.Entries()[25].onBar);
    dialog.Help();
    EXPECT_EQ(TestPrompter().Texts(), QStringList{"Help not implemented!"});
    // Take the second button off, put 471 on and move it to the front.
    choice.SetOnBar(1, false);
    // Row 25 is still 471 here: taking a button off leaves its entry in the list, so the rows do
    // not shift.
    choice.SetOnBar(25, true);
    // Each call moves the entry up one row, so 25 calls bring it from row 25 to row 0, where a
    // further move up is refused.
    for (int row = 25; row > 0; --row)
        ASSERT_TRUE(choice.Move(row, -1));
    EXPECT_FALSE(choice.Move(0, -1));
    bar.ApplyChoice(choice.Commands());
    const QList<int> chosen = bar.Commands();
    // The old order began 142, 104, 102. With 104 off and 471 in front, it begins 471, 142, 102.
    EXPECT_EQ(chosen.mid(0, 3), (QList<int>{471, 142, 102}));
    EXPECT_FALSE(chosen.contains(104));
    // ApplyChoice has already written the profile, as a comma-separated list with one item for
    // each button.
    EXPECT_EQ(profile.GetProfileString("TKalveroToolBarCtrl", "Buttons").split(',').size(), chosen.size());
    // The next start restores it.
    TKalveroToolBarCtrl next;
    next.Create(&profile);
    EXPECT_EQ(next.Commands(), chosen);
    // A damaged value keeps the known commands.
    profile.WriteProfileString("TKalveroToolBarCtrl", "Buttons", "102,abc,9999,102,103");
    TKalveroToolBarCtrl damaged;
    damaged.Create(&profile);
    // From the damaged value, abc is no number, 9999 is no known command and the second 102 is a
    // duplicate, which leaves 102 and 103 in their order.
    EXPECT_EQ(damaged.Commands(), (QList<int>{102, 103}));
}
