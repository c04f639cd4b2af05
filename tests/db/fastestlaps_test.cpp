#include "keldra/db/currentracerecord.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/periodclock.h"
#include "keldra/util/generalsettings.h"
#include "tests/db/racerows.h"

namespace {
using FastestLap = CCurrentRaceRecord::FastestLap;

// The server's clock of the periods is fixed: a Wednesday noon, whatever the hour of the run.
class FastestLapsTest : public DbTest {
protected:
    void SetUp() override {
        SetNow("2026-06-10 12:00:00");
        ASSERT_TRUE(m_Conn.Open(m_Db.CreateUser("FAST"), "pw"));
        m_DropIn = rows.Activity("Drop-in 1", "Finished");
        rows.Set(m_DropIn, "isdropin=1");
    }
    void TearDown() override { SetFastestLapPeriodClock({}); }
    void SetNow(const QString& text) {
        MiCDateTime now(0);
        ASSERT_TRUE(now.SetAsDateTime(text, MiCDateTime::DateAndTime));
        SetFastestLapPeriodClock([now] { return now; });
        m_Now = "TIMESTAMP '" + text + "'";
    }
    // A person and its participant in the activity (the drop-in unless given).
    int Driver(const QString& name, int penalty = 0, int disq = 0, int activity = 0) const {
        const QString person =
            m_Db.Value("INSERT INTO person (name) VALUES (" + Quoted(name) + ") RETURNING autoid");
        return m_Db
            .Value(QStringLiteral("INSERT INTO participant (activity,person,penaltytime,disq,active) VALUES "
                                  "(%1,%2,%3,%4,1) RETURNING autoid")
                       .arg(activity ? activity : m_DropIn)
                       .arg(person)
                       .arg(penalty)
                       .arg(disq))
            .toInt();
    }
    static QString Quoted(const QString& text) { return "'" + QString(text).replace("'", "''") + "'"; }
    // A lap at that SQL time, at the fixed now unless given.
    void Lap(int participant, int lapTime, const QString& realTime = QString(), int status = 0) {
        m_Db.Exec(QStringLiteral("INSERT INTO lap (autoid,laptime,realtime,participant,status) VALUES "
                                 "(%1,%2,%3,%4,%5)")
                      .arg(++m_LapId)
                      .arg(lapTime)
                      .arg(realTime.isEmpty() ? m_Now : realTime)
                      .arg(participant)
                      .arg(status));
    }
    std::vector<FastestLap> Get(CCurrentRaceRecord::Period period, const MiCDateTime* from = nullptr,
                                const MiCDateTime* to = nullptr) {
        std::vector<FastestLap> out;
        CCurrentRaceRecord rec(&m_Conn);
        rec.GetFastestTime(period, out, from, to, from, to);
        return out;
    }
    static std::vector<std::string> Names(const std::vector<FastestLap>& laps) {
        std::vector<std::string> names;
        for (const FastestLap& l : laps)
            names.push_back(l.personName + " " + std::to_string(l.lapTime));
        return names;
    }

    CKalveroDB m_Conn;
    RaceRows rows{m_Db};
    int m_DropIn = 0;
    int m_LapId = 0;
    QString m_Now;
};
} // namespace

TEST_F(FastestLapsTest, OneLapPerDriverWithPenaltiesAboveTheTrackMinimum) {
    m_Db.Exec("UPDATE tracklicens SET minlaptime=12.5");
    const int anna = Driver("Anna");
    Lap(anna, 45000);
    Lap(anna, 43000);
    Lap(anna, 41000, QString(), 5);
    Lap(Driver("Bo", 2000), 40000);
    Lap(Driver("Cy", 500), 11999); // 12499 with the penalty: not above 12.5 s
    const int di = Driver("Di");
    Lap(di, 12500); // the minimum itself is not above it
    Lap(di, 12501);
    Lap(Driver("Ed", 0, 1), 30000); // disqualified
    const int fa = Driver("Fa");
    Lap(fa, 30000, QString(), 1); // not a counted lap
    Lap(fa, 0);
    const auto laps = Get(CCurrentRaceRecord::Today);
    EXPECT_EQ(Names(laps), (std::vector<std::string>{"Di 12501", "Anna 41000", "Bo 42000"}));
    ASSERT_EQ(laps.size(), 3u);
    EXPECT_EQ(laps[1].activityName, "Drop-in 1");
    EXPECT_EQ(laps[1].activityId, m_DropIn);
    EXPECT_EQ(QString::number(laps[1].personId),
              m_Db.Value("SELECT person FROM participant WHERE autoid=" + QString::number(anna)));
    EXPECT_TRUE(laps[1].personLastName.empty());
    EXPECT_EQ(laps[1].realTime.GetAsDateString(), "2026-06-10");
}

// The wizard seats drivers without penalty time or disqualification value; their laps count.
TEST_F(FastestLapsTest, DriversSeatedWithoutPenaltyOrDisqualificationValuesAreListed) {
    const int seated = Driver("Seated");
    m_Db.Exec(
        QStringLiteral("UPDATE participant SET penaltytime=NULL,disq=NULL WHERE autoid=%1").arg(seated));
    Lap(seated, 31000);
    Lap(Driver("Out", 0, 1), 30000);
    EXPECT_EQ(Names(Get(CCurrentRaceRecord::Today)), (std::vector<std::string>{"Seated 31000"}));
}

TEST_F(FastestLapsTest, SettingsNarrowTheList) {
    const int heat = rows.Activity("Heat", "Finished");
    Lap(Driver("Anna"), 40000);
    Lap(Driver("Anna"), 41000); // another person of the same name
    Lap(Driver("1st"), 42000);
    Lap(Driver("Bo", 0, 0, heat), 43000);
    SetValueGeneralSettings(38, 0, &m_Conn); // on by default
    EXPECT_EQ(Names(Get(CCurrentRaceRecord::Today)),
              (std::vector<std::string>{"Anna 40000", "Anna 41000", "1st 42000", "Bo 43000"}));
    SetValueGeneralSettings(65, 1, &m_Conn); // one lap per name
    SetValueGeneralSettings(38, 1, &m_Conn); // names from "A"
    SetValueGeneralSettings(27, 1, &m_Conn); // drop-in only
    EXPECT_EQ(Names(Get(CCurrentRaceRecord::Today)), (std::vector<std::string>{"Anna 40000"}));
}

// Each period from the server's now: a lap at its first moment counts, one a second earlier not.
TEST_F(FastestLapsTest, PeriodsStartAtTheirBoundary) {
    struct Case {
        CCurrentRaceRecord::Period period;
        const char* now;
        const char* start;
    };
    const Case cases[] = {
        {CCurrentRaceRecord::ThisHour, "2026-06-10 12:34:56", "2026-06-10 12:00:00"},
        {CCurrentRaceRecord::ThisHour, "2026-12-31 23:59:59", "2026-12-31 23:00:00"},
        {CCurrentRaceRecord::Today, "2026-06-10 12:34:56", "2026-06-10 00:00:00"},
        {CCurrentRaceRecord::Today, "2027-01-01 00:00:00", "2027-01-01 00:00:00"},
        {CCurrentRaceRecord::ThisWeek, "2026-06-10 12:34:56", "2026-06-08 00:00:00"},
        {CCurrentRaceRecord::ThisWeek, "2026-12-13 23:59:59", "2026-12-07 00:00:00"}, // Sunday
        {CCurrentRaceRecord::ThisWeek, "2026-12-14 00:00:00", "2026-12-14 00:00:00"}, // Monday
        {CCurrentRaceRecord::ThisWeek, "2027-01-01 00:00:00", "2026-12-28 00:00:00"},
        {CCurrentRaceRecord::ThisWeek, "2027-01-03 23:59:59", "2026-12-28 00:00:00"},
        {CCurrentRaceRecord::ThisMonth, "2026-12-31 23:59:59", "2026-12-01 00:00:00"},
        {CCurrentRaceRecord::ThisMonth, "2026-03-01 00:00:00", "2026-03-01 00:00:00"},
        {CCurrentRaceRecord::ThisYear, "2026-12-31 23:59:59", "2026-01-01 00:00:00"},
        {CCurrentRaceRecord::ThisYear, "2027-01-01 00:00:00", "2027-01-01 00:00:00"},
    };
    const int in = Driver("In");
    const int out = Driver("Out");
    for (const Case& k : cases) {
        SetNow(k.now);
        m_Db.Exec("DELETE FROM lap");
        const QString start = QStringLiteral("TIMESTAMP '%1'").arg(k.start);
        Lap(in, 50000, start);
        Lap(out, 40000, start + " - interval '1 second'");
        EXPECT_EQ(Names(Get(k.period)), (std::vector<std::string>{"In 50000"})) << k.period << " " << k.now;
    }
    // No restriction by time for an unknown period.
    EXPECT_EQ(Get(CCurrentRaceRecord::Period(9)).size(), 2u);
}

// The hour, day, month and year end where the next begins: its first moment no longer counts,
// the last microsecond before it does.
TEST_F(FastestLapsTest, PeriodsEndWhereTheNextBegins) {
    struct Case {
        CCurrentRaceRecord::Period period;
        const char* now;
        const char* next;
    };
    const Case cases[] = {
        {CCurrentRaceRecord::ThisHour, "2026-06-10 12:34:56", "2026-06-10 13:00:00"},
        {CCurrentRaceRecord::Today, "2026-06-10 00:00:00", "2026-06-11 00:00:00"},
        {CCurrentRaceRecord::ThisMonth, "2026-02-01 12:00:00", "2026-03-01 00:00:00"},
        {CCurrentRaceRecord::ThisYear, "2026-12-31 23:59:59", "2027-01-01 00:00:00"},
    };
    const int in = Driver("In");
    const int out = Driver("Out");
    for (const Case& k : cases) {
        SetNow(k.now);
        m_Db.Exec("DELETE FROM lap");
        const QString next = QStringLiteral("TIMESTAMP '%1'").arg(k.next);
        Lap(in, 50000, next + " - interval '1 microsecond'");
        Lap(out, 40000, next);
        EXPECT_EQ(Names(Get(k.period)), (std::vector<std::string>{"In 50000"})) << k.period << " " << k.now;
    }
}

// Unless a test fixes it, the week is the server's: what lies ahead of its now counts, what lies
// eight days back never does, whatever the hour or weekday.
TEST_F(FastestLapsTest, WithoutAFixedClockTheServersWeekCounts) {
    SetFastestLapPeriodClock({});
    Lap(Driver("Ahead"), 50000, "LOCALTIMESTAMP + interval '1 day'");
    Lap(Driver("Old"), 40000, "LOCALTIMESTAMP - interval '8 days'");
    EXPECT_EQ(Names(Get(CCurrentRaceRecord::ThisWeek)), (std::vector<std::string>{"Ahead 50000"}));
}

TEST_F(FastestLapsTest, BetweenTwoDateTimesNeedsAllFour) {
    const int a = Driver("A"), b = Driver("B"), c = Driver("C"), d = Driver("D");
    Lap(a, 40000, "'2026-01-01 09:59:59'");
    Lap(b, 41000, "'2026-01-01 10:00:00'");
    Lap(c, 42000, "'2026-01-02 18:00:00'");
    Lap(d, 43000, "'2026-01-02 18:00:01'");
    MiCDateTime fromDate, toDate, fromTime, toTime;
    fromDate.Set(2026, 1, 1, 23, 30, 0, 0, 0);
    fromTime.Set(2025, 6, 6, 10, 0, 0, 0, 0);
    toDate.Set(2026, 1, 2, 1, 0, 0, 0, 0);
    toTime.Set(2024, 3, 3, 18, 0, 0, 0, 0);
    std::vector<FastestLap> laps;
    CCurrentRaceRecord rec(&m_Conn);
    rec.GetFastestTime(CCurrentRaceRecord::Between, laps, &fromDate, &toDate, &fromTime, &toTime);
    EXPECT_EQ(Names(laps), (std::vector<std::string>{"B 41000", "C 42000"}));
    laps.clear();
    rec.GetFastestTime(CCurrentRaceRecord::Between, laps, &fromDate, &toDate, &fromTime, nullptr);
    EXPECT_TRUE(laps.empty());
}

TEST_F(FastestLapsTest, TheListHoldsThirtyRowsWithWhatWasThere) {
    for (int i = 0; i < 35; ++i)
        Lap(Driver(QStringLiteral("D%1").arg(i)), 40000 + i);
    EXPECT_EQ(Get(CCurrentRaceRecord::Today).size(), 30u);
    std::vector<FastestLap> out(5);
    CCurrentRaceRecord rec(&m_Conn);
    rec.GetFastestTime(CCurrentRaceRecord::Today, out, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(out.size(), 30u);
    EXPECT_EQ(out[5].personName, "D0");
    EXPECT_EQ(out[29].personName, "D24");
}

// The server sends each driver's best lap only: the list is the one the reader would keep from
// every lap in order, with equal times in lap order, a name's case telling names apart and the
// penalty of each seat counted.
TEST_F(FastestLapsTest, EachDriversFirstLapInOrderOfTimeAndLap) {
    const int heat = rows.Activity("Heat", "Finished");
    const int anna = Driver("Anna");
    const int annaSmall = Driver("anna");
    const int bo = Driver("Bo", 3000);
    Lap(annaSmall, 41000); // driven before the equal lap of the person made before
    Lap(bo, 38000);        // 41000 with the penalty
    Lap(anna, 41000);
    Lap(anna, 41000);
    Lap(bo, 42000);
    // Bo without penalty in the heat: a slower lap that counts faster.
    const int boPerson =
        m_Db.Value("SELECT person FROM participant WHERE autoid=" + QString::number(bo)).toInt();
    const int boInHeat =
        m_Db.Value(QStringLiteral("INSERT INTO participant (activity,person,penaltytime,disq,"
                                  "active) VALUES (%1,%2,0,0,1) RETURNING autoid")
                       .arg(heat)
                       .arg(boPerson))
            .toInt();
    Lap(boInHeat, 40500);
    const int noName = Driver("x");
    const int emptyName = Driver("");
    m_Db.Exec(QStringLiteral("UPDATE person SET name=NULL WHERE autoid=(SELECT person FROM participant WHERE "
                             "autoid=%1)")
                  .arg(noName));
    Lap(emptyName, 39000);
    Lap(noName, 39500);
    Lap(Driver("Anna"), 40000); // another person of the same name
    Lap(Driver("Disq", 0, 1), 30000);
    SetValueGeneralSettings(38, 0, &m_Conn);
    EXPECT_EQ(
        Names(Get(CCurrentRaceRecord::Today)),
        (std::vector<std::string>{" 39000", " 39500", "Anna 40000", "Bo 40500", "anna 41000", "Anna 41000"}));
    SetValueGeneralSettings(65, 1, &m_Conn);
    EXPECT_EQ(Names(Get(CCurrentRaceRecord::Today)),
              (std::vector<std::string>{" 39000", "Anna 40000", "Bo 40500", "anna 41000"}));
}

TEST(FastestLap, JsonOfOneRow) {
    FastestLap lap;
    lap.realTime.Set(2026, 12, 8, 9, 5, 7, 0, 0);
    lap.personId = 3;
    lap.personName = "Anna \"A\"/B";
    lap.activityName = "Drop-in";
    lap.activityId = 9;
    lap.lapTime = 41234;
    std::stringstream out;
    lap.GetJSON(&out, 2);
    EXPECT_EQ(out.str(),
              "{\"lap\": {\"pos\": 2,\"aid\": 9,\"pid\": 3,\"personlastname\": null,"
              "\"personname\": \"Anna \\\"A\\\"\\/B\",\"activityname\": \"Drop-in\",\"laptime\": 41234,"
              "\"realtime\": \"09:05:07\",\"realdate\": \"2026-12-08\"}}");
    lap.GetJSON(nullptr, 1);
}
