#include "quorlap/service/datetoshow.h"
#include "tests/quorlap/shell_support.h"

namespace {

class DateToShowTest : public DbTest {
protected:
    void SetUp() override {
        const QString user = m_Db.CreateUser("DATE", "pw", true);
        ASSERT_TRUE(db.Open(user, "pw"));
    }
    void TearDown() override {
        DateToShow::Instance().SetServerClock(nullptr);
        DateToShow::Instance().SetDate(MiCDateTime());
        DateToShow::Instance().Clear();
    }
    // Relative day of the date.
    int RelDay(const QString& date) {
        return m_Db.Value(QStringLiteral("SELECT DATE '%1' - DATE '2000-01-01'").arg(date)).toInt();
    }
    CKalveroDB db;
};

TEST_F(DateToShowTest, AChosenDateGivesItsOwnDay) {
    MiCDateTime day;
    day.Set(2024, 1, 1, 12, 0, 0, 0, 0);
    DateToShow& shown = DateToShow::Instance();
    EXPECT_FALSE(shown.SetDate(day));
    EXPECT_EQ(shown.GetRelDay(&db), "8766");
    EXPECT_EQ(shown.GetDate(), day);
}

// Today is the server's day: every day of a race not finished yet (with everything below it) and
// of a running heat is listed too.
TEST_F(DateToShowTest, TodayListsTheDaysOfOpenRacesAndFollowsMidnight) {
    m_Db.Exec("INSERT INTO activity (name, relday, status, flags) VALUES "
              "('open', 9000, 'Running', 0), ('done', 9001, 'Finished', 0), ('locked', 9002, 'Locked', 0), "
              "('temporary', 9003, 'Prepared', 32), ('parented', 9004, 'Prepared', 0), "
              "('finished cup', 8990, 'Finished', 0), ('heat still running', 8991, 'Running', 0), "
              "('done heat', 8992, 'Finished', 0)");
    m_Db.Exec("UPDATE activity SET parent = (SELECT autoid FROM activity WHERE name = 'open') WHERE name = "
              "'parented'");
    m_Db.Exec("UPDATE activity SET parent = (SELECT autoid FROM activity WHERE name = 'finished cup') WHERE "
              "name IN ('heat still running', 'done heat')");
    MiCDateTime server(0);
    server.Set(2030, 5, 10, 23, 58, 0, 0, 0);
    DateToShow& shown = DateToShow::Instance();
    shown.SetServerClock([&] { return server; });
    ASSERT_TRUE(shown.SetDate(server));
    const QString expected = QStringLiteral("8991,9000,9004,%1").arg(RelDay("2030-05-10"));
    EXPECT_EQ(shown.GetRelDay(&db), expected);

    // Kept until another date is set or the days are forgotten.
    m_Db.Exec("INSERT INTO activity (name, relday, status) VALUES ('later', 9005, 'Prepared')");
    EXPECT_EQ(shown.GetRelDay(&db), expected);
    shown.ExtraIds().push_back(3);
    shown.ForgetDays();
    EXPECT_EQ(shown.GetRelDay(&db), QStringLiteral("8991,9000,9004,9005,%1").arg(RelDay("2030-05-10")));
    EXPECT_EQ(shown.ExtraIds(), std::vector<int>{3});

    // Past midnight the shown date moves with the server and the list is read again.
    server.Set(2030, 5, 11, 0, 2, 0, 0, 0);
    m_Db.Exec("UPDATE activity SET status = 'Finished' WHERE name = 'heat still running'");
    EXPECT_EQ(shown.GetRelDay(&db), QStringLiteral("9000,9004,9005,%1").arg(RelDay("2030-05-11")));
    EXPECT_TRUE(shown.GetDate().IsOtherDateEqual(server));
    EXPECT_TRUE(shown.IsToday());

    // Log-off empties the list and the extra ids.
    shown.Clear();
    EXPECT_TRUE(shown.ExtraIds().empty());
    m_Db.Exec("UPDATE activity SET status = 'Finished' WHERE name = 'later'");
    EXPECT_EQ(shown.GetRelDay(&db), QStringLiteral("9000,9004,%1").arg(RelDay("2030-05-11")));
}

} // namespace
