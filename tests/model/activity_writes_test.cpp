/*
 * Runs the writing methods of Activity, and SaveStartPosArray, against a test database and reads
 * the rows back. A test builds the model in memory, writes matching rows with Store, then calls
 * the method with m_Conn and compares the tables through m_Db. Store must come after the model is
 * complete, since later changes to the model do not reach the rows. m_Conn records its statements
 * and can be told to refuse one, which lets the tests check the number of updates, the rollback
 * and the transaction state. Refresh stamps are read from dba.refresh under the name ROOT.
 */
#include "keldra/db/kalverodb.h"
#include "keldra/db/nativecodes.h"
#include "keldra/util/textexception.h"
#include "tests/db/racerows.h"
#include "tests/model/competition.h"

#include <functional>
#include <gtest/gtest.h>

namespace {
class ActivityWrites : public DbTest {
protected:
    void SetUp() override {
        RaceRows{m_Db}.RootUser();
        ASSERT_TRUE(m_Conn.Open(m_Db.CreateUser("WRITES", "pw", true), "pw"));
        // Drops what the log-in recorded, so that counting starts at zero.
        m_Conn.statements.clear();
    }
    int Updates() const {
        return m_Conn.Count(QStringLiteral("UPDATE DBA.PARTICIPANT")) +
               m_Conn.Count(QStringLiteral("UPDATE DBA.ACTIVITY"));
    }
    // The n-th statement from now on that starts so fails as the server would refuse it.
    void FailUpdate(int n, const QString& start = QStringLiteral("UPDATE DBA.PARTICIPANT")) {
        // The counter lives inside the lambda, so a new FailUpdate starts counting again. It rises
        // just for statements with the given start, and == lets later ones pass. With n = 2 the
        // first write goes through and the second is refused, which leaves something to roll back.
        // The hook stays until before is replaced or set to nullptr.
        m_Conn.before = [start, n, seen = 0](const QString& sql) mutable {
            if (sql.startsWith(start) && ++seen == n)
                throw CDBException(StateText(QStringLiteral("23514"), Native::InvalidValue),
                                   QStringLiteral("refused"));
        };
    }
    bool Stamped(const QString& type) const {
        return !m_Db.Value("SELECT refreshed FROM dba.refresh WHERE name='ROOT' AND type='" + type + "'")
                    .isEmpty();
    }

    // The activity's row and its participants' rows, with the ids of the model.
    void Store(const Activity& a) {
        // A parent id of 0 is written as NULL. The date is the same for each row, whatever the
        // model holds. An activity's row goes in before those of its participants and children,
        // which refer to it.
        m_Db.Exec(QStringLiteral("INSERT INTO dba.activity (autoid, name, parent, status, date) VALUES "
                                 "(%1, 'A', %2, '%3', '2026-03-04 10:11:12')")
                      .arg(a.AutoId)
                      .arg(a.GetParentId() ? QString::number(a.GetParentId()) : QStringLiteral("NULL"))
                      .arg(a.GetStatus()));
        for (const auto& p : a.GetParticipants()) {
            // One person may take part in several activities, so a person row that already exists
            // is left as it is.
            m_Db.Exec(QStringLiteral(
                          "INSERT INTO dba.person (autoid, name) VALUES (%1, 'P') ON CONFLICT DO NOTHING")
                          .arg(p->GetPerson().AutoId));
            // Points and car are not written here and keep the column defaults, so a test that
            // needs them in the table sets them with its own statement.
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

    CountingDB m_Conn;
};
} // namespace

TEST_F(ActivityWrites, ReverseStartorderTurnsTheFirstPositions) {
    RaceBuilder race(QStringLiteral("BestLap"), QStringLiteral("Prepared"));
    // Adding the drivers backwards makes the list order differ from the start order. The second
    // argument is the person id, by which StartPositions lists the rows.
    for (int i = 4; i >= 1; --i)
        race.Driver(i, i);
    Store(race.activity());
    bool changed = false;
    // Within the first 3, position p becomes 4 - p: 1 and 3 change places and 2 stays, while 4
    // lies beyond the count.
    race.activity().ReverseStartorder(&m_Conn, changed, 3);
    EXPECT_TRUE(changed);
    EXPECT_EQ(Updates(), 2); // 2 keeps its place
    EXPECT_EQ(StartPositions(100), (QStringList{"1:3", "2:2", "3:1", "4:4"}));
    EXPECT_FALSE(m_Conn.InTransaction());
}

TEST_F(ActivityWrites, ReverseStartorderRollsBackAFailedStatement) {
    RaceBuilder race(QStringLiteral("BestLap"), QStringLiteral("Prepared"));
    for (int i = 1; i <= 4; ++i)
        race.Driver(i, i);
    Store(race.activity());
    // Turning three positions takes two updates. Refusing the second leaves the first to be
    // undone, and changed must stay false because nothing was stored.
    FailUpdate(2);
    bool changed = false;
    EXPECT_THROW(race.activity().ReverseStartorder(&m_Conn, changed, 3), CDBException);
    EXPECT_FALSE(changed);
    EXPECT_FALSE(m_Conn.InTransaction());
    EXPECT_EQ(StartPositions(100), (QStringList{"1:1", "2:2", "3:3", "4:4"}));
    // The connection takes the next statement.
    m_Conn.before = nullptr;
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
    EXPECT_TRUE(Updates() == 0);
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
    // With true, debutants go to the end. Person 1 at 5 becomes 1, person 3 without a position (0)
    // comes after the placed one and becomes 2, and person 2, first by position but of class Deb,
    // becomes 3.
    race.activity().UpdateStartPos(&m_Conn, changed, true);
    EXPECT_TRUE(changed);
    EXPECT_EQ(StartPositions(11), (QStringList{"1:1", "2:3", "3:2"}));
    EXPECT_EQ(StartPositions(10), QStringList{"1:7"}); // the group's own row
    EXPECT_EQ(StartPositions(12), QStringList{"1:9"}); // finished

    // Already 1..n in memory: nothing is run and the flag stays as it was.
    RaceBuilder ordered(QStringLiteral("BestLap"), QStringLiteral("Prepared"), 200);
    // These drivers have no rows in the database; what is checked is that no update is sent for
    // them.
    ordered.Driver(1, 1);
    ordered.Driver(2, 2);
    m_Conn.statements.clear();
    bool untouched = false;
    ordered.activity().UpdateStartPos(&m_Conn, untouched, false);
    ordered.activity().UpdateStartPosNr(&m_Conn, untouched);
    EXPECT_FALSE(untouched);
    EXPECT_TRUE(Updates() == 0);
}

TEST_F(ActivityWrites, UpdateStartPosNrNumbersByCar) {
    RaceBuilder race(QStringLiteral("BestLap"), QStringLiteral("Prepared"));
    // Positions follow the car numbers: 10 gives person 2 the first place, 20 person 3 the second
    // and 30 person 1 the third.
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
    // Store writes 10:11:12 for this heat too, so finding 18:30:00 afterwards shows that SetDate
    // takes the time of day from the model and not from the row. The 23:59 of the new day is
    // dropped.
    heat.activity().SetDateValue(stored);
    Store(race.activity());
    MiCDateTime day;
    day.SetAsDateTime(QStringLiteral("2027-01-02 23:59:00.000000"), MiCDateTime::DateAndTime);
    race.activity().SetDate(&m_Conn, day);
    EXPECT_EQ(Updates(), 2);
    EXPECT_EQ(m_Db.Column("SELECT autoid || ' ' || date || ' ' || relday FROM dba.activity ORDER BY autoid"),
              (QStringList{"10 2027-01-02 10:11:12 9863", "11 2027-01-02 18:30:00 9863"}));
}

TEST_F(ActivityWrites, DisqualifiedInEveryOtherBestLapHeatMeansOutOfTheGroup) {
    Competition race(QStringLiteral("BestLap"));
    RaceBuilder& a = race.AddHeat(11, "A");
    RaceBuilder& b = race.AddHeat(12, "B");
    race.Place(race.group(), 1, 0);
    race.Place(a, 1, 0);
    // B is the only other heat of person 1 and is already lost, so a disqualification in A leaves
    // no heat to race in, and the group's row 10 is marked as well.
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
    // Rows and model are both put back, so that they agree that person 1 still races in B.
    b.activity().GetParticipants()[0]->SetDisq(false);
    m_Conn.statements.clear();
    a.activity().SetPersonDisqualified(&m_Conn, person, true, true);
    EXPECT_EQ(Updates(), 1);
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
    // Start positions come from the participants in the model: heat 11 holds one, so persons 2 and
    // 3 both get 2 there, while the group holds two and person 3 gets 3. Person 2 keeps the old
    // transponder in the group row and has the new one in the heat.
    EXPECT_TRUE(heat.activity().InsertDBParticipantCompetition(&m_Conn, 2, 0, true, 4000000001u, 12));
    EXPECT_TRUE(heat.activity().InsertDBParticipantCompetition(&m_Conn, 3, 0, true, 5, 13));
    // Person 2 was in the group: one row in the heat. Person 3 is new in both, each at
    // its activity's active count + 1.
    EXPECT_EQ(m_Db.Column("SELECT activity || ':' || person || ':' || startpos || ':' || transponder FROM "
                          "dba.participant WHERE person > 1 ORDER BY activity, person"),
              (QStringList{"10:2:2:4000000002", "10:3:3:5", "11:2:2:4000000001", "11:3:2:5"}));
    EXPECT_TRUE(Stamped("U_PARTICIPANT"));
    // A person id of 0 is refused with false, not with an exception.
    EXPECT_FALSE(heat.activity().InsertDBParticipant(&m_Conn, 0, 0, true, 1, 1));
}

TEST(MissingParticipants, CompetitorsNotYetPlacedInTheSet) {
    Competition race(QStringLiteral("Point"), QStringLiteral("Prepared"));
    RaceBuilder& heat = race.AddHeat(11, "A", QStringLiteral("BestLap"), 1, 1);
    RaceBuilder& sibling = race.AddHeat(12, "B", QStringLiteral("BestLap"), 1, 2);
    RaceBuilder& otherSet = race.AddHeat(13, "C", QStringLiteral("BestLap"), 2, 1);
    heat.activity().SetStatus(QStringLiteral("Prepared"));
    // Indexed by person id, so entry 0 is unused. The numbers fall from person 1 to person 5,
    // which makes the order by car differ from the order by id.
    const int cars[] = {0, 50, 40, 30, 20, 10, 60};
    for (int person = 1; person <= 6; ++person)
        race.Place(race.group(), person, 0)->GetCar().number = cars[person];
    race.group().activity().GetParticipants()[5]->SetActive(false); // 6 is out
    race.Place(heat, 1, 0)->SetActive(false);                       // placed here, even inactive
    race.Place(sibling, 2, 0);
    race.Place(sibling, 3, 0)->SetActive(false); // inactive in a sibling: still missing
    race.Place(otherSet, 4, 0);                  // another set does not count
    std::vector<ParticiPant*> missing;
    // Persons 3, 4 and 5 remain: 6 is inactive in the group, 1 is already in this heat and 2 is
    // active in the sibling. Their cars 30, 20 and 10 give the order 5, 4, 3.
    EXPECT_TRUE(heat.activity().GetMissingParticiPant(missing));
    std::vector<int> persons;
    for (const ParticiPant* p : missing)
        persons.push_back(p->GetPerson().AutoId);
    EXPECT_EQ(persons, (std::vector<int>{5, 4, 3})); // by car number

    std::vector<ParticiPant*> none;
    race.activity().GetMissingParticiPant(none);                        // a group: left alone
    heat.activity().GetStartPosRules().push_back(GenerateStartPos(11)); // an open rule
    // The vector none is shared by both calls, so it stays empty only if neither the group nor the
    // heat with a rule adds to it.
    heat.activity().GetMissingParticiPant(none);
    EXPECT_TRUE(none.empty());
}

TEST_F(ActivityWrites, DeleteMarksTheTreeButNotALockedBranch) {
    Competition race(QStringLiteral("Point"), QStringLiteral("Prepared"));
    RaceBuilder& heat = race.AddHeat(11, "Heat");
    Competition locked(QStringLiteral("Point"), QStringLiteral("Locked"), 12);
    RaceBuilder& below = locked.AddHeat(13, "Below");
    locked.activity().SetParentId(10);
    race.activity().WeAddChildHere(&locked.activity());
    heat.activity().SetFlags(4);
    Store(race.activity());
    // Store does not write flags, so the row gets the same 4 as the model.
    m_Db.Exec("UPDATE dba.activity SET flags = 4 WHERE autoid = 11");
    // Deleting keeps the rows and adds 32 to flags: 0 becomes 32, and the 4 of heat 11 becomes 36
    // with its old bit kept. The locked activity 12 stops the descent, so 13 below it is untouched
    // although it is not itself the locked one.
    race.activity().DeleteActivity(&m_Conn);
    EXPECT_EQ(m_Db.Column("SELECT autoid || ':' || flags FROM dba.activity ORDER BY autoid"),
              (QStringList{"10:32", "11:36", "12:0", "13:0"}));
    EXPECT_TRUE(Stamped("U_ACTIVITY"));
    (void)below;
}

TEST_F(ActivityWrites, PersonActiveDownTheTree) {
    Competition race(QStringLiteral("Point"), QStringLiteral("Prepared"));
    RaceBuilder& heat = race.AddHeat(11, "Heat");
    race.Place(race.group(), 1, 0);
    race.Place(heat, 1, 0);
    race.Place(heat, 2, 0);
    Store(race.activity());
    // A bare person with the right id is enough; the rows are matched by id in the group and in
    // its heat.
    Person person(1);
    race.activity().SetPersonActive(&m_Conn, person, false);
    EXPECT_EQ(m_Db.Column("SELECT person || ':' || active FROM dba.participant ORDER BY activity, person"),
              (QStringList{"1:0", "1:0", "2:1"}));
}

TEST_F(ActivityWrites, CarAtStartClearsTheCarsOfAPreparedHeatAndAlwaysStamps) {
    RaceBuilder race(QStringLiteral("BestLap"), QStringLiteral("Finished"));
    race.Driver(1, 1);
    Store(race.activity());
    m_Db.Exec("INSERT INTO dba.car (autoid, name) VALUES (30, 'Kart')");
    m_Db.Exec("UPDATE dba.participant SET car = 30");
    // The finished activity keeps its cars, yet the stamp is written; the status decides about the
    // cars alone.
    race.activity().AddCarAtStart(&m_Conn);
    EXPECT_EQ(m_Db.Value("SELECT car FROM dba.participant"), "30"); // finished: kept
    EXPECT_TRUE(Stamped("U_PARTICIPANT"));
    race.activity().SetStatus(QStringLiteral("Prepared"));
    race.activity().AddCarAtStart(&m_Conn);
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM dba.participant WHERE car IS NULL"), "1");
}

TEST_F(ActivityWrites, GroupPointsAreTheSumsOfTheHeats) {
    Competition race(QStringLiteral("Point"));
    RaceBuilder& a = race.AddHeat(11, "A");
    RaceBuilder& b = race.AddHeat(12, "B");
    race.Place(race.group(), 1, 0, 0);
    race.Place(race.group(), 2, 0, 5); // already right
    race.Place(race.group(), 3, 0, 9)->SetActive(false);
    race.Place(a, 1, 1, 3, 2); // penalty points count
    race.Place(b, 1, 2, 4);
    race.Place(a, 2, 2, 5);
    race.Place(a, 3, 3, 1);
    Store(race.activity());
    race.activity().UpdateDBParticipantPoint(&m_Conn);
    EXPECT_EQ(Updates(), 1);
    // Person 1 gets 3 points and 2 penalty points in A and 4 in B, which makes 9. Person 2 already
    // has the right 5, and person 3 is inactive in the group and skipped, so one update is enough.
    EXPECT_EQ(m_Db.Value("SELECT point FROM dba.participant WHERE autoid = 10001"), "9");
    EXPECT_EQ(race.activity().GetParticipants()[0]->GetPoints(), 9);
    EXPECT_TRUE(Stamped("U_PARTICIPANT"));

    // Nothing to change: no statement and no stamp.
    m_Db.Exec("DELETE FROM dba.refresh");
    m_Conn.statements.clear();
    // The first run also put the 9 into the model, so the second finds no difference.
    race.activity().UpdateDBParticipantPoint(&m_Conn);
    EXPECT_EQ(Updates(), 0);
    EXPECT_FALSE(Stamped("U_PARTICIPANT"));
}

namespace {
// Adds activities 1 to 3 with one rule for activity 3, which the saves replace, and one for
// activity 2, which must survive them. The base SetUp has to run first, because it opens the
// connection.
class StartPosRuleRows : public ActivityWrites {
protected:
    void SetUp() override {
        ActivityWrites::SetUp();
        for (int id : {1, 2, 3})
            m_Db.Exec(QStringLiteral("INSERT INTO dba.activity (autoid, name) VALUES (%1, 'A')").arg(id));
        m_Db.Exec("INSERT INTO dba.generatestartpos (activity, activitysource, resultmin) VALUES (3, 1, 1), "
                  "(2, 1, 1)");
    }
    // The values differ from those a row gets by default, apart from resultMin when 1 is passed,
    // so a column lost while saving would show in Rules.
    static GenerateStartPos Rule(int source, int resultMin) {
        GenerateStartPos r(3);
        r.activitySource = source;
        r.startPosMin = 2;
        r.startPosMax = 8;
        r.startPosBetween = 1;
        r.resultMin = resultMin;
        r.resultPosBetween = 1;
        r.locked = true;
        return r;
    }
    QStringList Rules() const {
        // concat_ws skips NULL, so a column stored as NULL would shorten the text and fail the
        // comparison.
        return m_Db.Column(
            "SELECT concat_ws(':', activity, activitysource, startposmin, startposmax, startposbetween, "
            "resultmin, resultposbetween, locked, debutantlast) FROM dba.generatestartpos "
            "ORDER BY activity, activitysource, resultmin");
    }
};
} // namespace

TEST_F(StartPosRuleRows, SaveReplacesTheRulesOfOneActivityAndStamps) {
    std::vector<GenerateStartPos> rules{Rule(1, 1), Rule(2, 1)};
    rules[1].debutantLast = true;
    EXPECT_TRUE(SaveStartPosArray(&m_Conn, rules, 3));
    EXPECT_EQ(Rules(), (QStringList{"2:1:1:0:0:1:0:0:0", "3:1:2:8:1:1:1:1:0", "3:2:2:8:1:1:1:1:1"}));
    EXPECT_TRUE(Stamped("U_GENERATESTARTPOS"));

    m_Db.Exec("DELETE FROM dba.refresh");
    std::vector<GenerateStartPos> none;
    // An empty list removes the rules of activity 3. That is a change too, so it is stamped.
    EXPECT_TRUE(SaveStartPosArray(&m_Conn, none, 3));
    EXPECT_EQ(Rules(), QStringList{"2:1:1:0:0:1:0:0:0"});
    EXPECT_TRUE(Stamped("U_GENERATESTARTPOS"));
}

TEST_F(StartPosRuleRows, AFailedSaveKeepsTheOldRulesAndSaysSo) {
    const QStringList before = Rules();
    // The second copy is refused. Unlike the Activity methods, which throw CDBException,
    // SaveStartPosArray reports this by returning false, and the earlier rules must still be there
    // without a stamp.
    std::vector<GenerateStartPos> rules{Rule(1, 1), Rule(1, 1)}; // the same rule twice
    EXPECT_FALSE(SaveStartPosArray(&m_Conn, rules, 3));
    EXPECT_EQ(Rules(), before);
    EXPECT_FALSE(Stamped("U_GENERATESTARTPOS"));
    EXPECT_FALSE(m_Conn.InTransaction());
    std::vector<GenerateStartPos> good{Rule(2, 1)};
    EXPECT_TRUE(SaveStartPosArray(&m_Conn, good, 3));
}

// Every write of several rows is stored whole or not at all, and leaves no transaction open.
TEST_F(ActivityWrites, AFailedWriteLeavesNothingHalfDone) {
    Competition race(QStringLiteral("Point"), QStringLiteral("Prepared"));
    RaceBuilder* heats[] = {&race.AddHeat(11, "A"), &race.AddHeat(12, "B")};
    for (RaceBuilder* heat : heats) {
        heat->activity().SetStatus(QStringLiteral("Prepared"));
        // Start positions 3 and 5 have to become 1 and 2, and the points add up to 8 and 6 for the
        // group's two rows. The model is shaped so that the writes below run at least two matching
        // statements.
        race.Place(*heat, 1, 1, 4)->SetStartPosition(3);
        race.Place(*heat, 2, 2, 3)->SetStartPosition(5);
    }
    race.Place(race.group(), 1, 0);
    race.Place(race.group(), 2, 0);
    Store(race.activity());
    m_Db.Exec("INSERT INTO dba.person (autoid, name) VALUES (3, 'New')");
    Activity& group = race.activity();
    Activity& heat = heats[0]->activity();
    const Person person = heat.GetParticipants()[0]->GetPerson();
    bool changed = false;
    // The field failing is the start of the statement to refuse, matched with its exact case.
    // Inserting person 3 needs one row in the heat and one in the group, so the second insert can
    // be refused after the first.
    struct Case {
        const char* what;
        const char* failing;
        std::function<void()> write;
    } cases[] = {
        {"start positions", "UPDATE DBA.PARTICIPANT", [&] { group.UpdateStartPos(&m_Conn, changed, false); }},
        {"start numbers", "UPDATE DBA.PARTICIPANT", [&] { group.UpdateStartPosNr(&m_Conn, changed); }},
        {"date", "UPDATE DBA.ACTIVITY", [&] { group.SetDate(&m_Conn, MiCDateTime(1800000000)); }},
        {"disqualified", "UPDATE DBA.PARTICIPANT",
         [&] { group.SetPersonDisqualified(&m_Conn, person, true, false); }},
        {"active", "UPDATE DBA.PARTICIPANT", [&] { group.SetPersonActive(&m_Conn, person, false); }},
        {"deleted", "UPDATE DBA.ACTIVITY", [&] { group.DeleteActivity(&m_Conn); }},
        {"points", "UPDATE DBA.PARTICIPANT", [&] { group.UpdateDBParticipantPoint(&m_Conn); }},
        {"cars", "UPDATE DBA.PARTICIPANT", [&] { heat.AddCarAtStart(&m_Conn); }},
        {"competitor", "INSERT INTO DBA.PARTICIPANT",
         [&] { heat.InsertDBParticipantCompetition(&m_Conn, 3, 0, true, 1, 1); }},
    };
    // Joins the activities with their participants into one text, sorted by content so that the
    // order of reading does not matter. A change left behind in one of the listed columns makes it
    // differ.
    const QString dump =
        "SELECT string_agg(t::text, ';' ORDER BY t::text) FROM (SELECT a.autoid, a.flags, a.date, "
        "p.autoid, p.startpos, p.disq, p.active, p.point, p.car FROM dba.activity a JOIN "
        "dba.participant p ON p.activity = a.autoid) t";
    const QString rows = m_Db.Value(dump);
    for (const Case& c : cases) {
        // Arms the hook anew for each case. They all start from the same rows, which holds only
        // because the case before was rolled back completely.
        FailUpdate(2, QString::fromLatin1(c.failing));
        EXPECT_THROW(c.write(), CDBException) << c.what;
        EXPECT_FALSE(m_Conn.InTransaction()) << c.what;
        EXPECT_EQ(m_Db.Value(dump), rows) << c.what;
        EXPECT_EQ(m_Db.Value("SELECT count(*) FROM dba.participant"), "6") << c.what;
    }
    EXPECT_FALSE(changed);
    m_Conn.before = nullptr;
    group.UpdateStartPos(&m_Conn, changed, false); // the connection goes on
    EXPECT_TRUE(changed);
}
