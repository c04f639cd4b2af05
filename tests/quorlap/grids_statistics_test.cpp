/*
 * Checks the statistics windows: the daily count of heats by race format, and the fastest laps of
 * a period. Their figures come from the database, so the tests insert rows directly or through
 * Heat and do not build a race model. Results depend on the date, so the daily tests do their
 * inserts and fills within one server day, and the fastest-lap test holds the period clock still.
 * The clock and the shown date are shared by the whole process and are put back after use. The
 * last test covers the window with its own period pickers, which fills on a button press and not
 * on a timer.
 */
#include "keldra/db/periodclock.h"
#include "keldra/db/viewqueries.h"
#include "quorlap/service/datetoshow.h"
#include "quorlap/views/daterangegriddlg.h"
#include "quorlap/views/daylystatisticsgrid.h"
#include "quorlap/views/statisticswindows.h"
#include "tests/quorlap/grids_harness.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

namespace {
class StatisticsTest : public GridsTest {
protected:
    void TearDown() override {
        // The clock function is global and would otherwise still be set for the tests that follow.
        SetFastestLapPeriodClock({});
        GridsTest::TearDown();
    }
    // A finished heat of today with active drivers, of whom finishers finished.
    int Heat(const QString& name, const QString& length, const QString& rule, const QString& result,
             int drivers, int finishers, int dropIn = 0, int parent = 0, const QString& status = "Finished") {
        RaceRows rows{m_Db};
        const int id = rows.Activity(name, status, parent);
        rows.Set(id,
                 QString("when_to_finish='%1',who_to_finish='%2',who_to_calculate_result='%3',isdropin=%4")
                     .arg(length, rule, result)
                     .arg(dropIn));
        // The first drivers up to the number of finishers get finished = 1: with 4 drivers and 3
        // finishers, i = 0 to 2 finish and i = 3 does not.
        for (int i = 0; i < drivers; ++i)
            m_Db.Exec(QString("INSERT INTO participant (activity, active, finished) VALUES (%1, 1, %2)")
                          .arg(id)
                          .arg(i < finishers ? 1 : 0));
        return id;
    }
    QStringList Row(GridDlg* w, int r) {
        QStringList cells;
        for (int c = 0; c < 7; ++c)
            cells << Text(w, r, c);
        return cells;
    }
    std::vector<QStringList> Grid(GridDlg* w) {
        std::vector<QStringList> rows;
        for (int r = 0; r < Rows(w); ++r)
            rows.push_back(Row(w, r));
        return rows;
    }
};

TEST_F(StatisticsTest, DayIsCountedByRaceFormatDropInFirst) {
    auto* window = OpenWindow<DaylyStatistics>();
    EXPECT_EQ(Rows(window), 1) << "no finished heat: the header only";
    EXPECT_TRUE(TestPrompter().Texts().isEmpty());

    std::vector<QStringList> sameFormat;
    m_Db.OnOneServerDay([&](const QString&) {
        // Starts from empty tables inside the callback, so running it again gives the same counts.
        m_Db.Exec("DELETE FROM participant; DELETE FROM activity");
        Heat("Heat 1", "10", "Lap", "BestLap", 4, 3);
        Heat("Heat 2", "10", "Lap", "BestLap", 2, 2);
        window->ForceRefresh();
        // The rows are copied here because the heats added below change the same window.
        sameFormat = Grid(window);

        Heat("Drop-in", "8", "Time", "NumberOfLaps", 5, 1, 1);
        Heat("Odd", "3", "Lap", "Position", 1, 0);
        Heat("Running", "3", "Lap", "BestLap", 1, 0, 0, 0, "Running");
        Heat("Yesterday", "3", "Lap", "BestLap", 1, 0);
        m_Db.Exec("UPDATE activity SET date=current_date - 1 WHERE name='Yesterday'");
        // A format whose one heat has only a driver taken off it.
        const int empty = Heat("Empty", "5", "Time", "BestLap", 0, 0);
        m_Db.Exec(
            QString("INSERT INTO participant (activity, active, finished) VALUES (%1, 0, 1)").arg(empty));
        window->ForceRefresh();
    });
    ASSERT_EQ(sameFormat.size(), 2u);
    // Both heats share length and rules and fall into one row: 4 + 2 = 6 drivers, 3 + 2 = 5
    // finishers, and their names joined by a comma.
    EXPECT_EQ(sameFormat[1], (QStringList{"2", "10", T(146), T(135), "6", "5", "Heat 1,Heat 2"}));
    ASSERT_EQ(Rows(window), 5);
    EXPECT_EQ(Row(window, 1), (QStringList{"1", "8", T(111), T(434), "5", "1", "Drop-in"}));
    EXPECT_EQ(Row(window, 2), (QStringList{"2", "10", T(146), T(135), "6", "5", "Heat 1,Heat 2"}));
    // The result rule Position has no text in this window and shows as Error. The running heat and
    // the one of yesterday give no row at all.
    EXPECT_EQ(Row(window, 3), (QStringList{"1", "3", T(146), "Error", "1", "0", "Odd"}));
    EXPECT_EQ(Row(window, 4), (QStringList{"1", "5", T(111), T(135), "0", "0", "Empty"}));
}

TEST_F(StatisticsTest, ParentActivitiesOfTheSameFormatAddNoDrivers) {
    DaylyStatistics* window = nullptr;
    m_Db.OnOneServerDay([&](const QString&) {
        m_Db.Exec("DELETE FROM participant; DELETE FROM activity");
        // The parent has four finished drivers of its own and the same format as its heats.
        // Counting it would give 3 heats, 12 drivers and 10 finishers; the expected row has 2, 8
        // and 6.
        const int competition = Heat("Cup", "10", "Lap", "BestLap", 4, 4);
        Heat("Heat A", "10", "Lap", "BestLap", 4, 4, 0, competition);
        Heat("Heat B", "10", "Lap", "BestLap", 4, 2, 0, competition);
        window = OpenWindow<DaylyStatistics>();
    });
    ASSERT_EQ(Rows(window), 2);
    EXPECT_EQ(Row(window, 1), (QStringList{"2", "10", T(146), T(135), "8", "6", "Heat A,Heat B"}));
}

TEST_F(StatisticsTest, DayFollowsTheShownDateOnlyWithSetting18) {
    Heat("Heat 1", "10", "Lap", "BestLap", 1, 1);
    m_Db.Exec("UPDATE activity SET date='2024-05-06 10:00'");
    auto* window = OpenWindow<DaylyStatistics>();
    auto* grid = static_cast<DaylyStatisticsGrid*>(window->GetGrid());
    MiCDateTime shown;
    ASSERT_TRUE(shown.Set(2024, 5, 6, 12, 0, 0, 0, 0));
    DateToShow::Instance().SetDate(shown);
    // The shown date is already set, but without the setting the window stays on the server's
    // current day, where there is no heat.
    EXPECT_EQ(grid->DayExpression(), "current_date");
    EXPECT_EQ(Rows(window), 1);
    SettingScope follow(18, "1", m_Conn);
    EXPECT_EQ(grid->DayExpression(), "DATE '2024-05-06'");
    window->ForceRefresh();
    EXPECT_EQ(Rows(window), 2);
    // DateToShow is one shared instance, so the date is taken back for the tests that follow.
    DateToShow::Instance().SetDate(MiCDateTime());
}

TEST_F(StatisticsTest, FastestLapsAreNumberedAndTheirTimeOfDayShownByPeriod) {
    RaceRows rows{m_Db};
    const int heat = rows.Activity("Fast heat", "Finished");
    m_Db.Exec("INSERT INTO person (autoid, name, lastname) VALUES (900, 'Anna', 'Berg')");
    m_Db.Exec(QString("INSERT INTO participant (autoid, activity, person, active, disq, penaltytime) VALUES "
                      "(901, %1, 900, 1, 0, 0)")
                  .arg(heat));
    // The periods' clock held still, so that no turn of a day or year empties a window.
    MiCDateTime now(0);
    ASSERT_TRUE(now.SetAsDateTime("2026-06-10 12:00:00", MiCDateTime::DateAndTime));
    // The lambda holds its own copy of the time. Both laps lie within the last minute before it,
    // so they fall in the day as well as the year.
    SetFastestLapPeriodClock([now] { return now; });
    m_Db.Exec("INSERT INTO lap (autoid, participant, laptime, passingtime, realtime, status) VALUES "
              "(1, 901, 31000, 1, '2026-06-10 11:59:00', 0), (2, 901, 29500, 2, '2026-06-10 11:59:30', 0)");
    auto* today = OpenWindow<FastestTimeDayDlg>();
    auto* year = OpenWindow<FastestTimeYearDlg>();
    EXPECT_EQ(today->GetWindowName(), "FastestTimeDayDlg1");
    ASSERT_GE(Rows(today), 2);
    // The faster lap takes first place, 29500 against 31000, although it was driven later.
    EXPECT_EQ((QStringList{Text(today, 1, 0), Text(today, 1, 2), Text(today, 1, 3), Text(today, 1, 4)}),
              (QStringList{"1", "Anna", "Fast heat", "29:500"}));
    // A time such as 11:59:30 has 8 characters; with the date and a space in front it has 19.
    EXPECT_EQ(Text(today, 1, 1).size(), 8) << "time of day only";
    EXPECT_EQ(Text(year, 1, 1).size(), 19) << "date and time";
}

TEST_F(StatisticsTest, ChosenPeriodWindowFillsFromItsPickersOnly) {
    // Taken before the window opens, so that a midnight passing during the test still leaves one
    // of the two dates below right.
    const QDate before = QDate::currentDate();
    auto* window = OpenWindow<FastestTimeDlg>();
    EXPECT_EQ(window->GetWindowName(), "FastestTimeDlg1");
    EXPECT_EQ(window->GetTemplateId(), 295u);
    EXPECT_FALSE(window->RefreshTimer().isActive());
    const auto* fromTime = window->findChild<QTimeEdit*>("1259");
    const auto* toTime = window->findChild<QTimeEdit*>("1110");
    const auto* fromDate = window->findChild<QDateEdit*>("1124");
    ASSERT_TRUE(fromTime && toTime && fromDate);
    EXPECT_EQ(fromTime->time(), QTime(0, 0, 0));
    EXPECT_EQ(toTime->time(), QTime(23, 59, 59));
    // Today, on whichever side of midnight the window opened.
    EXPECT_TRUE(fromDate->date() == before || fromDate->date() == QDate::currentDate())
        << fromDate->date().toString(Qt::ISODate).toStdString();
    EXPECT_EQ(window->findChild<QPushButton*>("1115")->text(), T(232));
    EXPECT_EQ(window->findChild<QLineEdit*>("1113")->text(), T(461));
    EXPECT_EQ(window->findChild<QLineEdit*>("1114")->text(), T(231));
    for (QSize size : {QSize(400, 300), QSize(900, 120)}) {
        window->resize(size);
        // The grid takes the full width and whatever height is left under the 43 pixels of the
        // pickers: 120 - 43 = 77 in the second size.
        EXPECT_EQ(window->GetGridCtrl()->geometry(), QRect(0, 43, window->width(), window->height() - 43));
    }
    const int statements = int(m_Conn->statements.size());
    // Tick calls OnTimer directly, so this shows that even a timer message sends no statement,
    // beyond the timer being off.
    Tick({window});
    EXPECT_EQ(int(m_Conn->statements.size()), statements) << "no poll";
    // The button is what runs the query, so the number of statements has to grow now.
    window->findChild<QPushButton*>("1115")->click();
    EXPECT_GT(int(m_Conn->statements.size()), statements);
}
} // namespace
