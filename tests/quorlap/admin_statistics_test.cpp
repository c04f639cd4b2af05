/*
 * Fills the per-user and per-car lap statistics grids from a test database and checks their cells.
 * Each test writes its rows through m_Db, opens a window on a date range with Open, and only then
 * calls ReFreshGrid, which does the counting. The later tests queue zero-delay timers before that
 * call and rely on the count running the event loop while it works: that is how a cancel, a new
 * lap, a close or a delete lands in the middle of it.
 */
#include "keldra/db/lapstatistics.h"
#include "keldra/widgets/waitabortdlg.h"
#include "quorlap/views/lapstatisticgrids.h"
#include "quorlap/views/lapstatisticswindows.h"
#include "tests/quorlap/tablegrid_support.h"

#include <QDateEdit>
#include <QPointer>
#include <QTimer>

namespace {

// The lap statistics windows over laps written as the cluster's superuser.
class AdminStatisticsTest : public TableGridTest {
protected:
    // The windows were built on m_Main and m_Conn, so they go before the base fixture is torn
    // down. An entry whose window a test has already deleted reads as null and is skipped.
    void TearDown() override {
        for (const QPointer<Modeless>& w : windows) {
            if (!w)
                continue;
            w->DestroyWindow();
            delete w.data();
        }
        TableGridTest::TearDown();
    }
    // The profile is set before the window is created, and the date editors are looked up after
    // it, by control id as object name. ReFreshGrid is left to the caller, so that timers can be
    // queued first.
    template <class Window> Window* Open(const QDate& from, const QDate& to) {
        auto* w = new Window(&m_Main, m_Conn);
        w->SetProfile(&m_Ini);
        m_Main.AddAndCreatThisDialog(w);
        windows.push_back(w);
        w->template findChild<QDateEdit*>(QString::number(DateRangeGridDlg::FromDate))->setDate(from);
        w->template findChild<QDateEdit*>(QString::number(DateRangeGridDlg::ToDate))->setDate(to);
        return w;
    }
    // The id is looked up by the name CreateUser returns, because that is the role's real name and
    // not necessarily the base passed in.
    int Account(const QString& base) {
        const QString name = m_Db.CreateUser(base);
        return m_Db.Value("SELECT autoid FROM granteduser WHERE granteduser = '" + name + "'").toInt();
    }
    int CarRow(int number, const QString& name) {
        return m_Db
            .Value(
                QStringLiteral("INSERT INTO car (name, number, used) VALUES ('%1', %2, 1) RETURNING autoid")
                    .arg(name)
                    .arg(number))
            .toInt();
    }
    // A lap at the time, under the account and car (0: none).
    void Lap(const QString& time, int account, int car = 0) {
        // Ids run from 5001 upwards, since the counter is raised before use. Account and car go in
        // as text so that 0 can become an SQL NULL.
        m_Db.Exec(
            QStringLiteral("INSERT INTO lap (autoid, realtime, granteduser, car) VALUES (%1, '%2', %3, %4)")
                .arg(++m_LapId)
                .arg(time)
                .arg(account ? QString::number(account) : "NULL")
                .arg(car ? QString::number(car) : "NULL"));
    }
    static QStringList Row(const GridDlg* w, int row) {
        QStringList cells;
        const CKalveroGridCtrl* g = w->GetGridCtrl();
        for (int col = 0; col < g->GetColumnCount(); ++col)
            cells << g->GetItemText(row, col);
        return cells;
    }

    std::vector<QPointer<Modeless>> windows;
    int m_LapId = 5000;
};

TEST_F(AdminStatisticsTest, UserGridCountsEachDayByUserAndHour) {
    const int anna = Account("ANNA"), bo = Account("BO"), alf = Account("ALF");
    // Two laps at the edges of hour 0 and one in hour 23 cover both ends of the day.
    for (const char* t : {"2026-05-03 00:10:00", "2026-05-03 00:59:59", "2026-05-03 23:30:00"})
        Lap(t, anna);
    Lap("2026-05-03 12:00:00", bo);
    Lap("2026-05-03 12:40:00", bo);
    Lap("2026-05-03 05:00:00", 0);
    Lap("2026-05-03 20:00:00", alf); // first by name, last in time
    Lap("2026-05-04 08:00:00", bo);
    Lap("2026-05-02 23:59:59", anna); // before the period
    Lap("2026-05-05 00:00:00", anna); // after it

    auto* w = Open<UserStatisticGridDlg>(QDate(2026, 5, 3), QDate(2026, 5, 4));
    EXPECT_EQ(w->windowTitle(), CMiString::GetLangString(464));
    EXPECT_TRUE(w->findChild<QWidget*>(QString::number(DateRangeGridDlg::FromTime))->isHidden());
    EXPECT_TRUE(w->findChild<QWidget*>(QString::number(DateRangeGridDlg::ToTime))->isHidden());
    w->ReFreshGrid();
    const CKalveroGridCtrl* g = w->GetGridCtrl();
    // Three leading columns (date, users, day total) and 24 hours make 27, so hour h stands in
    // column 3 + h. The captions count from 1: hour 0 is "-1" and hour 23 is "-24".
    ASSERT_EQ(g->GetColumnCount(), 27);
    ASSERT_EQ(g->GetRowCount(), 3);
    const QStringList head = Row(w, 0);
    EXPECT_EQ(head.mid(0, 3), (QStringList{CMiString::GetLangString(187), CMiString::GetLangString(168),
                                           CMiString::GetLangString(146)}));
    EXPECT_EQ(head[3], "-1");
    EXPECT_EQ(head[26], "-24");

    const QString annaName = TestDatabase::UniqueRole("ANNA"), boName = TestDatabase::UniqueRole("BO"),
                  alfName = TestDatabase::UniqueRole("ALF");
    QStringList day1 = Row(w, 1);
    EXPECT_EQ(day1[0], "2026-05-03");
    // Users are ordered by name, with laps that have no account last under their own label. The
    // counts 1 + 3 + 2 + 1 give the total of 7 in the next cell.
    EXPECT_EQ(day1[1], alfName + "(1)," + annaName + "(3)," + boName + "(2),Urloggad(1)");
    EXPECT_EQ(day1[2], "7");
    QStringList hours(24, "0");
    hours[0] = "2";
    hours[5] = "1";
    hours[12] = "2";
    hours[20] = "1";
    hours[23] = "1";
    EXPECT_EQ(day1.mid(3), hours);
    const QStringList day2 = Row(w, 2);
    EXPECT_EQ(day2.mid(0, 3), (QStringList{"2026-05-04", boName + "(1)", "1"}));
    EXPECT_EQ(day2[3 + 8], "1");
}

TEST_F(AdminStatisticsTest, CarGridCountsEachMonthByCarUnderItsTotals) {
    // Car 2 is inserted before car 1, so the expected column order can only come from the car
    // number.
    const int second = CarRow(2, "Blue"), first = CarRow(1, "Red");
    CarRow(3, "Idle");
    Lap("2026-01-31 23:59:00", 0, second);
    Lap("2026-02-01 00:00:00", 0, first);
    Lap("2026-02-10 10:00:00", 0, first);
    Lap("2026-02-11 10:00:00", 0, 0);
    Lap("2026-03-01 00:00:00", 0, first); // after the period

    auto* w = Open<CarStatisticGridDlg>(QDate(2026, 1, 1), QDate(2026, 2, 28));
    EXPECT_EQ(w->windowTitle(), CMiString::GetLangString(465));
    w->ReFreshGrid();
    const CKalveroGridCtrl* g = w->GetGridCtrl();
    ASSERT_EQ(g->GetRowCount(), 4);
    EXPECT_EQ(Row(w, 0), (QStringList{"Månad", "Total", "1(Red)", "2(Blue)", "3(Idle)"}));
    // The total takes in the lap without a car, so 4 is one more than the 2 + 1 + 0 of the car
    // columns. February differs in the same way: 3 against 2.
    EXPECT_EQ(Row(w, 1), (QStringList{"Summa", "4", "2", "1", "0"}));
    EXPECT_EQ(Row(w, 2), (QStringList{"2026-01", "1", "0", "1", "0"}));
    EXPECT_EQ(Row(w, 3), (QStringList{"2026-02", "3", "2", "0", "0"}));

    auto* empty = Open<CarStatisticGridDlg>(QDate(2025, 1, 1), QDate(2025, 12, 31));
    empty->ReFreshGrid();
    // With no laps in the period the caption and sum rows remain, and every car still has its
    // column.
    EXPECT_EQ(empty->GetGridCtrl()->GetRowCount(), 2);
    EXPECT_EQ(Row(empty, 1), (QStringList{"Summa", "0", "0", "0", "0"}));
}

TEST_F(AdminStatisticsTest, CancelAfterTheFirstRowKeepsWhatWasFilled) {
    const int car = CarRow(1, "Red");
    // One lap in each of five months would give five rows in either grid if the count ran to its
    // end.
    for (int day = 1; day <= 5; ++day)
        Lap(QStringLiteral("2026-0%1-0%1 10:00:00").arg(day), 0, car);
    struct Case {
        const char* what;
        bool cars;
    };
    for (const Case& c : {Case{"users", false}, Case{"cars", true}}) {
        SCOPED_TRACE(c.what);
        LapStatisticDlg* w = c.cars ? static_cast<LapStatisticDlg*>(
                                          Open<CarStatisticGridDlg>(QDate(2026, 1, 1), QDate(2026, 12, 31)))
                                    : Open<UserStatisticGridDlg>(QDate(2026, 1, 1), QDate(2026, 12, 31));
        // The timer can fire only once ReFreshGrid lets events through. The progress window exists
        // just for the duration of a count, hence the null check.
        QTimer::singleShot(0, w, [w] {
            if (WaitAbortDlg* progress = w->GetStatisticGrid()->GetProgress())
                progress->OnTimetocancel();
        });
        w->ReFreshGrid();
        // Rows that are there before any period row: captions for users, captions and the sum for
        // cars.
        const int fixed = c.cars ? 2 : 1;
        ASSERT_EQ(w->GetGridCtrl()->GetRowCount(), fixed + 1);
        EXPECT_TRUE(Row(w, fixed)[0].startsWith("2026-01"));
        if (c.cars) {
            // The sum covers the one month that was filled, not all five laps.
            EXPECT_EQ(Row(w, 1).mid(0, 2), (QStringList{"Summa", "1"}));
        }
        EXPECT_EQ(w->GetStatisticGrid()->GetProgress(), nullptr) << "the progress window goes";
    }
}

TEST_F(AdminStatisticsTest, LapsCommittedDuringTheCountNeverAddRows) {
    Lap("2026-06-01 10:00:00", 0);
    Lap("2026-06-02 10:00:00", 0);
    auto* w = Open<UserStatisticGridDlg>(QDate(2026, 6, 1), QDate(2026, 6, 30));
    // The new lap is inside the chosen period, so its absence from the grid is not due to the date
    // range.
    QTimer::singleShot(0, w, [this] { Lap("2026-06-03 10:00:00", 0); });
    w->ReFreshGrid();
    ASSERT_EQ(w->GetGridCtrl()->GetRowCount(), 3);
    EXPECT_EQ(Row(w, 2)[0], "2026-06-02");
}

TEST_F(AdminStatisticsTest, ClosingDuringTheCountStopsItAndThenCloses) {
    for (int day = 1; day <= 4; ++day)
        Lap(QStringLiteral("2026-07-0%1 10:00:00").arg(day), 0);
    auto* w = Open<UserStatisticGridDlg>(QDate(2026, 7, 1), QDate(2026, 7, 31));
    // Starts as true so that the test fails if the timer never runs.
    bool closedDuringCount = true;
    QTimer::singleShot(0, w, [w, &closedDuringCount] {
        w->close();
        closedDuringCount = w->IsClosed();
    });
    w->ReFreshGrid();
    EXPECT_FALSE(closedDuringCount) << "the window waits for its count";
    EXPECT_TRUE(w->IsClosed());
    // A complete count would give the caption row and four days, five rows in all.
    EXPECT_LT(w->GetGridCtrl()->GetRowCount(), 5);
    // The main window hears of the closing once, in whichever of the two lists it is recorded.
    EXPECT_EQ(m_Main.doneNames.size() + m_Main.doneWindows.size(), 1u);
}

TEST_F(AdminStatisticsTest, DeletingDuringTheCountWaitsForIt) {
    for (int day = 1; day <= 4; ++day)
        Lap(QStringLiteral("2026-08-0%1 10:00:00").arg(day), 0);
    auto* w = Open<CarStatisticGridDlg>(QDate(2026, 8, 1), QDate(2026, 8, 31));
    QPointer<CarStatisticGridDlg> alive(w);
    // As the main window drops a window: hidden, then deleted later.
    QTimer::singleShot(0, w, [w] {
        w->DestroyWindow();
        w->deleteLater();
    });
    // Deferred deletes are normally held back in a nested event loop, so this timer forces them
    // through while the count is still running.
    QTimer::singleShot(0, [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); });
    w->ReFreshGrid();
    ASSERT_TRUE(alive) << "not deleted under its own count";
    // Once the count has returned, the pending delete goes through. The fixture's own pointer to
    // the window turns null with it, so TearDown does not delete it again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
}

} // namespace
