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
    int Today() { return m_Db.Value("SELECT CURRENT_DATE - DATE '2000-01-01'").toInt(); }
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

TEST_F(DateToShowTest, TodayListsUnfinishedTopLevelRacesAndFollowsMidnight) {
    m_Db.Exec("INSERT INTO activity (name, relday, status, flags) VALUES "
              "('open', 9000, 'Running', 0), ('done', 9001, 'Finished', 0), ('locked', 9002, 'Locked', 0), "
              "('temporary', 9003, 'Prepared', 32), ('parented', 9004, 'Prepared', 0)");
    m_Db.Exec("UPDATE activity SET parent = (SELECT autoid FROM activity WHERE name = 'open') WHERE name = "
              "'parented'");
    MiCDateTime server;
    DateToShow& shown = DateToShow::Instance();
    shown.SetServerClock([&] { return server; });
    ASSERT_TRUE(shown.SetDate(server));
    const QString expected = QStringLiteral("9000,%1").arg(Today());
    EXPECT_EQ(shown.GetRelDay(&db), expected);

    // Kept until another date is set: a new race does not show before then.
    m_Db.Exec("INSERT INTO activity (name, relday, status) VALUES ('later', 9005, 'Prepared')");
    EXPECT_EQ(shown.GetRelDay(&db), expected);

    // Past midnight the shown date moves with the server and the list is read again.
    const MiCDateTime before = shown.GetDate();
    server = MiCDateTime(server.GetSeconds() + 24 * 3600);
    EXPECT_EQ(shown.GetRelDay(&db), QStringLiteral("9000,9005,%1").arg(Today()));
    EXPECT_FALSE(shown.GetDate().IsOtherDateEqual(before));
    EXPECT_TRUE(shown.IsToday());

    // Log-off empties the list and the extra ids.
    shown.ExtraIds().push_back(3);
    shown.Clear();
    EXPECT_TRUE(shown.ExtraIds().empty());
    m_Db.Exec("UPDATE activity SET status = 'Finished' WHERE name = 'later'");
    EXPECT_EQ(shown.GetRelDay(&db), expected);
}

} // namespace
