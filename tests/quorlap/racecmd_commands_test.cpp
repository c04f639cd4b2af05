/*
 * Exercises the race commands on a heat in a test database: start, pause, flags, end, restart,
 * lock, delete and reversing the start order. A test writes rows directly, selects an activity,
 * queues the answer to a question where one is expected and calls the command. It then compares
 * the stored rows with what the race object recorded, such as polls, windows shown and reset
 * requests. Further tests refuse a write or end the connection in the middle of a command, to show
 * that a command is stored whole or not at all.
 */
#include "keldra/db/dbexception.h"
#include "keldra/db/kalverorecord.h"
#include "tests/quorlap/racecmd_fixture.h"

namespace {
using namespace MessageBox;

// Starts each test with a prepared heat that ends at 10 laps and has one driver, Anna, in start
// position 1.
class HeatStartTest : public RaceTest {
protected:
    void SetUp() override {
        RaceTest::SetUp();
        heat = Act("Heat 1");
        m_Db.Exec(QStringLiteral("UPDATE activity SET when_to_finish='10',who_to_finish='Lap',"
                                 "who_to_calculate_result='NumberOfLaps' WHERE autoid=%1")
                      .arg(heat));
        anna = Part(heat, Person("Anna", "Berg"), Car(1), 1);
    }
    int heat = 0;
    int anna = 0;
};

TEST_F(HeatStartTest, PreparedHeatRunsFromServerTimeOnceAwaitedWithItsWindows) {
    Select(heat);
    commands.OnStartRace();
    // The start may lie up to 60 seconds from the server's clock, which leaves room for a slow
    // machine. clock_timestamp() is used because it gives the actual time of the call.
    EXPECT_EQ(
        Row("activity", heat,
            "status,abs(extract(epoch from start-clock_timestamp()::timestamp))<60,pause_time,stopp IS NULL"),
        "Running|t|0|t");
    commands.OnStartRace(); // already running: nothing more
    EXPECT_EQ(commands.AwaitedHeats(), std::vector<int>{heat});
    // One window entry and one poll after two calls show that the second start had no effect of
    // its own.
    EXPECT_EQ(race.shown, std::vector<int>{heat});
    EXPECT_EQ(race.polls, 1);
    EXPECT_TRUE(Texts().isEmpty());
}

TEST_F(HeatStartTest, WithSetting34TheHeatStandsStoppedFromItsStart) {
    Setting(34, 1);
    Select(heat);
    commands.OnStartRace();
    // Start and stop hold the same time, so no race time has passed while the heat waits in
    // Stopped.
    EXPECT_EQ(Row("activity", heat, "status,start=stopp,start IS NOT NULL"), "Stopped|t|t");
}

TEST_F(HeatStartTest, WithoutTheLinkText336AndNothingWritten) {
    race.link = false;
    Select(heat);
    commands.OnStartRace();
    EXPECT_EQ(Texts(), QStringList{CMiString::GetLangString(336)});
    EXPECT_EQ(Status(heat), "Prepared");
    EXPECT_EQ(race.polls, 0);
}

TEST_F(HeatStartTest, RefusedStartsWriteNothingOpenNothingAndDoNotPoll) {
    // Each case builds one obstacle to starting the heat. make runs after the common cleanup, so
    // the obstacles do not add up.
    struct Case {
        const char* name;
        std::function<int()> make; // returns the activity to select
    };
    const std::vector<Case> cases = {
        {"unlocked start-position rule",
         [&] {
             const int source = Act("Source", "Finished");
             m_Db.Exec(
                 QStringLiteral("INSERT INTO generatestartpos (activity,activitysource,startposmin,resultmin,"
                                "locked) VALUES (%1,%2,1,1,0)")
                     .arg(heat)
                     .arg(source));
             return heat;
         }},
        {"transponder in a running heat",
         [&] {
             const int other = Act("Other", "Running");
             m_Db.Exec(QStringLiteral(
                           "INSERT INTO participant (activity,person,car,startpos,active,transponder,disq) "
                           "SELECT %1,person,car,1,1,transponder,0 FROM participant WHERE autoid=%2")
                           .arg(other)
                           .arg(anna));
             // Both drivers get the same transponder, one in the selected heat and one in the
             // running heat. The number is above 2147483647, the largest signed 32-bit value, so
             // it also needs a wider type to be compared correctly.
             m_Db.Exec(
                 QStringLiteral("UPDATE participant SET transponder=4000000001 WHERE activity IN (%1,%2)")
                     .arg(heat)
                     .arg(other));
             return heat;
         }},
        {"group",
         [&] {
             // A child is enough to make the selected heat a group, which cannot be started
             // itself.
             Act("Child", "Prepared", heat);
             return heat;
         }},
        {"finished while setting 20 is 0",
         [&] {
             Edit(heat, "status='Finished'");
             return heat;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start-position rules and participants go before the activities they name. The heat and
        // its own driver stay for the next case.
        m_Db.Exec("DELETE FROM generatestartpos");
        m_Db.Exec(QStringLiteral("DELETE FROM participant WHERE activity<>%1").arg(heat));
        m_Db.Exec(QStringLiteral("DELETE FROM activity WHERE autoid<>%1").arg(heat));
        Edit(heat, "status='Prepared'");
        // The rows were changed by direct SQL rather than by a command, so both tables are
        // reported as changed from outside before the heat is selected.
        External("U_ACTIVITY");
        External("U_PARTICIPANT");
        const int id = c.make();
        // Read after make, because the last case sets Finished itself; the refused start has to
        // leave whichever status it found.
        const QString before = Status(id);
        Select(id);
        // Cleared after the selection, so that only what the command does is counted.
        race.polls = 0;
        race.shown.clear();
        commands.OnStartRace();
        EXPECT_EQ(Status(id), before);
        EXPECT_TRUE(race.shown.empty());
        EXPECT_EQ(race.polls, 0);
    }
}

TEST_F(HeatStartTest, FinishedHeatStartsAgainOnYesKeepingPointsPenaltiesAndLaps) {
    Setting(20, 1);
    // The flags start as 4|2 = 6 and are expected to end as 2: the new start clears bit 4 and
    // keeps bit 2.
    m_Db.Exec(QStringLiteral(
                  "UPDATE activity SET status='Finished',flags=4|2,start=now(),stopp=now() WHERE autoid=%1")
                  .arg(heat));
    // Every field gets a value other than its cleared one, so the check below can tell the fields
    // that are reset from the points and penalty points that are kept.
    m_Db.Exec(QStringLiteral("UPDATE participant SET finished=1,abandon=1,resultpos=1,notstarted=1,point=10,"
                             "penaltypoint=2 WHERE autoid=%1")
                  .arg(anna));
    LapRow(1, anna, 1000, 30000);
    Select(heat);
    // A No must leave both the status and the driver's result as they were; the same question
    // comes again for the Yes.
    Answer(IDNO);
    commands.OnStartRace();
    EXPECT_EQ(Status(heat), "Finished");
    EXPECT_EQ(Row("participant", anna, "resultpos"), "1");

    Answer(IDYES);
    commands.OnStartRace();
    EXPECT_EQ(Texts(), (QStringList{CMiString::GetLangString(800), CMiString::GetLangString(800)}));
    // resultpos becomes NULL, shown as -1. Points stay 10 and penalty points 2, unlike a restart,
    // which clears them too.
    EXPECT_EQ(
        Row("participant", anna, "finished,abandon,coalesce(resultpos,-1),notstarted,point,penaltypoint"),
        "0|0|-1|0|10|2");
    EXPECT_EQ(Row("activity", heat, "status,flags"), "Running|2");
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM lap WHERE status=0"), "1");
    EXPECT_EQ(race.shown, std::vector<int>{heat});
}

TEST_F(HeatStartTest, PauseAndFlagsFollowTheirTableWithoutTheLink) {
    race.link = false;
    struct Case {
        const char* from;
        void (RaceCommands::*command)();
        const char* to;
    };
    // Pausing works from Running and leaves Prepared alone. A flag already shown stays as it is,
    // and Red can change straight to Yellow.
    const Case cases[] = {
        {"Running", &RaceCommands::OnPauseRace, "Stopped"},
        {"Red", &RaceCommands::OnYellowRace, "Yellow"},
        {"Yellow", &RaceCommands::OnYellowRace, "Yellow"},
        {"Prepared", &RaceCommands::OnPauseRace, "Prepared"},
        {"Running", &RaceCommands::OnRedRace, "Red"},
        {"Red", &RaceCommands::OnRedRace, "Red"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        // STOPP is emptied for each case, so a value found after a pause can only come from the
        // command.
        Edit(heat, QStringLiteral("status='%1',start=now(),stopp=NULL").arg(c.from));
        External("U_ACTIVITY");
        Select(heat);
        (commands.*c.command)();
        EXPECT_EQ(Status(heat), c.to);
        if (QString(c.to) == "Stopped") {
            EXPECT_EQ(Row("activity", heat, "stopp IS NOT NULL"), "t"); // the pause stamps STOPP
        }
    }
    // The count is not reset between the cases, so 0 here covers all of them.
    EXPECT_EQ(race.polls, 0);
}

TEST_F(HeatStartTest, StartOnAStoppedHeatResumesAddingThePause) {
    // The pause grows by whatever time a busy machine takes between the stop and the start.
    const QString before = m_Db.Value("SELECT clock_timestamp()::text");
    // The heat started 60 seconds ago and stopped 30 seconds ago with no earlier pause. Resuming
    // must therefore add about 30 to pause_time, and counting from the start by mistake would give
    // about 60.
    m_Db.Exec(QStringLiteral(
                  "UPDATE activity SET status='Stopped',start=clock_timestamp()::timestamp - interval "
                  "'60 s',stopp=clock_timestamp()::timestamp - interval '30 s',pause_time=0 WHERE autoid=%1")
                  .arg(heat));
    Select(heat);
    commands.OnStartRace();
    // The upper limit grows with the time since the test began. If 2.3 seconds have passed, ceil
    // gives 3 and the pause may be up to 34. The clock was read before the stop was written, so
    // the whole delay is covered.
    EXPECT_EQ(Row("activity", heat,
                  "status,pause_time between 29 and 31 + ceil(extract(epoch FROM clock_timestamp() - '" +
                      before + "'::timestamptz)),stopp IS NULL"),
              "Running|t|t");
    EXPECT_TRUE(Texts().isEmpty());
    // Resuming opens no windows, unlike the first start of a heat.
    EXPECT_TRUE(race.shown.empty());
}

// Puts one driver of each kind into a running heat: Anna has finished, Bo has a lap but has not
// finished, and Cid has no lap at all.
class EndTest : public HeatStartTest {
protected:
    void SetUp() override {
        HeatStartTest::SetUp();
        m_Db.Exec(
            QStringLiteral("UPDATE activity SET status='Running',start=now() WHERE autoid=%1").arg(heat));
        m_Db.Exec(QStringLiteral("UPDATE participant SET finished=1 WHERE autoid=%1").arg(anna));
        bo = Part(heat, Person("Bo", "Ek"), Car(2), 2);
        cid = Part(heat, Person("Cid", "Ny"), Car(3), 3);
        LapRow(1, bo, 1000, 30000);
    }
    int bo = 0;
    int cid = 0;
};

TEST_F(EndTest, UnfinishedDriversAbandonInOneStatementAndTheHeatFinishes) {
    Select(heat);
    Answer(IDNO);
    commands.OnEndRace();
    EXPECT_EQ(Status(heat), "Running");

    // Marked after the refused attempt, so the statement count below belongs to the confirmed end
    // alone.
    const int mark = Mark();
    Answer(IDYES);
    commands.OnEndRace();
    EXPECT_EQ(Row("participant", anna, "abandon,notstarted"), "0|0");
    // Bo and Cid both abandon, but only Cid, who has no lap, is also marked as not started. Anna
    // had finished and keeps 0 in both.
    EXPECT_EQ(Row("participant", bo, "abandon,notstarted"), "1|0");
    EXPECT_EQ(Row("participant", cid, "abandon,notstarted"), "1|1");
    // Two drivers change in a single participant update.
    EXPECT_EQ(Since(mark, "UPDATE DBA.PARTICIPANT"), 1);
    EXPECT_EQ(Row("activity", heat, "status,stopp IS NOT NULL"), "Finished|t");
    EXPECT_EQ(commands.AwaitedHeats(), std::vector<int>{heat});
    // Two calls but one reset: answering No must not request one.
    EXPECT_EQ(race.resets, 1);
}

TEST_F(EndTest, RestartVoidsCountingLapsClearsDriversAndPreparesTheTree) {
    const int group = Act("Group", "Finished");
    // The flags 5|2 make 7. The restart is expected to leave 2, so bits 1 and 4 are cleared and
    // bit 2 survives.
    m_Db.Exec(QStringLiteral(
                  "UPDATE activity SET parent=%1,status='Finished',flags=5|2,stopp=now() WHERE autoid=%2")
                  .arg(group)
                  .arg(heat));
    m_Db.Exec(QStringLiteral("UPDATE participant SET finished=1,abandon=1,resultpos=2,point=8,penaltylap=1,"
                             "varning=1,penaltypoint=3,penaltytime=500,notstarted=1 WHERE activity=%1")
                  .arg(heat));
    // Together with Bo's lap from SetUp there are now three laps, with status 0, 5 and 2.
    LapRow(2, bo, 2000, 30000);
    m_Db.Exec("UPDATE lap SET status=5 WHERE autoid=2");
    LapRow(3, bo, 3000, 30000);
    m_Db.Exec("UPDATE lap SET status=2 WHERE autoid=3");
    Select(heat);
    Answer(IDYES);
    commands.OnRestartRace();
    EXPECT_EQ(Texts(), QStringList{CMiString::GetLangString(333)});
    // Status 0 and 5 count as laps and become 3, the status of a voided lap. The lap with status 2
    // did not count and keeps its status.
    EXPECT_EQ(m_Db.Value("SELECT string_agg(status::text,',' ORDER BY autoid) FROM lap"), "3,3,2");
    // DISTINCT folds the three drivers into one text, so a driver left with a different value
    // would add a second part after a semicolon. The coalesce calls matter because concat_ws skips
    // NULL, which would drop a field without trace.
    EXPECT_EQ(
        m_Db.Value(QStringLiteral("SELECT string_agg(DISTINCT concat_ws('|',abandon,finished,"
                                  "coalesce(resultpos,-1),coalesce(point,-1),penaltylap,varning,penaltypoint,"
                                  "penaltytime,notstarted),';') FROM participant WHERE activity=%1")
                       .arg(heat)),
        "0|0|-1|-1|0|0|0|0|0");
    EXPECT_EQ(Row("activity", heat, "status,start IS NULL,stopp IS NULL,pause_time,flags"),
              "Prepared|t|t|0|2");
    // The parent was Finished as well and has to follow its heat back to Prepared.
    EXPECT_EQ(Status(group), "Prepared");
    EXPECT_FALSE(conn.InTransaction());
    EXPECT_EQ(race.resets, 1);
}

TEST_F(EndTest, RestartIsRefusedWithoutQuestionForStatusesKindsAndRights) {
    struct Case {
        const char* name;
        QString assignments;
        bool child;
    };
    const Case cases[] = {
        {"prepared", "status='Prepared'", false},
        {"red", "status='Red'", false},
        {"yellow", "status='Yellow'", false},
        {"locked", "status='Locked'", false},
        {"group", "status='Finished'", true},
        {"no finish value", "status='Finished',when_to_finish=''", false},
        {"limited rights", "status='Finished',limited_rights=1", false},
    };
    // Each case first undoes the previous one: the child is removed, then the finish value and
    // rights are put back, and only then are the case's own assignments applied.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_Db.Exec(QStringLiteral("DELETE FROM activity WHERE parent=%1").arg(heat));
        Edit(heat, "when_to_finish='10',limited_rights=0");
        Edit(heat, c.assignments);
        if (c.child)
            Act("Child", "Finished", heat);
        External("U_ACTIVITY");
        Select(heat);
        race.polls = 0;
        commands.OnRestartRace();
        // No answer is queued and no text may appear, so the refusal comes before any question.
        // Bo's lap is there to be voided if the restart went ahead after all.
        EXPECT_TRUE(Texts().isEmpty());
        EXPECT_EQ(race.polls, 0);
        EXPECT_EQ(m_Db.Value("SELECT count(*) FROM lap WHERE status=3"), "0");
    }
}

// A reset is requested only if the command's write was committed and no other heat is running. The
// table varies the command, the status, a second running heat and a failing write.
TEST_F(EndTest, ResetRequestOnlyWhenNoOtherHeatRunsAndTheWriteCommitted) {
    struct Case {
        const char* name;
        const char* status;
        bool restart;
        bool otherRunning;
        bool failWrite;
        int resets;
    };
    const Case cases[] = {
        {"end of the only running heat", "Running", false, false, false, 1},
        {"restart of the only running heat", "Running", true, false, false, 1},
        {"end beside a second running heat", "Running", false, true, false, 0},
        {"end of a prepared heat while another runs", "Prepared", false, true, false, 0},
        {"restart of a finished heat while another runs", "Finished", true, true, false, 0},
        {"restart that rolls back", "Running", true, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the "Second" heat of an earlier case, which has no participants. The heat under
        // test has some and is spared.
        m_Db.Exec(
            QStringLiteral("DELETE FROM activity WHERE autoid<>%1 AND autoid NOT IN (SELECT activity FROM "
                           "participant)")
                .arg(heat));
        Edit(heat, QStringLiteral("status='%1',start=now()").arg(c.status));
        if (c.otherRunning)
            Act("Second", "Running");
        External("U_ACTIVITY");
        Select(heat);
        race.resets = 0;
        // Refuses the lap update by throwing as the database would, which forces the restart to
        // roll back. The hook is removed right after the command, so the checks and later cases
        // run without it.
        if (c.failWrite)
            conn.before = [](const QString& sql) {
                if (sql.startsWith("UPDATE DBA.LAP"))
                    throw CDBException("HY000 -1 test", "Refused statement");
            };
        Answer(IDYES);
        c.restart ? commands.OnRestartRace() : commands.OnEndRace();
        conn.before = nullptr;
        EXPECT_EQ(race.resets, c.resets);
        // Holds for the refused write too: a failed command must not leave its transaction open.
        EXPECT_FALSE(conn.InTransaction());
        // Drops the texts and any answer not used, so that one case cannot feed the next.
        TestPrompter().Clear();
    }
}

TEST_F(EndTest, ALostConnectionBeforeAnyStatementStoresNothingAndTheNextCommandWorks) {
    m_Db.Exec(QStringLiteral("UPDATE activity SET flags=4 WHERE autoid=%1").arg(heat));
    using Command = void (RaceCommands::*)();
    struct Case {
        const char* name;
        const char* status;
        Command command;
        const char* after;
    };
    // Starting a finished heat is refused while this setting is 0, so the third case needs it.
    Setting(20, 1);
    const Case cases[] = {
        {"restart", "Running", &RaceCommands::OnRestartRace, "Prepared"},
        {"end", "Running", &RaceCommands::OnEndRace, "Finished"},
        {"start of a finished heat", "Finished", &RaceCommands::OnStartRace, "Running"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool done = false;
        // Round n ends the connection at the command's nth counted statement, until a round gets
        // through uncut. A command with three such statements is cut in rounds 1 to 3 and
        // completes in round 4. The limit of 40 only keeps a faulty command from looping forever.
        for (int n = 1; !done && n < 40; ++n) {
            m_Db.Exec(QStringLiteral(
                          "UPDATE activity SET status='%1',start=now(),stopp=now(),flags=4 WHERE autoid=%2")
                          .arg(c.status)
                          .arg(heat));
            m_Db.Exec("UPDATE lap SET status=0");
            // Bo's abandon mark starts as the opposite of what the command would store: 1 before a
            // start, which clears it, and 0 before an end, which sets it. An unchanged count then
            // shows that nothing was written.
            m_Db.Exec(QStringLiteral("UPDATE participant SET abandon=CASE WHEN autoid=%1 THEN %2 ELSE 0 "
                                     "END,notstarted=0,finished=0")
                          .arg(bo)
                          .arg(c.command == &RaceCommands::OnStartRace ? 1 : 0));
            External("U_ACTIVITY");
            External("U_PARTICIPANT");
            Select(heat);
            TestPrompter().Clear();
            Answer(IDYES);
            int seen = 0;
            bool cut = false;
            const int mark = Mark();
            conn.before = [&](const QString& sql) {
                // Only the command's writes and its status look count.
                if ((!sql.startsWith("UPDATE DBA.") && !sql.startsWith("SELECT STATUS")) ||
                    sql.contains("REFRESH"))
                    return;
                // The server process behind the commands' connection is ended through the test's
                // own connection, which stays usable for the checks.
                if (++seen == n) {
                    cut = true;
                    m_Db.Terminate(conn.BackendPid());
                }
            };
            (commands.*c.command)();
            conn.before = nullptr;
            EXPECT_FALSE(conn.InTransaction());
            // No cut means the command ran out of statements before n, so this round must store
            // its full result. It uses the same connection object that was lost in the earlier
            // rounds, and nothing in the loop reopens it explicitly.
            if (!cut) {
                EXPECT_EQ(Status(heat), c.after);
                done = true;
                break;
            }
            (void)mark;
            EXPECT_EQ(Status(heat), c.status) << "statement " << n;
            EXPECT_EQ(m_Db.Value("SELECT count(*) FROM lap WHERE status=3"), "0") << "statement " << n;
            EXPECT_EQ(m_Db.Value("SELECT count(*) FROM participant WHERE abandon=1"),
                      c.command == &RaceCommands::OnStartRace ? "1" : "0")
                << "statement " << n;
            EXPECT_EQ(Texts().size(), 2) << "statement " << n; // the question and one message
        }
        // Fails if the loop reached its limit without one uncut round.
        EXPECT_TRUE(done);
    }
}

TEST_F(EndTest, AHeatLockedByAnotherProgramMeanwhileKeepsEverything) {
    m_Db.Exec(QStringLiteral("UPDATE activity SET status='Finished' WHERE autoid=%1").arg(heat));
    m_Db.Exec(QStringLiteral("UPDATE participant SET resultpos=1 WHERE autoid=%1").arg(bo));
    Select(heat);
    // The lock is written after the selection and not announced, so the heat was still Finished
    // when it was selected. The restart must notice the stored status rather than rely on what was
    // loaded.
    m_Db.Exec(QStringLiteral("UPDATE activity SET status='Locked' WHERE autoid=%1").arg(heat));
    Answer(IDYES);
    commands.OnRestartRace();
    EXPECT_EQ(Status(heat), "Locked");
    EXPECT_EQ(Row("participant", bo, "resultpos"), "1");
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM lap WHERE status=0"), "1");
    EXPECT_EQ(race.resets, 0);
}

TEST_F(EndTest, LockUnlockAndDelete) {
    const int group = Act("Group", "Finished");
    m_Db.Exec(QStringLiteral("UPDATE activity SET parent=%1,status='Finished' WHERE autoid=%2")
                  .arg(group)
                  .arg(heat));
    // Locking the group also locks the heat below it. Both ids are reported in one call, the group
    // first.
    Select(group);
    commands.OnLockRace();
    EXPECT_EQ(Status(group), "Locked");
    EXPECT_EQ(Status(heat), "Locked");
    ASSERT_EQ(race.locked.size(), 1u);
    EXPECT_EQ(race.locked[0], (std::vector<int>{group, heat}));
    EXPECT_EQ(race.startPos, 1);

    // Unlocking is tried on the heat alone and brings it back to Finished.
    Select(heat);
    commands.OnUnLockRace();
    EXPECT_EQ(Status(heat), "Finished");

    const int fresh = Act("Fresh");
    const int child = Act("Fresh heat", "Prepared", fresh);
    Select(fresh);
    Answer(IDYES);
    commands.OnDeleteRace();
    EXPECT_EQ(Texts(), QStringList{CMiString::GetLangString(332)});
    // Deleting sets flag 32 on the activity and its child, and both rows stay in the table.
    EXPECT_EQ(
        m_Db.Value(QStringLiteral("SELECT string_agg((flags & 32)::text,',' ORDER BY autoid) FROM activity "
                                  "WHERE autoid IN (%1,%2)")
                       .arg(fresh)
                       .arg(child)),
        "32,32");
    // After loading again, the marked activity is no longer found, although its row still exists.
    Load();
    EXPECT_EQ(Find(fresh), nullptr);
}

TEST_F(HeatStartTest, ReverseStartOrderTakesOnlyANumberInRange) {
    const int bo = Part(heat, Person("Bo", "Ek"), Car(2), 2);
    const int cid = Part(heat, Person("Cid", "Ny"), Car(3), 3);
    const int dan = Part(heat, Person("Dan", "Al"), Car(4), 4);
    // With four drivers the valid numbers are 2 to 4. 1 and 5 lie just outside, and "3x" shows
    // that a leading digit is not enough.
    for (const char* typed : {"1", "5", "abc", "3x"}) {
        SCOPED_TRACE(typed);
        TestPrompter().Clear();
        Select(heat);
        race.typed = typed;
        commands.OnReverseStartOrder();
        // The message is filled with 4, the number of drivers and so the highest number accepted.
        EXPECT_EQ(Texts(), QStringList{CheckedFormat(CMiString::GetLangString(655), {"4"})});
        EXPECT_EQ(m_Db.Value("SELECT string_agg(startpos::text,',' ORDER BY autoid) FROM participant"),
                  "1,2,3,4");
    }
    race.typed = "3";
    const int mark = Mark();
    commands.OnReverseStartOrder();
    EXPECT_EQ(
        m_Db.Value(QStringLiteral("SELECT string_agg(startpos::text,',' ORDER BY autoid) FROM participant "
                                  "WHERE autoid IN (%1,%2,%3,%4)")
                       .arg(anna)
                       .arg(bo)
                       .arg(cid)
                       .arg(dan)),
        "3,2,1,4");
    // Reversing the first three turns 1,2,3,4 into 3,2,1,4. The middle driver keeps position 2 and
    // the fourth is out of range, so only two positions are written.
    EXPECT_EQ(Since(mark, "STARTPOS="), 2);
}
} // namespace
