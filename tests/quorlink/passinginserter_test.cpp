/*
 * Puts hand-made passings into the inserter's queue, runs it against a test database and checks
 * what comes out: rows in dba.lap, lap packets in a sink, log texts, notices, timers and flags. A
 * test sets up heats, drivers or bare cars, queues times in milliseconds with Pass() and then
 * calls InsertPassings(), whose result tells whether the run went through. Laps() gives the stored
 * laps as "participant|laptime|status", with NULL for a lap that belongs to nobody. Settings go in
 * through Apply() before the passings they should govern, while the last test reads them from the
 * tables instead.
 */
#include "tests/quorlink/insertionharness.h"

#include <gtest/gtest.h>

namespace {
// Joins the lines with nothing between them, so a searched text has to bring its own "\n\r" where
// a line ends.
QString LogText(const std::deque<std::string>& lines) {
    QString text;
    for (const std::string& line : lines)
        text += QString::fromStdString(line);
    return text;
}
} // namespace

TEST_F(InsertionTest, PassingsBecomeLapsInTimeOrderWithLapTimesAndPackets) {
    const int heat = Heat();
    const int p = Driver(heat, 4000000001u, 1);
    // Queued out of time order on purpose. Sorted, they are 1000, 61500 and 121000, so the first
    // lap has time 0 and the others 61500 - 1000 = 60500 and 121000 - 61500 = 59500.
    Pass(4000000001u, 121000);
    Pass(4000000001u, 1000);
    Pass(4000000001u, 61500);
    EXPECT_TRUE(m_Inserter.InsertPassings());
    EXPECT_TRUE(m_Inserter.Queue().empty());
    const QString pp = QString::number(p);
    EXPECT_EQ(Laps(), (QStringList{pp + "|0|0", pp + "|60500|0", pp + "|59500|0"}));
    // Ids start at 1 in the empty table and follow passing time, not the order of queueing.
    // Strength 100 and hit 10 are what Pass() uses when the test gives none.
    EXPECT_EQ(
        m_Db.Column("SELECT autoid::text || ' ' || transponder || ' ' || strength || ' ' || hit || ' ' || "
                    "(realtime = edited) FROM dba.lap ORDER BY autoid"),
        (QStringList{"1 4000000001 100 10 true", "2 4000000001 100 10 true", "3 4000000001 100 10 true"}));
    ASSERT_EQ(m_Sink.laps.size(), 3u);
    EXPECT_EQ(m_Sink.laps[1].lapAutoId, 2);
    EXPECT_EQ(m_Sink.laps[1].lapTime, 60500);
    EXPECT_EQ(m_Sink.laps[1].activityAutoId, heat);
    EXPECT_EQ(m_Sink.laps[1].participantAutoId, pp);
    EXPECT_EQ(m_Sink.laps[2].passingTime, 121000);
    EXPECT_EQ(m_Sink.laps[2].transponder, 4000000001u);
    // The server time kept by the inserter is that of the newest lap, so it has to match the last
    // packet.
    EXPECT_EQ(m_Sink.laps[2].realTime, m_Inserter.LastLapServerTime());
    EXPECT_TRUE(m_Inserter.Flags().lapInserted);
    EXPECT_EQ(m_Timers.running[FrameTimer::Refresh], FrameTimer::RefreshMs);
    // The sequence number belongs to the passing and follows the order of queueing: 61500 was
    // queued third, so its lap of 60500 is logged as sequence 3 although it is stored second.
    EXPECT_TRUE(LogText(m_Inserter.LogQueue())
                    .contains("Sequence 3 Time=60500 Transponder =4000000001 Strength=100 Hit=10\n\r"));
}

TEST_F(InsertionTest, LapIdsContinueFromTheStoredLapsAndAfterAFailedTransaction) {
    const int heat = Heat();
    Driver(heat, 7, 1);
    // Gives the counter a start: the highest stored id is 41, so the first lap stored by the
    // inserter gets 42.
    m_Db.Exec("INSERT INTO dba.lap (autoid, laptime, status) VALUES (41, 0, 3)");
    Pass(7, 1000);
    ASSERT_TRUE(m_Inserter.InsertPassings());
    // Another program stores a lap meanwhile: the counter goes on from its own value...
    m_Db.Exec("INSERT INTO dba.lap (autoid, laptime, status) VALUES (43, 0, 3)");
    Pass(7, 70000);
    // The counter now offers 43, which is taken, so the run fails. The passing has to stay queued:
    // the next call stores it as 44 with no new Pass() between.
    EXPECT_FALSE(m_Inserter.InsertPassings());
    // ... and after the failure it reads the table again.
    EXPECT_TRUE(m_Inserter.InsertPassings());
    EXPECT_EQ(m_Db.Column("SELECT autoid::text FROM dba.lap WHERE transponder = 7 ORDER BY autoid"),
              (QStringList{"42", "44"}));
}

// One row of the filter table: the three minimums, the passings fed in and the laps that should be
// left.
struct FilterCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only letters and digits.
    const char* name;
    int minStrength, minHits, minLapTime;
    std::vector<std::tuple<int64_t, uint32_t, uint32_t>> passings; // time, strength, hits
    // Without the participant, whose id is known only once the test has created the driver; the
    // test body puts it in front.
    QStringList laps;                                              // laptime|status
    const char* logged;
};

// GoogleTest finds this overload through the type of its argument and uses it to show the
// parameter, which would otherwise be printed as raw bytes.
void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.name;
}

class InsertionFilters : public InsertionTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(InsertionFilters, DropsWhatTheRulesSay) {
    const FilterCase& c = GetParam();
    InsertionSettings s;
    s.minStrength = c.minStrength;
    s.minHits = c.minHits;
    s.minLapTime = c.minLapTime;
    Apply(s);
    const int heat = Heat();
    const QString p = QString::number(Driver(heat, 55, 1));
    for (const auto& [time, strength, hits] : c.passings)
        Pass(55, time, strength, hits);
    EXPECT_TRUE(m_Inserter.InsertPassings());
    QStringList expected;
    for (const QString& lap : c.laps)
        expected << p + "|" + lap;
    EXPECT_EQ(Laps(), expected);
    // A case with an empty text expects no particular log line and skips this check.
    if (*c.logged) {
        EXPECT_TRUE(m_Log.Text().contains(c.logged)) << m_Log.Text().toStdString();
    }
    // A refused passing must leave the queue as a stored one does, or it would be tried again on
    // each run.
    EXPECT_TRUE(m_Inserter.Queue().empty());
}

// The cases sit on the edges: a value equal to the minimum passes and one below it is dropped. In
// ShortLap 13499 - 1000 = 12499 is refused, and 13500 is then measured from 1000, not from the
// refused passing, which gives exactly 12500. In WeakSignal and FewHits the refused first passing
// does not count as the start either, so the second one gets lap time 0. SameTime and NoMinimum
// show that with no minimum a lap of 1 ms is stored, but a repeated time is still refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, InsertionFilters,
    ::testing::Values(
        FilterCase{"WeakSignal",
                   50,
                   0,
                   0,
                   {{1000, 49, 5}, {2000, 50, 5}},
                   {"0|0"},
                   "Transponder = 55 Passingtime =1000 sequence=1 Strength= 49 Hit=5 Flag=0 Strength to low"},
        FilterCase{"FewHits", 0, 6, 0, {{1000, 9, 5}, {2000, 9, 6}}, {"0|0"}, "Hit=5 Flag=0 Hits to few"},
        FilterCase{"SameTime",
                   0,
                   0,
                   0,
                   {{1000, 1, 1}, {1000, 1, 1}},
                   {"0|0"},
                   "Passing already registered Transponder = 55 Passingtime =1000 sequence=2"},
        FilterCase{"ShortLap",
                   0,
                   0,
                   12500,
                   {{1000, 1, 1}, {13499, 1, 1}, {13500, 1, 1}},
                   {"0|0", "12500|0"},
                   "Laptime to low Transponder = 55 Passingtime =13499 sequence=2 Strength= 1 Hit=1 Flag=0 "
                   "Laptime =12499"},
        FilterCase{"NoMinimum", 0, 0, 0, {{1000, 1, 1}, {1001, 1, 1}}, {"0|0", "1|0"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InsertionTest, PassingEarlierThanTheStoredLastIsAlreadyRegistered) {
    const int heat = Heat();
    const int p = Driver(heat, 9, 1);
    // The two rows differ in status: 50000 counts as the last passing, 90000 does not. The queued
    // 40000 therefore lies before the last one and is refused.
    m_Db.Exec(
        QStringLiteral("INSERT INTO dba.lap (autoid, participant, transponder, passingtime, laptime, status) "
                       "VALUES (1, %1, 9, 50000, 0, 0), (2, %1, 9, 90000, 0, 3)")
            .arg(p));
    Pass(9, 40000);
    Pass(9, 80000);
    EXPECT_TRUE(m_Inserter.InsertPassings());
    // The lap of status 3 is not the last passing: 80000 follows 50000.
    EXPECT_EQ(m_Db.Column("SELECT laptime::text FROM dba.lap WHERE autoid > 2"), QStringList{"30000"});
    EXPECT_TRUE(m_Log.Text().contains("Passing already registered Transponder = 9 Passingtime =40000"));
}

TEST_F(InsertionTest, PassingsWellBeforeTheStoredOnesAreNoticedOncePerTransponderAndHeat) {
    const int first = Heat();
    const int second = Heat("Running", "Lap", "10", "NumberOfLaps", 30);
    const int p9 = Driver(first, 9, 1);
    const int p10 = Driver(first, 10, 2);
    const int p11 = Driver(second, 11, 1);
    // The newest stored time is 900000 for each of the three transponders, and ages are measured
    // from it. Each arg() fills every occurrence of the lowest marker left, so p9 goes into both
    // %1.
    m_Db.Exec(
        QStringLiteral("INSERT INTO dba.lap (autoid, participant, transponder, passingtime, laptime, status) "
                       "VALUES (1, %1, 9, 100000, 0, 0), (2, %1, 9, 900000, 0, 0), "
                       "(3, %2, 10, 900000, 0, 0), (4, %3, 11, 900000, 0, 0)")
            .arg(p9)
            .arg(p10)
            .arg(p11));
    Pass(9, 900000); // the same passing again
    Pass(9, 845000); // a little older
    Pass(9, 100000); // a stored one sent again
    Pass(9, 200000); // older than any: the clock went back
    Pass(9, 210000);
    Pass(10, 300000);
    Pass(11, 300000);
    // For transponder 9, 845000 is only 55 s old and 100000 matches a stored lap, so neither
    // causes a notice. 200000 is 700 s old and does; 210000 follows in the same heat and adds
    // none. Transponders 10 and 11 are each 600 s behind. The count of 4 below shows that no
    // passing was stored, noticed or not.
    EXPECT_TRUE(m_Inserter.InsertPassings());
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM dba.lap"), "4");
    // A copy, so clearing the inserter's own list further down leaves these texts alone.
    const auto notices = m_Inserter.Notices();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0],
              "Transponder 9: passings 700.000 s older than its last lap stored in Heat are refused "
              "as repeats until the heat is ended or restarted. A decoder whose clock started again "
              "sends such passings.");
    EXPECT_TRUE(notices[1].startsWith("Transponder 10: passings 600.000 s older"));
    EXPECT_TRUE(notices[2].startsWith("Transponder 11: passings 600.000 s older"));
    EXPECT_EQ(m_Log.Text().count("A decoder whose clock started again"), 3);

    // Ended or restarted heats start afresh.
    m_Inserter.Notices().clear();
    // Also forgets which transponders were noticed, so the same 200000 brings a fresh notice
    // although the stored laps have not changed.
    m_Inserter.ClearLastPassings();
    Pass(9, 200000);
    EXPECT_TRUE(m_Inserter.InsertPassings());
    EXPECT_EQ(m_Inserter.Notices().size(), 1u);
}

TEST_F(InsertionTest, UnknownTransponderGetsCarAndActiveParticipantInTheHeatStartedLast) {
    InsertionSettings s;
    s.newParticipantsActive = true;
    Apply(s);
    // Both heats are running, and the last argument is how many seconds ago they started: 120
    // against 30, so the second is the one to take the newcomer.
    Heat("Running", "Lap", "10", "NumberOfLaps", 120);
    const int later = Heat("Running", "Lap", "10", "NumberOfLaps", 30);
    Pass(777, 1000);
    Pass(777, 40000);
    EXPECT_TRUE(m_Inserter.InsertPassings());
    EXPECT_EQ(m_Db.Value("SELECT concat_ws('|', name, number, used) FROM dba.car WHERE transponder = 777"),
              "777|777|1");
    // concat_ws leaves out NULL values, so coalesce turns them into text that the comparison can
    // see. The person is named after the transponder, and the participant refers to the car
    // instead of holding the transponder itself.
    EXPECT_EQ(m_Db.Value("SELECT concat_ws('|', p.activity, p.active, pe.name, p.car = c.autoid, "
                         "coalesce(p.transponder::text, 'NULL'), coalesce(p.startpos::text, 'NULL')) "
                         "FROM dba.participant p JOIN dba.person pe ON pe.autoid = p.person "
                         "JOIN dba.car c ON c.transponder = 777"),
              QString::number(later) + "|1|777|t|NULL|NULL");
    const QString p = m_Db.Value("SELECT autoid FROM dba.participant");
    EXPECT_EQ(Laps(), (QStringList{p + "|0|0", p + "|39000|0"}));
    EXPECT_TRUE(m_Inserter.Flags().participantCreated);
}

TEST_F(InsertionTest, InactiveNewParticipantTakesTheOnlyPersonOfTodayAndIsAddedOnce) {
    InsertionSettings s;
    s.newParticipantsActive = false;
    Apply(s);
    const int earlier = Heat("Finished");
    const int heat = Heat();
    const QString anna = m_Db.Value("INSERT INTO dba.person (name) VALUES ('Anna') RETURNING autoid");
    m_Db.Exec(
        QStringLiteral("INSERT INTO dba.participant (activity, person, transponder) VALUES (%1, %2, 31)")
            .arg(earlier)
            .arg(anna));
    Pass(31, 1000);
    Pass(31, 40000);
    EXPECT_TRUE(m_Inserter.InsertPassings());
    // A list with exactly one row proves that the second passing found the participant made by the
    // first and did not add another.
    EXPECT_EQ(m_Db.Column(QStringLiteral("SELECT concat_ws('|', active, person) FROM dba.participant "
                                         "WHERE activity = %1")
                              .arg(heat)),
              QStringList{"0|" + anna});
    // Inactive: the laps belong to the heat but to nobody yet.
    EXPECT_EQ(Laps(), (QStringList{"NULL|0|0", "NULL|39000|0"}));

    // Two persons drove the transponder today: none is taken.
    const QString bo = m_Db.Value("INSERT INTO dba.person (name) VALUES ('Bo') RETURNING autoid");
    m_Db.Exec(
        QStringLiteral("INSERT INTO dba.participant (activity, person, transponder) VALUES (%1, %2, 32), "
                       "(%1, %3, 32)")
            .arg(earlier)
            .arg(anna)
            .arg(bo));
    Pass(32, 1000);
    EXPECT_TRUE(m_Inserter.InsertPassings());
    EXPECT_EQ(m_Db.Value(QStringLiteral("SELECT coalesce(p.person::text, 'NULL') FROM dba.participant p "
                                        "JOIN dba.car c ON c.autoid = p.car WHERE c.transponder = 32")),
              "NULL");
}

TEST_F(InsertionTest, ParticipantWithoutCarIsClaimedByTheFirstCarThatPasses) {
    const int heat = Heat();
    const QString p =
        m_Db.Value(QStringLiteral("INSERT INTO dba.participant (activity, startpos, active, disq, "
                                  "abandon) VALUES (%1, 2, 1, 0, 0) RETURNING autoid")
                       .arg(heat));
    // Both of these have a lower start position than the participant above, but one is
    // disqualified and the other inactive, so the car must pass them over and claim start position
    // 2.
    m_Db.Exec(QStringLiteral("INSERT INTO dba.participant (activity, startpos, active, disq, abandon) VALUES "
                             "(%1, 1, 1, 1, 0), (%1, 0, 0, 0, 0)")
                  .arg(heat));
    const int car = Car(12, 12);
    Pass(12, 1000);
    EXPECT_TRUE(m_Inserter.InsertPassings());
    EXPECT_EQ(m_Db.Value("SELECT car FROM dba.participant WHERE autoid = " + p), QString::number(car));
    EXPECT_EQ(Laps(), QStringList{p + "|0|0"});
    EXPECT_TRUE(m_Inserter.Flags().participantChanged);
}

TEST_F(InsertionTest, WithoutOpenHeatLapsAreStoredAloneOrWaitForTheHeat) {
    const int car = Car(5, 5);
    Pass(5, 1000);
    Pass(5, 2000);
    EXPECT_TRUE(m_Inserter.InsertPassings());
    // With no heat there is nothing to measure a lap from, so the second lap also has time 0,
    // though it came 1000 ms after the first. Status 6 marks both.
    EXPECT_EQ(Laps(), (QStringList{"NULL|0|6", "NULL|0|6"}));
    ASSERT_EQ(m_Sink.laps.size(), 2u);
    EXPECT_FALSE(m_Sink.laps[0].activityAutoId.has_value());
    EXPECT_EQ(m_Sink.laps[0].participantAutoId, "NULL");

    InsertionSettings s;
    s.bufferPassings = true;
    Apply(s);
    Pass(5, 3000);
    Pass(5, 4000);
    // With buffering on and no heat open, the passings stay queued and the retry timer is started,
    // so the table still holds only the two earlier laps.
    m_Inserter.ProcessPassings();
    EXPECT_EQ(Laps().size(), 2);
    EXPECT_EQ(m_Inserter.Queue().size(), 2u);
    EXPECT_EQ(m_Timers.running[FrameTimer::InsertRetry], FrameTimer::InsertRetryMs);
    EXPECT_TRUE(
        LogText(m_Inserter.LogQueue()).contains("Waiting for heat to start! 2 passings buffered!\n\r"));

    const int heat = Heat();
    const QString p = QString::number(Participant(heat, car, 1));
    m_Inserter.OnRetryTimer();
    EXPECT_FALSE(m_Timers.Running(FrameTimer::InsertRetry));
    // mid(2) skips the laps stored without a heat. They do not count as earlier passings in this
    // one: 3000 opens it with time 0 and 4000 follows with 1000.
    EXPECT_EQ(Laps().mid(2), (QStringList{p + "|0|0", p + "|1000|0"}));
}

struct StatusCase {
    const char* name;
    const char* heatStatus;
    int startedSecondsAgo; // 0: stopped before it ran
    bool finished;
    int status;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class LapStatuses : public InsertionTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(LapStatuses, FollowTheHeatAndTheParticipant) {
    const StatusCase& c = GetParam();
    const int heat = Heat(c.heatStatus, "Lap", "100", "NumberOfLaps", c.startedSecondsAgo);
    const int p = Driver(heat, 3, 1);
    if (c.finished)
        m_Db.Exec("UPDATE dba.participant SET finished = 1 WHERE autoid = " + QString::number(p));
    Pass(3, 1000);
    EXPECT_TRUE(m_Inserter.InsertPassings());
    EXPECT_EQ(Laps(), QStringList{QString::number(p) + "|0|" + QString::number(c.status)});
}

// The lap status follows the heat, except that a finished participant gets 2 even while the heat
// runs. A heat that has not run yet takes precedence over that: its laps get 1, finished
// participant or not.
INSTANTIATE_TEST_SUITE_P(Cases, LapStatuses,
                         ::testing::Values(StatusCase{"Running", "Running", 60, false, 0},
                                           StatusCase{"StoppedBeforeItRan", "Stopped", 0, false, 1},
                                           StatusCase{"StoppedAfterRun", "Stopped", 60, false, 2},
                                           StatusCase{"Red", "Red", 60, false, 4},
                                           StatusCase{"Yellow", "Yellow", 60, false, 5},
                                           StatusCase{"FinishedParticipantRunning", "Running", 60, true, 2},
                                           StatusCase{"FinishedParticipantNotRun", "Stopped", 0, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InsertionTest, FirstPassingStartsAStoppedHeatThatNeverRan) {
    InsertionSettings s;
    s.startHeatOnFirstPassing = true;
    Apply(s);
    const int heat = Heat("Stopped", "Lap", "10", "NumberOfLaps", 0);
    const int p = Driver(heat, 8, 1);
    Pass(8, 1000);
    EXPECT_TRUE(m_Inserter.InsertPassings());
    EXPECT_EQ(HeatStatus(heat), "Running");
    // Status 0 shows that the heat was started before the lap's status was chosen; a heat still
    // stopped and not yet run would have given 1, as in the StoppedBeforeItRan case.
    EXPECT_EQ(Laps(), QStringList{QString::number(p) + "|0|0"});
    EXPECT_TRUE(m_Inserter.Flags().heatStatusChanged);
}

TEST_F(InsertionTest, SettingsAreReadAtLogOn) {
    // The CASE has no ELSE and gives NULL for other ids, so the WHERE must name the same five rows
    // or the remaining settings would be wiped.
    m_Db.Exec(
        "UPDATE dba.generalsetting SET value = CASE autoid WHEN 3 THEN '2' WHEN 4 THEN '30' WHEN 34 THEN '1' "
        "WHEN 39 THEN '1' WHEN 40 THEN '4' END WHERE autoid IN (3, 4, 34, 39, 40)");
    // Stored in seconds but kept in milliseconds: 12.5 becomes 12500.
    m_Db.Exec("UPDATE dba.tracklicens SET minlaptime = 12.5");
    m_Inserter.ReadSettings();
    const InsertionSettings& s = m_Inserter.Settings();
    EXPECT_EQ(s.minHits, 2);
    EXPECT_EQ(s.minStrength, 30);
    EXPECT_EQ(s.minLapTime, 12500);
    EXPECT_TRUE(s.startHeatOnFirstPassing);
    EXPECT_TRUE(s.noTimedFinishForDropIn);
    // A delay below 5 s would end a heat a moment after its first finisher: off.
    EXPECT_EQ(s.heatEndDelay, 0);
    // A delay above the lower limit is taken unchanged, and reading again replaces the 0 from
    // before.
    m_Db.Exec("UPDATE dba.generalsetting SET value = '45' WHERE autoid = 40");
    m_Inserter.ReadSettings();
    EXPECT_EQ(m_Inserter.Settings().heatEndDelay, 45);
}
