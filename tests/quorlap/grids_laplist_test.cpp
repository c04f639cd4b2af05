/*
 * Checks the lap list at two levels: the table of cells that LapListRows works out from a heat,
 * and the window that draws such a table. The plain tests build a heat in memory and compare the
 * text and font of chosen cells, where a band starts with a row of names and each row below holds
 * one lap. The window test runs on the database fixture and selects its heat before the window
 * opens and fills. CountFirstLapScope decides whether the first passing counts as a lap, which
 * shifts the numbers in column 0.
 */
#include "quorlap/views/laplistgrid.h"
#include "quorlap/views/resultwindows.h"
#include "tests/quorlap/grids_harness.h"

namespace {
const LapTimeText kTimes{ShowLaptimeTime, 0, 1};

// Drivers at start positions 1..n (placed in that order), each with passings every 30 s.
RaceBuilder Race(int drivers, int passings, int id = 100) {
    RaceBuilder race("NumberOfLaps", "Running", id);
    for (int i = 1; i <= drivers; ++i) {
        ParticiPant* p = race.Driver(i);
        p->SetResultPosition(i);
        // With i = 2 the passings lie at 2000, 32000, 62000 and so on: drivers are one second
        // apart and each lap after the first passing takes 30 s.
        for (int k = 0; k < passings; ++k)
            race.Pass(p, 1000 * i + 30000 * k);
    }
    race.SortAll();
    return race;
}

using Rows = std::vector<std::vector<LapListCell>>;

TEST(LapListRowsTest, TwelveDriversWrapIntoTwoBandsWithNumberedLapRows) {
    CountFirstLapScope on(true);
    auto race = Race(12, 5);
    const Rows rows = LapListRows(race.activity(), 9, kTimes);
    // A band is one name row plus five lap rows, and nine drivers fit across, so 12 drivers need
    // two bands of 6 rows.
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[0][0].text, T(146));
    for (int c = 1; c <= 9; ++c) {
        EXPECT_EQ(rows[0][size_t(c)].text, QString("Driver%1").arg(c));
        EXPECT_EQ(rows[0][size_t(c)].font, LapListFont::Bold);
    }
    // The second band starts at row 6 with drivers 10 to 12. The cells to their right must exist
    // although they are empty, or the indexing below would run past the row.
    for (int c = 1; c <= 3; ++c)
        EXPECT_EQ(rows[6][size_t(c)].text, QString("Driver%1").arg(9 + c));
    for (int r = 6; r <= 11; ++r)
        for (int c = 4; c <= 9; ++c)
            EXPECT_TRUE(rows[size_t(r)][size_t(c)].text.isEmpty()) << r << "," << c;
    for (int band : {0, 6})
        for (int lap = 1; lap <= 5; ++lap) {
            EXPECT_EQ(rows[size_t(band + lap)][0].text, QString::number(lap));
            EXPECT_EQ(rows[size_t(band + lap)][0].font, LapListFont::Bold);
        }
    // Lap 2 of driver 1 is 31000 - 1000 = 30000.
    EXPECT_EQ(rows[2][1].text, "30:000");
}

TEST(LapListRowsTest, BestLapIsMarkedEachTimeItOccursButNeverUnderAPenalty) {
    CountFirstLapScope on(true);
    RaceBuilder race("NumberOfLaps", "Running");
    ParticiPant* twice = race.Driver(1);
    ParticiPant* penalised = race.Driver(2);
    ParticiPant* idle = race.Driver(3);
    idle->SetActive(false);
    race.Laps(twice, {0, 30000, 61000, 91000});     // 30, 31, 30
    race.Laps(penalised, {0, 32000, 62000, 94000}); // 32, 30, 32
    // Without this penalty the 30 s lap in row 3 of the second column would be that driver's best.
    penalised->SetPenaltyTime(5000);
    race.SortAll();
    const Rows rows = LapListRows(race.activity(), 9, kTimes);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0][3].text, "") << "an inactive driver takes no column";
    const std::vector<LapListFont> firstColumn = {rows[1][1].font, rows[2][1].font, rows[3][1].font,
                                                  rows[4][1].font};
    // Rows 2 and 4 hold the two 30 s laps, row 1 the first passing and row 3 the 31 s lap.
    EXPECT_EQ(firstColumn, (std::vector<LapListFont>{LapListFont::Plain, LapListFont::BestLap,
                                                     LapListFont::Plain, LapListFont::BestLap}));
    for (int r = 1; r <= 4; ++r)
        EXPECT_EQ(rows[size_t(r)][2].font, LapListFont::Plain) << r;
}

TEST(LapListRowsTest, HeatWithoutLapsShowsTheNameRowOnly) {
    auto race = Race(3, 0);
    const Rows rows = LapListRows(race.activity(), 9, kTimes);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][3].text, "Driver3");
}

TEST(LapListRowsTest, DisqualifiedDriverShowsEveryLapBeyondTheCountedRows) {
    CountFirstLapScope on(true);
    auto race = Race(3, 3);
    ParticiPant* out = race.Driver(4);
    out->SetResultPosition(4);
    for (int k = 0; k < 8; ++k)
        race.Pass(out, 500 + 30000 * k);
    out->SetDisq(true);
    const Rows rows = LapListRows(race.activity(), 9, kTimes);
    // One name row and eight laps; the other three drivers alone would need four rows.
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[8][4].text, "30:000");
    EXPECT_EQ(rows[8][0].text, "8");
}

TEST(LapListRowsTest, WithoutCountingTheFirstPassingItTakesLapRowZero) {
    CountFirstLapScope off(false);
    auto race = Race(1, 3);
    const Rows rows = LapListRows(race.activity(), 9, kTimes);
    ASSERT_EQ(rows.size(), 4u);
    // The three passings still take three rows, but the numbers start at 0, and that row has no
    // time because no passing comes before it.
    EXPECT_EQ((QStringList{rows[1][0].text, rows[2][0].text, rows[3][0].text}), (QStringList{"0", "1", "2"}));
    EXPECT_EQ(rows[1][1].text, "--:---");
}

class LapListWindowTest : public GridsTest {};

TEST_F(LapListWindowTest, FillsWithFontsAndTheTracksSpeedAndNamesTheHeat) {
    CountFirstLapScope on(true);
    m_Db.Exec("UPDATE tracklicens SET length=500 WHERE used=1");
    SettingScope speed(16, "3", m_Conn);
    auto race = Race(2, 3);
    race.activity().name = "Final A";
    race.activity().SetCompany("Club");
    Select(race);
    auto* window = OpenWindow<LapListDlg>();
    EXPECT_EQ(window->GetWindowName(), "LapListDlg");
    ASSERT_EQ(Rows(window), 4);
    EXPECT_EQ(Text(window, 0, 1), "Driver1");
    EXPECT_EQ(window->GetGridCtrl()->GetCell(0, 1)->GetFont()->lfWeight,
              2 * window->GetGridCtrl()->GetCell(1, 1)->GetFont()->lfWeight);
    const LOGFONT* best = window->GetGridCtrl()->GetCell(2, 1)->GetFont();
    EXPECT_TRUE(best->lfItalic && best->lfUnderline) << "30 s laps are all best laps";
    EXPECT_EQ(Text(window, 2, 1), FormatLapTime(30000, ShowLaptimeTimeAndSpeed, 500, 1));
    EXPECT_EQ(window->windowTitle(), T(155) + " Final A");
    // The title after opening has the name alone; a forced refresh adds the heat's id and company.
    window->ForceRefresh();
    EXPECT_EQ(window->windowTitle(), T(155) + " 100 Final A Club");
}
} // namespace
