/*
 * Checks the race result view, from the functions that work out single cells up to the whole
 * window. The cell tests feed hand-made ResultRecords, each holding a driver, the last passing
 * time, the second-last one and a mark, so no window or database is involved. The window tests
 * build a heat whose result positions disagree with its laps, which shows which of the two orders
 * the window follows as the status changes. The last test puts a column without a rule into the
 * grid and checks that this is reported while the window goes on refreshing.
 */
#include "quorlap/views/raceresultgrid.h"
#include "quorlap/views/resultwindows.h"
#include "tests/quorlap/grids_harness.h"

namespace {
TEST(RaceResultCellsTest, GapToTheLeader) {
    // T(638) goes into the case table below, so the texts have to be loaded before the table is
    // built.
    ASSERT_TRUE(CMiString::LoadFromFile(InstallFolder() + "/en.lang"));
    RaceBuilder race;
    ParticiPant* leader = race.Driver(1);
    ParticiPant* p = race.Driver(2);
    const ResultRecord first{leader, 100000, 40000, 0};
    struct Case {
        int64_t a, b;
        bool disq;
        uint32_t penalty;
        QString gap;
    };
    // The leader passed at 40000 and 100000. A driver last seen at 105000 is 5 s behind; one last
    // seen at 99000 has not passed since the leader's last passing and is measured from the one
    // before, 99000 - 40000 = 59 s. At 30000 both of the leader's passings lie later, so there is
    // no gap to show. A passing penalty is written after the gap and not added to it.
    const std::vector<Case> cases = {
        {105000, 45000, false, 0, "05:000"},
        {99000, 45000, false, 0, "59:000"},
        {30000, 20000, false, 0, "--:---"},
        {105000, 45000, true, 0, "--:--"},
        {105000, 45000, false, 2000, "05:000 " + T(638) + "02:000"},
    };
    for (const Case& c : cases) {
        p->SetDisq(c.disq);
        p->SetPenaltyPassingTime(c.penalty);
        EXPECT_EQ(GapCell({p, c.a, c.b, 0}, first), c.gap) << c.a << "/" << c.b;
    }
    // The leader gets no gap to itself, not a zero.
    EXPECT_EQ(GapCell(first, first), "--:---");
}

TEST(RaceResultCellsTest, LastLapAgainstTheDriversAheadAndBehind) {
    RaceBuilder race;
    std::vector<ResultRecord> r;
    // Last laps: 30.000, 30.005, 29.000, 31.000, and one without a second passing.
    const int64_t laps[] = {30000, 30005, 29000, 31000};
    for (int i = 0; i < 4; ++i)
        r.push_back({race.Driver(i + 1), 100000 + i, 100000 + i - laps[i], 0});
    // A second-last passing of 0 stands for a driver with no complete lap, so neither this driver
    // nor the neighbour in front gets a comparison.
    r.push_back({race.Driver(5), 90000, 0, 0});
    struct Case {
        size_t i;
        QString aheadText;
        int aheadPicture;
        QString behindText;
        int behindPicture;
    };
    // Each text is the difference between two last laps. Driver 3 against driver 2 is 30005 -
    // 29000 = 1005 in driver 3's favour, shown without a sign; seen from driver 2 the same
    // difference has a minus. The 5 ms between drivers 1 and 2 shows no sign and no picture from
    // either side.
    const std::vector<Case> cases = {
        {0, "", Picture::Blank, "00:005", Picture::Blank},
        {1, "00:005", Picture::Blank, "- 01:005", Picture::SlowerAheadSign},
        {2, "01:005", Picture::FasterAhead, "02:000", Picture::FasterBehind},
        {3, "- 02:000", Picture::SlowerAhead, "", Picture::Blank},
        {4, "", Picture::Blank, "", Picture::Blank},
    };
    for (const Case& c : cases) {
        const LiveCell ahead = AheadCell(r, c.i), behind = BehindCell(r, c.i);
        EXPECT_EQ(ahead.text, c.aheadText) << c.i;
        EXPECT_EQ(ahead.picture, c.aheadPicture) << c.i;
        EXPECT_EQ(behind.text, c.behindText) << c.i;
        EXPECT_EQ(behind.picture, c.behindPicture) << c.i;
    }
}

TEST(RaceResultCellsTest, LappingMarksTheDriverWhoLapsAndTheOneLapped) {
    CountFirstLapScope on(true);
    RaceBuilder race;
    ParticiPant* a = race.Driver(1);
    ParticiPant* b = race.Driver(2);
    ParticiPant* c = race.Driver(3);
    race.Laps(a, {0, 30000, 60000, 90000}); // one lap more than the others
    race.Laps(b, {0, 45000, 88000});        // a's second-last passing lies before b's last
    race.Laps(c, {0, 20000, 40000});        // a passed the line twice since c's last
    std::vector<ResultRecord> r;
    for (ParticiPant* p : {a, b, c})
        r.push_back({p, p->GetLastPassingTime(), p->GetSecondPassingTime(), 0});
    MarkLapping(r);
    // Driver c last passed at 40000, and a has passed at 60000 and 90000 since, so c is marked 2
    // and a 1. Driver b last passed at 88000, after a's 60000, and stays unmarked although it has
    // one passing fewer.
    EXPECT_EQ((std::vector<int>{r[0].mark, r[1].mark, r[2].mark}), (std::vector<int>{1, 0, 2}));
}

class RaceResultWindowTest : public GridsTest {
protected:
    // Columns of the window's set: 0 place, 1 number, 2 transponder, 3 name ... 12 last lap,
    // 13-15 the live comparisons.
    RaceBuilder Heat(const QString& status) {
        // By laps the order is 1, 2, 3: driver 1 has three passings, and driver 2 reached the
        // second at 31000, before driver 3 at 33000. The positions set below say 3, 1, 2, 4
        // instead.
        RaceBuilder race("NumberOfLaps", status, 100);
        ParticiPant* first = race.Driver(1);
        ParticiPant* second = race.Driver(2);
        ParticiPant* warned = race.Driver(3);
        ParticiPant* out = race.Driver(4);
        race.Laps(first, {0, 30000, 60000});
        race.Laps(second, {1000, 31000});
        race.Laps(warned, {2000, 33000});
        first->SetIsFinished(true);
        warned->SetVarning(true);
        out->SetDisq(true);
        race.Driver(5)->SetActive(false);
        int pos = 0;
        for (ParticiPant* p : {warned, first, second, out})
            p->SetResultPosition(++pos);
        return race;
    }
};

TEST_F(RaceResultWindowTest, OrderPicturesAndColumnsFollowTheHeatsStatus) {
    auto race = Heat("Running");
    Activity* heat = Select(race);
    auto* window = OpenWindow<RaceResultDlg>();
    ASSERT_EQ(Rows(window), 6) << "two header rows and the four drivers in race";
    EXPECT_EQ(Text(window, 1, 1), T(130));
    // The running heat ignores the positions already set and goes by laps, with the disqualified
    // driver last.
    EXPECT_EQ((QStringList{Text(window, 2, 3), Text(window, 3, 3), Text(window, 4, 3), Text(window, 5, 3)}),
              (QStringList{"Driver1", "Driver2", "Driver3", "Driver4"}));
    EXPECT_EQ((std::vector<int>{Image(window, 2, 1), Image(window, 3, 1), Image(window, 4, 1),
                                Image(window, 5, 1)}),
              (std::vector<int>{Picture::Finished, Picture::Blank, Picture::Warned, Picture::Disqualified}));
    EXPECT_EQ(Text(window, 5, 1), "4 " + T(640));
    EXPECT_EQ(Text(window, 5, 9), "--:--");
    EXPECT_EQ(Text(window, 2, 2), "4000000001");
    EXPECT_GT(Width(window, 2), 0);
    EXPECT_GT(Width(window, 12), 0) << "last lap while running";
    for (int col : {13, 14, 15})
        EXPECT_EQ(Width(window, col), 0) << "hidden until shown: " << col;

    // Finished with every result: by position; the finished mark goes.
    heat->SetStatus("Finished");
    window->ForceRefresh();
    EXPECT_EQ((QStringList{Text(window, 2, 3), Text(window, 3, 3), Text(window, 4, 3), Text(window, 5, 3)}),
              (QStringList{"Driver3", "Driver1", "Driver2", "Driver4"}));
    EXPECT_EQ(Image(window, 2, 1), Picture::Warned);
    EXPECT_EQ(Image(window, 3, 1), Picture::Blank) << "finished shows only while the heat is not";
    EXPECT_EQ(Width(window, 12), 0);

    // Locked: no transponder column, the pictures stay as they were drawn.
    heat->SetStatus("Locked");
    // The -1 is put in by hand as a trace: if the refresh drew pictures in a locked heat, it would
    // be overwritten.
    window->GetGridCtrl()->SetItemImage(3, 1, -1);
    window->ForceRefresh();
    EXPECT_EQ(Width(window, 2), 0);
    EXPECT_EQ(Image(window, 3, 1), -1);
    EXPECT_EQ(window->windowTitle(), T(198) + " 100 Heat ");
}

TEST_F(RaceResultWindowTest, HeatWithChildrenShowsItsHeaderRowsOnly) {
    auto race = Heat("Running");
    Activity* heat = Select(race);
    auto child = RaceBuilder("NumberOfLaps", "Running", 101);
    child.activity().SetParentId(100);
    // The child must be in the model and attached to the heat before the window opens, since the
    // first fill already leaves the drivers out.
    heat->WeAddChildHere(m_Main.AddActivity(child.take()));
    auto* window = OpenWindow<RaceResultDlg>();
    EXPECT_EQ(Rows(window), 2);
    EXPECT_EQ(Text(window, 0, 0), "Heat");
}

// A result grid given a column it has no rule for.
class StrayColumnGrid : public RaceResultGrid {
public:
    using RaceResultGrid::RaceResultGrid;
    // Calls CommonRaceGrid::InitGrid directly and so passes over RaceResultGrid's own, which
    // leaves the two columns added here in place of the usual result set.
    void InitGrid(const QString& section, int flag) override {
        AddColumn(section, 136, 50, true);
        AddColumn(section, 155, 50, true);
        CommonRaceGrid::InitGrid(section, flag);
    }
};

class StrayWindow : public GridDlg {
public:
    // The control is created before the grid, whose constructor takes the pointer to it.
    StrayWindow(CGeneralKalveroDialog* main, CKalveroDB* db) : GridDlg(main, db) {
        sClassName = "Stray";
        m_pGridCtrl = new CKalveroGridCtrl(this);
        m_pGrid = new StrayColumnGrid(main, db, m_pGridCtrl, true);
    }
    QString GetTitle() const override { return "Stray"; }
};

TEST_F(RaceResultWindowTest, ColumnWithoutARuleIsReportedAndTheWindowKeepsRunning) {
    auto race = Heat("Running");
    Select(race);
    auto* window = OpenWindow<StrayWindow>();
    // One fill gives one message, although the heat lists four drivers and the grid has two
    // columns.
    EXPECT_EQ(TestPrompter().Texts(), QStringList{"default not posssible"});
    Tick({window});
    EXPECT_EQ(TestPrompter().Texts().size(), 2) << "each fill reports it";
    EXPECT_TRUE(window->RefreshTimer().isActive());
}
} // namespace
