/*
 * Checks three choices as plain functions, without a main window: the window commands that follow
 * a heat, the result mode marked to be shown always, and the awaited heat to take next. What these
 * functions need from outside comes in as a callback, so the tests can count the calls, answer
 * from a list or throw. The fixed list of always-shown windows is checked by its size and some of
 * its places.
 */
#include "keldra/model/activity.h"
#include "keldra/util/textexception.h"
#include "quorlap/main/windowchoices.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace WindowChoices;

TEST(WindowsChoices, WindowsOfAHeatFollowDropInSettingsAndMode) {
    struct Case {
        bool dropIn;
        int s25, s41, s14;
        const char* mode;
        bool next;
        std::vector<int> commands;
        int nextAsked;
    } cases[] = {
        {true, 1, 0, 0, "NumberOfLaps", true, {ResultWindow}, 0},
        {false, 1, 0, 0, "NumberOfLaps", true, {RaceResult}, 0}, // 25 counts for drop-ins only
        {true, 0, 0, 0, "DiffTime", true, {DiffTime}, 0},
        {false, 0, 1, 0, "DiffTime", true, {ResultWindow}, 0},
        {false, 0, 0, 0, "BestLap", false, {Qualify}, 0},
        {false, 0, 0, 0, "Point", false, {Qualify}, 0},
        {false, 0, 0, 1, "NumberOfLaps", true, {RaceResult, NextHeat}, 1},
        {false, 0, 0, 1, "NumberOfLaps", false, {RaceResult}, 1},
        {true, 2, 0, 3, "BestLap", true, {ResultWindow, NextHeat}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dropIn << c.s25 << c.s41 << c.s14 << c.mode << c.next);
        int asked = 0;
        const auto commands =
            RaceDialogCommands({c.dropIn, c.s25, c.s41, c.s14, QString::fromLatin1(c.mode)}, [&] {
                // The question for a next heat is counted because it may be put only when setting
                // 14 is not 0, and then once. A false answer merely leaves NextHeat out: the row
                // with s14 = 1 and next = false still gives RaceResult.
                ++asked;
                return c.next;
            });
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(asked, c.nextAsked);
    }
}

TEST(WindowsChoices, ShowAllwaysListAndResultMode) {
    const auto& list = ShowAllwaysList();
    ASSERT_EQ(list.size(), 19u);
    EXPECT_STREQ(list.front().name, "LapListDlg");
    EXPECT_STREQ(list[8].name, "Result_Dlg");
    EXPECT_EQ(list[8].command, ResultWindow);
    EXPECT_STREQ(list.back().name, "NextRunStartGridDlg1");

    const QStringList sections{"Other", "Result_DlgDiffTime", "Result_DlgBestLap", "Result_DlgNumberOfLaps"};
    // The inner lambda copies the list, as the parameter is gone when the predicate is called.
    const auto markedIn = [](QStringList marked) {
        return [marked](const QString& s) { return marked.contains(s); };
    };
    // The order of the sections decides between two marked modes: BestLap stands before
    // NumberOfLaps, so it wins.
    EXPECT_EQ(ShownResultMode(sections, markedIn({"Result_DlgBestLap", "Result_DlgNumberOfLaps"})),
              "BestLap");
    EXPECT_EQ(ShownResultMode(sections, markedIn({"Result_DlgNumberOfLaps"})), "NumberOfLaps");
    // "Other" is marked but is no result section, so there is no mode at all.
    EXPECT_EQ(ShownResultMode(sections, markedIn({"Other"})), std::nullopt);
}

TEST(WindowsChoices, TheFirstLoadedValidHeatThatNoLongerRunsIsTaken) {
    std::map<int, std::unique_ptr<Activity>> heats;
    const auto add = [&](int id, const char* status, bool valid = true) {
        auto heat = std::make_unique<Activity>(id, QStringLiteral("Heat"));
        heat->SetStatus(QString::fromLatin1(status));
        heat->SetRefreshPPFlag(valid);
        heat->SetRefreshLapFlag(valid);
        heats[id] = std::move(heat);
    };
    add(1, "Finished", false); // not loaded in full
    add(2, "Running");
    add(3, "Finished");
    add(4, "Prepared");
    const auto find = [&](int id) -> Activity* {
        // A throwing lookup must not end the search: id 5 is passed over and stays awaited.
        if (id == 5)
            throw TextException(QStringLiteral("Activity dirty "));
        const auto found = heats.find(id);
        return found == heats.end() ? nullptr : found->second.get();
    };
    std::vector<int> awaited{9, 5, 1, 2, 3, 4};
    // 9 is unknown, 5 throws, 1 is not valid and 2 still runs, so all four stay and 3 is taken
    // out. The next call takes 4, as a prepared heat does not run either.
    EXPECT_EQ(TakeAwaitedHeat(awaited, find), 3);
    EXPECT_EQ(awaited, (std::vector<int>{9, 5, 1, 2, 4}));
    EXPECT_EQ(TakeAwaitedHeat(awaited, find), 4);
    EXPECT_EQ(TakeAwaitedHeat(awaited, find), std::nullopt);
    EXPECT_EQ(awaited, (std::vector<int>{9, 5, 1, 2}));
}
