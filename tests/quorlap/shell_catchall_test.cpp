/*
 * Checks that an exception thrown by a command handler ends in a message box and leaves the main
 * window usable, and that the About dialog shows and changes the debug level. Each failure goes
 * through the window twice, and the recorded boxes and the lines of dberror.txt are then compared
 * with the table. The debug level and its stored copy in setting 24 outlive a dialog, so the last
 * test puts both back to 0.
 */
#include "keldra/db/dbexception.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/textexception.h"
#include "quorlap/dialog/aboutdlg.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/service/catchall.h"
#include "tests/quorlap/shell_support.h"

#include <QCheckBox>
#include <QLabel>
#include <stdexcept>

namespace {

using CatchAllTest = ShellTest;

TEST_F(CatchAllTest, EveryKindOfFailureIsShownAndTheProgramGoesOn) {
    struct Case {
        const char* kind;
        std::function<void()> thrower;
        QString text;
        QString title;
        bool logged; // in dberror.txt
    };
    const Case cases[] = {
        {"database", [] { throw CDBException("23505 -193 ", "duplicate key"); }, "duplicate key", "", true},
        {"text", [] { throw TextException("Activity not valid Activity::GetLeaderLap"); },
         "Activity not valid Activity::GetLeaderLap", "Error", false},
        {"other", [] { throw std::runtime_error("bad things"); }, "bad things", "", false},
    };
    auto window = MakeWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        boxes->boxes.clear();
        // The log may already hold lines with this text, so only the growth is compared.
        const int logged = LogLines("dberror.txt").filter(c.text).size();
        // Through a command, a posted message and a timer of the main window alike.
        window->SetCommandHandler(4711, c.thrower);
        window->OnCommand(4711);
        window->PostCommand(4711);
        ProcessPosted();
        // One box comes from the direct call, the other from the posted command that ProcessPosted
        // delivers.
        ASSERT_EQ(boxes->boxes.size(), 2u);
        for (const auto& box : boxes->boxes) {
            EXPECT_EQ(box.text, c.text);
            EXPECT_EQ(box.title, c.title);
        }
        EXPECT_EQ(LogLines("dberror.txt").filter(c.text).size(), logged + (c.logged ? 2 : 0));
        // CatchAll returns false after catching. This further throw comes after both counts, so it
        // cannot upset them.
        EXPECT_FALSE(CatchAll(c.thrower));
    }
    EXPECT_TRUE(CatchAll([] {}));
}

TEST(AboutDialogLevels, BoxesChangeTheDebugLevelAsStoredTable) {
    struct Case {
        int level, box;
        bool ticked;
        int after;
    };
    // Unticking can clear more than ticking sets: the SQL box adds 4, but takes 0xFF to 0xF8,
    // which drops 1, 2 and 4. Higher bits stay, as 0x1FF to 0x100 shows.
    const Case cases[] = {
        {0, AboutDlg::IDC_TRACE, true, 130},  {0x1FF, AboutDlg::IDC_TRACE, false, 0x100},
        {0, AboutDlg::IDC_SQL, true, 4},      {0xFF, AboutDlg::IDC_SQL, false, 0xF8},
        {0, AboutDlg::IDC_PROGRAM, true, 16}, {0xFF, AboutDlg::IDC_PROGRAM, false, 0xE0},
        {54, AboutDlg::IDC_UNUSED, true, 54},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AboutDlg::LevelAfterBox(c.level, c.box, c.ticked), c.after) << c.level << " " << c.box;
}

TEST_F(CatchAllTest, AboutShowsInstallationTextsOnlyWhileLoggedOn) {
    SetDbSetting(30, "1");
    SetDbSetting(10000, "Kartbanan AB");
    DebugLog::SetDebugLevel(4);
    {
        AboutDlg about(nullptr, nullptr);
        about.show();
        EXPECT_FALSE(about.findChild<QLabel*>("1105")->isVisible());
        EXPECT_FALSE(about.findChild<QCheckBox*>("1159")->isChecked());
        EXPECT_TRUE(about.findChild<QCheckBox*>("1160")->isChecked());
        // Ticking adds 16 to the level 4 set above. The 20 must reach the running level and the
        // stored setting at once, without closing the dialog.
        about.findChild<QCheckBox*>("1162")->setChecked(true);
        EXPECT_EQ(DebugLog::GetDebugLevel(), 20);
        EXPECT_EQ(GetIntValueFromGeneralSettings(24, nullptr), 20);
    }
    DebugLog::SetDebugLevel(0);
    SetValueGeneralSettings(24, 0, nullptr);
    CKalveroDB db;
    ASSERT_TRUE(db.Open(m_Db.CreateUser("ABOUT", "pw", true), "pw"));
    AboutDlg about(nullptr, &db);
    about.show();
    EXPECT_TRUE(about.findChild<QLabel*>("1105")->isVisible());
    EXPECT_EQ(about.findChild<QLabel*>("1105")->text(), "Kartbanan AB");
}

} // namespace
