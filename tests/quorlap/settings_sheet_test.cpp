/*
 * Exercises GeneralSettingsModel, the data behind the settings sheet, without building the sheet's
 * window. A typical test visits a page, sets controls by page and id, calls Save and reads the
 * result from the store through Stored. Visit has to come first, because a page that was not
 * visited is neither loaded nor saved. Other tests cover rejected numbers, administrator rights,
 * the day shown, colours kept in a profile file, the logo's size and the main window's commands.
 * The day shown and the installed sheet runner outlive a test, so the tests that change them put
 * them back.
 */
#include "keldra/db/progresswindow.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"
#include "quorlap/dialog/generalsettingsmodel.h"
#include "quorlap/dialog/generalsettingssheet.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/service/datetoshow.h"
#include "tests/db/racerows.h"
#include "tests/quorlap/shell_support.h"

#include <QTemporaryDir>

namespace {

class SettingsSheetTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        RaceRows{m_Db}.RootUser();
    }
    // Opens conn as ADMIN, or as a new user RACE whom the model does not treat as administrator. A
    // failing ASSERT_TRUE leaves only this function; the calling test goes on.
    void LogOn(bool admin) {
        if (admin)
            ASSERT_TRUE(conn.Open("ADMIN", "TORVE"));
        else
            ASSERT_TRUE(conn.Open(m_Db.CreateUser("RACE", "pw", true), "pw"));
    }
    // Asks the settings store and not the model, so a test sees what was written and not what the
    // model holds in memory.
    QString Stored(unsigned id) { return GetValueFromGeneralSettings(id, &conn); }

    CKalveroDB conn;
    QTemporaryDir dir;
    IniFile profile{dir.filePath("profile.ini")};
};

// One write to a control. The page is part of the key because ids repeat: 1082 exists on pages 2
// and 4, and 1108 on pages 1 and 3.
struct Edit {
    int page;
    int id;
    QString value;
};
// The edits are applied in order, followed by one Save, after which setting must hold stored. The
// order matters where one control changes another.
struct PairCase {
    const char* name;
    std::vector<Edit> edits;
    unsigned setting;
    QString stored;
};

// Each control written through the sheet lands in its setting, and reads back the same.
TEST_F(SettingsSheetTest, EveryControlReachesItsSetting) {
    LogOn(true);
    // Setting 16 combines two boxes: 1159 counts 1 and 1160 counts 2, so both together store 3.
    // Switching 1160 off turns 1159 on again, which is why that row ends at 1 although 1159 was
    // cleared before. Setting 40 holds the wait only while box 1082 is on; an empty field or a
    // cleared box stores 0, even with 30 typed. Pairs such as 1220 and 1181 on page 0 share one
    // setting, each writing its own value when chosen.
    const std::vector<PairCase> cases = {
        {"tree by schedule group", {{0, 1220, "1"}}, 23, "1"},
        {"tree plain", {{0, 1181, "1"}}, 23, "0"},
        {"setting 3", {{1, 1086, " 17 "}}, 3, "17"},
        {"setting 4 may stay empty", {{1, 1088, ""}}, 4, ""},
        {"idle minutes", {{1, 1102, "45"}}, 21, "45"},
        {"close windows", {{1, 1103, "0"}}, 13, "0"},
        {"start grid of next", {{1, 1104, "1"}}, 14, "1"},
        {"big icons", {{1, 1108, "0"}}, 17, "0"},
        {"result window always", {{1, 1113, "0"}}, 41, "0"},
        {"speed off forces lap times", {{1, 1160, "1"}, {1, 1159, "0"}, {1, 1160, "0"}}, 16, "1"},
        {"speed only", {{1, 1160, "1"}, {1, 1159, "0"}}, 16, "2"},
        {"time and speed", {{1, 1160, "1"}, {1, 1159, "1"}}, 16, "3"},
        {"disqualification points", {{2, 1098, "4"}}, 5, "4"},
        {"first passing", {{2, 1080, "0"}}, 7, "0"},
        {"start stopped", {{2, 1081, "1"}}, 34, "1"},
        {"show finish", {{2, 1083, "0"}}, 46, "0"},
        {"pole left", {{2, 1089, "1"}}, 8, "0"},
        {"pole right", {{2, 1090, "1"}}, 8, "1"},
        {"finish wait 45", {{2, 1082, "1"}, {2, 1099, "45"}}, 40, "45"},
        {"finish wait 0", {{2, 1082, "1"}, {2, 1099, "0"}}, 40, "0"},
        {"finish wait empty", {{2, 1082, "1"}, {2, 1099, ""}}, 40, "0"},
        {"finish wait off", {{2, 1082, "1"}, {2, 1099, "30"}, {2, 1082, "0"}}, 40, "0"},
        {"print locked", {{3, 1093, "0"}}, 52, "0"},
        {"print after finish", {{3, 1092, "0"}}, 11, "0"},
        {"print dialog", {{3, 1096, "1"}}, 12, "1"},
        {"print start list", {{3, 1106, "0"}}, 15, "0"},
        {"setting 45", {{3, 1107, "1"}}, 45, "1"},
        {"setting 47", {{3, 1108, "0"}}, 47, "0"},
        {"empty heats", {{3, 1109, "0"}}, 48, "0"},
        {"drop-in 1", {{4, 1082, "7"}}, 1, "7"},
        {"drop-in 2", {{4, 1084, "12"}}, 2, "12"},
        {"drop-in 3", {{4, 1086, "25"}}, 19, "25"},
        {"drop-in text 1", {{4, 1287, "Kort's"}}, 42, "Kort's"},
        {"drop-in text 2", {{4, 1288, "Lång"}}, 43, "Lång"},
        {"drop-in text 3", {{4, 1289, "x"}}, 44, "x"},
        {"limits on", {{4, 1159, "1"}}, 20, "1"},
        {"limits off", {{4, 1159, "0"}}, 20, "0"},
        {"swap numbers", {{4, 1220, "1"}}, 10, "1"},
        {"keep numbers", {{4, 1239, "1"}}, 10, "0"},
        {"drop-in result", {{4, 1278, "1"}}, 25, "1"},
        {"drop-in finished", {{4, 1279, "0"}}, 26, "0"},
        {"setting 27", {{4, 1280, "1"}}, 27, "1"},
        {"setting 38", {{4, 1281, "0"}}, 38, "0"},
        {"setting 65", {{4, 1284, "1"}}, 65, "1"},
        {"setting 39", {{4, 1283, "1"}}, 39, "1"},
        {"logo path", {{7, 1277, "/tmp/logo.png"}}, 9, "/tmp/logo.png"},
        {"english", {{8, 1260, "1"}}, 49, "en"},
        {"swedish", {{8, 1260, "0"}}, 49, "sv"},
        {"publish races", {{9, 1350, "1"}}, 63, "1"},
        {"publish drop-ins", {{9, 1351, "1"}}, 64, "1"},
    };
    // The settings are not reset between rows, so each new model starts from what earlier rows
    // stored. The rows for settings 16 and 40 therefore set each box they depend on themselves.
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        GeneralSettingsModel model(&conn, &profile);
        for (const Edit& edit : c.edits) {
            model.Visit(edit.page);
            model.SetValue(edit.page, edit.id, edit.value);
        }
        ASSERT_TRUE(model.Save());
        EXPECT_EQ(Stored(c.setting), c.stored);
        // A second model has to load the value from the store, so the check covers reading as well
        // as writing.
        GeneralSettingsModel again(&conn, &profile);
        const Edit& last = c.edits.back();
        again.Visit(last.page);
        // Settings 40 and 16 each depend on two controls, so the last edit alone need not read
        // back: an empty wait, for one, is stored as 0. Elsewhere the typed text returns trimmed,
        // " 17 " as "17".
        if (c.setting != 40 && c.setting != 16) {
            EXPECT_EQ(again.Value(last.page, last.id), last.value.trimmed());
        }
    }
    EXPECT_TRUE(boxes->boxes.empty());
}

TEST_F(SettingsSheetTest, SettingsReadBackIntoControls) {
    LogOn(true);
    // The opposite direction: stored values are taken apart into controls. 2 means box 1160 on and
    // 1159 off, and a wait of 30 switches box 1082 on and fills field 1099.
    SetValueGeneralSettings(16, 2, &conn);
    SetValueGeneralSettings(40, 30, &conn);
    SetValueGeneralSettings(49, "de", &conn);
    // A value other than 0 or 1: box 1159 on page 4 has to show as on for 600 too.
    SetValueGeneralSettings(20, 600, &conn);
    GeneralSettingsModel model(&conn, &profile);
    for (int page : {1, 2, 4, 8})
        model.Visit(page);
    EXPECT_EQ(model.Value(1, 1160), "1");
    EXPECT_EQ(model.Value(1, 1159), "0");
    EXPECT_TRUE(model.Enabled(1, 1159));
    // With 1160 off, 1159 is switched on and locked, so the two boxes cannot both end up off.
    model.SetValue(1, 1160, "0");
    EXPECT_EQ(model.Value(1, 1159), "1");
    EXPECT_FALSE(model.Enabled(1, 1159));
    EXPECT_EQ(model.Value(2, 1082), "1");
    EXPECT_EQ(model.Value(2, 1099), "30");
    EXPECT_EQ(model.Value(4, 1159), "1");
    // Another language shows the first entry and is saved as Swedish.
    EXPECT_EQ(model.Value(8, 1260), "0");
    ASSERT_TRUE(model.Save());
    EXPECT_EQ(Stored(49), "sv");
}

// A typed non-number names its field, and nothing of the sheet is written.
TEST_F(SettingsSheetTest, NonNumberWritesNothing) {
    LogOn(true);
    SetValueGeneralSettings(21, 600, &conn);
    SetValueGeneralSettings(41, 1, &conn);
    // The empty text is refused here, for the idle minutes, although setting 4 accepts one.
    for (const QString& typed : {QString("12x"), QString(""), QString("1; DROP TABLE dba.lap")}) {
        SCOPED_TRACE(typed.toStdString());
        boxes->boxes.clear();
        GeneralSettingsModel model(&conn, &profile);
        model.Visit(1);
        // A valid change on the same page as the bad number. It must stay unwritten as well, which
        // the check of setting 41 below shows.
        model.SetValue(1, 1113, "0");
        model.SetValue(1, 1102, typed);
        EXPECT_FALSE(model.Save());
        ASSERT_EQ(boxes->boxes.size(), 1u);
        EXPECT_TRUE(boxes->boxes[0].text.contains(CMiString::GetLangString(381)));
        EXPECT_EQ(Stored(21), "600");
        EXPECT_EQ(Stored(41), "1");
    }
    // The table is still there, so the typed DROP TABLE text was not run as SQL.
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM pg_tables WHERE tablename='lap'"), "1");
}

// Pages never opened are neither read nor written.
TEST_F(SettingsSheetTest, UnvisitedPagesAreLeftAlone) {
    LogOn(true);
    SetDbSetting(5, "9");
    GeneralSettingsModel model(&conn, &profile);
    model.Visit(1);
    // Changes the stored value after the model was created and page 1 visited. If Save wrote page
    // 2 as well, this 11 would be lost. A control on an unvisited page reads as empty text.
    m_Db.Exec("UPDATE generalsetting SET value='11' WHERE autoid=5");
    ASSERT_TRUE(model.Save());
    EXPECT_EQ(Stored(5), "11");
    EXPECT_EQ(model.Value(2, 1098), "");
}

// A race administrator who is neither ADMIN nor DBA sees no admin-only control, and saving
// every page leaves those settings as stored.
TEST_F(SettingsSheetTest, NonAdministratorKeepsAdminSettings) {
    LogOn(false);
    // Settings that must survive the save below. The loop tries to write "1" to each admin-only
    // control, so setting 1, stored as 3, would show a write that got through.
    const std::vector<std::pair<unsigned, QString>> kept = {
        {1, "3"},   {2, "4"},  {3, "x3"},  {4, "x4"}, {7, "0"},  {10, "1"}, {19, "6"},
        {21, "77"}, {34, "1"}, {40, "12"}, {42, "a"}, {43, "b"}, {44, "c"}};
    for (const auto& [id, value] : kept)
        SetDbSetting(int(id), value);
    GeneralSettingsModel model(&conn, &profile);
    EXPECT_FALSE(model.IsAdmin());
    for (int page = 0; page < GeneralSettingsModel::kPages; ++page)
        model.Visit(page);
    // The controls come from the model's own table, so a new admin-only control is checked for
    // visibility without a change here; its setting has to be added to kept by hand.
    for (const auto& control : GeneralSettingsModel::Controls())
        if (control.adminOnly) {
            EXPECT_FALSE(model.Visible(control.page, control.id)) << control.page << "/" << control.id;
            model.SetValue(control.page, control.id, "1");
        }
    ASSERT_TRUE(model.Save());
    for (const auto& [id, value] : kept)
        EXPECT_EQ(Stored(id), value) << id;
    // Never cancels, so that only the missing rights can keep CleanUp from removing the old race.
    class Never : public ProgressWindow {
    public:
        void SetText(const QString&) override {}
        void SetRange(int, int) override {}
        void Step() override {}
        void ForbidCancel() override {}
        bool TimeToCancel() const override { return false; }
        void BringToTop() override {}
    } progress;
    m_Db.Exec("INSERT INTO activity (name,status,flags,date) VALUES ('old','Finished',0,current_date-5)");
    // For an administrator, button 1038 removes races from before today. Here CleanUp returns
    // false and the race of five days ago stays.
    EXPECT_FALSE(model.CleanUp(1038, progress, {}));
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM activity"), "1");
}

TEST_F(SettingsSheetTest, DayShownFollowsBoxAndPicker) {
    LogOn(false);
    SetValueGeneralSettings(18, 0, nullptr);
    MiCDateTime old;
    ASSERT_TRUE(old.SetAsDateTime("2020-05-04", MiCDateTime::DateOnly));
    // DateToShow is shared by the whole process. It is given an old day first, so that the return
    // to today can be seen.
    DateToShow::Instance().SetDate(old);
    {
        // Cancelled or not, opening with the box off shows the server's day.
        GeneralSettingsModel model(&conn, &profile);
        // This block never calls Save, so the return to today has to come from opening the model
        // and its page alone.
        model.Visit(0);
        EXPECT_EQ(model.Value(0, 1077), "0");
        EXPECT_FALSE(model.Enabled(0, 1177));
    }
    EXPECT_TRUE(DateToShow::Instance().IsToday());
    GeneralSettingsModel model(&conn, &profile);
    model.Visit(0);
    // The box goes first, because the date picker 1177 is disabled while 1077 is off.
    model.SetValue(0, 1077, "1");
    model.SetValue(0, 1177, "2020-05-04");
    ASSERT_TRUE(model.Save());
    EXPECT_EQ(DateToShow::Instance().GetDate().GetAsDateString(), "2020-05-04");
    EXPECT_EQ(Stored(18), "1");
    // Puts the shared day and setting 18 back, since later tests would otherwise start on the old
    // day.
    DateToShow::Instance().SetDate(DateToShow::Instance().ServerTime());
    SetValueGeneralSettings(18, 0, nullptr);
}

// Works without a database and without Save: SetColour writes to the profile file directly, with
// one section for each button. Reading with the default -1 tells a missing entry from a stored 0.
TEST_F(SettingsSheetTest, ColoursAreKeptAtOnce) {
    GeneralSettingsModel model(nullptr, &profile);
    const std::vector<std::pair<int, QString>> buttons = {{1039, "TEXTCOLORRGB"},
                                                          {1040, "TEXTCOLORBKRGB"},
                                                          {1099, "TEXTCOLORFIXEDRGB"},
                                                          {1042, "TEXTCOLORFIXEDBKRGB"}};
    for (const auto& [id, section] : buttons) {
        model.SetColour(id, RGB(1, 2, 3));
        EXPECT_EQ(profile.GetProfileInt(section, "RED", -1), 1) << section.toStdString();
        EXPECT_EQ(profile.GetProfileInt(section, "GREEN", -1), 2);
        EXPECT_EQ(profile.GetProfileInt(section, "BLUE", -1), 3);
        EXPECT_EQ(model.Colour(id), RGB(1, 2, 3));
    }
}

// The picture keeps its proportions within a box of 375 by 150 placed at (10, 50). For 800 by 200
// the width decides: 200 * 375 / 800 is 93.75, cut to 93. For 100 by 300 the height decides, and
// the factor 0.5 gives 50 by 150. An empty size gives an empty rectangle.
TEST(SettingsSheetLogo, PictureFitsTheBox) {
    EXPECT_EQ(GeneralSettingsModel::LogoRect(QSize(800, 200)), QRect(10, 50, 375, 93));
    EXPECT_EQ(GeneralSettingsModel::LogoRect(QSize(100, 300)), QRect(10, 50, 50, 150));
    EXPECT_EQ(GeneralSettingsModel::LogoRect(QSize(375, 150)), QRect(10, 50, 375, 150));
    EXPECT_TRUE(GeneralSettingsModel::LogoRect(QSize()).isEmpty());
    const QString filter = GeneralSettingsModel::LogoFilter();
    EXPECT_TRUE(filter.startsWith("Alla bilder (")) << filter.toStdString();
    EXPECT_TRUE(filter.contains("*.png"));
}

// The commands run the sheet only with an open database; after OK the main window takes
// the new idle limit.
TEST_F(SettingsSheetTest, CommandsRunTheSheets) {
    std::vector<bool> runs; // true: the general sheet
    // Takes the place of the user: given a model, it enters 33 idle minutes and saves, and its
    // result counts as the sheet's OK. The sheet of the FirstUse command comes without a model,
    // hence false as the second entry in runs.
    InstallSettingsSheetRunner([&](GeneralSettingsModel* model, QWidget*, const std::function<void()>&) {
        runs.push_back(model != nullptr);
        if (model) {
            model->Visit(1);
            model->SetValue(1, 1102, "33");
            return model->Save();
        }
        return true;
    });
    auto window = MakeWindow();
    window->OnCommand(KalveroCmd::Settings);
    EXPECT_TRUE(runs.empty());
    LogOnAs(*window, "ADMIN", "TORVE");
    ASSERT_TRUE(window->GetDB()->IsOpen());
    // Read after the log-on, so that only the rise caused by the two commands is compared.
    const int polls = window->polls;
    window->OnCommand(KalveroCmd::Settings);
    window->OnCommand(KalveroCmd::FirstUse);
    EXPECT_EQ(runs, (std::vector<bool>{true, false}));
    EXPECT_EQ(window->IdleLimit(), 33);
    EXPECT_EQ(window->polls, polls + 2);
    // The installed lambda refers to the local runs, so it has to be removed before the test
    // returns.
    InstallSettingsSheetRunner(nullptr);
}

} // namespace
