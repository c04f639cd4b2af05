/*
 * Checks how results are worked out and stored: activities, participants and laps go in as
 * database rows, the result command runs, and places and points are read back. Generate loads the
 * model, finds the activity and refreshes it before asking for the result. Rows changed behind a
 * loaded model are announced with External before the next run. Bit 4 of an activity's flags marks
 * that it has a result; the run over all activities skips those with it, and starting a heat again
 * clears it.
 */
#include "keldra/db/dbexception.h"
#include "keldra/util/textexception.h"
#include "tests/quorlap/racecmd_fixture.h"

#include <set>

namespace {
using namespace MessageBox;

class ResultTest : public RaceTest {
protected:
    int Heat(const QString& name, const QString& mode, int parent = 0, const QString& status = "Finished") {
        const int id = Act(name, status, parent);
        m_Db.Exec(QStringLiteral(
                      "UPDATE activity SET who_to_calculate_result='%1',when_to_finish='3' WHERE autoid=%2")
                      .arg(mode)
                      .arg(id));
        return id;
    }
    void Points(int activity, const QString& points, int sorting = 0) {
        // The points are a list by place: with "10,8,6" the winner gets 10, the second 8 and the
        // third 6.
        m_Db.Exec(QStringLiteral(
                      "INSERT INTO activity_rule (activity,points,sortingorderpoints) VALUES (%1,'%2',%3)")
                      .arg(activity)
                      .arg(points)
                      .arg(sorting));
    }
    // Laps of a driver: count laps of 30 s, the last passing at last.
    void Laps(int participant, int count, long long last) {
        // Counts back from the last passing: three laps ending at 400000 pass at 340000, 370000
        // and 400000. The id counter belongs to the fixture, so laps of different drivers never
        // share an id.
        for (int i = 0; i < count; ++i)
            LapRow(++m_LapId, participant, last - 30000LL * (count - 1 - i), 30000);
    }
    QString Places(int activity) const {
        // Gives place:points for each participant in order of autoid, with "-" for null, so "1:10
        // -:0" is a winner with 10 points followed by a driver without a place who has 0.
        return m_Db.Value(
            QStringLiteral("SELECT string_agg(concat_ws(':',coalesce(resultpos::text,'-'),"
                           "coalesce(point::text,'-')),' ' ORDER BY autoid) FROM participant WHERE "
                           "activity=%1")
                .arg(activity));
    }
    bool Generate(int id, bool* written = nullptr) {
        Load();
        // Looked up after Load, so that the pointer belongs to the model just loaded. The refresh
        // must come before the result, which throws for an activity whose laps are not loaded.
        Activity* a = Find(id);
        manager.RefreshActivities(a, true);
        return commands.Results().OnGenerateResult(a, written);
    }
    int m_LapId = 0;
};

TEST_F(ResultTest, NumberOfLapsPlacesByLapsThenEarlierPassingWithPointsAndBit4) {
    const int heat = Heat("Heat", "NumberOfLaps");
    Points(heat, "10,8,6");
    // The start positions 3, 1, 2 differ from the expected places, so ordering by start would
    // fail. A and B both have 4 laps and A passes last at 400000, before B's 410000; C passes
    // earlier still but has only 3 laps.
    const int a = Part(heat, Person("A", "A"), Car(1), 3);
    const int b = Part(heat, Person("B", "B"), Car(2), 1);
    const int c = Part(heat, Person("C", "C"), Car(3), 2);
    const int d = Part(heat, Person("D", "D"), Car(4), 4);
    // An inactive driver with an old place and old points must lose both: the place becomes null
    // and the points 0.
    m_Db.Exec(QStringLiteral("UPDATE participant SET active=0,point=5,resultpos=2 WHERE autoid=%1").arg(d));
    Laps(a, 4, 400000);
    Laps(b, 4, 410000);
    Laps(c, 3, 300000);
    bool written = false;
    EXPECT_TRUE(Generate(heat, &written));
    EXPECT_TRUE(written);
    EXPECT_EQ(Places(heat), "1:10 2:8 3:6 -:0");
    EXPECT_EQ(Row("activity", heat, "flags & 4"), "4");
    // The bit has to be set in the loaded activity as well as in its row, or the model would not
    // know that the result exists.
    EXPECT_EQ(Find(heat)->GetFlags() & 4, 4);

    // Nothing changed: nothing written, not even a stamp.
    const int mark = Mark();
    written = false;
    EXPECT_TRUE(commands.Results().OnGenerateResult(Find(heat), &written));
    EXPECT_FALSE(written);
    EXPECT_EQ(Since(mark, "UPDATE"), 0);
    EXPECT_EQ(Since(mark, "REFRESH"), 0);
    (void)a, (void)b, (void)c;
}

TEST_F(ResultTest, BestLapCountsThePenaltyTime) {
    const int heat = Heat("Heat", "BestLap");
    const int first = Part(heat, Person("A", "A"), Car(1), 1);
    const int second = Part(heat, Person("B", "B"), Car(2), 2);
    // Both drivers have a best lap of 40100, so the second best decides: 40300 beats 40500 and
    // places the second driver first.
    LapRow(1, first, 100000, 40100);
    LapRow(2, first, 140500, 40500);
    LapRow(3, second, 100000, 40100);
    LapRow(4, second, 140300, 40300);
    EXPECT_TRUE(Generate(heat));
    EXPECT_EQ(
        m_Db.Value(QStringLiteral("SELECT string_agg(resultpos::text,',' ORDER BY autoid) FROM participant")),
        "2,1");
    // The penalty is added to the lap time: 40100 + 300 = 40400 is now slower than the other
    // driver's 40100, and the places change over.
    m_Db.Exec(QStringLiteral("UPDATE participant SET penaltytime=300 WHERE autoid=%1").arg(second));
    External("U_PARTICIPANT");
    EXPECT_TRUE(Generate(heat));
    EXPECT_EQ(
        m_Db.Value(QStringLiteral("SELECT string_agg(resultpos::text,',' ORDER BY autoid) FROM participant")),
        "1,2");
}

TEST_F(ResultTest, AGroupSumsItsHeatsPointsAndNeverWritesPointsForItsPlaces) {
    const int group = Heat("Cup", "Point");
    Points(group, "3,2,1");
    const int h1 = Heat("H1", "NumberOfLaps", group);
    const int h2 = Heat("H2", "NumberOfLaps", group);
    const int p = Person("P", "P");
    const int q = Person("Q", "Q");
    const int gp = Part(group, p, 0, 1);
    const int gq = Part(group, q, 0, 2);
    const int p1 = Part(h1, p, Car(1), 1);
    const int q1 = Part(h1, q, Car(2), 2);
    m_Db.Exec(QStringLiteral("UPDATE participant SET penaltypoint=2 WHERE autoid=%1").arg(p1));
    const int q2 = Part(h2, q, Car(3), 1);
    const int p2 = Part(h2, p, Car(4), 2);
    Laps(p1, 3, 300000);
    Laps(q1, 2, 300000);
    Laps(q2, 3, 300000);
    Laps(p2, 2, 300000);
    bool written = false;
    // One call on the group is enough: the points its heats contribute are worked out in the same
    // run.
    EXPECT_TRUE(Generate(group, &written));
    EXPECT_TRUE(written);
    // p: 3 + 2 (penalty) in H1 and 2 in H2 = 7; q: 2 + 3 = 5. Fewer points first.
    EXPECT_EQ(Row("participant", gp, "point,resultpos"), "7|2");
    // By the group's own rule the first place would be worth 3. The stored 5 shows that the sum
    // stays and that no points are given for places within the group.
    EXPECT_EQ(Row("participant", gq, "point,resultpos"), "5|1");
    EXPECT_EQ(Row("participant", q1, "point"), "2");
}

TEST_F(ResultTest, UnknownModeThrowsBeforeWritingAndLockedIsKept) {
    const int heat = Heat("Heat", "NumberOfLaps");
    const int a = Part(heat, Person("A", "A"), Car(1), 1);
    Load();
    Activity* activity = Find(heat);
    manager.RefreshActivities(activity, true);
    // Changed in the loaded activity only; the row keeps its valid mode. The exception must
    // therefore come from the generator, and before its first update.
    activity->SetWhoToCalculateResult("Bogus");
    const int mark = Mark();
    try {
        commands.Results().OnGenerateResult(activity);
        ADD_FAILURE() << "no exception";
    } catch (const TextException& e) {
        EXPECT_EQ(e.text(), "Wrong WhoToCalculateResult");
    }
    EXPECT_EQ(Since(mark, "UPDATE"), 0);

    const int locked = Heat("Locked", "NumberOfLaps", 0, "Locked");
    Part(locked, Person("B", "B"), Car(2), 1);
    External("U_ACTIVITY");
    External("U_PARTICIPANT");
    // A locked activity is not a failure: the call returns true and leaves place and points null.
    EXPECT_TRUE(Generate(locked));
    EXPECT_EQ(Places(locked), "-:-");
    (void)a;
}

TEST_F(ResultTest, AFailedWriteKeepsTheOldResultAndTheNextRunWritesAll) {
    const int heat = Heat("Heat", "NumberOfLaps");
    Points(heat, "10,8,6");
    // The drivers get 4, 3 and 2 laps with the same last passing, so the lap count alone settles
    // the order.
    for (int i = 1; i <= 3; ++i)
        Laps(Part(heat, Person("P", QString::number(i)), Car(i), i), 5 - i, 400000);
    // The heat's result mark, written after the places and points in the same transaction.
    conn.before = [&](const QString& sql) {
        // Refusing this late statement means that places and points have already been sent, so
        // only a rollback can bring back the empty result checked below.
        if (sql.startsWith("UPDATE DBA.ACTIVITY") && sql.contains("FLAGS="))
            throw CDBException("HY000 -1 test", "Refused statement");
    };
    EXPECT_FALSE(Generate(heat));
    conn.before = nullptr;
    EXPECT_EQ(Places(heat), "-:- -:- -:-");
    EXPECT_EQ(Row("activity", heat, "flags & 4"), "0");
    // The failure is shown once and the transaction is closed; left open, it would carry over into
    // the next run.
    EXPECT_EQ(Texts().size(), 1);
    EXPECT_FALSE(conn.InTransaction());
    // Announces the participants as changed, so that the second run reloads them and compares with
    // what the database really holds after the rollback.
    External("U_PARTICIPANT");
    EXPECT_TRUE(Generate(heat));
    EXPECT_EQ(Places(heat), "1:10 2:8 3:6");
}

TEST_F(ResultTest, AllActivitiesGoOnPastOneThatFailsAndSkipThoseWithAResult) {
    const int bogus = Heat("Bogus", "NumberOfLaps");
    Part(bogus, Person("B", "B"), Car(2), 1);
    const int heat = Heat("Heat", "NumberOfLaps");
    Part(heat, Person("A", "A"), Car(1), 1);
    const int done = Heat("Done", "NumberOfLaps");
    Part(done, Person("C", "C"), Car(3), 1);
    // The heat is marked as having a result although its driver has no place. If the run did not
    // skip it, a place would appear.
    m_Db.Exec(QStringLiteral("UPDATE activity SET flags=4 WHERE autoid=%1").arg(done));
    Load();
    for (int id : {bogus, heat})
        manager.RefreshActivities(Find(id), true);
    // Set after the refresh and only in memory, so that this one activity fails when its result is
    // worked out while the others are unaffected.
    Find(bogus)->SetWhoToCalculateResult("Bogus");
    commands.Results().GenerateResultForAllActivities();
    EXPECT_EQ(Places(heat), "1:-"); // no points rule: no points
    EXPECT_EQ(Places(done), "-:-");
    EXPECT_EQ(Texts(), QStringList{"Wrong WhoToCalculateResult"});
}

TEST_F(ResultTest, EachResultModeTakesItsOwnOrdering) {
    const int heat = Heat("Heat", "NumberOfLaps");
    // More laps, better best lap and the earlier start position point at different drivers.
    const int a = Part(heat, Person("A", "A"), Car(1), 3);
    const int b = Part(heat, Person("B", "B"), Car(2), 1);
    const int c = Part(heat, Person("C", "C"), Car(3), 2);
    // Each criterion favours another driver: a has the most laps, 5 of 40000; c the best lap,
    // 30000; and b the first start position.
    const struct { int participant, laps, lapTime; } driven[] = {{a, 5, 40000}, {b, 4, 35000}, {c, 3, 30000}};
    for (const auto& d : driven)
        for (int i = 1; i <= d.laps; ++i)
            LapRow(++m_LapId, d.participant, 1LL * i * d.lapTime, d.lapTime);
    const struct {
        const char* mode;
        void (Activity::*order)();
    } cases[] = {
        {"BestLap", &Activity::ParticiPantOrderQualify},
        {"NumberOfLaps", &Activity::ParticiPantOrderLapResult},
        {"Position", &Activity::ParticiPantOrderPosition},
        {"DiffTime", &Activity::ParticiPantOrderDiffTime},
        {"BestLapHerring", &Activity::ParticiPantOrderQualifyHerring},
    };
    std::set<QString> distinct;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // The result mark is cleared together with the change of mode, and the places are emptied
        // next, so each mode starts without the result of the one before.
        Edit(heat, QStringLiteral("who_to_calculate_result='%1',flags=0").arg(c.mode));
        m_Db.Exec("UPDATE participant SET resultpos=NULL,edited=clock_timestamp()::timestamp");
        External("U_ACTIVITY");
        External("U_PARTICIPANT");
        Load();
        Activity* activity = Find(heat);
        manager.RefreshActivities(activity, true);
        (activity->*c.order)();
        // The expected order is taken from the activity's own sorting method, called directly, and
        // then compared with the places that the generator stores.
        QStringList expected;
        for (const auto& p : activity->GetParticipants())
            expected << QString::number(p->AutoId);
        distinct.insert(expected.join(','));
        ASSERT_TRUE(commands.Results().OnGenerateResult(activity));
        EXPECT_EQ(m_Db.Value(QStringLiteral("SELECT string_agg(autoid::text,',' ORDER BY resultpos) FROM "
                                            "participant WHERE activity=%1")
                                 .arg(heat)),
                  expected.join(','));
    }
    // If all five orderings gave the same list, a mode wired to the wrong method would go
    // unnoticed.
    EXPECT_GE(distinct.size(), 2u) << "the data must tell the orderings apart";
}

TEST_F(ResultTest, AnActivityWhoseLapsCannotBeLoadedIsReportedAndTheOthersGoOn) {
    const int stale = Heat("Stale", "NumberOfLaps");
    Laps(Part(stale, Person("S", "S"), Car(1), 1), 2, 100000);
    const int heat = Heat("Heat", "NumberOfLaps");
    Part(heat, Person("A", "A"), Car(2), 1);
    Load();
    manager.RefreshActivities(Find(heat), true);
    // From here on a refresh no longer loads anything. The good heat was refreshed before this and
    // keeps its data; the stale one has none.
    race.refreshes = false;
    Activity* activity = Find(stale);
    try {
        commands.Results().OnGenerateResult(activity);
        ADD_FAILURE() << "no exception";
    } catch (const TextException& e) {
        EXPECT_EQ(e.text(), "Not valid activity when creating startpos");
    }
    commands.Results().GenerateResultForAllActivities();
    // Called directly, the generator throws and shows nothing; the run over all activities turns
    // the same exception into a message and goes on. That is why exactly one text is expected.
    EXPECT_EQ(Texts(), QStringList{"Not valid activity when creating startpos"});
    EXPECT_EQ(Places(stale), "-:-");
    EXPECT_EQ(Places(heat), "1:-");
}

TEST_F(ResultTest, AFinishedHeatStartedAgainGetsItsNewResultOnceAfterItsEnd) {
    Setting(20, 1);
    const int heat = Heat("Heat", "NumberOfLaps");
    m_Db.Exec(QStringLiteral("UPDATE activity SET who_to_finish='Lap',when_to_finish='10' WHERE autoid=%1")
                  .arg(heat));
    Points(heat, "10,8,6");
    const int a = Part(heat, Person("A", "A"), Car(1), 1);
    const int b = Part(heat, Person("B", "B"), Car(2), 2);
    Laps(a, 3, 400000);
    Laps(b, 2, 300000);
    ASSERT_TRUE(Generate(heat));
    ASSERT_EQ(Places(heat), "1:10 2:8");

    Select(heat);
    // The answer is given before the command, which asks its question while it runs.
    Answer(IDYES);
    commands.OnStartRace();
    // Starting again clears the result mark; without that the later run over all activities would
    // skip this heat.
    EXPECT_EQ(Row("activity", heat, "status,flags & 4"), "Running|0");
    EXPECT_EQ(Places(heat), "-:10 -:8") << "places go, points stay until the new result";
    // Only b drives again, three laps to a's none, so the old order has to turn round.
    Laps(b, 3, 600000);
    External("LAP");
    Select(heat);
    Answer(IDYES);
    commands.OnEndRace();
    ASSERT_EQ(Status(heat), "Finished");

    // The participants are announced as changed before the run, so it works from the places
    // emptied at the start and not from the old ones.
    External("U_PARTICIPANT");
    commands.Results().GenerateResultForAllActivities();
    EXPECT_EQ(Places(heat), "2:8 1:10");
    EXPECT_EQ(Row("activity", heat, "flags & 4"), "4");
    // Once: the next run, and a run on the heat itself, write nothing.
    const int mark = Mark();
    commands.Results().GenerateResultForAllActivities();
    bool written = false;
    EXPECT_TRUE(commands.Results().OnGenerateResult(Find(heat), &written));
    EXPECT_FALSE(written);
    EXPECT_EQ(Since(mark, "UPDATE"), 0);
    EXPECT_EQ(Since(mark, "INSERT"), 0);
}
} // namespace
