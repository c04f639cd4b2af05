#include "keldra/db/kalverodb.h"
#include "keldra/util/textexception.h"
#include "tests/model/competition.h"
#include "tests/support/dbfixture.h"

#include <gtest/gtest.h>

namespace {
// A connection that keeps the participant updates it runs and can make one of them fail
// on the server.
class RecordingDB : public CKalveroDB {
public:
    QStringList updates;
    int failAt = 0;

protected:
    PgResult RunStatement(const QString& sql) override {
        if (!sql.startsWith(QLatin1String("UPDATE DBA.")))
            return CKalveroDB::RunStatement(sql);
        updates << sql;
        if (updates.size() == failAt)
            return CKalveroDB::RunStatement(QStringLiteral("UPDATE DBA.PARTICIPANT SET STARTPOS='x'"));
        return CKalveroDB::RunStatement(sql);
    }
};

class ActivityWrites : public DbTest {
protected:
    void SetUp() override { ASSERT_TRUE(m_Conn.OpenZendor()); }

    // The activity's row and its participants' rows, with the ids of the model.
    void Store(const Activity& a) {
        m_Db.Exec(QStringLiteral("INSERT INTO dba.activity (autoid, name, parent, status, date) VALUES "
                                 "(%1, 'A', %2, '%3', '2026-03-04 10:11:12')")
                      .arg(a.AutoId)
                      .arg(a.GetParentId() ? QString::number(a.GetParentId()) : QStringLiteral("NULL"))
                      .arg(a.GetStatus()));
        for (const auto& p : a.GetParticipants()) {
            m_Db.Exec(QStringLiteral(
                          "INSERT INTO dba.person (autoid, name) VALUES (%1, 'P') ON CONFLICT DO NOTHING")
                          .arg(p->GetPerson().AutoId));
            m_Db.Exec(
                QStringLiteral("INSERT INTO dba.participant (autoid, activity, person, startpos, active, "
                               "disq, transponder) VALUES (%1, %2, %3, %4, %5, %6, %7)")
                    .arg(p->AutoId)
                    .arg(a.AutoId)
                    .arg(p->GetPerson().AutoId)
                    .arg(p->GetStartPosition())
                    .arg(p->GetActive() ? 1 : 0)
                    .arg(p->GetDisq() ? 1 : 0)
                    .arg(p->GetCar().transponder));
        }
        for (const Activity* child : a.GetChildren())
            Store(*child);
    }
    QStringList StartPositions(int activity) const {
        return m_Db.Column(
            QStringLiteral(
                "SELECT person || ':' || startpos FROM dba.participant WHERE activity = %1 ORDER BY person")
                .arg(activity));
    }

    RecordingDB m_Conn;
};
} // namespace

TEST_F(ActivityWrites, ReverseStartorderTurnsTheFirstPositions) {
    RaceBuilder race(QStringLiteral("BestLap"), QStringLiteral("Prepared"));
    for (int i = 4; i >= 1; --i)
        race.Driver(i, i);
    Store(race.activity());
    bool changed = false;
    race.activity().ReverseStartorder(&m_Conn, changed, 3);
    EXPECT_TRUE(changed);
    EXPECT_EQ(m_Conn.updates.size(), 2); // 2 keeps its place
    EXPECT_EQ(StartPositions(100), (QStringList{"1:3", "2:2", "3:1", "4:4"}));
    EXPECT_FALSE(m_Conn.InTransaction());
}

TEST_F(ActivityWrites, ReverseStartorderRollsBackAFailedStatement) {
    RaceBuilder race(QStringLiteral("BestLap"), QStringLiteral("Prepared"));
    for (int i = 1; i <= 4; ++i)
        race.Driver(i, i);
    Store(race.activity());
    m_Conn.failAt = 2;
    bool changed = false;
    EXPECT_THROW(race.activity().ReverseStartorder(&m_Conn, changed, 3), CDBException);
    EXPECT_FALSE(changed);
    EXPECT_FALSE(m_Conn.InTransaction());
    EXPECT_EQ(StartPositions(100), (QStringList{"1:1", "2:2", "3:3", "4:4"}));
    // The connection takes the next statement.
    m_Conn.failAt = 0;
    race.activity().ReverseStartorder(&m_Conn, changed, 2);
    EXPECT_EQ(StartPositions(100), (QStringList{"1:2", "2:1", "3:3", "4:4"}));
}

TEST_F(ActivityWrites, ReverseStartorderWithoutACountChangesNothing) {
    RaceBuilder race(QStringLiteral("BestLap"), QStringLiteral("Prepared"));
    for (int i = 1; i <= 3; ++i)
        race.Driver(i, i);
    Store(race.activity());
    for (int count : {0, -2}) {
        bool changed = false;
        race.activity().ReverseStartorder(&m_Conn, changed, count);
        EXPECT_FALSE(changed) << count;
    }
    EXPECT_TRUE(m_Conn.updates.isEmpty());
    EXPECT_FALSE(m_Conn.InTransaction());
    EXPECT_EQ(StartPositions(100), (QStringList{"1:1", "2:2", "3:3"}));
}

TEST_F(ActivityWrites, UpdateStartPosRenumbersPreparedHeatsOnly) {
    Competition race(QStringLiteral("Point"), QStringLiteral("Prepared"));
    RaceBuilder& heat = race.AddHeat(11, "Heat");
    heat.activity().SetStatus(QStringLiteral("Prepared"));
    RaceBuilder& done = race.AddHeat(12, "Done");
    race.Place(race.group(), 1, 0)->SetStartPosition(7);
    race.Place(heat, 1, 0)->SetStartPosition(5);
    ParticiPant* deb = race.Place(heat, 2, 0);
    deb->SetStartPosition(2);
    deb->GetPerson().SetText(Person::LicensClass, "Deb");
    race.Place(heat, 3, 0)->SetStartPosition(0);
    race.Place(done, 1, 0)->SetStartPosition(9);
    Store(race.activity());

    bool changed = false;
    race.activity().UpdateStartPos(&m_Conn, changed, true);
    EXPECT_TRUE(changed);
    EXPECT_EQ(StartPositions(11), (QStringList{"1:1", "2:3", "3:2"}));
    EXPECT_EQ(StartPositions(10), QStringList{"1:7"}); // the group's own row
    EXPECT_EQ(StartPositions(12), QStringList{"1:9"}); // finished

    // Already 1..n in memory: nothing is run and the flag stays as it was.
    RaceBuilder ordered(QStringLiteral("BestLap"), QStringLiteral("Prepared"), 200);
    ordered.Driver(1, 1);
    ordered.Driver(2, 2);
    m_Conn.updates.clear();
    bool untouched = false;
    ordered.activity().UpdateStartPos(&m_Conn, untouched, false);
    ordered.activity().UpdateStartPosNr(&m_Conn, untouched);
    EXPECT_FALSE(untouched);
    EXPECT_TRUE(m_Conn.updates.isEmpty());
}

TEST_F(ActivityWrites, UpdateStartPosNrNumbersByCar) {
    RaceBuilder race(QStringLiteral("BestLap"), QStringLiteral("Prepared"));
    race.Driver(1, 1)->GetCar().number = 30;
    race.Driver(2, 2)->GetCar().number = 10;
    race.Driver(3, 3)->GetCar().number = 20;
    Store(race.activity());
    bool changed = false;
    race.activity().UpdateStartPosNr(&m_Conn, changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(StartPositions(100), (QStringList{"1:3", "2:1", "3:2"}));
    race.activity().SetRefreshPPFlag(false);
    try {
        race.activity().UpdateStartPosNr(&m_Conn, changed);
        FAIL();
    } catch (const TextException& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Activity not valid Activity::UpdateStartPosNr"));
    }
}

TEST_F(ActivityWrites, SetDateKeepsTheTimeOfDayDownTheTree) {
    Competition race(QStringLiteral("Point"), QStringLiteral("Prepared"));
    MiCDateTime stored;
    stored.SetAsDateTime(QStringLiteral("2026-03-04 10:11:12.000000"), MiCDateTime::DateAndTime);
    race.activity().SetDateValue(stored);
    RaceBuilder& heat = race.AddHeat(11, "Heat");
    stored.SetAsDateTime(QStringLiteral("2026-03-04 18:30:00.000000"), MiCDateTime::DateAndTime);
    heat.activity().SetDateValue(stored);
    Store(race.activity());
    MiCDateTime day;
    day.SetAsDateTime(QStringLiteral("2027-01-02 23:59:00.000000"), MiCDateTime::DateAndTime);
    race.activity().SetDate(&m_Conn, day);
    EXPECT_EQ(m_Conn.updates.size(), 2);
    EXPECT_EQ(m_Db.Column("SELECT autoid || ' ' || date || ' ' || relday FROM dba.activity ORDER BY autoid"),
              (QStringList{"10 2027-01-02 10:11:12 9863", "11 2027-01-02 18:30:00 9863"}));
}

TEST_F(ActivityWrites, DisqualifiedInEveryOtherBestLapHeatMeansOutOfTheGroup) {
    Competition race(QStringLiteral("BestLap"));
    RaceBuilder& a = race.AddHeat(11, "A");
    RaceBuilder& b = race.AddHeat(12, "B");
    race.Place(race.group(), 1, 0);
    race.Place(a, 1, 0);
    race.Place(b, 1, 0)->SetDisq(true);
    race.Place(a, 2, 0);
    Store(race.activity());
    const Person person = a.activity().GetParticipants()[0]->GetPerson();
    a.activity().SetPersonDisqualified(&m_Conn, person, true, true);
    EXPECT_EQ(
        m_Db.Column("SELECT activity || ':' || disq FROM dba.participant WHERE person = 1 ORDER BY activity"),
        (QStringList{"10:1", "11:1", "12:1"}));
    EXPECT_EQ(m_Db.Value("SELECT disq FROM dba.participant WHERE person = 2"), "0");

    // Still racing in B: only this heat.
    m_Db.Exec("UPDATE dba.participant SET disq = 0");
    b.activity().GetParticipants()[0]->SetDisq(false);
    m_Conn.updates.clear();
    a.activity().SetPersonDisqualified(&m_Conn, person, true, true);
    EXPECT_EQ(m_Conn.updates.size(), 1);
    EXPECT_EQ(
        m_Db.Column("SELECT activity || ':' || disq FROM dba.participant WHERE person = 1 ORDER BY activity"),
        (QStringList{"10:0", "11:1", "12:0"}));
}

TEST_F(ActivityWrites, InsertParticipantIntoTheCompetition) {
    Competition race(QStringLiteral("Point"), QStringLiteral("Prepared"));
    RaceBuilder& heat = race.AddHeat(11, "Heat");
    heat.activity().SetStatus(QStringLiteral("Prepared"));
    race.Place(race.group(), 1, 0);
    race.Place(race.group(), 2, 0);
    race.Place(heat, 1, 0);
    Store(race.activity());
    m_Db.Exec("INSERT INTO dba.person (autoid, name) VALUES (3, 'New')");
    EXPECT_TRUE(heat.activity().InsertDBParticipantCompetition(&m_Conn, 2, 0, true, 4000000001u, 12));
    EXPECT_TRUE(heat.activity().InsertDBParticipantCompetition(&m_Conn, 3, 0, true, 5, 13));
    // Person 2 was in the group: one row in the heat. Person 3 is new in both, each at
    // its activity's active count + 1.
    EXPECT_EQ(m_Db.Column("SELECT activity || ':' || person || ':' || startpos || ':' || transponder FROM "
                          "dba.participant WHERE person > 1 ORDER BY activity, person"),
              (QStringList{"10:2:2:4000000002", "10:3:3:5", "11:2:2:4000000001", "11:3:2:5"}));
    EXPECT_FALSE(heat.activity().InsertDBParticipant(&m_Conn, 0, 0, true, 1, 1));
}

TEST(MissingParticipants, CompetitorsNotYetPlacedInTheSet) {
    Competition race(QStringLiteral("Point"), QStringLiteral("Prepared"));
    RaceBuilder& heat = race.AddHeat(11, "A", QStringLiteral("BestLap"), 1, 1);
    RaceBuilder& sibling = race.AddHeat(12, "B", QStringLiteral("BestLap"), 1, 2);
    RaceBuilder& otherSet = race.AddHeat(13, "C", QStringLiteral("BestLap"), 2, 1);
    heat.activity().SetStatus(QStringLiteral("Prepared"));
    const int cars[] = {0, 50, 40, 30, 20, 10, 60};
    for (int person = 1; person <= 6; ++person)
        race.Place(race.group(), person, 0)->GetCar().number = cars[person];
    race.group().activity().GetParticipants()[5]->SetActive(false); // 6 is out
    race.Place(heat, 1, 0)->SetActive(false);                       // placed here, even inactive
    race.Place(sibling, 2, 0);
    race.Place(sibling, 3, 0)->SetActive(false); // inactive in a sibling: still missing
    race.Place(otherSet, 4, 0);                  // another set does not count
    std::vector<ParticiPant*> missing;
    EXPECT_TRUE(heat.activity().GetMissingParticiPant(missing));
    std::vector<int> persons;
    for (const ParticiPant* p : missing)
        persons.push_back(p->GetPerson().AutoId);
    EXPECT_EQ(persons, (std::vector<int>{5, 4, 3})); // by car number

    std::vector<ParticiPant*> none;
    race.activity().GetMissingParticiPant(none);                        // a group: left alone
    heat.activity().GetStartPosRules().push_back(GenerateStartPos(11)); // an open rule
    heat.activity().GetMissingParticiPant(none);
    EXPECT_TRUE(none.empty());
}
