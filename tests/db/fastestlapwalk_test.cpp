#include "keldra/db/currentracerecord.h"
#include "keldra/db/periodclock.h"
#include "keldra/util/generalsettings.h"
#include "tests/db/racerows.h"

#include <QStringList>

// The month's and the year's lists are read from their fastest laps, a few more on each read.
// Read from all of them they must be the same, row for row, whatever the penalties, the ties and
// the settings.
namespace {
using FastestLap = CCurrentRaceRecord::FastestLap;

class FastestLapWalkTest : public DbTest {
protected:
    void SetUp() override {
        MiCDateTime now(0);
        ASSERT_TRUE(now.SetAsDateTime("2026-06-10 12:00:00", MiCDateTime::DateAndTime));
        SetFastestLapPeriodClock([now] { return now; });
        ASSERT_TRUE(m_Conn.Open(m_Db.CreateUser("WALK"), "pw"));
    }
    void TearDown() override {
        SetFastestLapPeriodClock({});
        SetFastestLapWalk(512, 32768);
    }
    // Persons with names that tie, differ by case, sort before "A" or are missing; seats in
    // drop-ins and heats with penalties and bonuses of either sign, or none; laps of the month
    // and around it on a 100-ms grid, so that totals tie often, some of them not counted.
    void Seed(int seed) const {
        m_Db.Exec(QStringLiteral("SELECT setseed(0.%1)").arg(seed));
        m_Db.Exec("INSERT INTO activity (name,status,flags,date,isdropin) SELECT 'Race ' || i,'Finished',0,"
                  "DATE '2026-06-01',(i % 2) FROM generate_series(1,6) i");
        m_Db.Exec("INSERT INTO person (name) SELECT (ARRAY['Anna','anna','Bo','1st','','Cy','Di','Ed','Öl',"
                  "NULL])[1+floor(random()*10)] || CASE WHEN random() < 0.5 THEN i::text ELSE '' END "
                  "FROM generate_series(1,120) i");
        m_Db.Exec("INSERT INTO participant (activity,person,penaltytime,disq,active) SELECT "
                  "(SELECT min(autoid) FROM activity) + floor(random()*6)::int, p.autoid, (ARRAY[NULL,0,0,0,"
                  "300,2000,-500,-1500,-9000])[1+floor(random()*9)], (ARRAY[NULL,0,0,0,0,1])[1+floor(random()"
                  "*6)], 1 FROM person p, generate_series(1,2) seat");
        m_Db.Exec("INSERT INTO lap (autoid,laptime,realtime,participant,status) SELECT i, (ARRAY[NULL,0,"
                  "40000,40000,40000,40000,40000,40000])[1+floor(random()*8)] + floor(random()*80)::int*100,"
                  "TIMESTAMP '2026-05-31 20:00:00' + random()*interval '32 days', (SELECT min(autoid) FROM "
                  "participant) + floor(random()*(SELECT count(*) FROM participant))::int, (ARRAY[0,0,0,0,5,"
                  "1,2])[1+floor(random()*7)] FROM generate_series(1,3000) i");
        // Fast laps on both edges of the year and in its other months.
        m_Db.Exec(
            "INSERT INTO lap (autoid,laptime,realtime,participant,status) SELECT 5000+i*10+k, 38000+i*100, t,"
            "(SELECT min(autoid) FROM participant) + floor(random()*(SELECT count(*) FROM participant))::int,"
            "0 FROM unnest(ARRAY[TIMESTAMP '2025-12-31 23:59:59.9',TIMESTAMP '2026-01-01 00:00:00',"
            "TIMESTAMP '2026-03-15 10:00:00',TIMESTAMP '2026-12-31 23:59:59.9',TIMESTAMP '2027-01-01 "
            "00:00:00']) WITH ORDINALITY AS e(t,i), generate_series(0,5) k");
    }
    std::vector<FastestLap> List(CCurrentRaceRecord::Period period, int firstLaps, int mostLaps) {
        SetFastestLapWalk(firstLaps, mostLaps);
        std::vector<FastestLap> out;
        CCurrentRaceRecord rec(&m_Conn);
        rec.GetFastestTime(period, out, nullptr, nullptr, nullptr, nullptr);
        return out;
    }
    std::vector<FastestLap> Month(int firstLaps, int mostLaps) {
        return List(CCurrentRaceRecord::ThisMonth, firstLaps, mostLaps);
    }
    static QStringList Rows(const std::vector<FastestLap>& laps) {
        QStringList rows;
        for (const FastestLap& l : laps)
            rows << QStringLiteral("%1|%2|%3|%4|%5|%6")
                        .arg(QString::fromStdString(l.personName))
                        .arg(l.personId)
                        .arg(l.lapTime)
                        .arg(QString::fromStdString(l.activityName))
                        .arg(l.activityId)
                        .arg(l.realTime.GetAsDateString() + " " + l.realTime.GetAsTimeString());
        return rows;
    }

    int Driver(const QString& name, int penalty) const {
        if (!m_Race)
            m_Race = RaceRows{m_Db}.Activity("Race", "Finished");
        const QString person =
            m_Db.Value("INSERT INTO person (name) VALUES ('" + name + "') RETURNING autoid");
        return m_Db
            .Value(QStringLiteral("INSERT INTO participant (activity,person,penaltytime,disq,active) VALUES "
                                  "(%1,%2,%3,0,1) RETURNING autoid")
                       .arg(m_Race)
                       .arg(person)
                       .arg(penalty))
            .toInt();
    }
    void Lap(int autoid, int participant, int lapTime) const {
        m_Db.Exec(QStringLiteral("INSERT INTO lap (autoid,laptime,realtime,participant,status) VALUES (%1,%2,"
                                 "TIMESTAMP '2026-06-05 10:00:00',%3,0)")
                      .arg(autoid)
                      .arg(lapTime)
                      .arg(participant));
    }

    CountingDB m_Conn;
    mutable int m_Race = 0;
};
} // namespace

TEST_F(FastestLapWalkTest, TheWalkListsWhatAllThePeriodsLapsList) {
    for (int seed : {11, 23, 37, 41}) {
        m_Db.Exec("DELETE FROM lap");
        m_Db.Exec("DELETE FROM participant");
        m_Db.Exec("DELETE FROM activity");
        m_Db.Exec(
            "DELETE FROM person WHERE autoid NOT IN (SELECT person FROM granteduser WHERE person IS NOT "
            "NULL)");
        Seed(seed);
        for (int settings = 0; settings < 16; ++settings) {
            SetValueGeneralSettings(27, settings & 1, &m_Conn);        // drop-ins only
            SetValueGeneralSettings(38, (settings >> 1) & 1, &m_Conn); // names from "A"
            SetValueGeneralSettings(65, (settings >> 2) & 1, &m_Conn); // one lap per name
            m_Db.Exec(QStringLiteral("UPDATE tracklicens SET minlaptime=%1").arg(settings & 8 ? 41 : 0));
            for (const auto period : {CCurrentRaceRecord::ThisMonth, CCurrentRaceRecord::ThisYear}) {
                const QStringList all = Rows(List(period, 0, 0));
                ASSERT_FALSE(all.isEmpty()) << seed << " " << settings;
                EXPECT_EQ(Rows(List(period, 4, 1 << 20)), all)
                    << "seed " << seed << " settings " << settings << " period " << period;
                EXPECT_EQ(Rows(List(period, 4, 16)), all)
                    << "seed " << seed << " settings " << settings << " period " << period;
                EXPECT_EQ(Rows(List(period, 512, 32768)), all)
                    << "seed " << seed << " settings " << settings << " period " << period;
            }
        }
    }
}

// A slow lap with a large bonus is the month's fastest: the walk reads on until no bonus can
// bring a lap it has not read among the thirty, and stops there, short of the month's end.
TEST_F(FastestLapWalkTest, ABonusKeepsTheWalkGoingUntilNoUnreadLapCanEnter) {
    RaceRows rows{m_Db};
    const int race = rows.Activity("Race", "Finished");
    m_Db.Exec(QStringLiteral("INSERT INTO person (name) SELECT 'D' || i FROM generate_series(1,60) i"));
    m_Db.Exec(QStringLiteral("INSERT INTO participant (activity,person,penaltytime,disq,active) SELECT %1,"
                             "autoid,CASE WHEN name='D60' THEN -25000 ELSE 0 END,0,1 FROM person")
                  .arg(race));
    // D1-D40 drive 40000-40390; D41-D59 drive 2000 laps of 70000 and more; D60 one lap of 60000.
    m_Db.Exec("INSERT INTO lap (autoid,laptime,realtime,participant,status) SELECT i,40000+(i-1)*10,"
              "TIMESTAMP '2026-06-05 10:00:00',p.autoid,0 FROM generate_series(1,40) i JOIN participant p ON "
              "p.person=(SELECT autoid FROM person WHERE name='D' || i)");
    m_Db.Exec("INSERT INTO lap (autoid,laptime,realtime,participant,status) SELECT 100+i,70000+i,"
              "TIMESTAMP '2026-06-05 11:00:00',p.autoid,0 FROM generate_series(1,2000) i JOIN participant p "
              "ON p.person=(SELECT autoid FROM person WHERE name='D' || (41+i%19))");
    m_Db.Exec("INSERT INTO lap (autoid,laptime,realtime,participant,status) SELECT 5000,60000,"
              "TIMESTAMP '2026-06-05 12:00:00',p.autoid,0 FROM participant p JOIN person ON "
              "person.autoid=p.person AND person.name='D60'");
    const std::vector<FastestLap> all = Month(0, 0);
    ASSERT_EQ(all.size(), 30u);
    EXPECT_EQ(all.front().personName, "D60");
    EXPECT_EQ(all.front().lapTime, 35000);
    m_Conn.statements.clear();
    EXPECT_EQ(Rows(Month(4, 1 << 20)), Rows(all));
    // Reading all 2041 laps takes ten reads from four on.
    EXPECT_LT(m_Conn.Count("WITH WALKED"), 10);
}

// The walk stops where the slowest lap read, less the bonus, equals the thirtieth time: an unread
// lap of that total with an earlier lap number would still be thirtieth.
TEST_F(FastestLapWalkTest, AnUnreadLapThatTiesTheThirtiethTimeKeepsTheWalkGoing) {
    for (int i = 1; i <= 30; ++i)
        Lap(900 + i, Driver(QStringLiteral("D%1").arg(i), 0), 40000 + (i - 1) * 10); // 30th: 40290
    Lap(99, Driver("F0", 0), 40500);
    Lap(100, Driver("F1", 0), 41290);        // the 32nd lap: the fourth read stops here
    Lap(101, Driver("Bonus", -1000), 41290); // 40290, and an earlier lap than the 30th
    const int slow = Driver("Slow", 0);
    m_Db.Exec(
        QStringLiteral("INSERT INTO lap (autoid,laptime,realtime,participant,status) SELECT 1000+i,80000+i,"
                       "TIMESTAMP '2026-06-05 10:00:00',%1,0 FROM generate_series(1,100) i")
            .arg(slow));
    const std::vector<FastestLap> all = Month(0, 0);
    ASSERT_EQ(all.size(), 30u);
    EXPECT_EQ(all.back().personName, "Bonus");
    EXPECT_EQ(Rows(Month(4, 1 << 20)), Rows(all));
}

// Where every lap is as fast as the next, as on a track whose timing rounds, the laps not read
// are later laps of that time: the first read holds the list.
TEST_F(FastestLapWalkTest, EqualTimesEndTheWalkAtTheFirstRead) {
    const int race = RaceRows{m_Db}.Activity("Race", "Finished");
    m_Db.Exec("INSERT INTO person (name) SELECT 'D' || i FROM generate_series(1,300) i");
    m_Db.Exec(QStringLiteral("INSERT INTO participant (activity,person,penaltytime,disq,active) SELECT %1,"
                             "autoid,0,0,1 FROM person WHERE name LIKE 'D%'")
                  .arg(race));
    m_Db.Exec(
        "INSERT INTO lap (autoid,laptime,realtime,participant,status) SELECT 5000-row_number() OVER (), "
        "40000,TIMESTAMP '2026-06-05 10:00:00',autoid,0 FROM participant, generate_series(1,2)");
    for (const auto period : {CCurrentRaceRecord::ThisMonth, CCurrentRaceRecord::ThisYear}) {
        const std::vector<FastestLap> all = List(period, 0, 0);
        ASSERT_EQ(all.size(), 30u);
        m_Conn.statements.clear();
        EXPECT_EQ(Rows(List(period, 64, 1 << 20)), Rows(all)) << period;
        EXPECT_EQ(m_Conn.Count("WITH WALKED"), 1) << period;
        EXPECT_EQ(m_Conn.Count("SELECT LAPREALTIME"), 0) << period;
    }
}

// A month whose fastest laps are a few drivers' many laps takes several reads to list: the
// month's next walk on a connection starts from the read that listed the last one, and a new
// month from the first size again. The lists stay those of all the month's laps.
TEST_F(FastestLapWalkTest, TheMonthsNextWalkStartsFromTheReadThatListedItsLastOne) {
    const int race = RaceRows{m_Db}.Activity("Race", "Finished");
    m_Db.Exec("INSERT INTO person (name) SELECT 'D' || i FROM generate_series(1,40) i");
    m_Db.Exec(QStringLiteral("INSERT INTO participant (activity,person,penaltytime,disq,active) SELECT %1,"
                             "autoid,0,0,1 FROM person WHERE name LIKE 'D%'")
                  .arg(race));
    // Each driver's twenty laps of 40000 in a row of lap numbers, in June and in July: the
    // thirtieth driver's first lap is the 581st of the month.
    m_Db.Exec("INSERT INTO lap (autoid,laptime,realtime,participant,status) SELECT m*100000+p.autoid*100+k,"
              "40000,make_timestamp(2026,5+m,5,10,0,0),p.autoid,0 FROM participant p, generate_series(1,20) "
              "k, generate_series(1,2) m");
    const auto at = [](const char* when) {
        MiCDateTime now(0);
        EXPECT_TRUE(now.SetAsDateTime(when, MiCDateTime::DateAndTime));
        SetFastestLapPeriodClock([now] { return now; });
    };
    at("2026-07-10 12:00:00");
    const QStringList july = Rows(Month(0, 0));
    at("2026-06-10 12:00:00");
    const QStringList june = Rows(Month(0, 0));
    ASSERT_EQ(june.size(), 30);
    ASSERT_NE(june, july);

    SetFastestLapWalk(64, 1 << 20);
    const auto walk = [&] {
        m_Conn.statements.clear();
        std::vector<FastestLap> out;
        CCurrentRaceRecord rec(&m_Conn);
        rec.GetFastestTime(CCurrentRaceRecord::ThisMonth, out, nullptr, nullptr, nullptr, nullptr);
        return Rows(out);
    };
    EXPECT_EQ(walk(), june);
    EXPECT_EQ(m_Conn.Count("WITH WALKED"), 5); // 64 to 1024 laps
    EXPECT_EQ(walk(), june);
    EXPECT_EQ(m_Conn.Count("WITH WALKED"), 1);
    // Another connection, as to another database, keeps its own.
    CountingDB other;
    ASSERT_TRUE(other.Open(m_Db.CreateUser("WALK2"), "pw"));
    std::vector<FastestLap> byOther;
    CCurrentRaceRecord(&other).GetFastestTime(CCurrentRaceRecord::ThisMonth, byOther, nullptr, nullptr,
                                              nullptr, nullptr);
    EXPECT_EQ(Rows(byOther), june);
    EXPECT_EQ(other.Count("WITH WALKED"), 5);
    at("2026-07-10 12:00:00");
    EXPECT_EQ(walk(), july);
    EXPECT_EQ(m_Conn.Count("WITH WALKED"), 5);
}

// The hour's, the day's and the week's laps look up their seat and heat one by one: their lists
// are what one pass over the tables lists for the same time, with many laps to a seat, whatever
// the settings.
TEST_F(FastestLapWalkTest, AShortPeriodListsWhatOnePassOverItsLapsLists) {
    Seed(17);
    // Twenty seats with forty laps each in the hour of the clock.
    m_Db.Exec("INSERT INTO lap (autoid,laptime,realtime,participant,status) SELECT 20000+s*100+k, "
              "(ARRAY[NULL,0,40000,40000,40000])[1+floor(random()*5)] + floor(random()*40)::int*100, "
              "TIMESTAMP '2026-06-10 12:00:00' + random()*interval '59 minute', (SELECT min(autoid) FROM "
              "participant) + s*7, (ARRAY[0,0,0,5,1])[1+floor(random()*5)] FROM generate_series(0,19) s, "
              "generate_series(1,40) k");
    struct Range {
        CCurrentRaceRecord::Period period;
        const char* from;
        const char* to;
    };
    const Range ranges[] = {{CCurrentRaceRecord::ThisHour, "2026-06-10 12:00:00", "2026-06-10 12:59:59"},
                            {CCurrentRaceRecord::Today, "2026-06-10 00:00:00", "2026-06-10 23:59:59"},
                            {CCurrentRaceRecord::ThisWeek, "2026-06-08 00:00:00", "2099-01-01 00:00:00"}};
    for (int settings = 0; settings < 16; ++settings) {
        SetValueGeneralSettings(27, settings & 1, &m_Conn);        // drop-ins only
        SetValueGeneralSettings(38, (settings >> 1) & 1, &m_Conn); // names from "A"
        SetValueGeneralSettings(65, (settings >> 2) & 1, &m_Conn); // one lap per name
        m_Db.Exec(QStringLiteral("UPDATE tracklicens SET minlaptime=%1").arg(settings & 8 ? 41 : 0));
        for (const Range& r : ranges) {
            MiCDateTime from(0), to(0);
            ASSERT_TRUE(from.SetAsDateTime(r.from, MiCDateTime::DateAndTime));
            ASSERT_TRUE(to.SetAsDateTime(r.to, MiCDateTime::DateAndTime));
            std::vector<FastestLap> onePass;
            CCurrentRaceRecord(&m_Conn).GetFastestTime(CCurrentRaceRecord::Between, onePass, &from, &to,
                                                       &from, &to);
            ASSERT_FALSE(onePass.empty()) << settings << " " << r.period;
            EXPECT_EQ(Rows(List(r.period, 512, 32768)), Rows(onePass))
                << "settings " << settings << " period " << r.period;
        }
    }
}
