/*
 * Checks the start grids, which list the heats of a race one after another with their drivers in
 * start order. Two plain tests cover the helpers: one picks the row where a heat begins on a
 * printed page, the other writes a driver's result from an earlier heat as text. The window tests
 * need SetUpRace, which creates the race in the database and in the model under the same ids: the
 * dates are set in the database, while the drivers, laps and start rules are in the model. The
 * tests then change one side and refresh, or open the window after the change.
 */
#include "quorlap/views/startgridwindows.h"
#include "quorlap/views/startpositiongrid.h"
#include "tests/quorlap/grids_harness.h"

namespace {
TEST(StartGridPagesTest, HeatThatDoesNotFitStartsOnTheNextPage) {
    struct Case {
        int row, perPage, inRace, start;
    };
    // A heat that does not fit moves to the first row of the next page, 20 + 1 = 21. The sum of
    // row and drivers does not decide alone: 16 with 4 stays, but 17 with 3 moves, though both
    // make 20. With 15 rows a page, row 17 is already on the second page, rows 16 to 30, where six
    // drivers fit.
    for (const Case& c : std::vector<Case>{{17, 20, 6, 21},
                                           {10, 20, 6, 10},
                                           {16, 20, 4, 16},
                                           {17, 20, 3, 21},
                                           {20, 20, 2, 21},
                                           {17, 15, 6, 17},
                                           {17, 9999999, 60, 17}})
        EXPECT_EQ(HeatStartRow(c.row, c.perPage, c.inRace), c.start)
            << c.row << "/" << c.perPage << "/" << c.inRace;
}

TEST(StartGridResultsTest, ResultInAnEarlierHeatByItsResultRule) {
    CountFirstLapScope on(true);
    // A heat by points with two children, and single heats by best lap and by position.
    RaceBuilder points("Point", "Finished", 10);
    points.Driver(1, 77)->SetPoints(20);
    points.activity().GetParticiPant(77 + 5000)->SetPenaltyPoint(2);
    RaceBuilder childA("BestLap", "Finished", 11), childB("BestLap", "Finished", 12);
    childA.activity().SetParentId(10);
    childB.activity().SetParentId(10);
    childA.Driver(1, 77)->SetPoints(12);
    childB.Driver(1, 77)->SetPoints(10);
    // The parent is given pointers to activities that the builders hold, so the builders have to
    // outlive the calls below.
    points.activity().WeAddChildHere(&childA.activity());
    points.activity().WeAddChildHere(&childB.activity());
    RaceBuilder best("BestLap", "Finished", 13);
    best.Laps(best.Driver(1, 77), {0, 31000, 61000});
    RaceBuilder byPosition("Position", "Finished", 14);
    byPosition.Driver(1, 77);

    // The children's points 12 and 10 follow their total of 22; the parent's own 20 points and 2
    // penalty points come to the same total.
    EXPECT_EQ(GetResultLapTimePoints(2, points.activity(), 77), "22=12 + 10");
    // The laps were driven as 31 s and then 30 s, but the text puts the faster first, with a space
    // after each.
    EXPECT_EQ(GetResultLapTimePoints(2, best.activity(), 77), "30:000 31:000 ");
    // Person 78 is not in the heat, which gives dashes; a heat by position gives an empty text
    // even for a driver who is in it.
    EXPECT_EQ(GetResultLapTimePoints(2, best.activity(), 78), "--");
    EXPECT_EQ(GetResultLapTimePoints(2, byPosition.activity(), 77), "");
}

class StartGridWindowTest : public GridsTest {
protected:
    // A race with two heats in the database and the model: the second is dated a day earlier.
    void SetUpRace(const QString& firstStatus = "Prepared") {
        RaceRows rows{m_Db};
        raceId = rows.Activity("Race");
        firstId = rows.Activity("Heat 1", firstStatus, raceId);
        secondId = rows.Activity("Heat 2", "Prepared", raceId);
        // The dates run against the ids, so a list in id order would put the heats the wrong way
        // round and fail.
        rows.Set(secondId,
                 QStringLiteral("date=(SELECT date - interval '1 day' FROM activity WHERE autoid=%1)")
                     .arg(firstId));
        RaceBuilder race("NumberOfLaps", "Prepared", raceId);
        race.activity().name = "Race";
        RaceBuilder first("BestLap", firstStatus, firstId), second("BestLap", "Prepared", secondId);
        first.activity().name = "Heat 1";
        first.activity().SetWhoToFinish("Lap");
        first.activity().SetWhenToFinish("10");
        second.activity().name = "Heat 2";
        second.activity().SetWhoToFinish("Time");
        second.activity().SetWhenToFinish("10");
        // Drivers 7 and 12 are the ones listed from this heat while it is prepared. Drivers 3, 4
        // and 5 start before them and each has a different reason for being left out.
        first.Laps(first.Driver(7), {0, 30000, 61000});
        first.Driver(12);
        first.Driver(3)->SetDisq(true);
        first.Driver(4)->SetActive(false);
        first.Driver(5)->SetAbandon(true);
        // The second argument names the person: 1007 and 1012 are the drivers at start positions 7
        // and 12 of the first heat, so an earlier result can be found for them.
        second.Driver(1, 1007);
        second.Driver(2, 1012);
        first.activity().SetParentId(raceId);
        second.activity().SetParentId(raceId);
        Activity* r = m_Main.AddActivity(race.take());
        r->WeAddChildHere(m_Main.AddActivity(first.take()));
        r->WeAddChildHere(m_Main.AddActivity(second.take()));
        m_Main.selectedId = raceId;
    }
    Activity* Find(int id) { return m_Main.pFindActivity(id, false); }

    int raceId = 0, firstId = 0, secondId = 0;
};

TEST_F(StartGridWindowTest, HeatsInDateOrderWithTheirDriversInStartOrder) {
    SetUpRace();
    auto* window = OpenWindow<StartGridDlg>();
    EXPECT_EQ(window->GetWindowName(), "StartGridDlg1");
    // Heat 2 (a day earlier): rows 1-2; a blank row 3; heat 1 from row 4: start positions 5
    // (abandoned in a prepared heat), 3 (disqualified) and 4 (not in race) are left out.
    ASSERT_EQ(Rows(window), 6);
    const QStringList names = {Text(window, 1, 0), Text(window, 2, 0), Text(window, 3, 0), Text(window, 4, 0),
                               Text(window, 5, 0)};
    EXPECT_EQ(names, (QStringList{"Heat 2", " Körs på 10 minuter", "", "", ""}))
        << "heat 1's first drivers in start order (3, 4, 5) are not shown, so neither are its name and "
           "length";
    EXPECT_EQ((QStringList{Text(window, 4, 1), Text(window, 5, 1), Text(window, 4, 3)}),
              (QStringList{"  7", " 12", "Driver7"}));
    EXPECT_EQ(Text(window, 1, 9), "") << "start order of its own";

    // Abandoned drivers are listed once the heat runs.
    Find(firstId)->SetStatus("Running");
    window->ForceRefresh();
    // One row more than before: driver 5 is now listed, ahead of 7 and 12 by start position.
    EXPECT_EQ(Rows(window), 7);
    EXPECT_EQ(Text(window, 4, 3), "Driver5");
}

TEST_F(StartGridWindowTest, EarlierResultsNamelessDriversAndHeatsWithoutNames) {
    CountFirstLapScope on(true);
    SetUpRace();
    // Heat 2 takes its start order from heat 1, which has laps.
    Activity* second = Find(secondId);
    second->GetStartPosRules().emplace_back(secondId);
    second->GetStartPosRules().back().activitySource = firstId;
    second->GetParticiPant(1012 + 5000)->GetPerson().name.clear();
    second->GetParticiPant(1012 + 5000)->GetPerson().lastName.clear();
    auto* window = OpenWindow<StartGridDlg>();
    // Driver 7's laps in heat 1 are 30000 and 61000 - 30000 = 31000.
    EXPECT_EQ(Text(window, 1, 9), T(434) + " 30:000 31:000 ");
    EXPECT_EQ(Text(window, 2, 9), " ?????");

    // A heat whose drivers have no names is listed only with setting 48.
    for (auto& p : second->GetParticipants())
        p->GetPerson().name.clear(), p->GetPerson().lastName.clear();
    m_Db.Exec("UPDATE generalsetting SET value='0' WHERE autoid=48");
    window->ForceRefresh();
    // Heat 2 has dropped out, so row 1 now belongs to heat 1.
    EXPECT_EQ(Text(window, 1, 3), "Driver7");
    m_Db.Exec("UPDATE generalsetting SET value='1' WHERE autoid=48");
    window->ForceRefresh();
    EXPECT_EQ(Text(window, 1, 0), "Heat 2");
}

TEST_F(StartGridWindowTest, ComingHeatsWithoutAnyShowTheHeaderOnlyAndRunNoBrokenQuery) {
    // This heat is put in the model alone and has no row in the database, so the search for coming
    // heats finds nothing.
    RaceBuilder running("NumberOfLaps", "Running", 500);
    m_Main.AddActivity(running.take());
    m_Main.nextRunningId = 500;
    auto* window = OpenWindow<NextRunStartGridDlg>();
    EXPECT_EQ(window->GetWindowName(), "NextRunStartGridDlg1");
    EXPECT_EQ(Rows(window), 1);
    EXPECT_TRUE(TestPrompter().Texts().isEmpty());
    // An empty list in IN () is a syntax error in PostgreSQL, so the window must not send the
    // query when it has no ids.
    for (const QString& sql : m_Conn->statements)
        EXPECT_FALSE(sql.contains("IN('')") || sql.contains("IN ()")) << sql.toStdString();
}

TEST_F(StartGridWindowTest, ComingHeatsListPreparedHeatsFromTodayOnOfTheNextRunningHeat) {
    SetUpRace();
    m_Main.nextRunningId = firstId;
    NextRunStartGridDlg* window = nullptr;
    // The dates and the window's first fill belong to the same server day; a midnight between them
    // would turn the heat of today into one of yesterday.
    m_Db.OnOneServerDay([&](const QString& day) {
        RaceRows{m_Db}.Set(firstId, "date=DATE '" + day + "'");
        RaceRows{m_Db}.Set(secondId, "date=DATE '" + day + "' + 1");
        window = OpenWindow<NextRunStartGridDlg>();
    });
    // The header, two drivers of heat 1, a blank row and two drivers of heat 2, now in the
    // opposite order to SetUpRace because heat 2 is dated a day later.
    ASSERT_EQ(Rows(window), 6);
    EXPECT_EQ(Text(window, 1, 0), "") << "its first driver in start order is not shown";
    EXPECT_EQ(Text(window, 1, 1), "  7 " + T(130) + " 7 Driver7");
    EXPECT_EQ(Text(window, 4, 0), "Heat 2");
}
} // namespace
