// Race commands on start orders, competitions, the schedule view and the result tool, and
// two timing programs working on one heat at once.
#include "keldra/db/currentracerecord.h"
#include "keldra/model/activity.h"
#include "keldra/util/prompter.h"
#include "tests/quorlap/racecmd_fixture.h"

namespace {
using namespace MessageBox;

// The helpers read through m_Db, straight from the stored rows, so a check made with them shows
// what a command wrote and not what the model in memory holds.
class MainWireCommands : public RaceTest {
protected:
    // The result follows the order of the ids passed in, not the start order: "3,1,2,4" for P1 to
    // P4 means P1 starts third and P2 first.
    QString StartPositions(std::initializer_list<int> ids) const {
        QStringList list;
        for (int id : ids)
            list << Row("participant", id, "startpos");
        return list.join(',');
    }
    int Licens(const QString& name) const {
        return m_Db.Value("INSERT INTO licens (name) VALUES ('" + name + "') RETURNING id").toInt();
    }
    // Sorting by name makes the answer independent of the order of insertion. With no participants
    // string_agg gives NULL, which the tests read as an empty string.
    QString PersonsIn(int activity) const {
        return m_Db.Value(QStringLiteral("SELECT string_agg(person.name,',' ORDER BY person.name) FROM "
                                         "participant JOIN person ON person.autoid=participant.person WHERE "
                                         "activity=%1")
                              .arg(activity));
    }
};

TEST_F(MainWireCommands, ScheduleViewTogglesSetting23AndPollsEvenWithoutTheLink) {
    race.link = false;
    Setting(23, 0);
    // Asking also leaves the mark, so a second question in a row answers true. A fresh record is
    // built for each call, so the answer cannot come from an object kept by the test.
    const auto treeSeen = [&] { return CCurrentRaceRecord(&conn).RefreshItemExist("TREE", "U_ACTIVITY"); };
    // The first answer depends on what ran earlier and is not checked; the call just puts the mark
    // in place.
    treeSeen();
    ASSERT_TRUE(treeSeen());
    // Starting from 0, the first toggle must store 1 and the second 0, which covers both
    // directions.
    for (int expected : {1, 0}) {
        commands.OnToggleSchemaGroup();
        EXPECT_EQ(GetIntValueFromGeneralSettings(23, &conn), expected);
        // The tree's mark is forgotten, so its next question rebuilds it.
        EXPECT_FALSE(treeSeen());
        EXPECT_TRUE(treeSeen());
    }
    // One poll for each of the two toggles, although link is false throughout.
    EXPECT_EQ(race.polls, 2);
    EXPECT_TRUE(Texts().isEmpty());
}

// The expected strings follow from start positions 5,2,3,8 and numbers 30,20,10,40. By position
// the order is P2,P3,P1,P4, so P1 gets 3, P2 1, P3 2 and P4 4. With debutants last, P1 and P3 go
// behind the others but keep their mutual order: P2,P4,P3,P1. By number it is P3,P2,P1,P4.
TEST_F(MainWireCommands, StartOrderCommandsNumberFromOneWithoutQuestionOrPoll) {
    const int heat = Act("Heat");
    const int deb = Licens("Deb");
    const int p1 = Part(heat, Person("P1", "X", QString::number(deb)), Car(30), 5);
    const int p2 = Part(heat, Person("P2", "X"), Car(20), 2);
    const int p3 = Part(heat, Person("P3", "X", QString::number(deb)), Car(10), 3);
    const int p4 = Part(heat, Person("P4", "X"), Car(40), 8);
    // Makes participant and car agree on the number, with four different values to sort on.
    m_Db.Exec("UPDATE participant SET number=car.number FROM car WHERE car.autoid=participant.car");
    const struct {
        const char* what;
        std::function<void()> command;
        const char* expected; // start positions of P1..P4
    } cases[] = {
        {"648 by start position", [&] { commands.OnStartPosByStartOrder(false); }, "3,1,2,4"},
        {"666 debutants last", [&] { commands.OnStartPosByStartOrder(true); }, "4,1,3,2"},
        {"807 by number", [&] { commands.OnStartPosByNumber(); }, "3,2,1,4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before has renumbered the heat, so each one starts again from 5,2,3,8. The gaps
        // matter: they show that the commands number from one without holes. The ELSE branch
        // reaches P4 because the table holds no other participants.
        m_Db.Exec(QStringLiteral("UPDATE participant SET startpos=CASE autoid WHEN %1 THEN 5 WHEN %2 THEN 2 "
                                 "WHEN %3 THEN 3 ELSE 8 END,edited=clock_timestamp()::timestamp")
                      .arg(p1)
                      .arg(p2)
                      .arg(p3));
        External("U_PARTICIPANT");
        Select(heat);
        // The mark comes after the preparation, so the counts below cover the command alone.
        int mark = Mark();
        c.command();
        EXPECT_EQ(StartPositions({p1, p2, p3, p4}), c.expected);
        // One stamp for the whole command, however many rows change: the first case moves all four
        // participants, the other two move three each.
        EXPECT_EQ(Stamps(mark, "U_PARTICIPANT"), 1);
        // Again on the numbered heat: nothing to write, no stamp.
        External("U_PARTICIPANT");
        Select(heat);
        mark = Mark();
        c.command();
        EXPECT_EQ(Since(mark, "STARTPOS="), 0);
        EXPECT_EQ(Stamps(mark, "U_PARTICIPANT"), 0);
    }
    // Checked after the loop, so it covers both runs of all three commands.
    EXPECT_EQ(race.polls, 0);
    EXPECT_TRUE(Texts().isEmpty());
}

TEST_F(MainWireCommands, ADriverOfAHeatJoinsTheCompetitionAndIsListedAtTheNextPoll) {
    const int cup = Act("Cup");
    const int heat = Act("Heat", "Prepared", cup);
    const int anna = Person("Anna", "B");
    const int inHeat = Part(heat, anna, Car(1), 1);
    Select(heat);
    manager.RefreshActivities(Find(cup), true);
    // The driver is picked in the heat, while the row must appear in the cup, the heat's parent.
    race.participant = Find(heat)->GetParticiPant(inHeat);
    ASSERT_NE(race.participant, nullptr);
    const int mark = Mark();
    commands.OnAddToCompetition();
    EXPECT_EQ(PersonsIn(cup), "Anna");
    EXPECT_GE(Stamps(mark, "U_PARTICIPANT"), 1);
    // Already there: nothing more.
    External("U_PARTICIPANT");
    Select(heat);
    manager.RefreshActivities(Find(cup), true);
    // Looked up again after the reload, since a pointer taken from the model before Select may no
    // longer point to a living object.
    race.participant = Find(heat)->GetParticiPant(inHeat);
    ASSERT_NE(race.participant, nullptr);
    commands.OnAddToCompetition();
    // Counts rows instead of looking for the name, because a second entry for Anna is what must
    // not appear.
    EXPECT_EQ(m_Db.Value(QStringLiteral("SELECT count(*) FROM participant WHERE activity=%1").arg(cup)), "1");
}

TEST_F(MainWireCommands, AMissingDriverIsTakenFromTheListTheMenuShowed) {
    const int cup = Act("Cup");
    const int h1 = Act("Heat 1", "Prepared", cup);
    const int h2 = Act("Heat 2", "Prepared", cup);
    int number = 0;
    std::map<QString, int> people;
    for (const char* name : {"Ada", "Bea", "Cid", "Dan"}) {
        people[name] = Person(name, "X");
        ++number;
        Part(cup, people[name], Car(number), number);
    }
    // Ada's place in heat 1 takes her off the missing list of heat 2 as well, so three of the four
    // people in the cup remain.
    Part(h1, people["Ada"], 0, 1);
    Select(h2);
    Activity* heat = Find(h2);
    for (int id : {cup, h1})
        manager.RefreshActivities(Find(id), true);
    std::vector<ParticiPant*> missing;
    heat->GetMissingParticiPant(missing);
    ASSERT_EQ(missing.size(), 3u); // Bea, Cid, Dan by number
    // The menu commands pick by position in this kept list: 669 is the second entry and 670 the
    // third. A list built anew after Cid has left would be Bea, Dan; then 669 would add Dan and
    // 670 would find nobody.
    commands.KeepMissingList(heat);

    // Another program puts Cid in heat 1 while the menu is open.
    Part(h1, people["Cid"], 0, 2);
    External("U_PARTICIPANT");
    Select(h2);
    for (int id : {cup, h1})
        manager.RefreshActivities(Find(id), true);
    // The kept entry still says Cid, but he now sits in heat 1, so the command has to check him
    // again before it adds him.
    commands.OnAddMissingParticipant(669); // Cid: no longer missing
    EXPECT_EQ(PersonsIn(h2), "");
    const int mark = Mark();
    commands.OnAddMissingParticipant(670); // Dan, third in the menu
    EXPECT_EQ(PersonsIn(h2), "Dan");
    // Dan was the fourth person created, hence number 4. concat_ws skips NULL, so a column left
    // unset would shorten the string and fail the comparison.
    EXPECT_EQ(m_Db.Value(QStringLiteral("SELECT concat_ws('|',number,transponder,active) FROM participant "
                                        "WHERE activity=%1")
                             .arg(h2)),
              "4|4000000004|1");
    EXPECT_GE(Stamps(mark, "U_PARTICIPANT"), 1);
    // Counting from 669 as the second entry, 677 is the tenth, and the list holds three.
    commands.OnAddMissingParticipant(677); // past the list: nothing
    EXPECT_EQ(PersonsIn(h2), "Dan");
}

TEST_F(MainWireCommands, ResultToolWalksUpWhileTheResultMayBeMadeThenSetsTheToolStates) {
    const int cup = Act("Cup", "Finished");
    const int h1 = Act("Heat 1", "Finished", cup);
    const int h2 = Act("Heat 2", "Running", cup);
    // Without a WHERE this gives the cup and both heats the same rules, so status is what decides
    // where a result may be made.
    m_Db.Exec("UPDATE activity SET who_to_calculate_result='NumberOfLaps',when_to_finish='3'");
    const int a = Person("A", "A");
    const int b = Person("B", "B");
    for (int activity : {cup, h1, h2}) {
        Part(activity, a, 0, 1);
        Part(activity, b, 0, 2);
    }
    Select(h1);
    int mark = Mark();
    commands.OnCalcToolResult();
    EXPECT_EQ(Row("activity", h1, "flags & 4"), "4");
    // The cup is itself Finished, so its own status does not hold the result back; the running
    // heat below it does.
    EXPECT_EQ(Row("activity", cup, "flags & 4"), "0") << "heat 2 still runs";
    EXPECT_EQ(Stamps(mark, "U_ACTIVITY"), 1);
    // toolStates keeps adding up and is not reset: one call here, three after the last run.
    EXPECT_EQ(race.toolStates, 1);

    Edit(h2, "status='Finished'");
    External("U_ACTIVITY");
    Select(h1);
    commands.OnCalcToolResult();
    EXPECT_EQ(Row("activity", cup, "flags & 4"), "4");
    // Heat 1 is the one selected, yet heat 2 gets its flag in the same run as the cup.
    EXPECT_EQ(Row("activity", h2, "flags & 4"), "4");

    // Nothing new: no write, no stamp, the tool states all the same.
    Select(h1);
    mark = Mark();
    commands.OnCalcToolResult();
    EXPECT_EQ(Since(mark, "UPDATE DBA.PARTICIPANT"), 0);
    EXPECT_EQ(Stamps(mark, "U_ACTIVITY"), 0);
    EXPECT_EQ(race.toolStates, 3);
}

// Answers Yes, after running what a nested event loop could run meanwhile.
class DuringQuestion : public Prompter {
public:
    int Ask(const QString&, const QString&, int) override {
        ++asked;
        // Calling an empty std::function would throw, so a question without a prepared
        // interruption is just answered. The counter goes up first, so it already includes this
        // question while meanwhile runs.
        if (meanwhile)
            meanwhile();
        return IDYES;
    }
    int asked = 0;
    std::function<void()> meanwhile;
};

class MainWireQuestions : public MainWireCommands {
protected:
    void SetUp() override {
        MainWireCommands::SetUp();
        InstallPrompter(question);
    }
    void TearDown() override {
        // The shared pointer gets a deleter that does nothing, because TestPrompter() returns a
        // reference to an object this pointer does not own. It goes back in before the base class
        // tears down.
        InstallPrompter(std::shared_ptr<Prompter>(&TestPrompter(), [](Prompter*) {}));
        MainWireCommands::TearDown();
    }
    // Held here as well as by whoever installs it, so the tests can set meanwhile and read asked.
    std::shared_ptr<DuringQuestion> question = std::make_shared<DuringQuestion>();
};

TEST_F(MainWireQuestions, AModelDroppedWhileAQuestionIsOpenIsNotUsedAfterTheAnswer) {
    Setting(20, 1);
    // A failing ASSERT_TRUE leaves just the lambda: the failure is recorded, and the question is
    // still answered Yes.
    question->meanwhile = [&] { ASSERT_TRUE(manager.CleanUpActivitys()); };
    const struct {
        const char* what;
        const char* status;
        std::function<void()> command;
        const char* target; // when the heat is found again after the answer
    } cases[] = {
        {"800 start of a finished heat", "Finished", [&] { commands.OnStartRace(); }, "Running"},
        {"378 end", "Running", [&] { commands.OnEndRace(); }, "Finished"},
        {"333 restart", "Running", [&] { commands.OnRestartRace(); }, "Prepared"},
        {"332 delete", "Prepared", [&] { commands.OnDeleteRace(); }, "Prepared"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int heat = Act(c.what, c.status);
        m_Db.Exec(QStringLiteral("UPDATE activity SET when_to_finish='10',who_to_finish='Lap',"
                                 "who_to_calculate_result='NumberOfLaps' WHERE autoid=%1")
                      .arg(heat));
        ++number;
        Part(heat, Person("P", QString::number(number)), Car(number), 1);
        External("U_ACTIVITY");
        Select(heat);
        const int asked = question->asked;
        c.command();
        // Exactly one question shows that the clean-up really ran in the middle of the command.
        EXPECT_EQ(question->asked, asked + 1);
        const QString status = Status(heat);
        // Both outcomes are accepted: the command gives up and the status stays, or it finds the
        // heat again and completes. For 332 the two values are the same, so there the stored
        // status must simply not change.
        EXPECT_TRUE(status == c.status || status == c.target) << status.toStdString();
        // Holds on either path; giving up after the answer must not leave a transaction open.
        EXPECT_FALSE(conn.InTransaction());
    }
}

// Another timing program on its own connection, with its own model and commands.
class MainWireTwoPrograms : public RaceTest {
protected:
    void SetUp() override {
        RaceTest::SetUp();
        ASSERT_TRUE(otherConn.Open(m_Db.CreateUser("OTHERPROG", "pw", true), "pw"));
        otherHost.relDays = Day(0);
    }
    // Both programs keep their own change-stamp marks; in one process the shared cache
    // forgets the loader's mark before each program loads.
    static void AsOwnProgram() {
        CCurrentRaceRecord::DeleteNameTypeRefresh("KALVERODLGALLACT", "U_ACTIVITY");
    }
    // The order of these members matters: manager, host object and commands hold on to the ones
    // above them, so those must be built first and destroyed last.
    CountingDB otherConn;
    RecordingHost otherHost;
    ActivityModel otherModel;
    ActivityManager otherManager{&otherConn, otherHost, otherModel};
    RaceHost other{&otherConn, otherManager};
    RaceCommands otherCommands{other};
};

TEST_F(MainWireTwoPrograms, BothStartingOneHeatAtOnceChangeItOnceAndBothShowItRunning) {
    const int heat = Act("Heat");
    m_Db.Exec(QStringLiteral("UPDATE activity SET when_to_finish='10',who_to_finish='Lap' WHERE autoid=%1")
                  .arg(heat));
    Part(heat, Person("Anna", "B"), Car(1), 1);
    Select(heat);
    other.selected = heat;
    AsOwnProgram();
    otherManager.GetAllActivity(0, nullptr);
    QString startedByOther;
    conn.before = [&](const QString& sql) {
        // Lets the other program start the heat at the last moment, when this program has already
        // decided to start and is about to write. Once startedByOther is filled, later updates
        // pass undisturbed.
        if (!startedByOther.isEmpty() || !sql.startsWith("UPDATE DBA.ACTIVITY"))
            return;
        otherCommands.OnStartRace();
        // The start time is kept too, because both programs would write Running and the status
        // alone could not show a second write.
        startedByOther = Row("activity", heat, "status,start");
    };
    commands.OnStartRace();
    // The hook refers to locals of this test, so it is removed before they go out of scope.
    conn.before = nullptr;
    ASSERT_TRUE(startedByOther.startsWith("Running|"));
    EXPECT_EQ(Row("activity", heat, "status,start"), startedByOther) << "the second start wrote nothing";

    Tick();
    AsOwnProgram();
    Load();
    EXPECT_EQ(Find(heat)->GetStatus(), "Running");
    AsOwnProgram();
    otherManager.GetAllActivity(0, nullptr);
    EXPECT_EQ(otherManager.pFindActivity(heat, false)->GetStatus(), "Running");
}

TEST_F(MainWireTwoPrograms, FlagsSetByBothAtOnceAreBothKept) {
    const int heat = Act("Heat", "Finished");
    m_Db.Exec(QStringLiteral("UPDATE activity SET who_to_calculate_result='NumberOfLaps',when_to_finish='3' "
                             "WHERE autoid=%1")
                  .arg(heat));
    Part(heat, Person("Anna", "B"), Car(1), 1);
    Load();
    manager.RefreshActivities(Find(heat), true);
    AsOwnProgram();
    otherManager.GetAllActivity(0, nullptr);
    Activity* theirs = otherManager.pFindActivity(heat, false);
    ASSERT_NE(theirs, nullptr);
    bool done = false;
    // The other program sets its flag between this program's reading of the flags and its first
    // statement that names FLAGS.
    conn.before = [&](const QString& sql) {
        if (done || !sql.contains("FLAGS"))
            return;
        done = true;
        otherConn.SetActivityFlag(theirs, Activity::FlagDeleted, 0, true);
    };
    ASSERT_TRUE(commands.Results().OnGenerateResult(Find(heat)));
    conn.before = nullptr;
    // Tells a hook that never fired apart from a flag that was lost.
    EXPECT_TRUE(done);
    // 36 is 4 + 32: the result flag from this program and the deleted flag from the other. Writing
    // back a whole value read earlier would leave 4 and lose the 32.
    EXPECT_EQ(Row("activity", heat, "flags & 36"), "36");
}
} // namespace
