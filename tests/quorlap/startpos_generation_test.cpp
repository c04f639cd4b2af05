/*
 * Checks how a heat's seats are filled from the results of its source heats. The tests build rows
 * in a real database, load them and call OnGenerateStartPos, mostly through Generate. The outcome
 * is read back as a text grid, the rules' locks and the activity flags, where bit 4 stands for a
 * computed result and bit 8 for a heat whose rules are all applied. The recorded statements show
 * the order of writes, commit and change stamps, so a mark has to be taken before the call under
 * test.
 */
#include "keldra/util/textexception.h"
#include "tests/quorlap/startpos_fixture.h"

namespace {

TEST_F(StartPosTest, FinalTakesTheFirstHeatThenTheSecondInOneTransactionEach) {
    Cup();
    int mark = Mark();
    bool refilled = false;
    // Heat B is still prepared, so just rule A is applied and locked; the even seats stay in the
    // race for rule B and bit 8 stays clear.
    EXPECT_TRUE(Generate(finalId, false, &refilled));
    EXPECT_FALSE(refilled);
    EXPECT_EQ(Grid(finalId), "1:A1 2:- 3:A2 4:- 5:A3 6:- 7:A4 8:-");
    EXPECT_EQ(Locks(finalId), "Heat A:1 Heat B:0");
    EXPECT_EQ(Flags(finalId) & 8, 0);
    EXPECT_EQ(Stamps(mark), QStringList({"U_PARTICIPANT", "U_GENERATESTARTPOS"}));
    // Every row of the heat in one transaction, the stamps after its commit.
    const int begin = First(mark, "BEGIN");
    const int commit = Last(mark, "COMMIT");
    // First returns -1 when nothing matches, and -1 would pass the comparison below, so the
    // transaction's start has to be found before its place is compared.
    ASSERT_GE(begin, 0);
    EXPECT_LT(begin, First(mark, "UPDATE DBA.PARTICIPANT"));
    EXPECT_GT(commit, Last(mark, "UPDATE DBA.GENERATESTARTPOS"));
    EXPECT_GT(First(mark, "UPDATE DBA.REFRESH"), commit);

    Finish(heatB);
    mark = Mark();
    EXPECT_TRUE(Generate(finalId, false, &refilled));
    EXPECT_TRUE(refilled);
    // Rule B has four even seats for three drivers: B1-B3 take 2, 4 and 6, and seat 8 leaves the
    // race because no open rule can fill it any more.
    EXPECT_EQ(Grid(finalId), "1:A1 2:B1 3:A2 4:B2 5:A3 6:B3 7:A4 8:-(out)");
    EXPECT_EQ(Locks(finalId), "Heat A:1 Heat B:1");
    EXPECT_EQ(Flags(finalId) & 8, 8);
    EXPECT_EQ(Stamps(mark), QStringList({"U_PARTICIPANT", "U_GENERATESTARTPOS"}));

    // Every rule applied: the automatic pass leaves the heat alone.
    Load();
    mark = Mark();
    positions.CreateStartPos();
    EXPECT_EQ(Since(mark, "UPDATE DBA.PARTICIPANT"), 0);
}

struct RuleCase {
    const char* label;
    // With 0 the rule uses as many start positions as the source has drivers: four drivers from
    // seat 1 fill seats 1-4.
    int startPosMax;
    // Seats skipped between two filled ones: 1 gives 1,3,5,7 and 0 gives 1,2,3,4.
    int startPosBetween;
    bool debutantsLast;
    bool seats;           // the final has seats 1-8 before
    bool secondRule;      // heat B, not finished, feeds the even seats
    QString disqualified; // driver out of the competition
    QString debutant;
    const char* grid;
};

class StartPosRuleTest : public StartPosTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(StartPosRuleTest, SeatsFollowTheRule) {
    const RuleCase& c = GetParam();
    cup = Act("Cup", "Prepared");
    heatA = Heat("Heat A", cup, "Finished");
    finalId = Heat("Final", cup);
    Drivers(heatA, {"A1", "A2", "A3", "A4"});
    if (c.seats)
        Seats(finalId, 1, 8);
    Rule(finalId, heatA, 1, c.startPosMax, c.startPosBetween, 1, c.debutantsLast);
    // Heat B is created prepared, so its rule stays open and keeps the unfilled seats in the race.
    if (c.secondRule) {
        heatB = Heat("Heat B", cup);
        Rule(finalId, heatB, 2, 8, 1);
    }
    // The disqualification is written on the cup, the parent of the heats, and not in heat A, so
    // the fill has to look above the source heat to find it.
    if (!c.disqualified.isEmpty())
        m_Db.Exec(QStringLiteral("INSERT INTO participant (activity,person,active,disq) VALUES (%1,%2,1,1)")
                      .arg(cup)
                      .arg(persons[c.disqualified]));
    if (!c.debutant.isEmpty())
        m_Db.Exec(QStringLiteral(
                      "WITH deb AS (INSERT INTO licens (name) VALUES ('Deb') RETURNING id) UPDATE person "
                      "SET licens=(SELECT id FROM deb) WHERE autoid=%1")
                      .arg(persons[c.debutant]));
    EXPECT_TRUE(Generate(finalId));
    EXPECT_EQ(Grid(finalId), c.grid);
    // Grid marks a seat as out just for active=0, so a null there would pass unnoticed; the first
    // seat's value is therefore read directly, which matters when the rule inserted the row
    // itself.
    EXPECT_EQ(
        Row("participant",
            m_Db.Value(QStringLiteral("SELECT min(autoid) FROM participant WHERE activity=%1").arg(finalId))
                .toInt(),
            "active"),
        "1");
}

INSTANTIATE_TEST_SUITE_P(
    StartPosRules, StartPosRuleTest,
    ::testing::Values(
        // Placed last by the ordering, the disqualified driver ends the rule at his place.
        RuleCase{"disqualified", 7, 1, false, true, true, "A2", "", "1:A1 2:- 3:A3 4:- 5:A4 6:- 7:- 8:-"},
        // Every source ready: seats no rule fills leave the race.
        RuleCase{"as many as placed", 0, 0, false, true, false, "", "",
                 "1:A1 2:A2 3:A3 4:A4 5:-(out) 6:-(out) 7:-(out) 8:-(out)"},
        RuleCase{"debutants last", 0, 0, true, true, false, "", "A1",
                 "1:A2 2:A3 3:A4 4:A1 5:-(out) 6:-(out) 7:-(out) 8:-(out)"},
        RuleCase{"debutants where placed", 0, 0, false, true, false, "", "A1",
                 "1:A1 2:A2 3:A3 4:A4 5:-(out) 6:-(out) 7:-(out) 8:-(out)"},
        RuleCase{"missing seats inserted", 0, 0, false, false, false, "", "", "1:A1 2:A2 3:A3 4:A4"}),
    [](const auto& info) {
        // GoogleTest does not accept spaces in parameter names, so the readable labels get
        // underscores.
        QString name = QString::fromLatin1(info.param.label);
        return name.replace(' ', '_').toStdString();
    });

// A source's result is computed before it feeds a heat, unless it is marked computed.
TEST_F(StartPosTest, SourceGetsItsResultFirstUnlessComputed) {
    for (const bool computed : {true, false}) {
        SCOPED_TRACE(computed ? "computed" : "not computed");
        const QString tag = computed ? "c" : "n";
        cup = Act("Cup " + tag, "Prepared");
        heatA = Heat("Heat A " + tag, cup, "Finished");
        finalId = Heat("Final " + tag, cup);
        // Driver i gets i+1 laps below, so by number of laps the order is A3, A2, A1, the reverse
        // of the stored places. The grid thus tells which of the two was used.
        const std::vector<int> drivers = Drivers(heatA, {"A1" + tag, "A2" + tag, "A3" + tag});
        // Stored places 1-3, yet the laps put the third driver first.
        for (size_t i = 0; i < drivers.size(); ++i)
            for (size_t lap = 0; lap <= i; ++lap)
                LapRow(int(100 * (i + 1) + lap + (computed ? 0 : 50)), drivers[i], 30000LL * (lap + 1),
                       30000);
        // Drivers has set bit 4; clearing it makes the fill compute heat A's result before taking
        // its places.
        if (!computed)
            m_Db.Exec(QStringLiteral("UPDATE activity SET flags=0 WHERE autoid=%1").arg(heatA));
        Rule(finalId, heatA, 1, 0, 0);
        const int mark = Mark();
        EXPECT_TRUE(Generate(finalId));
        EXPECT_EQ(Grid(finalId), computed ? "1:A1c 2:A2c 3:A3c" : "1:A3n 2:A2n 3:A1n");
        EXPECT_EQ(Flags(heatA) & 4, 4);
        if (!computed) {
            EXPECT_LT(First(mark, "RESULTPOS="), First(mark, "INSERT INTO DBA.PARTICIPANT"));
        }
    }
}

TEST_F(StartPosTest, AHeatThatCannotBeFilledReachesTheCaller) {
    Cup();
    Activity loose(0, "loose");
    EXPECT_EQ(Thrown([&] { positions.Generation().OnGenerateStartPos(&loose, false, nullptr); }),
              "Not valid activity when creating startpos");
    m_Db.Exec(QStringLiteral("UPDATE activity SET status='Running' WHERE autoid=%1").arg(finalId));
    EXPECT_EQ(Thrown([&] { Generate(finalId); }), "Not possibly to generate startpos");
    // The error travels as an exception alone; no message is shown on the way.
    EXPECT_TRUE(Texts().isEmpty());
}

// A write that fails half-way leaves the heat as it was, is shown, stamps nothing, and the
// connection goes on.
TEST_F(StartPosTest, AFailedWriteLeavesTheHeatWhole) {
    Cup();
    // NOT VALID skips the rows already there but still checks new writes, so locking rule A fails
    // inside the fill's transaction and the seats written with it must be rolled back.
    m_Db.Exec("ALTER TABLE generatestartpos ADD CONSTRAINT never_locked CHECK (locked=0) NOT VALID");
    const int mark = Mark();
    EXPECT_FALSE(Generate(finalId));
    EXPECT_EQ(Grid(finalId), "1:- 2:- 3:- 4:- 5:- 6:- 7:- 8:-");
    EXPECT_EQ(Locks(finalId), "Heat A:0 Heat B:0");
    EXPECT_EQ(Texts().size(), 1);
    EXPECT_TRUE(Stamps(mark).isEmpty());
    EXPECT_FALSE(conn.InTransaction());
    m_Db.Exec("ALTER TABLE generatestartpos DROP CONSTRAINT never_locked");
    EXPECT_TRUE(Generate(finalId));
    EXPECT_EQ(Grid(finalId), "1:A1 2:- 3:A2 4:- 5:A3 6:- 7:A4 8:-");
}

} // namespace
