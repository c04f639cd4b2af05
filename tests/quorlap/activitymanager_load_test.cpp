/*
 * Checks what the activity manager reads and when, on a small but complete track day. The first
 * load brings the shown days' activities and the participants and laps of the race trees that are
 * running; other heats get theirs when asked for. Later loads poll the change stamps and then read
 * only rows edited near or after the newest ones held. The tests count statements by their text,
 * so an extra read fails as surely as a missing row. The last tests ask the manager to choose
 * among the heats that the loads have put in order.
 */
#include "keldra/db/sqltext.h"
#include "keldra/model/club.h"
#include "keldra/model/racinglicens.h"
#include "keldra/util/textexception.h"
#include "tests/quorlap/activitymanager_fixture.h"

namespace {
// A day of a track: a competition with a group of two heats (one running), a finished
// drop-in, and a race of yesterday that still runs.
class FullLoadTest : public ManagerTest {
protected:
    // Hours are set against the order of creation: the heat made first in the group starts at 11,
    // the second at 10, so an order by date can be told from one by name.
    void SetUp() override {
        ManagerTest::SetUp();
        const QString licens = m_Db.Value("INSERT INTO licens (name) VALUES ('Deb') RETURNING id");
        const QString club = m_Db.Value("INSERT INTO club (name) VALUES ('Speed KC') RETURNING id");
        cup = Act("Cup", "Prepared", 0, 0, 9);
        group = Act("Heats", "Prepared", cup, 0, 9);
        heatA = Act("Heat A", "Running", group, 0, 11);
        heatB = Act("Heat B", "Prepared", group, 0, 10);
        dropIn = Act("Drop-in 1", "Finished", 0, 0, 8);
        old = Act("Old race", "Running", 0, -1, 12);
        // Both days are shown, as otherwise yesterday's race would fall outside the question.
        host.relDays = Day(-1) + "," + Day(0);
        m_Db.Exec(QStringLiteral("INSERT INTO activity_rule (activity,points,prioritypoints,randomresult) "
                                 "VALUES (%1,'20,17,15','3,2,1',77)")
                      .arg(cup));
        // The rule for start position 5 is written before the one for position 1, so the test sees
        // whether the load sorts them.
        m_Db.Exec(
            QStringLiteral("INSERT INTO generatestartpos (activity,activitysource,startposmin,resultmin) "
                           "VALUES (%1,%2,5,1),(%1,%2,1,3)")
                .arg(heatB)
                .arg(heatA));
        anna = Person("Anna", "Berg", licens, club);
        const int bo = Person("Bo", "Ek");
        annaA = Part(heatA, anna, Car(7), 1);
        boA = Part(heatA, bo, Car(8), 2);
        Part(heatB, anna, 0, 1);
        dropInDriver = Part(dropIn, bo);
        oldDriver = Part(old, bo);
        // Gives laps 101, 102 and 103, passing at 30000, 60000 and 90000.
        for (int lap = 1; lap <= 3; ++lap)
            LapRow(100 + lap, annaA, 30000 * lap, 30000);
        LapRow(200, dropInDriver, 1000, 31000);
        LapRow(300, oldDriver, 2000, 32000);
    }
    int cup = 0, group = 0, heatA = 0, heatB = 0, dropIn = 0, old = 0;
    int anna = 0, annaA = 0, boA = 0, dropInDriver = 0, oldDriver = 0;
};
} // namespace

TEST_F(FullLoadTest, FirstLoadHoldsTheShownDaysAndTheRunningHeats) {
    Load();
    EXPECT_EQ(model.activities.size(), 6u);
    EXPECT_EQ(Ids(model.schedule->GetChildren()), (QList<int>{cup, dropIn, old})); // by name
    EXPECT_EQ(Ids(Find(cup)->GetChildren()), QList<int>{group});
    EXPECT_EQ(Ids(Find(group)->GetChildren()), (QList<int>{heatA, heatB}));
    // Yesterday at 12 comes first, then today at 8, 10 and 11. The competition and its group are
    // missing here because the list holds heats, not what contains them.
    EXPECT_EQ(Ids(model.heats), (QList<int>{old, dropIn, heatB, heatA})); // by DATE
    EXPECT_EQ(Ids(model.running), (QList<int>{heatA, old}));

    ASSERT_NE(Find(cup)->GetRule(), nullptr);
    EXPECT_EQ(Find(cup)->GetRule()->points, (std::vector<int>{20, 17, 15}));
    EXPECT_EQ(Find(cup)->GetRule()->priorityPoints, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(Find(cup)->GetRule()->randomResult, 77);
    const auto& rules = Find(heatB)->GetStartPosRules();
    ASSERT_EQ(rules.size(), 2u);
    // Written as 5 then 1, read as 1 then 5.
    EXPECT_EQ(rules[0].startPosMin, 1);
    EXPECT_EQ(rules[1].startPosMin, 5);
    EXPECT_EQ(rules[0].activitySource, heatA);

    // Running heats (and the race tree around them) come with participants and laps.
    Activity* a = Find(heatA);
    ASSERT_EQ(a->GetParticipants().size(), 2u);
    const ParticiPant* p = a->GetParticiPant(annaA);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetPerson().name, "Anna");
    EXPECT_EQ(p->GetPerson().lastName, "Berg");
    EXPECT_EQ(p->GetPerson().AutoId, anna);
    EXPECT_EQ(p->GetPerson().GetText(Person::LicensClass), "Deb");
    EXPECT_EQ(p->GetPerson().GetText(Person::Club), "Speed KC");
    EXPECT_EQ(p->GetPerson().GetText(Person::Team), "Team Anna");
    EXPECT_EQ(p->GetCar().number, 7);
    // The number is 4000000000 plus the car's 7; it is beyond a signed 32-bit integer, hence the
    // unsigned constant.
    EXPECT_EQ(p->GetCar().transponder, 4000000007u);
    EXPECT_EQ(p->GetStartPosition(), 1);
    EXPECT_TRUE(p->GetActive());
    EXPECT_TRUE(p->GetIsDebutant());
    EXPECT_EQ(p->GetLapSize(), 3);
    EXPECT_EQ(a->GetPassingMap().size(), 3u);
    // The map is keyed by the lap's row id: 102 is the second lap, at 2 x 30000. Its owner is the
    // very participant held by the heat, not a copy.
    EXPECT_EQ(a->GetPassingMap().at(102)->passingTime, 60000);
    EXPECT_EQ(a->GetPassingMap().at(102)->owner, p);
    EXPECT_TRUE(a->IsValid());
    EXPECT_EQ(Find(old)->GetPassingMap().size(), 1u);
    // This heat is only prepared, but it shares a competition with the running one, so its
    // participant is loaded too.
    EXPECT_EQ(Find(heatB)->GetParticipants().size(), 1u);

    // The finished drop-in waits until a view asks for it: then only its rows, by id.
    EXPECT_TRUE(Find(dropIn)->GetParticipants().empty());
    // With true the caller demands participants and laps, and an activity without them raises an
    // error instead of passing for an empty heat.
    EXPECT_THROW(manager.pFindActivity(dropIn, true), TextException) << "not fully loaded";
    EXPECT_EQ(manager.pFindActivity(heatA, true), Find(heatA));
    host.posts.clear();
    const int mark = Mark();
    manager.RefreshActivities(Find(dropIn), false);
    EXPECT_EQ(Since(mark, kParticipantQuery), 1);
    EXPECT_EQ(Since(mark, kLapQuery), 1);
    // The rows are asked for without a limit on the edited time. They may be older than the newest
    // row held, and such a limit would pass them over.
    EXPECT_EQ(Since(mark, "EDITED >"), 0);
    EXPECT_EQ(Since(mark, QString::number(heatA)), 0);
    EXPECT_EQ(Find(dropIn)->GetParticipants().size(), 1u);
    EXPECT_EQ(Find(dropIn)->GetPassingMap().size(), 1u);
    EXPECT_TRUE(Find(dropIn)->IsValid());
    EXPECT_NO_THROW(manager.pFindActivity(dropIn, true));
    EXPECT_EQ(host.posts, QStringList{"poll"});
}

// After a log-on the start positions ask for every finished heat of the day: those not held
// yet come in one read of their participants and one of their laps, whatever their number.
TEST_F(FullLoadTest, FinishedHeatsAskedForTogetherComeInOneReadOfEach) {
    // One heat with a driver and two laps, and one with nobody in it: the second must count as
    // loaded all the same, or it would be asked for again each time.
    const int second = Act("Drop-in 2", "Finished", 0, 0, 9);
    const int empty = Act("Drop-in 3", "Finished", 0, 0, 9);
    const int secondDriver = Part(second, anna);
    LapRow(400, secondDriver, 1500, 33000);
    LapRow(401, secondDriver, 34500, 33000);
    Load();
    host.posts.clear();
    int mark = Mark();
    // Held already, never loaded, no longer loaded.
    manager.RefreshActivities(std::vector<int>{heatA, dropIn, second, empty, 999999});
    EXPECT_EQ(Since(mark, kParticipantQuery), 1);
    EXPECT_EQ(Since(mark, kLapQuery), 1);
    EXPECT_EQ(Since(mark, QString::number(heatA)), 0);
    for (int id : {dropIn, second, empty}) {
        EXPECT_TRUE(Find(id)->IsValid()) << id;
        EXPECT_NO_THROW(manager.pFindActivity(id, true)) << id;
    }
    EXPECT_EQ(Find(second)->GetParticipants().size(), 1u);
    EXPECT_EQ(Find(second)->GetPassingMap().size(), 2u);
    EXPECT_EQ(Find(dropIn)->GetPassingMap().size(), 1u);
    EXPECT_TRUE(Find(empty)->GetParticipants().empty());
    EXPECT_EQ(host.posts, QStringList{"poll"});

    // Asked again, all are held: nothing is read and nothing posted.
    host.posts.clear();
    mark = Mark();
    manager.RefreshActivities(std::vector<int>{dropIn, second, empty});
    // The text also matches the poll of the refresh table, so not even that is read.
    EXPECT_EQ(Since(mark, "FROM DBA."), 0);
    EXPECT_TRUE(host.posts.isEmpty());
}

TEST_F(FullLoadTest, IncrementalReloadsReadOnlyWhatChanged) {
    Load();
    // The drop-in is fetched and one more load made before counting starts, so that the cases
    // begin with a model that has nothing left to catch up on.
    manager.RefreshActivities(Find(dropIn), false);
    Load();
    struct Case {
        const char* name;
        std::function<void()> change;
        int activityQueries, participantQueries, lapQueries;
        const char* condition; // a text the statements must contain
    };
    // Each change needs two parts: the edited time on the row, by which the query finds it, and
    // the stamp of its type, without which the query is not sent. The idle case has neither and
    // costs polls alone.
    const Case cases[] = {
        {"idle", [] {}, 0, 0, 0, kPoll},
        {"one participant",
         [&] {
             m_Db.Exec(QStringLiteral("UPDATE participant SET penaltylap=2,edited=clock_timestamp() WHERE "
                                      "autoid=%1")
                           .arg(boA));
             External("U_PARTICIPANT");
         },
         0, 1, 0, "PARTICIPANT.EDITED >"},
        {"one activity",
         [&] {
             rows.Set(heatB, "name='Heat B2',edited=clock_timestamp()");
             External("U_ACTIVITY");
         },
         1, 0, 0, "ACTIVITY.EDITED >"},
        {"one lap",
         [&] {
             LapRow(104, annaA, 120000, 30000);
             External("LAP");
         },
         0, 0, 1, "LAP.EDITED >"},
    };
    for (const Case& c : cases) {
        c.change();
        const int mark = Mark();
        Load();
        Load(); // a second reload reads nothing more
        EXPECT_EQ(Since(mark, kActivityQuery), c.activityQueries) << c.name;
        EXPECT_EQ(Since(mark, kParticipantQuery), c.participantQueries) << c.name;
        EXPECT_EQ(Since(mark, kLapQuery), c.lapQueries) << c.name;
        EXPECT_GE(Since(mark, c.condition), 1) << c.name;
        // Two loads tick the clock twice, and the refresh table is read at most once per second,
        // hence no more than two polls.
        EXPECT_LE(Since(mark, kPoll), 2) << c.name;
        // Adds up the kinds of statement: a query of any other kind would make the total larger
        // than the sum.
        EXPECT_EQ(Mark() - mark, Since(mark, kPoll) + c.activityQueries + c.participantQueries + c.lapQueries)
            << c.name;
    }
    EXPECT_EQ(Find(heatA)->GetParticiPant(boA)->GetPenaltyLap(), 2);
    EXPECT_EQ(Find(heatB)->name, "Heat B2");
    EXPECT_EQ(Find(heatA)->GetParticiPant(annaA)->GetLapSize(), 4);
    EXPECT_EQ(Find(heatA)->GetPassingMap().size(), 4u);
}

// Rows may become visible later than their edited time says. The second lap is stamped about five
// seconds before the first, so a load asking only for rows newer than the newest held would miss
// it. It has to reach back, and rows met again in that stretch must not be added twice: 3 + 1 + 1
// = 5.
TEST_F(FullLoadTest, LapCommittedLateIsReadOnceAtTheNextReload) {
    Load();
    // A lap stamped a second from now is read first ...
    LapRow(105, annaA, 150000, 30000, "clock_timestamp()::timestamp + interval '1 s'");
    External("LAP");
    Load();
    EXPECT_EQ(Find(heatA)->GetPassingMap().size(), 4u);
    // ... then one stamped four seconds before it commits.
    LapRow(104, annaA, 120000, 30000, "clock_timestamp()::timestamp - interval '4 s'");
    External("LAP");
    Load();
    EXPECT_EQ(Find(heatA)->GetPassingMap().size(), 5u);
    EXPECT_EQ(Find(heatA)->GetParticiPant(annaA)->GetLapSize(), 5);
}

// Another program's activity stamped with the newest time held, or stamped before it and
// committed after the last load, is read at the next reload.
TEST_F(FullLoadTest, ActivityStampedNoLaterThanTheNewestHeldIsRead) {
    Load();
    const MiCDateTime newest = model.newestActivityEdited;
    // Guards the subtraction below, which means nothing if no edited time was recorded.
    ASSERT_GT(newest.GetSeconds(), 0);
    const int same = Act("Same stamp");
    const int earlier = Act("Committed late");
    rows.Set(same, "edited=" + SqlTime(newest));
    // Four seconds before the newest time with the same fraction, so the load must look back at
    // least that far; the row above, with an equal time, fails a plain "later than".
    rows.Set(earlier,
             "edited=" + SqlTime(MiCDateTime(newest.GetSeconds() - 4, newest.GetMillionOfSeconds())));
    External("U_ACTIVITY");
    Load();
    EXPECT_NE(Find(same), nullptr);
    EXPECT_NE(Find(earlier), nullptr);
}

TEST_F(FullLoadTest, ChoicesFollowTheHeatList) {
    Load();
    // The markers are filled by number, not by place: the two ids go to the end of the statement
    // and the date to the stop time near its start.
    m_Db.Exec(QStringLiteral("UPDATE activity SET status='Finished',stopp=%3 + interval '13 h',"
                             "edited=clock_timestamp() WHERE autoid IN (%1,%2)")
                  .arg(old)
                  .arg(heatA)
                  .arg(Date(0)));
    rows.Set(dropIn, "stopp=" + Date(0) + " + interval '13 h',edited=clock_timestamp()");
    External("U_ACTIVITY");
    Load();
    // old, dropIn and heatA finished at the same moment: the first of the heat list wins.
    EXPECT_TRUE(model.running.empty());
    EXPECT_EQ(manager.GetLastFinishedActivity(false)->AutoId, old);
    // Nothing runs now, so the prepared heat is next and also the one to select, while the
    // question for a running or last finished one falls back to a finished heat.
    EXPECT_EQ(manager.GetNextRunningActivity()->AutoId, heatB);
    EXPECT_EQ(manager.GetActivityToBeSelected()->AutoId, heatB);
    EXPECT_EQ(manager.GetRunningOrLastFinshedActivity()->AutoId, old);
    EXPECT_FALSE(manager.AllActivitiesFinished());

    // An hour later than the other two, this stop time ends the tie, and the other heat now runs.
    rows.Set(heatA, "stopp=" + Date(0) + " + interval '14 h',edited=clock_timestamp()");
    rows.Set(heatB, "status='Running',edited=clock_timestamp()");
    External("U_ACTIVITY");
    Load();
    struct Case {
        const char* name;
        Activity* (ActivityManager::*choose)();
        // 0 stands for no activity, as the choice returns null when nothing fits.
        int expected;
    };
    const Case cases[] = {
        {"to be selected: the running heat", &ActivityManager::GetActivityToBeSelected, heatB},
        {"running or last finished", &ActivityManager::GetRunningOrLastFinshedActivity, heatB},
        {"next prepared: none", &ActivityManager::GetNextRunningActivity, 0},
        {"previous while one runs: the latest", &ActivityManager::GetPreviousActivity, heatA},
    };
    for (const Case& c : cases) {
        Activity* chosen = (manager.*c.choose)();
        EXPECT_EQ(chosen ? chosen->AutoId : 0, c.expected) << c.name;
        if (chosen) {
            // The choice is more than a lookup: the activity handed out has been marked as
            // refreshed.
            EXPECT_TRUE(chosen->GetRefreshPP()) << c.name << ": refreshed";
        }
    }
    EXPECT_EQ(manager.GetLastFinishedActivity(false)->AutoId, heatA);
    // With true the heat stopped at 14 is passed over; the two left stopped at 13, and the earlier
    // in the heat list is taken.
    EXPECT_EQ(manager.GetLastFinishedActivity(true)->AutoId, old);
    conn.UserClose();
    // The model still holds the heats, but with the connection closed none is offered.
    EXPECT_EQ(manager.GetActivityToBeSelected(), nullptr);
}

// An empty list has no unfinished heat in it, so the answer is true. The second question needs no
// Load before it: the call itself sees the new stamp, after the tick, and brings in the heat.
TEST_F(ManagerTest, NothingLoadedCountsAsAllFinished) {
    EXPECT_TRUE(manager.AllActivitiesFinished());
    EXPECT_TRUE(model.heats.empty());
    Act("Later", "Prepared");
    External("U_ACTIVITY");
    Tick();
    EXPECT_FALSE(manager.AllActivitiesFinished());
    // The address is compared, so the caller gets the model's own list, which changes with later
    // loads.
    EXPECT_EQ(manager.pGetRunningActivitys(), &model.running);
}
