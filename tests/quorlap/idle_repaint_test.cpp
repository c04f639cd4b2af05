#include "quorlap/views/bigscreenheader.h"
#include "quorlap/views/clockwindows.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/resultwindows.h"
#include "tests/grid/paintrecorder.h"
#include "tests/quorlap/grids_harness.h"
#include "tests/quorlap/leaderheat.h"

namespace {
// The full-width band of a row in a grid's viewport, the line below it included.
QRegion RowBand(CGridCtrl* grid, int row) {
    GridRect cell;
    EXPECT_TRUE(grid->GetCellRect(row, 0, &cell));
    return QRegion(0, cell.top, grid->viewport()->width(), cell.bottom - cell.top + 2) &
           QRegion(grid->viewport()->rect());
}

class IdleRepaintTest : public GridsTest {
protected:
    // A running heat whose header shows its race time, the tree's choice and the clocks'.
    Activity* RunningHeat(const QString& who, const QString& length) {
        Activity* heat = m_Main.AddActivity(LeaderOnLapThree(who, length, "Running", 125, m_Now));
        m_Main.selectedId = m_Main.currentId = heat->AutoId;
        return heat;
    }
    // A timer tick within the same second of the stand-in clock: no stamp is read again.
    static void SameSecond(GridDlg* window) { window->OnTimer(GridDlg::kRefreshTimerId); }
    // A tick a race second later. The refresh poll ties race time to the server's clock, so
    // the heat's start moves back instead of the clock going on.
    static void NextSecond(Activity* heat, GridDlg* window) {
        heat->SetStart(MiCDateTime(heat->GetStart().GetSeconds() - 1));
        SameSecond(window);
    }
};

TEST_F(IdleRepaintTest, ClockTickRepaintsTheHeaderRowOnlyAndASecondWithoutChangeNothing) {
    CountFirstLapScope firstLap(true);
    Activity* heat = RunningHeat("Lap", "10");
    auto* window = OpenWindow<RaceResultDlg>();
    Tick({window}); // first questions
    CGridCtrl* grid = window->GetGridCtrl();
    PaintRecorder paints(grid->viewport());
    paints.Flush();

    const QString raceTime = Text(window, 0, 5);
    NextSecond(heat, window);
    EXPECT_NE(Text(window, 0, 5), raceTime) << "the clock advanced";
    const QRegion ticked = paints.Flush();
    EXPECT_FALSE(ticked.isEmpty());
    EXPECT_TRUE((ticked - RowBand(grid, 0)).isEmpty()) << "only the header row";

    SameSecond(window);
    EXPECT_TRUE(paints.Flush().isEmpty());

    Stamp("LAP");
    Tick({window});
    Tick({window});
    EXPECT_EQ(paints.Flush(), QRegion(grid->viewport()->rect()) - paints.Marker())
        << "a real change repaints the rows";
}

TEST_F(IdleRepaintTest, ClockWindowsRepaintWhenTheirTextChangesOnly) {
    CountFirstLapScope firstLap(true);
    Activity* heat = RunningHeat("Time", "12");
    struct Case {
        std::function<GridDlg*()> open;
        bool changesEachSecond;
    };
    const std::vector<Case> cases = {
        {[&] { return OpenWindow<TimeDlg>(); }, true},         // time left
        {[&] { return OpenWindow<TimeLapLeftDlg>(); }, false}, // the leader's lap
    };
    for (const Case& c : cases) {
        GridDlg* window = c.open();
        Tick({window});
        CGridCtrl* grid = window->GetGridCtrl();
        PaintRecorder paints(grid->viewport());
        paints.Flush();
        const QString before = Text(window, 1, 0);
        NextSecond(heat, window);
        EXPECT_EQ(Text(window, 1, 0) != before, c.changesEachSecond) << window->GetWindowName().toStdString();
        const QRegion ticked = paints.Flush();
        EXPECT_EQ(!ticked.isEmpty(), c.changesEachSecond) << window->GetWindowName().toStdString();
        EXPECT_TRUE((ticked - RowBand(grid, 1)).isEmpty());
        SameSecond(window);
        EXPECT_TRUE(paints.Flush().isEmpty()) << window->GetWindowName().toStdString();
    }
}

TEST_F(IdleRepaintTest, BigScreenHeaderRepaintsOnlyForANewText) {
    QWidget parent;
    parent.resize(400, 60);
    auto* grid = new CKalveroGridCtrl(nullptr, &parent);
    grid->setGeometry(0, 0, 400, 60);
    grid->SetColumnCount(1);
    grid->SetRowCount(1);
    grid->SetColumnWidth(0, 390);
    grid->SetRowHeight(0, 50);
    BigScreenHeaderCell cell(grid);
    parent.show();
    PaintRecorder paints(grid->viewport());
    paints.Flush();
    cell.Show("Heat 1 12:00");
    EXPECT_FALSE(paints.Flush().isEmpty());
    cell.Show("Heat 1 12:00");
    EXPECT_TRUE(paints.Flush().isEmpty()) << "the same text again";
    cell.Show("Heat 1 11:59");
    EXPECT_FALSE(paints.Flush().isEmpty());
}
} // namespace
