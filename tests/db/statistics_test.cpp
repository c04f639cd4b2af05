/*
 * Checks the lap counts per month, per day and per hour that CKalveroRecord works out, and its
 * list of a table's columns. SetUp stores six laps, and the tests select among them with a WHERE
 * condition. The counting calls return the number of result rows and leave the result open for
 * Rows(), which reads and closes it. The form that fills an array of 24 hours leaves nothing open.
 */
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/util/textexception.h"
#include "tests/db/racerows.h"

namespace {
// The start is included and the end is not. Lap 6, on 31 December, falls outside, so five laps
// count.
const QString kPeriod = "LAP.REALTIME >= '2026-01-01' AND LAP.REALTIME < '2026-03-01'";

class StatisticsTest : public DbTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Conn.Open(m_Db.CreateUser("STATS"), "pw"));
        // Laps 4 and 5 lie on the edges of a day: 23:59:59.9 must stay in hour 23 of the 16th, and
        // 00:00 belongs to hour 0 of the new day and month.
        m_Db.Exec("INSERT INTO lap (autoid,realtime) VALUES (1,'2026-01-15 08:10'),(2,'2026-01-15 08:20'),"
                  "(3,'2026-01-15 14:05'),(4,'2026-01-16 23:59:59.9'),(5,'2026-02-01 00:00'),"
                  "(6,'2025-12-31 12:00')");
    }
    // The open rows, each as its columns joined by "|".
    QStringList Rows() {
        QStringList rows;
        for (; !rs.IsEOF(); rs.MoveNext()) {
            QStringList columns;
            for (short i = 0; i < rs.GetODBCFieldCount(); ++i) {
                QString text;
                rs.GetFieldValue(i, text);
                columns << text;
            }
            rows << columns.join('|');
        }
        rs.Close();
        return rows;
    }
    CountingDB m_Conn;
    CKalveroRecord rs{&m_Conn};
};
} // namespace

TEST_F(StatisticsTest, LapsPerMonthAndPerDay) {
    EXPECT_EQ(rs.iOpenStatisticGetMonth(kPeriod), 2);
    EXPECT_EQ(Rows(), (QStringList{"2026-01|4", "2026-02|1"}));
    EXPECT_EQ(rs.iOpenStatisticGetDate(24, kPeriod), 3);
    EXPECT_EQ(Rows(), (QStringList{"2026-01-15|3", "2026-01-16|1", "2026-02-01|1"}));
    // Nothing selected: no periods, and an empty result left open.
    EXPECT_EQ(rs.iOpenStatisticGetMonth("1=0"), 0);
    EXPECT_TRUE(rs.IsOpen());
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_EQ(rs.iOpenStatisticGetDate(1, "1=0"), 0);
    EXPECT_TRUE(rs.IsOpen() && rs.IsEOF());
}

TEST_F(StatisticsTest, HoursThatDoNotDivideTheDayAreRefusedBeforeAnyQuery) {
    const int statements = int(m_Conn.statements.size());
    // 5 does not divide 24, 0 cannot divide at all and 25 is more than a day. -3 does divide 24
    // without a remainder, so the sign needs a check of its own.
    for (int hours : {5, 0, -3, 25}) {
        EXPECT_THROW(rs.iOpenStatisticGetDate(hours, kPeriod), TextException) << hours;
        EXPECT_THROW(rs.iOpenStatisticData(hours, kPeriod), TextException) << hours;
    }
    EXPECT_EQ(int(m_Conn.statements.size()), statements);
    try {
        rs.iOpenStatisticGetDate(7, kPeriod);
    } catch (const TextException& e) {
        // The text is compared letter for letter, its spelling included.
        EXPECT_EQ(e.text(), "Not possibbly to divivide 24 with iNumberOfHours");
    }
}

TEST_F(StatisticsTest, LapsPerHourOfTheDay) {
    // Left unset on purpose of the check below: the call must write all 24 entries, the hours
    // without laps too.
    int hours[24];
    // The 3 agrees with the days that have laps, not with the five laps or the four hours in use.
    EXPECT_EQ(rs.iOpenStatisticData(hours, kPeriod), 3);
    EXPECT_FALSE(rs.IsOpen());
    int expected[24] = {};
    expected[0] = 1;
    expected[8] = 2;
    expected[14] = 1;
    expected[23] = 1;
    for (int h = 0; h < 24; ++h)
        EXPECT_EQ(hours[h], expected[h]) << h;
    // A leftover value that an empty selection must clear to 0.
    hours[3] = 9;
    EXPECT_EQ(rs.iOpenStatisticData(hours, "1=0"), 0);
    for (int h = 0; h < 24; ++h)
        EXPECT_EQ(hours[h], 0) << h;
}

TEST_F(StatisticsTest, HourBandsPerDay) {
    struct Case {
        int bands;
        QString where;
        QStringList rows;
    };
    // The day is cut into equal bands. With 4 bands of six hours, 08:10 and 08:20 fall in the
    // second and 14:05 in the third, giving 0|2|1|0. A single band gives just the day's count.
    const Case cases[] = {
        {1, kPeriod, {"2026-01-15|3", "2026-01-16|1", "2026-02-01|1"}},
        {4, kPeriod, {"2026-01-15|0|2|1|0", "2026-01-16|0|0|0|1", "2026-02-01|1|0|0|0"}},
        {24, "LAP.AUTOID=3", {"2026-01-15|0|0|0|0|0|0|0|0|0|0|0|0|0|0|1|0|0|0|0|0|0|0|0|0"}},
        // The bands count the laps of the selection, not every lap of the day.
        {2, kPeriod + " AND EXTRACT(HOUR FROM LAP.REALTIME) >= 9", {"2026-01-15|0|1", "2026-01-16|0|1"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rs.iOpenStatisticData(c.bands, c.where), int(c.rows.size())) << c.bands;
        EXPECT_EQ(Rows(), c.rows) << c.bands;
    }
}

TEST_F(StatisticsTest, ColumnsOfATableWithTheirKeys) {
    ASSERT_TRUE(rs.OpenTable("DBA.REFRESH"));
    EXPECT_EQ(Rows(), (QStringList{"NAME|Y", "TYPE|Y", "GRANTEDUSER|Y", "REFRESHED|N"}));
    ASSERT_TRUE(rs.OpenTable("DBA.LAP"));
    const QStringList lap = Rows();
    ASSERT_TRUE(rs.OpenTable("lap"));
    EXPECT_EQ(Rows(), lap);
    EXPECT_EQ(lap.first(), "AUTOID|Y");
    EXPECT_EQ(lap[1], "LAPTIME|N");
    // This call takes the bare table name: with the DBA prefix it finds nothing, unlike OpenTable.
    // A quote in the name is part of the name, so the last one matches no table either.
    EXPECT_EQ(rs.iGetColumnInTable("LAP"), lap.size());
    EXPECT_EQ(rs.iGetColumnInTable("DBA.LAP"), 0);
    EXPECT_EQ(rs.iGetColumnInTable("x' OR 'a'='a"), 0);
    // An unknown table still opens, with no rows.
    ASSERT_TRUE(rs.OpenTable("DBA.NO_SUCH_TABLE"));
    EXPECT_TRUE(rs.IsEOF());
}
