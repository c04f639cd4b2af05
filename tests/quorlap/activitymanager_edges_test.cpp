/*
 * Drives the activity manager through its awkward moments: a load that is cancelled or entered
 * twice, a lost connection, a dropped model, a change of day, a failing query and a listener that
 * throws. The tests write rows straight to the database, stamp the change type with External and
 * let Load step the clock and reload. The outcome is read from the model, from the posts and hooks
 * the host records, and from the statements counted on the manager's own connection, which leave
 * out what m_Db writes. The stamps already seen are held in one static list, so two managers in a
 * test share them until DeleteUserRefresh empties it.
 */
#include "keldra/model/tableitem.h"
#include "tests/quorlap/activitymanager_fixture.h"
#include "tests/support/recordingprompter.h"

namespace {
// A running heat of three drivers; the first has laps at passing times 43, 86 and 100.
class OneHeatTest : public ManagerTest {
protected:
    // The base set-up comes first because it opens the connection, sets the shown day and writes
    // the first stamps. The rows are only written here; nothing is loaded until a test asks, so a
    // test can still change them beforehand.
    void SetUp() override {
        ManagerTest::SetUp();
        heat = Act("Heat", "Running");
        for (int i = 0; i < 3; ++i)
            drivers.push_back(Part(heat, Person("D" + QString::number(i), "L")));
        // The other two drivers stay without laps, so a complete load holds three participants and
        // three passings, all of them under one owner.
        LapRow(1, drivers[0], 43, 30000);
        LapRow(2, drivers[0], 86, 30000);
        LapRow(3, drivers[0], 100, 30000);
    }
    // Participants and laps held per activity, to compare two models.
    static QStringList Shape(const ActivityModel& m) {
        // A fully loaded heat reads "<id>:3/3"; a row taken twice or left out changes one of the
        // two figures.
        QStringList shape;
        for (const auto& [id, a] : m.activities)
            shape << QStringLiteral("%1:%2/%3")
                         .arg(id)
                         .arg(a->GetParticipants().size())
                         .arg(a->GetPassingMap().size());
        return shape;
    }
    int heat = 0;
    std::vector<int> drivers;
};

// A view that holds model objects: it must be emptied while they still live.
class RecordingView : public ActivityModelView {
public:
    explicit RecordingView(const ActivityModel& model) : m_Model(model) {}
    // The count is taken at the moment of the call: 1 shows that the activity was still in the
    // model, 0 that there was nothing left to drop. The pointer is cleared because its object does
    // not outlive the drop.
    void ActivityModelDropped() override {
        heldWhenDropped << int(m_Model.activities.size());
        shown = nullptr;
    }
    const ActivityModel& m_Model;
    Activity* shown = nullptr;
    QList<int> heldWhenDropped;
};
} // namespace

TEST_F(OneHeatTest, ProgressIsPumpedPerParticipantAndEveryFortyThirdMillisecond) {
    rows.Set(heat, "status='Prepared'"); // loaded without participants
    Load();
    EXPECT_EQ(host.pumps, 0);
    // Of the passing times, 43 and 86 (2 x 43) divide evenly and 100 leaves 14, so two of the
    // three lap rows pump and the sum is 6.
    manager.RefreshActivities(Find(heat), false);
    // 3 participants, then the lap rows of one participant with two passing times divisible by 43.
    EXPECT_EQ(host.pumps, 3 + 1 + 2);
    EXPECT_EQ(host.posts, QStringList{"poll"});
}

// The host answers yes to the first question whether to cancel, so the load stops after a single
// pump, before any lap is asked for. The log-off is posted to the window, not carried out inside
// the load.
TEST_F(OneHeatTest, CancelEndsTheLoadAndLogsOffAfterwards) {
    host.cancel = true;
    Load();
    EXPECT_EQ(host.pumps, 1);
    EXPECT_EQ(host.posts, QStringList{"logoff"});
    EXPECT_EQ(Since(0, kLapQuery), 0);
    // The heat itself is in the model before its participants are read, which is why at() finds it
    // here; at most the one row in hand when the load stopped has been added.
    EXPECT_LE(model.activities.at(heat)->GetParticipants().size(), 1u);
}

// Pumping progress lets other events run, and these may call back into the manager while its lists
// are half filled. Each entry point tried here must then return without a statement of its own,
// and those that report success must say false.
TEST_F(OneHeatTest, NestedEventLoopStartsNoSecondLoad) {
    int nestedStatements = 0;
    host.onPump = [&] {
        const int mark = Mark();
        // Without the tick and the new stamp the nested calls could stay quiet merely because
        // nothing was due. With both, only the load under way can hold them back.
        Tick();
        External("U_ACTIVITY");
        manager.GetAllActivity(0, nullptr);
        manager.RefreshPoll();
        TableItem anyItem(heat, QString(), QStringLiteral("ACTIVITY"));
        manager.RefreshActivities(&anyItem, true);
        EXPECT_FALSE(manager.DayChange());
        EXPECT_FALSE(manager.CleanUpActivitys());
        EXPECT_FALSE(manager.AddLap(heat, drivers[1], new Lap(9)));
        nestedStatements += Mark() - mark;
    };
    Load();
    EXPECT_EQ(nestedStatements, 0);
    // The hook has to go before the next load, which would otherwise run the nested calls again.
    host.onPump = nullptr;
    Load(); // the activity stamp of the nested call is still to be seen
    ActivityModel fresh;
    ActivityManager other(&conn, host, fresh);
    // Emptying the shared list of seen stamps makes the second manager read everything from the
    // start. Its model is the yardstick: the one that went through the nested calls must hold the
    // same.
    CCurrentRaceRecord::DeleteUserRefresh();
    Tick();
    other.GetAllActivity(0, nullptr);
    EXPECT_EQ(Shape(model), Shape(fresh));
    EXPECT_EQ(Shape(model), QStringList{QStringLiteral("%1:3/3").arg(heat)});
}

// The server process behind the connection is ended just as the participants are asked for, once
// only thanks to the flag. The query must then be sent again, hence at least two, and the rows
// must not be added twice: three participants and three laps, as in an undisturbed load.
TEST_F(OneHeatTest, LostConnectionDuringALoadReadsEveryRowOnce) {
    bool cut = false;
    conn.before = [&](const QString& sql) {
        if (!cut && sql.contains(kParticipantQuery)) {
            cut = true;
            m_Db.Terminate(conn.BackendPid());
        }
    };
    Load();
    EXPECT_TRUE(cut);
    EXPECT_GE(Since(0, kParticipantQuery), 2);
    const Activity* a = Find(heat);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetParticipants().size(), 3u);
    EXPECT_EQ(a->GetPassingMap().size(), 3u);
    EXPECT_EQ(a->GetParticiPant(drivers[0])->GetLapSize(), 3);
}

TEST_F(OneHeatTest, ViewsAreEmptiedBeforeTheModelIsFreed) {
    RecordingView view(model);
    manager.RegisterView(&view);
    Load();
    view.shown = Find(heat);
    // The view must be told first and the objects freed after; a count of 1 in the view proves
    // that order.
    EXPECT_TRUE(manager.CleanUpActivitys());
    EXPECT_EQ(view.heldWhenDropped, QList<int>{1});
    EXPECT_EQ(view.shown, nullptr);
    EXPECT_TRUE(model.activities.empty() && model.heats.empty() && model.running.empty());
    EXPECT_TRUE(model.schedule->GetChildren().empty());
    // The day change drops the model the same way, then loads it again.
    view.shown = nullptr;
    ASSERT_TRUE(manager.DayChange());
    // The model was already empty when the day change dropped it, so the second figure is 0; the
    // heat found afterwards comes from the load that follows the drop.
    EXPECT_EQ(view.heldWhenDropped, (QList<int>{1, 0}));
    EXPECT_NE(Find(heat), nullptr);
    manager.UnregisterView(&view);
    manager.CleanUpActivitys();
    // Two entries as before: a view that has been unregistered hears nothing of the third drop.
    EXPECT_EQ(view.heldWhenDropped.size(), 2);
}

TEST_F(OneHeatTest, DeletedHeatLeavesTheModelAtTheNextLoad) {
    Load();
    host.posts.clear();
    EXPECT_NE(Find(heat), nullptr);
    // The row stays in the table and only its flags change. The new edited time lets the reload
    // pick the row up, and the stamp below makes the reload ask at all.
    rows.Set(heat, "flags=32,edited=clock_timestamp()");
    External("U_ACTIVITY");
    Load();
    EXPECT_EQ(Find(heat), nullptr);
    EXPECT_TRUE(model.heats.empty());
    EXPECT_TRUE(model.running.empty());
    EXPECT_TRUE(model.schedule->GetChildren().empty());
    // The window is told the id, not given a pointer, as the activity has left the model by then.
    EXPECT_EQ(host.posts, QStringList{"removed:" + QString::number(heat)});
    EXPECT_EQ(manager.TemporaryActivityIds(), std::vector<int>{heat});
    // The next full condition no longer names it.
    EXPECT_FALSE(manager.BuildActivityRefreshCondition(0, nullptr).contains(QString::number(heat)));
}

TEST_F(ManagerTest, ParentOutsideTheShownDaysIsLoadedByTheFollowingReload) {
    const int parent = Act("Cup", "Prepared", 0, -5);
    const int heat = Act("Heat", "Prepared", parent);
    Load();
    // The shown day holds the heat but not its parent, dated five days back. The heat cannot be
    // placed in the tree, so the load notes the parent's id with the host and posts a day change
    // to have it fetched.
    EXPECT_EQ(host.extra, std::vector<int>{parent});
    EXPECT_EQ(host.posts, QStringList{"day"});
    EXPECT_TRUE(LogLines("debug.txt").filter("CKalveroDlg::Error:We could not add activity=Heat").size() > 0);
    // The host only records the notice, so the test makes the day change itself. The noted id now
    // brings in the parent despite its date, and the heat hangs below it.
    ASSERT_TRUE(manager.DayChange());
    ASSERT_NE(Find(parent), nullptr);
    EXPECT_EQ(Ids(Find(parent)->GetChildren()), QList<int>{heat});
    EXPECT_EQ(Ids(model.schedule->GetChildren()), QList<int>{parent});
    EXPECT_EQ(Ids(model.heats), QList<int>{heat});
    EXPECT_EQ(host.posts, QStringList{"day"}) << "no second reload for the same parent";
}

TEST_F(ManagerTest, DayOverMovesTheModelToTheNewDay) {
    const int yesterday = Act("Late heat", "Finished", 0, -1);
    const int locked = Act("Locked heat", "Locked", 0, -1);
    host.relDays = Day(-1);
    Load();
    // The day shown is meant to be today, yet what was loaded belongs to yesterday and is finished
    // or locked, so a new day is announced and the day list forgotten.
    EXPECT_EQ(host.posts, QStringList{"day"});
    EXPECT_EQ(host.forgotten, 1);
    Load(); // nothing changed: no second notice
    EXPECT_EQ(host.posts.size(), 1);

    host.relDays = Day(0);
    const int today = Act("Morning heat", "Prepared");
    const QString before = m_Db.Value("SELECT clock_timestamp()::timestamp");
    ASSERT_TRUE(manager.DayChange());
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM refresh WHERE name='ROOT' AND type IN ('U_ACTIVITY',"
                         "'U_PARTICIPANT','LAP','I_D_GENERATESTARTPOS') AND refreshed >= '" +
                         before + "'"),
              "4");
    // The shown days are asked of the host again, so both heats of yesterday are gone and only
    // today's remains.
    EXPECT_EQ(Ids(model.heats), QList<int>{today});
    EXPECT_EQ(Find(yesterday), nullptr);
    EXPECT_EQ(Find(locked), nullptr);
    EXPECT_EQ(host.hooks, QStringList{"panels"});
    // A shown date that is not today keeps its day.
    host.today = false;
    rows.Set(today, "date=" + Date(-3) + ",status='Finished',edited=clock_timestamp()");
    External("U_ACTIVITY");
    Load();
    EXPECT_EQ(host.posts.size(), 1);
}

TEST_F(OneHeatTest, RefreshFindsTheItemsActivity) {
    const int other = Act("Other", "Finished");
    const int otherDriver = Part(other, Person("O", "P"));
    Load();
    struct Case {
        const char* name;
        // The item is looked up when its case runs, not when the table is built: the participant
        // of the third case exists only after the second has loaded it, so the order of the cases
        // matters.
        std::function<TableItem*()> item;
        int participantQueries;
        bool posted;
    };
    TableItem array(other, QString(), QStringLiteral("PARTICIPANT_ARRAY"));
    TableItem car(1, QString(), QStringLiteral("DBA.CAR"));
    const Case cases[] = {
        {"a car: a full reload", [&] { return &car; }, 0, false},
        {"participant array", [&] { return &array; }, 1, true},
        {"participant of a loaded activity, held", [&] { return Find(other)->GetParticiPant(otherDriver); },
         0, false},
        {"the activity itself, forced", [&] { return Find(heat); }, 0, false},
    };
    for (const Case& c : cases) {
        host.posts.clear();
        const int mark = Mark();
        // Puts the tree's participant stamp in the list before each case. A refresh that reads
        // participants drops it again and posts a poll, so that the tree looks anew; one that
        // reads none leaves it alone.
        CCurrentRaceRecord(&conn).RefreshItemExist("TREE", "U_PARTICIPANT");
        Tick();
        manager.RefreshActivities(c.item(), true);
        EXPECT_EQ(Since(mark, kParticipantQuery), c.participantQueries) << c.name;
        EXPECT_EQ(host.posts, c.posted ? QStringList{"poll"} : QStringList{}) << c.name;
        const bool treeForgotten = !CCurrentRaceRecord::GetRefreshItems().count(
            {QStringLiteral("TREE"), QStringLiteral("U_PARTICIPANT")});
        EXPECT_EQ(treeForgotten, c.posted) << c.name;
    }
    EXPECT_EQ(Find(other)->GetParticipants().size(), 1u);
}

TEST_F(OneHeatTest, PollAsksByRoleAndReloadsOnceOnAChange) {
    const QString plain = m_Db.CreateUser("PLAIN", "pw", false);
    CountingDB plainConn;
    ASSERT_TRUE(plainConn.Open(plain, "pw"));
    ActivityModel plainModel;
    ActivityManager plainManager(&plainConn, host, plainModel);
    host.panel = true;

    Tick();
    manager.RefreshPoll();
    EXPECT_EQ(host.hooks, (QStringList{"race", "panel", "tree"})); // first questions count as changes
    // A reference to the static list, not a copy, so the counts further down see its state at that
    // time.
    const auto& items = CCurrentRaceRecord::GetRefreshItems();
    EXPECT_NE(Find(heat), nullptr);

    // The reload made the tree's participant stamp forgotten: the tree looks once more.
    host.hooks.clear();
    Tick();
    manager.RefreshPoll();
    EXPECT_EQ(host.hooks, QStringList{"tree"});
    host.hooks.clear();
    const int mark = Mark();
    Tick();
    manager.RefreshPoll();
    EXPECT_TRUE(host.hooks.isEmpty());
    // With nothing changed, the statements sent are the polls of the refresh table and no others.
    EXPECT_EQ(Mark() - mark, Since(mark, kPoll));
    for (const auto& [reader, type] : {std::pair{"TREE", "U_ACTIVITY"},
                                       {"TREE", "U_PARTICIPANT"},
                                       {"PUNISHDLG", "U_PARTICIPANT"},
                                       {"RACE", "U_ACTIVITY"}})
        EXPECT_EQ(items.count({QString(reader), QString(type)}), 1u) << reader << type;

    rows.Set(heat, "name='Heat 2',edited=clock_timestamp()");
    External("U_ACTIVITY");
    Tick();
    const int changeMark = Mark();
    manager.RefreshPoll();
    // The panel watches participants only and stays out. Race and tree both see the activity
    // stamp, each as a reader of its own, yet the activities are read once.
    EXPECT_EQ(host.hooks, (QStringList{"race", "tree"}));
    EXPECT_EQ(Since(changeMark, kActivityQuery), 1);
    EXPECT_EQ(Find(heat)->name, "Heat 2");

    // A user who is no race administrator asks only for the race.
    CCurrentRaceRecord::DeleteUserRefresh();
    host.hooks.clear();
    Tick();
    plainManager.RefreshPoll();
    EXPECT_EQ(host.hooks, QStringList{"race"});
    EXPECT_EQ(items.count({QStringLiteral("TREE"), QStringLiteral("U_ACTIVITY")}), 0u);
    EXPECT_EQ(items.count({QStringLiteral("RACE"), QStringLiteral("U_ACTIVITY")}), 1u);
}

TEST_F(ManagerTest, QueryThatCannotBeOpenedShowsItsErrorAndLoadsNothing) {
    Act("Heat", "Running");
    TestPrompter().Clear();
    // The text goes unquoted into the query, so the server takes it for a column it does not know.
    // The message shown must carry that name, in either case of letters.
    host.relDays = "NO_SUCH_DAY";
    Load();
    EXPECT_TRUE(model.activities.empty());
    ASSERT_EQ(TestPrompter().Texts().size(), 1);
    EXPECT_TRUE(TestPrompter().Texts().front().contains("no_such_day", Qt::CaseInsensitive));
    // The program goes on: the next change is loaded.
    host.relDays = Day(0);
    External("U_ACTIVITY");
    Load();
    EXPECT_EQ(model.activities.size(), 1u);
    TestPrompter().Clear();
}

TEST_F(OneHeatTest, UserAdminWorksWithoutLoadedActivities) {
    conn.UserClose();
    ASSERT_TRUE(conn.Open("ADMIN", "TORVE"));
    // The mark is set after the log-on, so only what the load and the refresh send would count.
    const int mark = Mark();
    Load();
    manager.RefreshActivities(nullptr, false);
    EXPECT_TRUE(model.activities.empty());
    EXPECT_EQ(Mark(), mark);
    Tick();
    manager.RefreshPoll();
    EXPECT_EQ(
        CCurrentRaceRecord::GetRefreshItems().count({QStringLiteral("RACE"), QStringLiteral("U_ACTIVITY")}),
        0u);
    EXPECT_TRUE(host.hooks.isEmpty());
}

TEST_F(OneHeatTest, TextThrownDuringThePollIsShownTitledError) {
    struct TitledBoxes : Prompter {
        QStringList boxes;
        int Ask(const QString& text, const QString& title, int) override {
            boxes << title + ": " + text;
            return MessageBox::IDOK;
        }
    };
    auto boxes = std::make_shared<TitledBoxes>();
    InstallPrompter(boxes);
    // The host throws this text from the race's refresh. The poll must catch it and show it in a
    // box, as it would otherwise leave the event handler.
    host.raceFails = "Activity not valid Activity::GetLeaderLap";
    Tick();
    manager.RefreshPoll();
    // The suite's prompter is not owned by this pointer, so the deleter does nothing.
    InstallPrompter(std::shared_ptr<Prompter>(&TestPrompter(), [](Prompter*) {}));
    EXPECT_EQ(boxes->boxes, QStringList{"Error: Activity not valid Activity::GetLeaderLap"});
    EXPECT_NE(Find(heat), nullptr) << "the reload before it stands";
}
