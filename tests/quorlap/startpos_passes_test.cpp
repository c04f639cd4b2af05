/*
 * Checks the two automatic passes over the loaded activities and the manual tool. CreateStartPos
 * fills heats whose sources are ready and, depending on settings, sets flag bit 2 for a start list
 * due. PrintStartPosForAllNeeded looks for that bit, drives the windows through the recorded
 * printing interface and replaces bit 2 with bit 1, printed. Rows changed by SQL have to be loaded
 * before the next pass, because the passes work from what the manager holds.
 */
#include "keldra/db/currentracerecord.h"
#include "tests/quorlap/startpos_fixture.h"

namespace {

// Which setting counts depends on the fill: 45 for a final that finishes by laps, otherwise 15 for
// the first fill and 47 for a later one. The cases first_fill_off and refilled_off turn on the
// other fill's setting to show that it has no effect.
struct MarkCase {
    const char* label;
    int setting45;
    int setting15;
    int setting47;
    bool lapFinish; // the final finishes by laps
    bool refill;    // the final is filled a second time, from heat B
    bool due;
};

class StartPosMarkTest : public StartPosTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(StartPosMarkTest, StartListMarkedDueAsTheSettingsSay) {
    const MarkCase& c = GetParam();
    Cup();
    if (c.lapFinish)
        m_Db.Exec(QStringLiteral("UPDATE activity SET who_to_finish='Lap' WHERE autoid=%1").arg(finalId));
    Setting(45, c.setting45);
    Setting(47, c.setting47);
    // In the refill cases the first fill runs with setting 15 off, so a mark found at the end can
    // come just from the second fill.
    Setting(15, c.refill ? 0 : c.setting15);
    Load();
    if (c.refill) {
        positions.CreateStartPos();
        ASSERT_EQ(Flags(finalId) & 2, 0);
        Setting(15, c.setting15);
        Finish(heatB);
        Load();
    }
    const int mark = Mark();
    positions.CreateStartPos();
    EXPECT_EQ(Grid(finalId), c.refill ? "1:A1 2:B1 3:A2 4:B2 5:A3 6:B3 7:A4 8:-(out)"
                                      : "1:A1 2:- 3:A2 4:- 5:A3 6:- 7:A4 8:-");
    EXPECT_EQ(Flags(finalId) & 3, c.due ? 2 : 0);
    // Heat A is already finished, so the final is marked itself and not its group.
    EXPECT_EQ(Flags(cup) & 2, 0);
    // Applying the last rule also sets bit 8, but that alone brings no U_ACTIVITY stamp:
    // refilled_off expects none.
    EXPECT_EQ(Stamps(mark).contains("U_ACTIVITY"), c.due);
    if (c.due) {
        EXPECT_EQ(Find(finalId)->GetFlags() & 2, 2) << "reloaded";
    }
}

INSTANTIATE_TEST_SUITE_P(StartPosMarks, StartPosMarkTest,
                         ::testing::Values(MarkCase{"laps_at_once", 1, 0, 0, true, false, true},
                                           MarkCase{"laps_setting_off", 0, 0, 0, true, false, false},
                                           MarkCase{"first_fill", 0, 1, 0, false, false, true},
                                           MarkCase{"first_fill_off", 0, 0, 1, false, false, false},
                                           MarkCase{"refilled", 0, 0, 1, false, true, true},
                                           MarkCase{"refilled_off", 0, 1, 0, false, true, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// Finals whose siblings are all still prepared mark their group once, not themselves.
TEST_F(StartPosTest, PreparedSiblingsMarkTheirGroupOnce) {
    cup = Act("Cup", "Prepared");
    const int heats = Act("Heats", "Prepared", cup);
    heatA = Heat("Heat A", heats, "Finished");
    Drivers(heatA, {"A1", "A2"});
    const int finals = Act("Finals", "Prepared", cup);
    const int first = Heat("Final 1", finals);
    const int second = Heat("Final 2", finals);
    Rule(first, heatA, 1, 0, 0);
    // With a maximum of 0 the last start position is the number of drivers in the source, here 2.
    // Starting at 2 leaves a single seat, so A1 gets it and A2 gets none.
    Rule(second, heatA, 2, 0, 0);
    Load();
    const int mark = Mark();
    positions.CreateStartPos();
    EXPECT_EQ(Grid(first), "1:A1 2:A2");
    EXPECT_EQ(Grid(second), "2:A1") << "as many start positions as the source has drivers";
    EXPECT_EQ(Flags(finals) & 3, 2);
    EXPECT_EQ(Flags(first) & 2, 0);
    EXPECT_EQ(Flags(second) & 2, 0);
    // Both finals are filled in this pass, yet the statement that sets bit 2 and clears bit 1 on
    // their group runs once.
    EXPECT_EQ(Since(mark, QStringLiteral("| 2) & ~(1) WHERE ACTIVITY.AUTOID=%1").arg(finals)), 1);
}

// A heat whose single rule is applied is left by the automatic pass; the tool (force)
// writes its grid again from the source's order.
TEST_F(StartPosTest, ToolRewritesAHeatWhoseSingleRuleIsApplied) {
    cup = Act("Cup", "Prepared");
    heatA = Heat("Heat A", cup, "Finished");
    finalId = Heat("Final", cup);
    Drivers(heatA, {"A1", "A2", "A3"});
    Seats(finalId, 1, 3);
    Rule(finalId, heatA, 1, 0, 0);
    Load();
    positions.CreateStartPos();
    ASSERT_EQ(Grid(finalId), "1:A1 2:A2 3:A3");
    ASSERT_EQ(Flags(finalId) & 8, 8);
    // Someone changed the grid, and heat A's places were corrected.
    m_Db.Exec(QStringLiteral("UPDATE participant SET person=%1 WHERE activity=%2 AND startpos=1")
                  .arg(persons["A3"])
                  .arg(finalId));
    // 4-resultpos turns places 1,2,3 into 3,2,1, so heat A now reads A3, A2, A1.
    m_Db.Exec(QStringLiteral("UPDATE participant SET resultpos=4-resultpos WHERE activity=%1").arg(heatA));
    Load();
    positions.CreateStartPos();
    // Without force a heat with bit 8 set is refused, and the changed grid with A3 in two seats
    // stays.
    EXPECT_FALSE(Generate(finalId));
    EXPECT_EQ(Grid(finalId), "1:A3 2:A2 3:A3");

    // The tool works on the selected activity, so the selection is set after the load.
    Select(finalId);
    positions.OnCalcTool();
    EXPECT_EQ(Grid(finalId), "1:A3 2:A2 3:A1");
    EXPECT_EQ(race.toolStates, 1);
    EXPECT_EQ(Locks(finalId), "Heat A:1");
    EXPECT_TRUE(Texts().isEmpty());
}

struct PrintCase {
    int setting45;
    const char* mode;
    const char* window;
};

class StartPosPrintTest : public StartPosTest, public ::testing::WithParamInterface<PrintCase> {};

// A filled final due for printing: its start list window prints, marked printed.
TEST_P(StartPosPrintTest, DueLeafPrintsItsStartList) {
    Cup();
    Finish(heatB);
    Load();
    positions.CreateStartPos();
    // Sets the due bit and clears the printed one directly, so the print pass is tested whatever
    // the marking settings say.
    m_Db.Exec(
        QStringLiteral("UPDATE activity SET flags=(flags|2)& ~1,who_to_calculate_result='%1' WHERE autoid=%2")
            .arg(GetParam().mode)
            .arg(finalId));
    Setting(45, GetParam().setting45);
    Load();
    positions.PrintStartPosForAllNeeded();
    const QString f = QString::number(finalId);
    // The name returned by OpenStartList is the one handed to PrintWindow. The grid view needs
    // both setting 45 and a final reckoned by number of laps; BestLap gets the plain list even
    // with the setting on.
    EXPECT_EQ(printing.steps,
              QStringList({"close", "select:" + f,
                           GetParam().setting45 && QString(GetParam().mode) == "NumberOfLaps" ? "open:grid"
                                                                                              : "open:list",
                           QString("print:") + GetParam().window, "close"}));
    EXPECT_EQ(Flags(finalId) & 3, 1);
}

INSTANTIATE_TEST_SUITE_P(StartPosPrint, StartPosPrintTest,
                         ::testing::Values(PrintCase{0, "NumberOfLaps", "StartGridDlg1"},
                                           PrintCase{1, "NumberOfLaps", "StartGridDlg11"},
                                           PrintCase{1, "BestLap", "StartGridDlg1"}));

// Heat B is not finished, so the even seats are empty although the first fill has marked the list
// due. The print pass leaves bit 2 in place, and a later pass can print once the seats are filled.
TEST_F(StartPosTest, LeafWithAnEmptySeatWaits) {
    Cup();
    Setting(15, 1);
    Load();
    positions.CreateStartPos();
    ASSERT_EQ(Flags(finalId) & 3, 2);
    Load();
    positions.PrintStartPosForAllNeeded();
    EXPECT_TRUE(printing.steps.isEmpty());
    EXPECT_EQ(Flags(finalId) & 3, 2);
}

// A due group prints in the plain view and ends the pass; the printed mark is stamped, so
// another program sees it at its next poll and does not print the list again.
TEST_F(StartPosTest, DueGroupPrintsInPlainViewAndOthersSeeTheMark) {
    Cup();
    Finish(heatB);
    Load();
    positions.CreateStartPos();
    m_Db.Exec(QStringLiteral("UPDATE activity SET flags=(flags|2)& ~1 WHERE autoid IN (%1,%2)")
                  .arg(cup)
                  .arg(finalId));
    Setting(15, 1);
    Setting(23, 1);
    Load();
    CCurrentRaceRecord other(&conn);
    // The first call sets OTHERPROGRAM's own starting point. After that, true means nothing newer
    // has been stamped since its last poll, and false means there is a change to read.
    other.RefreshItemExist("OTHERPROGRAM", "U_ACTIVITY");
    Tick();
    ASSERT_TRUE(other.RefreshItemExist("OTHERPROGRAM", "U_ACTIVITY"));

    positions.PrintStartPosForAllNeeded();
    const QString c = QString::number(cup);
    // The schema group is toggled before the first window step and again after the last, which
    // puts the view back as it was.
    EXPECT_EQ(printing.steps, QStringList({"toggle", "close", "select:" + c, "open:list",
                                           "print:StartGridDlg1", "close", "toggle"}));
    EXPECT_EQ(Flags(cup) & 3, 1);
    EXPECT_EQ(Flags(finalId) & 3, 2) << "the pass ended with the group";
    Tick();
    EXPECT_FALSE(other.RefreshItemExist("OTHERPROGRAM", "U_ACTIVITY"));
}

TEST_F(StartPosTest, DueGroupOfLapHeatsOnlyLosesItsMark) {
    Cup();
    Finish(heatB);
    Load();
    positions.CreateStartPos();
    m_Db.Exec(QStringLiteral("UPDATE activity SET flags=(flags|2)& ~1 WHERE autoid=%1").arg(cup));
    // Takes any due mark off the final, so the cup is the one candidate for printing.
    m_Db.Exec(QStringLiteral("UPDATE activity SET flags=flags & ~2 WHERE autoid=%1").arg(finalId));
    Setting(15, 1);
    Setting(45, 1);
    Load();
    positions.PrintStartPosForAllNeeded();
    EXPECT_TRUE(printing.steps.isEmpty());
    // Bit 2 is cleared without bit 1 being set: the group leaves the queue but does not count as
    // printed.
    EXPECT_EQ(Flags(cup) & 3, 0);
}

// After a log-on the day's heats are not held. The pass reads the heats it may fill and the
// results their rules take, not a drop-in that feeds nothing.
TEST_F(StartPosTest, OnlyTheHeatsToFillAndTheirSourcesAreRead) {
    Cup();
    // The drop-in is finished and has laps, but no rule names it as a source, so nothing in the
    // pass needs its rows.
    const int dropIn = Act("Drop-in 1", "Finished");
    const int driver = Part(dropIn, Person("D1", "L"));
    LapRow(500, driver, 1500, 33000);
    LapRow(501, driver, 34500, 33000);
    Load();
    const int mark = Mark();
    positions.CreateStartPos();
    EXPECT_EQ(Grid(finalId), "1:A1 2:- 3:A2 4:- 5:A3 6:- 7:A4 8:-");
    // The id must stand between a bracket or comma on each side, so that 12 is not found inside
    // 112.
    const QRegularExpression id(QStringLiteral("[(,]%1[,)]").arg(dropIn));
    for (int i = mark; i < conn.statements.size(); ++i) {
        const QString& sql = conn.statements[i];
        EXPECT_FALSE(sql.contains(id) && (sql.contains(kParticipantQuery) || sql.contains(kLapQuery)))
            << sql.toStdString();
    }
    // The activity is known to the manager but its contents were never read, so it is still not
    // valid.
    EXPECT_FALSE(Find(dropIn)->IsValid());
    EXPECT_TRUE(Texts().isEmpty());
}

} // namespace
