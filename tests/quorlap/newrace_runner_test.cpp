/*
 * Tests how a filled-in wizard becomes a race in the database. MakeRaceFormat picks the builder
 * for a wizard and race type; RunNewRace runs it, saves the wizard's values as template values,
 * and on success reloads the window and may publish the race. One form of RunNewRace picks the
 * format itself, the other takes a ready one, which lets a test hand in a builder that fails.
 * Errors arrive as texts on the prompter, and a result of 0 means that no race was made. The
 * conn.before hook runs ahead of a statement, to make it fail or to let another program in
 * between.
 */
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/prompter.h"
#include "quorlap/wizard/newracerunner.h"
#include "quorlap/wizard/raceformats.h"
#include "tests/quorlap/formats_harness.h"
#include "tests/support/recordingprompter.h"

#include <functional>
#include <typeinfo>

namespace {
class RunnerTest : public FormatsTest {
protected:
    // The prompter keeps the texts it was given, and several tests count them, so it starts out
    // empty.
    void SetUp() override {
        FormatsTest::SetUp();
        TestPrompter().Clear();
    }
    int TemplateValues() const { return Count("racetemplatevalue"); }
    // A small race: persons, seats, sessions, finals with rules and a points rule.
    std::unique_ptr<NewRaceData> Small() {
        // For the rental wizard, type 6 leads to NewQualFinalRace. With no training and one
        // qualifying round the race stays short, which matters where it is built again and again.
        auto d = Data(3, 2);
        d->raceType = 6;
        d->trainingRounds = 0;
        d->qualifyingRounds = 1;
        d->participantsPerFinal = 8;
        return d;
    }
    FormatsMainWindow window;
};

// Writes one activity and reports nothing made.
class MadeNothing : public DBInsertNewRace {
public:
    using DBInsertNewRace::DBInsertNewRace;

protected:
    // The row is written before 0 is returned, so the run has something to roll back. Without it,
    // an empty tree afterwards would prove nothing.
    int Build() override {
        CreateActivity("Ghost", 0, 0, "", "", "Position", false, 0, 0, 1, false, 1, 1);
        return 0;
    }
};
} // namespace

// Rental type 1 depends on more than the type: 3 heat rounds without ordered participants give
// NewGPRace, while 2 rounds or ordered participants give NewGeneralHeatRace. In the racing wizard
// the order alone turns type 1 from NewRacingHeatRace into NewGeneralHeatRace. The chosen activity
// is dropped for the rental types listed except 9, and kept for the racing types listed except 10,
// even where no format exists.
TEST_F(RunnerTest, TheFormatOfEachWizardAndRaceType) {
    const int chosenId = rows.Activity("Event");
    struct Case {
        NewRaceWizard wizard;
        int type;
        int heatRounds;
        bool order;
        const char* format; // null: none
        bool keepsChosen;
    };
    const NewRaceWizard rental = NewRaceWizard::Rental;
    const NewRaceWizard racing = NewRaceWizard::Racing;
    const Case cases[] = {
        {rental, 1, 3, false, typeid(NewGPRace).name(), false},
        {rental, 1, 2, false, typeid(NewGeneralHeatRace).name(), false},
        {rental, 1, 3, true, typeid(NewGeneralHeatRace).name(), false},
        {rental, 2, 3, false, typeid(RentalRace).name(), false},
        {rental, 3, 3, false, typeid(NewLongRace).name(), false},
        {rental, 4, 3, false, typeid(NewLongRace).name(), false},
        {rental, 5, 3, false, typeid(QualifyRace).name(), false},
        {rental, 6, 3, false, typeid(NewQualFinalRace).name(), false},
        {rental, 7, 3, false, typeid(NewQualHeatFinalRace).name(), false},
        {rental, 8, 3, false, typeid(DropinWithName).name(), false},
        {rental, 9, 3, false, typeid(RacingRace).name(), true},
        {rental, 10, 3, false, typeid(RacingRace).name(), false},
        {rental, 11, 3, false, nullptr, false},
        {racing, 1, 2, false, typeid(NewRacingHeatRace).name(), true},
        {racing, 1, 2, true, typeid(NewGeneralHeatRace).name(), true},
        {racing, 7, 3, false, typeid(NewQualHeatFinalRace).name(), true},
        {racing, 9, 3, false, typeid(RacingRace).name(), true},
        {racing, 10, 3, false, typeid(RacingRace).name(), false},
        {racing, 2, 3, false, nullptr, true},
        {racing, 6, 3, false, nullptr, true},
        {racing, 8, 3, false, nullptr, true},
    };
    for (const Case& c : cases) {
        auto data = Data(0);
        data->raceType = c.type;
        data->heatRounds = c.heatRounds;
        data->orderParticipants = c.order;
        data->chosen.id = chosenId;
        // The choice also works on the data: it may drop the chosen activity, which is why
        // HasChosenActivity is checked after this call.
        const auto format = MakeRaceFormat(c.wizard, *data);
        const std::string label = (c.wizard == rental ? "rental " : "racing ") + std::to_string(c.type);
        const DBInsertNewRace* made = format.get();
        // No format is compared as an empty string, since typeid on a null pointer's target would
        // throw. Wrapping both names in std::string compares their characters and not their
        // addresses.
        EXPECT_EQ(std::string(made ? typeid(*made).name() : ""), std::string(c.format ? c.format : ""))
            << label;
        EXPECT_EQ(data->HasChosenActivity(), c.keepsChosen) << label;
    }
}

TEST_F(RunnerTest, BuildsStampsReloadsAndPublishes) {
    AddCars(2);
    // Setting 63 lets this race be published. The drop-in further down runs with the same setting
    // and stays unpublished.
    SetValueGeneralSettings(63, "1", &conn);
    std::vector<Activity*> published;
    NewRaceServices services;
    services.publish = [&](Activity* a) { published.push_back(a); };
    auto data = Small();
    // Counted beforehand, so that stamps written while the test was being set up do not count. A
    // stamp may be an insert or an update, depending on whether its row exists, so both are added
    // up.
    const int stamps = conn.Count("INSERT INTO DBA.REFRESH") + conn.Count("UPDATE DBA.REFRESH");
    const int id = RunNewRace(&conn, *data, NewRaceWizard::Rental, TestPrompter(), &window, services);
    ASSERT_GT(id, 0);
    EXPECT_EQ(m_Db.Value(QString("SELECT name FROM activity WHERE autoid=%1").arg(id)), "R");
    // One transaction for the race, one for the template's values.
    EXPECT_EQ(conn.Count("BEGIN"), 2);
    EXPECT_GE(conn.Count("COMMIT"), 1);
    // One stamp for each of the three types checked next.
    EXPECT_EQ(conn.Count("INSERT INTO DBA.REFRESH") + conn.Count("UPDATE DBA.REFRESH") - stamps, 3);
    for (const char* type : {"U_ACTIVITY", "U_PARTICIPANT", "U_GENERATESTARTPOS"})
        EXPECT_FALSE(m_Db.Value(QString("SELECT refreshed FROM refresh WHERE type='%1'").arg(type)).isEmpty())
            << type;
    EXPECT_EQ(window.reloads, 1);
    EXPECT_EQ(window.found, std::vector<int>{id});
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0]->AutoId, id);
    EXPECT_TRUE(TestPrompter().Texts().isEmpty());
    EXPECT_GT(TemplateValues(), 0);

    // Drop-ins go by setting 64.
    published.clear();
    // Race type 5 is what makes this a drop-in; the name plays no part in the check.
    auto dropIn = Small();
    dropIn->raceType = 5;
    dropIn->raceName = "Walk-in";
    EXPECT_GT(RunNewRace(&conn, *dropIn, NewRaceWizard::Rental, TestPrompter(), &window, services), 0);
    EXPECT_TRUE(published.empty());
}

// Type 11 has no rental format, so the result is 0, no activity is written and the window is not
// reloaded. The wizard's values are saved all the same: the 6 heat rounds are found in template
// row 6.
TEST_F(RunnerTest, NoFormatBuildsNothingButKeepsTheValues) {
    auto data = Small();
    data->raceType = 11;
    data->heatRounds = 6;
    EXPECT_EQ(RunNewRace(&conn, *data, NewRaceWizard::Rental, TestPrompter(), &window), 0);
    EXPECT_EQ(TreeRows(), 0);
    EXPECT_EQ(m_Db.Value("SELECT value FROM racetemplatevalue WHERE id=6"), "6");
    EXPECT_EQ(window.reloads, 0);
}

// Two ways to fail: a builder that returns 0, and one that throws a text. Both end with a single
// warning, no activity and no open transaction, yet with the template values saved.
TEST_F(RunnerTest, ErrorsAreShownRolledBackAndTheValuesKept) {
    struct Case {
        const char* what;
        std::function<std::unique_ptr<DBInsertNewRace>(NewRaceData*)> format;
        QString text;
    };
    const Case cases[] = {
        {"nothing made", [&](NewRaceData* d) { return std::make_unique<MadeNothing>(&conn, d); },
         "Error building new competition"},
        {"thrown text",
         [&](NewRaceData* d) {
             // Set before the format is made, so that the builder meets a zero length and throws
             // its text.
             d->qualifyingLength = 0;
             return std::make_unique<NewQualFinalRace>(&conn, d);
         },
         "Number of heat or racetime is zero"},
    };
    for (const Case& c : cases) {
        IconPrompter prompter;
        // Emptied for each case, so that values found afterwards were saved by this very run.
        m_Db.Exec("DELETE FROM racetemplatevalue");
        auto data = Small();
        auto format = c.format(data.get());
        EXPECT_EQ(RunNewRace(&conn, *data, format.get(), prompter, &window), 0) << c.what;
        EXPECT_EQ(prompter.texts, QStringList{c.text}) << c.what;
        EXPECT_EQ(prompter.icons, std::vector<int>{MessageBox::MB_ICONWARNING}) << c.what;
        EXPECT_EQ(TreeRows(), 0) << c.what;
        EXPECT_GT(TemplateValues(), 0) << c.what;
        EXPECT_FALSE(conn.InTransaction());
    }
    EXPECT_EQ(window.reloads, 0);

    // A template save the server refuses is shown too; the race stays built.
    TestPrompter().Clear();
    // The table has to be empty first, because adding a constraint also checks the rows already
    // there. The constraint's name then turns up in the server's message, which the last check
    // looks for. The race was committed in a transaction of its own, so the refused save cannot
    // undo it.
    m_Db.Exec("DELETE FROM racetemplatevalue");
    m_Db.Exec("ALTER TABLE racetemplatevalue ADD CONSTRAINT refused CHECK (id < 0)");
    auto data = Small();
    EXPECT_GT(RunNewRace(&conn, *data, NewRaceWizard::Rental, TestPrompter(), &window), 0);
    ASSERT_EQ(TestPrompter().Texts().size(), 1);
    EXPECT_TRUE(TestPrompter().Texts()[0].contains("refused"));
}

// Run n lets n - 1 statements pass and breaks the nth, so the failure moves one statement further
// each time. Once n is beyond the last statement nothing fails, the race is built without a
// message and the loop ends. The limit of 200 stops the loop if that never happens.
TEST_F(RunnerTest, AFailingStatementAnywhereLeavesNothing) {
    AddCars(2);
    m_Db.Exec("INSERT INTO rule (id,name,points) VALUES (4,'Cup','3,2,1')");
    bool built = false;
    int lost = 0;
    for (int n = 1; !built && n < 200; ++n) {
        m_Db.Exec("DELETE FROM racetemplatevalue");
        TestPrompter().Clear();
        int seen = 0;
        // True for n = 3, 10, 17 and so on: these runs lose the connection itself, the others get
        // a refused statement.
        const bool loseConnection = n % 7 == 3;
        auto data = Small();
        NewQualFinalRace format(&conn, data.get(), 4);
        // The hook refers to locals of this round, so it is taken off right after the run.
        // Counting goes on past n, so a single statement is broken per run, and whatever the
        // runner sends to clean up gets through.
        conn.before = [&](const QString&) {
            if (++seen != n)
                return;
            if (loseConnection)
                m_Db.Terminate(conn.BackendPid());
            else
                throw CDBException("HY000 -1 test", "Refused statement");
        };
        // No window is passed, so the run has none to reload.
        const int id = RunNewRace(&conn, *data, &format, TestPrompter(), nullptr);
        conn.before = nullptr;
        // A result above 0 is not enough: a message shows that something still failed after the
        // race was committed. The single activity_rule row shows that the rule with id 4, given to
        // the format, was attached.
        if (id > 0 && TestPrompter().Texts().isEmpty()) {
            built = true;
            EXPECT_EQ(Count(QString("activity_rule WHERE activity=%1").arg(id)), 1);
            break;
        }
        if (id > 0)
            continue; // a stamp after the commit failed: the race stands
        EXPECT_EQ(TreeRows(), 0) << "statement " << n;
        EXPECT_EQ(TestPrompter().Texts().size(), 1) << "statement " << n;
        EXPECT_GT(TemplateValues(), 0) << "statement " << n;
        EXPECT_FALSE(conn.InTransaction());
        // The connection must be usable for the next run, also after its backend was ended.
        CKalveroRecord rs(&conn);
        EXPECT_TRUE(rs.Open("SELECT 1 FROM DBA.DUMMY") && !rs.IsEOF()) << "statement " << n;
        lost += loseConnection ? 1 : 0;
    }
    EXPECT_TRUE(built);
    // At least three rounds must have lost the connection and left nothing behind. With losses at
    // 3, 10 and 17, the build has to be at least 17 statements long for that.
    EXPECT_GT(lost, 2);
}

// The second race is built whole from inside the first one's hook, while the first is still being
// written. Ids handed out in between must not lead either program to attach its rows to the
// other's tree.
TEST_F(RunnerTest, ASecondProgramBuildingMeanwhileKeepsBothTrees) {
    CountingDB other;
    ASSERT_TRUE(other.Open(m_Db.CreateUser("OTHER", "pw", true), "pw"));
    int activities = 0;
    conn.before = [&](const QString& sql) {
        // The count goes up for activity inserts alone, as the first condition skips other
        // statements. It equals 3 once, so the second race is built a single time. That race runs
        // on the other connection, which does not have this hook.
        if (!sql.startsWith("INSERT INTO DBA.ACTIVITY") || ++activities != 3)
            return;
        auto second = Data(0);
        second->raceName = "B";
        second->participantsPerHeat = 2;
        second->raceType = 6;
        second->trainingRounds = 0;
        second->qualifyingRounds = 2;
        // The names start with E, while the first race's drivers start with D. The last query
        // tells the two races' drivers apart by that letter.
        for (int i = 1; i <= 3; ++i)
            second->Rental().emplace_back(nullptr, QString("E%1").arg(i), QString(), 0, 0, 0);
        NewQualFinalRace format(&other, second.get());
        EXPECT_GT(RunNewRace(&other, *second, &format, TestPrompter(), nullptr), 0);
    };
    auto first = Small();
    // The race names are one letter long because the query below compares the first letter of each
    // activity's name with the name of the top activity.
    first->raceName = "A";
    first->participantsPerHeat = 2;
    first->qualifyingRounds = 2;
    EXPECT_GT(RunNewRace(&conn, *first, NewRaceWizard::Rental, TestPrompter(), &window), 0);
    conn.before = nullptr;
    // Every activity hangs below its own race, and every seat's driver is of its own race.
    EXPECT_EQ(
        m_Db.Value("WITH RECURSIVE up(id, top) AS (SELECT autoid, autoid FROM activity WHERE parent IS NULL "
                   "UNION ALL SELECT a.autoid, up.top FROM activity a JOIN up ON a.parent=up.id) "
                   "SELECT count(*) FROM up JOIN activity a ON a.autoid=up.id JOIN activity t ON "
                   "t.autoid=up.top WHERE left(a.name,1) <> t.name"),
        "0");
    // Counts the seats where being in race A and having a driver named D... do not agree. A driver
    // of race B in a seat of A would count, and so would the reverse.
    EXPECT_EQ(
        m_Db.Value("WITH RECURSIVE up(id, top) AS (SELECT autoid, autoid FROM activity WHERE parent IS NULL "
                   "UNION ALL SELECT a.autoid, up.top FROM activity a JOIN up ON a.parent=up.id) "
                   "SELECT count(*) FROM participant p JOIN up ON up.id=p.activity JOIN activity t ON "
                   "t.autoid=up.top JOIN person pe ON pe.autoid=p.person WHERE (t.name='A') <> "
                   "(pe.name LIKE 'D%')"),
        "0");
    // Shows that the second race was really written; without it, the two zero counts could come
    // from race A alone.
    EXPECT_GT(Count("activity WHERE name LIKE 'B%'"), 3);
}

// Each case creates an activity, selects it as the chosen one and builds a new cup. Under a race
// or a stage group, the new groups hang below the selection and its id is returned. With a heat or
// nothing selected, a separate race is made. The selected row itself must stay as it was in either
// case.
TEST_F(RunnerTest, StagesGoUnderARaceOrGroupButNeverUnderAHeat) {
    // A seat of the activity, with a lap when lapTime is above 0.
    const auto seat = [&](int activity, int lapTime = 0) {
        const QString id = m_Db.Value(
            QString("INSERT INTO participant (activity,startpos,active) VALUES (%1,1,1) RETURNING autoid")
                .arg(activity));
        if (lapTime > 0)
            m_Db.Exec("INSERT INTO lap (autoid,participant,laptime) SELECT coalesce(max(autoid),0)+1," + id +
                      "," + QString::number(lapTime) + " FROM lap");
    };
    // A session as the formats make it: a finish rule of its own.
    const auto heat = [&](const QString& name, const QString& status, int parent, const QString& finish) {
        // The finish value arrives with its SQL quotes, as in "'5'", because it is pasted into the
        // SET list as it is.
        const int id = rows.Activity(name, status, parent);
        rows.Set(id,
                 "when_to_finish=" + finish + ",who_to_finish='Lap',who_to_calculate_result='NumberOfLaps'");
        return id;
    };
    // A race, its stage group and the group's one heat, in that status.
    struct Tree {
        int race, group, heat;
    };
    const auto raceWithHeat = [&](const QString& status, int lapTime) {
        // A running heat leaves the race and group above it at Prepared; they are Finished when
        // the heat is.
        const QString above = status == "Finished" ? "Finished" : "Prepared";
        Tree tree{};
        tree.race = rows.Activity("Event", above);
        tree.group = rows.Activity("Event training", above, tree.race);
        tree.heat = heat("Event training 1", status, tree.group, "'5'");
        seat(tree.heat, lapTime);
        return tree;
    };
    struct Case {
        const char* what;
        std::function<int()> select;
        bool under;
    };
    const Case cases[] = {
        {"nothing", [] { return 0; }, false},
        {"a race whose training heat has laps", [&] { return raceWithHeat("Finished", 61000).race; }, true},
        {"a race whose heat runs", [&] { return raceWithHeat("Running", 0).race; }, true},
        {"the group of a running heat", [&] { return raceWithHeat("Running", 61000).group; }, true},
        {"an imported race",
         [&] {
             // Has a finish rule and two seats of its own, as a heat might, and still counts as a
             // race.
             const int id = rows.Activity("Cup Senior");
             rows.Set(id, "when_to_finish='0',who_to_finish='Time',who_to_calculate_result='Position',"
                          "limited_rights=1,maxparticipant=60");
             seat(id);
             seat(id);
             return id;
         },
         true},
        {"an empty race",
         [&] {
             // The 1440 is also the finish of the empty heat further down, so that value alone
             // does not tell a race from a heat.
             const int id = rows.Activity("Cup");
             rows.Set(id, "when_to_finish='1440',who_to_finish='Time',limited_rights=1");
             return id;
         },
         true},
        {"a prepared heat",
         [&] {
             const int id =
                 heat("Heat 1", "Prepared", rows.Activity("Heats", "Prepared", rows.Activity("R")), "'10'");
             seat(id);
             return id;
         },
         false},
        {"a prepared heat of its own",
         [&] {
             // Stands at the top like a race does, so having no parent does not make it one.
             const int id = heat("Practice", "Prepared", 0, "'10'");
             seat(id);
             return id;
         },
         false},
        {"an empty heat under a race", [&] { return heat("Open", "Prepared", rows.Activity("R"), "'1440'"); },
         false},
        {"a running drop-in",
         [&] {
             // Also at the top and with a finish by time, but marked as a drop-in, and so treated
             // like a heat.
             const int id = rows.Activity("Drop-in 1", "Running");
             rows.Set(id, "isdropin=1,when_to_finish='600',who_to_finish='Time'");
             seat(id);
             return id;
         },
         false},
        {"a finished heat", [&] { return raceWithHeat("Finished", 61000).heat; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_Db.Exec("DELETE FROM lap");
        Clear();
        TestPrompter().Clear();
        const int selected = c.select();
        // Finish, status and parent in one string, such as "5Finished7". The coalesce calls are
        // needed because joining a NULL would make the whole string NULL and hide a change.
        const QString before =
            selected ? rows.Field(selected, "coalesce(when_to_finish,'-')||status||coalesce(parent,0)")
                     : QString();
        // Rows with a higher id than this were written by the run.
        const int lastBefore = m_Db.Value("SELECT coalesce(max(autoid),0) FROM activity").toInt();
        auto data = Data(4);
        // Type 7 in the racing wizard makes qualifying, heats and finals. With no training rounds
        // there is no fourth group, hence the count of 3 below.
        data->raceType = 7;
        data->raceName = "New cup";
        data->trainingRounds = 0;
        data->qualifyingRounds = 1;
        data->participantsPerHeat = 8;
        data->heatRounds = 1;
        data->chosen.id = selected;
        const int id = RunNewRace(&conn, *data, NewRaceWizard::Racing, TestPrompter(), &window);
        ASSERT_GT(id, 0);
        // The qualifying, heat and finals groups.
        const QString newUnder = QString("activity WHERE autoid>%1 AND parent=%2").arg(lastBefore);
        if (c.under) {
            EXPECT_EQ(id, selected);
            // The earlier arg call filled the lower-numbered placeholder with the last id; this
            // one fills the parent.
            EXPECT_EQ(Count(newUnder.arg(selected)), 3);
            EXPECT_TRUE(TestPrompter().Texts().isEmpty());
        } else {
            EXPECT_NE(id, selected);
            EXPECT_GT(id, lastBefore);
            EXPECT_EQ(rows.Field(id, "coalesce(parent::text,'none')"), "none") << "a race of its own";
            EXPECT_EQ(Count(newUnder.arg(id)), 3);
            // The user is told that the selection could not be used. With nothing selected there
            // is nothing to tell.
            EXPECT_EQ(TestPrompter().Texts(), selected ? QStringList{T(24580)} : QStringList{});
        }
        if (selected) {
            EXPECT_EQ(rows.Field(selected, "coalesce(when_to_finish,'-')||status||coalesce(parent,0)"),
                      before);
        }
    }
}
