#include "keldra/model/transponder.h"
#include "quorlap/views/laptimeresultgrid.h"
#include "quorlap/views/raceresultgrid.h"
#include "quorlap/views/resultwindows.h"
#include "quorlap/views/secretarygrid.h"
#include "quorlap/views/statisticswindows.h"
#include "tests/quorlap/grids_harness.h"

namespace {
class QualifyWindowTest : public GridsTest {
protected:
    // Drivers 1-3 in race: 2 has the best lap, 1 the next; 4 is not in race; 3 disqualified.
    RaceBuilder Heat(const QString& status) {
        // Best laps are 31 s for driver 1, 30 s for driver 2 and 29 s for driver 3. The penalty
        // lifts driver 2 to 31.5 s, behind driver 1, and the disqualification puts driver 3 last
        // in spite of the fastest lap.
        RaceBuilder race("BestLap", status, 100);
        ParticiPant* a = race.Driver(1);
        ParticiPant* b = race.Driver(2);
        ParticiPant* c = race.Driver(3);
        race.Driver(4)->SetActive(false);
        race.Laps(a, {0, 31000, 62000});
        race.Laps(b, {0, 30000, 61000});
        race.Laps(c, {0, 29000});
        c->SetDisq(true);
        b->SetPenaltyTime(1500);
        a->SetResultPosition(1);
        b->SetResultPosition(2);
        c->SetResultPosition(3);
        return race;
    }
    // Rows 0 and 1 are headers, so drivers start at row 2; column 2 holds the name in these
    // windows.
    static QStringList Names(GridDlg* w) {
        QStringList names;
        for (int r = 2; r < Rows(w); ++r)
            names << Text(w, r, 2);
        return names;
    }
};

TEST_F(QualifyWindowTest, RunningHeatStandsByBestLapsWithGaplessPlacesFromRowTwo) {
    CountFirstLapScope on(true);
    auto race = Heat("Running");
    Select(race);
    auto* window = OpenWindow<QualifyDlg>();
    EXPECT_EQ(Names(window), (QStringList{"Driver1", "Driver2", "Driver3"}))
        << "driver 2's best lap counts with its penalty";
    EXPECT_EQ((QStringList{Text(window, 2, 0), Text(window, 3, 0), Text(window, 4, 0)}),
              (QStringList{"1", "2", "3"}));
    // The cell shows the best lap with the penalty already added, 30000 + 1500 = 31500, and then
    // the penalty itself.
    EXPECT_EQ(Text(window, 3, 9), "31:500 " + T(638) + "01:500");
    EXPECT_EQ(Text(window, 4, 1), "3 " + T(640));
    EXPECT_EQ(Image(window, 4, 1), Picture::Disqualified);
    EXPECT_EQ(Text(window, 2, 3), "4000000001");
    EXPECT_GT(Width(window, 11), 0) << "last lap while running";
    EXPECT_EQ(Width(window, 12), 0);
    EXPECT_FALSE(window->GetGridCtrl()->GetHiddenColUnhide());
}

TEST_F(QualifyWindowTest, FinishedHeatStandsByPositionOnlyWithEveryResult) {
    CountFirstLapScope on(true);
    auto race = Heat("Finished");
    // This pointer is taken before Select hands the heat to the main window, and it stays in use
    // in the loop below to change driver 1's position.
    ParticiPant* last = race.activity().GetParticiPant(1001 + 5000);
    Activity* heat = Select(race);
    heat->GetParticiPant(1003 + 5000)->SetDisq(false);
    struct Case {
        QString status;
        int firstPosition;
        QStringList names;
    };
    // Position 0 means that driver 1 has no result yet, so the finished heat still stands by best
    // laps: 29, 31 and 31.5 s. With position 4 all three have one, and the order is 2, 3, 4, which
    // is drivers 2, 3, 1.
    for (const Case& c : std::vector<Case>{{"Finished", 0, {"Driver3", "Driver1", "Driver2"}},
                                           {"Finished", 4, {"Driver2", "Driver3", "Driver1"}},
                                           {"Locked", 4, {"Driver2", "Driver3", "Driver1"}}}) {
        heat->SetStatus(c.status);
        last->SetResultPosition(c.firstPosition);
        auto* window = OpenWindow<QualifyDlg>();
        EXPECT_EQ(Names(window), c.names) << c.status.toStdString() << c.firstPosition;
        EXPECT_EQ(Width(window, 11), 0);
        if (c.status == "Locked") {
            EXPECT_EQ(Image(window, 2, 1), -1) << "no pictures while locked";
        }
        window->DestroyWindow();
    }
}

TEST_F(QualifyWindowTest, SecretaryTakesBestLapsFromTheSourceHeat) {
    CountFirstLapScope on(true);
    RaceBuilder source("BestLap", "Finished", 50);
    ParticiPant* s1 = source.Driver(1);
    source.Laps(s1, {0, 40000, 79000}); // 40, 39
    // The source heat has to be added first, because the erase further down removes the first
    // activity in the list.
    m_Main.AddActivity(source.take());

    auto race = Heat("Finished");
    race.activity().GetStartPosRules().emplace_back(100);
    race.activity().GetStartPosRules().back().activitySource = 50;
    Select(race);
    auto* window = OpenWindow<SecretaryDlg>();
    EXPECT_EQ(window->GetWindowName(), "SecretaryDlg");
    // This window has one header row, not two, so the three drivers start at row 1.
    ASSERT_EQ(Rows(window), 4);
    // The source laps were driven as 40 s and then 39 s; the cells put the best first.
    EXPECT_EQ((QStringList{Text(window, 1, 2), Text(window, 1, 4), Text(window, 1, 5)}),
              (QStringList{"Driver1", "39:000", "40:000"}));
    EXPECT_EQ((QStringList{Text(window, 2, 4), Text(window, 2, 5)}), (QStringList{"", ""}))
        << "driver 2 did not race the source heat";
    EXPECT_EQ(Text(window, 3, 6), "(" + T(639) + ")" + T(640));

    // The source heat is no longer loaded: the heat's own best laps.
    m_Main.activities.erase(m_Main.activities.begin());
    window->ForceRefresh();
    EXPECT_EQ(Text(window, 2, 4), "31:500") << "with its penalty time";
}
TEST_F(QualifyWindowTest, EvenLapTimesStandBySpreadWhileTheHeatRuns) {
    CountFirstLapScope on(true);
    RaceBuilder race("DiffTime", "Running", 100);
    ParticiPant* uneven = race.Driver(1);
    ParticiPant* even = race.Driver(2);
    race.Laps(uneven, {0, 30000, 62000, 92000}); // 30, 32, 30: spread 2 s
    race.Laps(even, {0, 31000, 62500, 94000});   // 31, 31.5, 31.5: spread 0.5 s
    uneven->SetResultPosition(1);
    even->SetResultPosition(2);
    Activity* heat = Select(race);
    // The short number shows in front of the long one. The map is static and outlives the test, so
    // it is cleared as soon as the window has filled.
    Transponder::long_short[4000000002u] = 12;
    auto* window = OpenWindow<DiffTimeDlg>();
    Transponder::long_short.clear();
    // The smaller spread leads: 31500 - 31000 = 500 for driver 2 against 32000 - 30000 = 2000 for
    // driver 1.
    EXPECT_EQ(Names(window), (QStringList{"Driver2", "Driver1"}));
    EXPECT_EQ((QStringList{Text(window, 2, 3), Text(window, 2, 9), Text(window, 2, 12), Text(window, 2, 13)}),
              (QStringList{"[12] 4000000002", "00:500", "31:500", "4"}));
    heat->SetStatus("Finished");
    window->ForceRefresh();
    EXPECT_EQ(Names(window), (QStringList{"Driver1", "Driver2"})) << "by position once every result is set";
}

TEST_F(QualifyWindowTest, BigScreenSetsAndTheirHiddenColumns) {
    struct Case {
        std::function<CKalveroGrid*(CKalveroGridCtrl*)> make;
        std::vector<int> shown, hidden;
    };
    // The lists are compared in order, so a column that moves fails the test as much as a missing
    // one. The race result set, for instance, has 139 before 131, the other two the reverse.
    const std::vector<Case> cases = {
        {[&](CKalveroGridCtrl* g) { return new QualifyGrid(&m_Main, m_Conn, g, true); },
         {561, 130, 131, 139, 604, 603, 247, 262, 132, 562, 563, 564},
         {565, 566}},
        {[&](CKalveroGridCtrl* g) { return new DiffTimeGrid(&m_Main, m_Conn, g, true); },
         {561, 130, 131, 139, 604, 603, 247, 262, 132, 567, 562, 563, 568, 569, 564},
         {565, 566}},
        {[&](CKalveroGridCtrl* g) { return new RaceResultGrid(&m_Main, m_Conn, g, true); },
         {561, 130, 139, 131, 604, 603, 247, 262, 132, 570, 562, 563, 564},
         {571, 572, 573}},
    };
    for (const Case& c : cases) {
        // The view keeps to this control, so the control is declared first and is destroyed after
        // the view.
        CKalveroGridCtrl grid(&m_Ini, nullptr);
        std::unique_ptr<CKalveroGrid> view(c.make(&grid));
        view->SetProfile(&m_Ini);
        view->InitGrid("Big", 1);
        std::vector<int> shown, hidden;
        for (const ColumnRecord& r : view->GetColumns())
            (r.show ? shown : hidden).push_back(r.id);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(hidden, c.hidden);
    }
}
} // namespace
