/*
 * Checks participant rows in a real database and the lap numbering that comes from a stored
 * setting. SetUp adds the activity, person and car the rows refer to and logs on. The tests write
 * through m_Conn, by the participant's own methods, and read the result back through m_Db. The
 * setting is read at log-on, so a change counts only after closing and opening the connection
 * again.
 */
#include "keldra/db/kalverodb.h"
#include "tests/model/racebuilder.h"
#include "tests/support/dbfixture.h"

#include <gtest/gtest.h>

namespace {
class ParticipantRows : public DbTest {
protected:
    void SetUp() override {
        m_Db.Exec("INSERT INTO dba.activity (autoid, name) VALUES (10, 'Heat')");
        m_Db.Exec("INSERT INTO dba.person (autoid, name, lastname) VALUES (20, 'Anna', 'Berg')");
        m_Db.Exec(
            "INSERT INTO dba.car (autoid, name, number, transponder, used) VALUES (30, 'Kart', 7, 1, 1)");
        ASSERT_TRUE(m_Conn.OpenZendor());
    }
    // concat_ws drops NULL arguments, which would move the later columns up; coalesce keeps the
    // car's place in the text.
    QString Row(const QString& where) const {
        return m_Db.Value(
            "SELECT concat_ws('|', activity, person, coalesce(car::text, 'NULL'), startpos, active, "
            "transponder, number) FROM dba.participant WHERE " +
            where);
    }
    CKalveroDB m_Conn;
};
} // namespace

TEST_F(ParticipantRows, InsertWritesTheRowWithAnUnsignedTransponder) {
    // 4000000000 is above 2147483647, the largest signed 32-bit value.
    EXPECT_TRUE(ParticiPant::InsertDB(&m_Conn, 10, 20, 30, 3, true, 4000000000u, 7));
    EXPECT_EQ(Row("person = 20"), "10|20|30|3|1|4000000000|7");
    // No car yet: NULL, not a reference to car 0.
    EXPECT_TRUE(ParticiPant::InsertDB(&m_Conn, 10, 20, 0, 4, false, 12, 8));
    EXPECT_EQ(Row("startpos = 4"), "10|20|NULL|4|0|12|8");
}

TEST_F(ParticipantRows, InsertRefusesARowWithoutActivityOrPerson) {
    EXPECT_FALSE(ParticiPant::InsertDB(&m_Conn, 0, 20, 30, 1, true, 1, 1));
    EXPECT_FALSE(ParticiPant::InsertDB(&m_Conn, 10, 0, 30, 1, true, 1, 1));
    EXPECT_FALSE(ParticiPant::InsertDB(nullptr, 10, 20, 30, 1, true, 1, 1));
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM dba.participant"), "0");
}

TEST_F(ParticipantRows, InsertOfAMissingActivityReachesTheCaller) {
    // Ids of 0 are refused with false; an id that is set but unknown fails in the database and
    // comes out as an exception.
    EXPECT_THROW(ParticiPant::InsertDB(&m_Conn, 999, 20, 30, 1, true, 1, 1), CDBException);
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM dba.participant"), "0");
}

TEST_F(ParticipantRows, CarAtStartClearsTheCarAndStampsTheRow) {
    ASSERT_TRUE(ParticiPant::InsertDB(&m_Conn, 10, 20, 30, 1, true, 5, 7));
    // An old date makes the stamp visible; the check below then only needs a later one.
    m_Db.Exec("UPDATE dba.participant SET edited = '2000-01-01'");
    const int id = m_Db.Value("SELECT autoid FROM dba.participant").toInt();
    ParticiPant p(nullptr, "Anna", "Kart", 20, 30, id);
    p.AddCarAtStart(&m_Conn, false);
    EXPECT_EQ(Row("autoid = " + QString::number(id)), "10|20|NULL|1|1|5|7");
    EXPECT_EQ(m_Db.Value("SELECT edited > '2000-01-02' FROM dba.participant"), "t");
}

// Lap numbering follows setting 7 as the log-on read it.
TEST_F(ParticipantRows, LapNumberingFollowsTheLogOn) {
    m_Conn.UserClose();
    m_Db.Exec("UPDATE dba.generalsetting SET value = '0' WHERE autoid = 7");
    ASSERT_TRUE(m_Conn.OpenZendor());
    {
        RaceBuilder race;
        ParticiPant* p = race.Driver(1);
        race.Laps(p, {0, 40000, 80000});
        // Setting 0: the first of three passings is lap 0 and is not counted, leaving 2. Setting 1
        // below numbers it 1 and counts all 3.
        EXPECT_EQ(p->GetNrLaps(), 2);
        EXPECT_EQ((*p->GetLaps_begin())->lapInLap, 0);
    }
    m_Conn.UserClose();
    m_Db.Exec("UPDATE dba.generalsetting SET value = '1' WHERE autoid = 7");
    ASSERT_TRUE(m_Conn.OpenZendor());
    RaceBuilder race;
    ParticiPant* p = race.Driver(1);
    race.Laps(p, {0, 40000, 80000});
    EXPECT_EQ(p->GetNrLaps(), 3);
    EXPECT_EQ((*p->GetLaps_begin())->lapInLap, 1);
}
