#include "keldra/db/activitymanagerload.h"
#include "keldra/db/currentracerecord.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/periodclock.h"
#include "keldra/db/raceday.h"
#include "keldra/db/shownactivities.h"
#include "keldra/db/statussql.h"
#include "keldra/db/viewqueries.h"
#include "tests/support/seasonplans.h"

#include <functional>

namespace {
// On a database with a history, the reads of every passing and every race change find their
// rows through an index: a scan of the whole ACTIVITY, PARTICIPANT or LAP table grows with the
// season, and one of the register of drivers too (each seat Quorlink adds brings a driver).
class SeasonPlansTest : public DbTest {
protected:
    void SetUp() override {
        SeedSeason(m_Db, {10000, "DATE '2026-06-10'"});
        MiCDateTime noon(0);
        ASSERT_TRUE(noon.SetAsDateTime("2026-06-10 12:00:00", MiCDateTime::DateAndTime));
        SetFastestLapPeriodClock([noon] { return noon; });
        m_Heat = SeededRunningHeat(m_Db);
        ASSERT_GT(m_Heat, 0);
        ASSERT_TRUE(m_Conn.Open(m_Db.CreateUser("PLANS"), "pw"));
    }
    void TearDown() override { SetFastestLapPeriodClock({}); }

    CKalveroDB m_Conn;
    int m_Heat = 0;
};

QString FastestLaps(CKalveroDB& db, CCurrentRaceRecord::Period period) {
    CCurrentRaceRecord record(&db);
    return record.FastestTimeQuery(period, nullptr, nullptr, nullptr, nullptr);
}

MiCDateTime Edited(const char* text) {
    MiCDateTime time(0);
    time.SetAsDateTime(text, MiCDateTime::DateAndTime);
    return time;
}
} // namespace

TEST_F(SeasonPlansTest, HotPathReadsFindActivitiesAndLapsThroughAnIndex) {
    const QString heat = QString::number(m_Heat);
    const QString shownDay = m_Db.Value("SELECT DATE '2026-06-10' - DATE '2000-01-01'");
    const MiCDateTime lastSecond = Edited("2026-06-10 11:59:59");
    struct Case {
        const char* path;
        std::function<QString()> sql;
    };
    const Case cases[] = {
        {"open heats of a burst of passings",
         [] { return CKalveroRecord::ActivityQuery(OpenHeatsCondition(), OpenHeatsOrder()); }},
        {"activities of the shown day edited since the last load",
         [&] {
             return ActivityLoad::Query("(ACTIVITY.RELDAY IN(" + shownDay + ")  OR ACTIVITY.AUTOID IN (0," +
                                            heat + "))",
                                        ActivityLoad::Activities, lastSecond);
         }},
        {"first load of the shown day",
         [&] {
             return ActivityLoad::Query("(ACTIVITY.RELDAY IN(" + shownDay + "))", ActivityLoad::Activities,
                                        MiCDateTime(0));
         }},
        {"participants of a heat edited since the last load",
         [&] {
             return ActivityLoad::Query(" ACTIVITY.AUTOID IN (0," + heat + ")" +
                                            CKalveroRecord::sEditedAfter("PARTICIPANT.EDITED", lastSecond),
                                        ActivityLoad::Participants, MiCDateTime(0));
         }},
        {"laps of a heat edited since the last load",
         [&] {
             return ActivityLoad::Query(" ACTIVITY.AUTOID IN (0," + heat + ")" +
                                            CKalveroRecord::sEditedAfter("LAP.EDITED", lastSecond),
                                        ActivityLoad::Laps, MiCDateTime(0));
         }},
        {"fastest laps of the hour", [&] { return FastestLaps(m_Conn, CCurrentRaceRecord::ThisHour); }},
        {"fastest laps of the day", [&] { return FastestLaps(m_Conn, CCurrentRaceRecord::Today); }},
        {"fastest laps of the week", [&] { return FastestLaps(m_Conn, CCurrentRaceRecord::ThisWeek); }},
        {"shown days of the day",
         [] { return ShownRelDaysSql(true, Edited("2026-06-10 12:00:00"), Edited("2026-06-10 12:00:00")); }},
        {"shown days past midnight",
         [] { return ShownRelDaysSql(true, Edited("2026-06-11 00:03:00"), Edited("2026-06-11 00:03:00")); }},
        {"race day of a new drop-in", [] { return RaceDayAtSql(Edited("2026-06-11 00:03:00")); }},
        {"drop-ins of the race day", [] { return CKalveroRecord::sDropInNamesSql("Drop-in", "2026-06-10"); }},
        {"formats of the day's finished heats", [] { return DayFormatsSql("DATE '2026-06-10'"); }},
    };
    for (const Case& c : cases) {
        const QString sql = c.sql();
        EXPECT_EQ(WholeTableScans(m_Db, sql), QStringList()) << c.path << "\n" << sql.toStdString();
    }
}

// Where today's laps are many, the planner may prefer to hash every participant of the history
// over looking up the few of a short period; the period's laps decide the work however it weighs.
TEST_F(SeasonPlansTest, FastestLapsOfAShortPeriodLookUpTheirParticipantsHoweverThePlannerWeighs) {
    m_Db.Exec("ALTER DATABASE \"" + m_Db.Name() + "\" SET enable_nestloop = off");
    for (const auto period :
         {CCurrentRaceRecord::ThisHour, CCurrentRaceRecord::Today, CCurrentRaceRecord::ThisWeek}) {
        const QString sql = FastestLaps(m_Conn, period);
        EXPECT_EQ(WholeTableScans(m_Db, sql), QStringList()) << period << "\n" << sql.toStdString();
    }
}

// The month's and the year's lists are read from their fastest laps in the order of an index,
// however many laps the period holds: not sorted from all of them.
TEST_F(SeasonPlansTest, FastestLapsOfTheMonthAndTheYearWalkAnIndexInOrderOfLapTime) {
    CCurrentRaceRecord record(&m_Conn);
    for (const auto period : {CCurrentRaceRecord::ThisMonth, CCurrentRaceRecord::ThisYear}) {
        const QString sql = record.FastestTimeQuery(period, nullptr, nullptr, nullptr, nullptr, 512);
        EXPECT_EQ(WholeTableScans(m_Db, sql), QStringList()) << sql.toStdString();
        const QString plan = m_Db.Column("EXPLAIN " + sql).join("\n");
        EXPECT_TRUE(plan.contains("lap_month_fastest")) << plan.toStdString();
    }
}

namespace {
class NewTrackPlansTest : public DbTest {};
} // namespace

// On a new track's few rows the planner expects a name to match fewer still: the race day's
// heats, which window functions work out, are worked out once, not once for every name.
TEST_F(NewTrackPlansTest, DropInNamesWorkOutTheRaceDayOnce) {
    m_Db.Exec(
        "INSERT INTO activity (name, date, start, stopp, status, flags, isdropin, relday) SELECT "
        "'Drop-in ' || i, d, d, d + interval '8 minute', 'Finished', 0, 1, DATE '2026-06-10' - DATE "
        "'2000-01-01' FROM generate_series(1, 55) i, LATERAL (SELECT TIMESTAMP '2026-06-10 10:00' + i * "
        "interval '7 minute' d) x; ANALYZE");
    const QString sql = CKalveroRecord::sDropInNamesSql("Drop-in", "2026-06-10");
    ASSERT_EQ(m_Db.Column(sql).size(), 55);
    EXPECT_EQ(MostLoops(m_Db, sql, "WindowAgg"), 1)
        << m_Db.Column("EXPLAIN ANALYZE " + sql).join("\n").toStdString();
}
