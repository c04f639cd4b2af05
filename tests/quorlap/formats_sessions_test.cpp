/*
 * Builds drop-ins, timed races, heats and finals from a race description and compares the rows
 * they leave in the database. A test clears the earlier activities, fills a NewRaceData, hands it
 * to a format and runs Build, which returns an empty text on success or the error message. The
 * results are then read back as compact strings: activities with their parent and settings, seats
 * as driver:car with a dash for what is absent, and rules for start positions. The format works on
 * a plain pointer to the description, which the test keeps alive until the checks are done.
 */
#include "keldra/db/kalverodb.h"
#include "keldra/db/transaction.h"
#include "keldra/model/generatestartpos.h"
#include "keldra/util/textexception.h"
#include "quorlap/wizard/raceformats.h"
#include "tests/quorlap/formats_harness.h"

#include <QRegularExpression>

namespace {
class SessionsTest : public FormatsTest {
protected:
    // Two earlier drop-ins of the day.
    void TwoDropInsToday() const {
        // The names end in 1 and 2, so the next named drop-in is expected to carry the number 3.
        for (int i = 1; i <= 2; ++i)
            m_Db.Exec(QString("INSERT INTO activity (name,date,flags) VALUES ('%1 %2','2026-06-10 09:00',0)")
                          .arg(T(299))
                          .arg(i));
    }
};
} // namespace

// One round gives a single session, while two rounds give a group named after its range, (3-4),
// with sessions 3 and 4 beneath it. Length 7 and unit Lap show up on the sessions but not on the
// group.
TEST_F(SessionsTest, DropInsWithAndWithoutNames) {
    AddCars(4);
    const QString d = T(299);
    struct Case {
        int rounds;
        QStringList activities;
    };
    const Case cases[] = {
        {1, {d + " 3 K|-|1|1|8|7|Lap|BestLap|1|0|1"}},
        {2,
         {d + "(3-4)|-|1|1|8|-|-|BestLap|1|0|1", d + " 3 K|" + d + "(3-4)|1|1|8|7|Lap|BestLap|1|0|1",
          d + " 4 K|" + d + "(3-4)|2|1|8|7|Lap|BestLap|1|0|1"}},
    };
    for (const Case& c : cases) {
        // Clearing has to come before the two earlier drop-ins are inserted, otherwise the
        // numbering would also count the sessions of the previous case.
        Clear();
        TwoDropInsToday();
        auto data = Data(3, 4);
        data->dropInKindText = "K";
        data->trainingRounds = c.rounds;
        data->trainingLength = 7;
        data->trainingUnit = "Lap";
        DropinWithName format(&conn, data.get());
        int id = 0;
        ASSERT_EQ(Build(format, &id), "");
        EXPECT_EQ(Activities("a.name NOT IN ('" + d + " 1','" + d + " 2')"), c.activities) << c.rounds;
        // The id handed back belongs to the first activity written: the session itself for one
        // round, the group for two.
        EXPECT_EQ(m_Db.Value(QString("SELECT name FROM activity WHERE autoid=%1").arg(id)),
                  c.activities.front().section('|', 0, 0));
        EXPECT_EQ(Seats(d + " 3 K"), "D1:1,D2:2,D3:3");
    }

    // Without names: one session of the race's own.
    Clear();
    auto data = Data(2, 4);
    data->raceName = "Walk-in";
    data->dropInLength = 6;
    data->participantsPerHeat = 9;
    data->dropInGrouping = 3;
    QualifyRace format(&conn, data.get());
    ASSERT_EQ(Build(format), "");
    // The values 3, 9 and 6 in the expected row are dropInGrouping, participantsPerHeat and
    // dropInLength, in that order.
    EXPECT_EQ(Activities(), QStringList{"Walk-in|-|1|3|9|6|Time|BestLap|1|0|1"});
    EXPECT_EQ(Seats("Walk-in"), "D1:1,D2:2");
}

// The next number is the highest one in use plus one, not the count plus one: after 1 and 3 comes
// 4. Sessions of the evening before carry the numbering on shortly after midnight, but no longer
// at 09:58 the next morning, even if one still has the status Running.
TEST_F(SessionsTest, NamedDropInsNumberOnPastEveryDropInOfTheRaceDay) {
    AddCars(4);
    const QString d = T(299);
    struct Case {
        const char* why;
        QStringList earlier; // name|date|status
        const char* clock;
        QString made;
    };
    const QStringList lateEvening{" 1|2026-06-09 23:40|Running", " 2|2026-06-09 23:50|Prepared"};
    const Case cases[] = {
        {"a session taken out leaves a gap",
         {" 1|2026-06-10 09:00|Finished", " 3|2026-06-10 09:30|Finished"},
         "2026-06-10 09:58:00",
         " 4"},
        {"the evening before still runs", lateEvening, "2026-06-10 00:03:00", " 3"},
        {"the next morning, the evening's session left running", lateEvening, "2026-06-10 09:58:00", " 1"},
        {"the day before is over", {" 5|2026-06-09 20:00|Finished"}, "2026-06-10 09:58:00", " 1"},
    };
    for (const Case& c : cases) {
        Clear();
        SetClock(c.clock);
        // The earlier names carry no kind text, so the number has to be found without the K that
        // the new session gets.
        for (const QString& row : c.earlier)
            m_Db.Exec(QString("INSERT INTO activity (name,date,status,flags) VALUES ('%1%2','%3','%4',0)")
                          .arg(d, row.section('|', 0, 0), row.section('|', 1, 1), row.section('|', 2, 2)));
        auto data = Data(2, 4);
        data->dropInKindText = "K";
        DropinWithName format(&conn, data.get());
        int id = 0;
        ASSERT_EQ(Build(format, &id), "") << c.why;
        EXPECT_EQ(m_Db.Value(QString("SELECT name FROM activity WHERE autoid=%1").arg(id)), d + c.made + " K")
            << c.why;
    }
}

// Both passes expect the same four activities, and just the cars of the timed race differ. With
// own cars the third driver stays without one, although four cars are selected, so the selection
// does not fill that gap.
TEST_F(SessionsTest, TimedRace) {
    AddCars(4);
    for (bool ownCars : {false, true}) {
        Clear();
        auto data = Data(3, 4);
        data->trainingRounds = 1;
        data->timedRaceLength = 30;
        if (ownCars) {
            // The drivers' own cars (numbers 3, 4 and none).
            data->Rental()[0].GetCar() = data->availableCars[2];
            data->Rental()[1].GetCar() = data->availableCars[3];
        }
        NewLongRace format(&conn, data.get());
        ASSERT_EQ(Build(format), "");
        const QString t = "R " + T(149);
        EXPECT_EQ(Activities(), (QStringList{"R|-|1|1|0|-|-|Position|0|2|0", t + "|R|1|1|8|-|-|BestLap|0|4|0",
                                             t + " 1|" + t + "|1|1|8|5|Time|BestLap|0|4|0",
                                             T(108) + "|R|4|1|8|30|Time|NumberOfLaps|0|0|0"}));
        EXPECT_EQ(Seats(T(108)), ownCars ? "D1:3,D2:4,D3:-" : "D1:1,D2:2,D3:3") << ownCars;
    }
}

TEST_F(SessionsTest, GeneralHeatsRemixTheirDrivers) {
    // Remixing swaps the back halves of the two heats and reverses the order: heat one becomes 8,
    // 7 from the other heat followed by its own 2, 1. The driver who started first now starts
    // last.
    std::vector<std::vector<int>> heats{{1, 2, 3, 4}, {5, 6, 7, 8}};
    RentalRace::RemixHeats(heats);
    EXPECT_EQ(heats, (std::vector<std::vector<int>>{{8, 7, 2, 1}, {4, 3, 6, 5}}));

    AddCars(4);
    auto data = Data(8, 4);
    data->trainingRounds = 0;
    data->participantsPerHeat = 4;
    data->heatRounds = 2;
    data->heatPointsRule = "PointBestTime";
    data->participantsPerFinal = 8;
    NewGeneralHeatRace format(&conn, data.get());
    ASSERT_EQ(Build(format), "");
    const QString h = "R " + T(147);
    const QString r = " " + T(435) + " ";
    // Eight drivers at four a heat make two heats a round. The heat number runs on across the
    // rounds, so heat 3 opens round 2, while the two fields after the parent give the round and
    // the place within it.
    EXPECT_EQ(Activities("a.name LIKE '" + h + "%'"),
              (QStringList{h + "|R|3|1|4|-|-|PointBestTime|0|0|0",
                           h + " 1" + r + "1|" + h + "|1|1|4|5|Lap|NumberOfLaps|0|0|0",
                           h + " 2" + r + "1|" + h + "|1|2|4|5|Lap|NumberOfLaps|0|0|0",
                           h + " 3" + r + "2|" + h + "|2|1|4|5|Lap|NumberOfLaps|0|0|0",
                           h + " 4" + r + "2|" + h + "|2|2|4|5|Lap|NumberOfLaps|0|0|0"}));
    // These seats are the remixed lists from above, with cars 1 to 4 handed out by seat and not
    // kept from round one.
    EXPECT_EQ(Seats(h + " 3" + r + "2"), "D8:1,D7:2,D2:3,D1:4");
    EXPECT_EQ(Seats(h + " 4" + r + "2"), "D4:1,D3:2,D6:3,D5:4");
    // The final takes the heats' results.
    EXPECT_EQ(Rules(), QStringList{"R " + T(148) + "|" + h + "|1|0|0|1|0|0"}
                           << "R " + T(148) + " A|" + h + "|1|0|0|1|0|0");
}

TEST_F(SessionsTest, QualifyingHeats) {
    // Every half-heat meets every other once, which makes n * (n - 1) / 2 pairs: 6 for four, 10
    // for five and 15 for six. For six the order also keeps any half-heat from running in two
    // heats in a row.
    EXPECT_EQ(NewQualHeatFinalRace::HalfHeatPairs(4),
              (std::vector<std::pair<int, int>>{{1, 2}, {3, 4}, {1, 3}, {2, 4}, {1, 4}, {2, 3}}));
    EXPECT_EQ(NewQualHeatFinalRace::HalfHeatPairs(5).size(), 10u);
    EXPECT_EQ(NewQualHeatFinalRace::HalfHeatPairs(6), (std::vector<std::pair<int, int>>{{1, 2},
                                                                                        {3, 4},
                                                                                        {5, 6},
                                                                                        {1, 3},
                                                                                        {2, 5},
                                                                                        {4, 6},
                                                                                        {2, 3},
                                                                                        {1, 4},
                                                                                        {3, 6},
                                                                                        {4, 5},
                                                                                        {2, 6},
                                                                                        {1, 5},
                                                                                        {2, 4},
                                                                                        {1, 6},
                                                                                        {3, 5}}));
    // Half-heat a fills the odd start positions with the results a, a+h, a+2h ...
    GenerateStartPos rule;
    // The two "between" values are numbers of places skipped, so a step is one more: start
    // positions go 1, 3, 5, 7 and results 2, 5, 8, 11. A startPosMax of 0 sets no upper end, and
    // the limit of 8 passed in stops the list.
    rule.activitySource = 1;
    rule.startPosMin = 1;
    rule.startPosMax = 0;
    rule.startPosBetween = 1;
    rule.resultMin = 2;
    rule.resultPosBetween = 2;
    std::vector<StartPosResultPos> pairs;
    GetStartPosResultPosArray(rule, pairs, 8);
    EXPECT_EQ(pairs, (std::vector<StartPosResultPos>{{1, 2}, {3, 5}, {5, 8}, {7, 11}}));

    AddCars(8);
    const QString h = "R " + T(147);
    const QString q = "R " + T(150);
    const QString r = " " + T(435) + " ";
    struct Case {
        int rule;
        int drivers;
        int rounds;
        QStringList heats;  // heat names
        QStringList rules;  // rules of the heats (not of the group)
        QString firstSeats; // seats of the first heat
    };
    // Rule 2 splits 12 drivers into half-heats A, B and C of four; AB takes qualifying results 1,
    // 4, 7, 10 on odd places and 2, 5, 8, 11 on even ones. Rules 0 and 1 deal the results out in
    // turn, so heat 1 takes 1, 3, 5 and heat 2 takes 2, 4, 6. They differ in round two: 0 follows
    // the same heat of round one, 1 goes back to the qualifying.
    const Case cases[] = {
        {2,
         12,
         1,
         {h + " 1 AB", h + " 2 BC", h + " 3 AC"},
         {h + " 1 AB|" + q + "|1|0|1|1|2|0", h + " 1 AB|" + q + "|2|0|1|2|2|0",
          h + " 2 BC|" + q + "|1|0|1|2|2|0", h + " 2 BC|" + q + "|2|0|1|3|2|0",
          h + " 3 AC|" + q + "|1|0|1|1|2|0", h + " 3 AC|" + q + "|2|0|1|3|2|0"},
         "-:-,-:-,-:-,-:-,-:-,-:-,-:-,-:-"},
        {0,
         10,
         2,
         {h + " 1" + r + "1", h + " 2" + r + "1", h + " 3" + r + "2", h + " 4" + r + "2"},
         {h + " 1" + r + "1|" + q + "|1|0|0|1|1|0", h + " 2" + r + "1|" + q + "|1|0|0|2|1|0",
          h + " 3" + r + "2|" + h + " 1" + r + "1|1|0|0|1|0|0",
          h + " 4" + r + "2|" + h + " 2" + r + "1|1|0|0|1|0|0"},
         "-:-,-:-,-:-,-:-,-:-"},
        {1,
         10,
         2,
         {h + " 1" + r + "1", h + " 2" + r + "1", h + " 3" + r + "2", h + " 4" + r + "2"},
         {h + " 1" + r + "1|" + q + "|1|0|0|1|1|0", h + " 2" + r + "1|" + q + "|1|0|0|2|1|0",
          h + " 3" + r + "2|" + q + "|1|0|0|1|1|0", h + " 4" + r + "2|" + q + "|1|0|0|2|1|0"},
         "-:-,-:-,-:-,-:-,-:-"},
    };
    for (const Case& c : cases) {
        Clear();
        auto data = Data(c.drivers, 8);
        data->trainingRounds = 0;
        data->qualifyingRounds = 1;
        data->participantsPerHeat = 8;
        data->heatRounds = c.rounds;
        data->heatStartPosRule = c.rule;
        data->heatStartOrder = 2;
        NewQualHeatFinalRace format(&conn, data.get());
        ASSERT_EQ(Build(format), "") << c.rule;
        EXPECT_EQ(
            m_Db.Column("SELECT name FROM activity WHERE parent=(SELECT autoid FROM activity WHERE name='" +
                        h + "') ORDER BY autoid"),
            c.heats)
            << c.rule;
        // The space after the escaped name drops the group's own rule, which is checked separately
        // below.
        QStringList rules = Rules().filter(QRegularExpression("^" + QRegularExpression::escape(h) + " "));
        QStringList expected = c.rules;
        rules.sort();
        expected.sort();
        EXPECT_EQ(rules, expected) << c.rule;
        // The drivers are not known before the qualifying has results, so the seats are written
        // empty: five for ten drivers in two heats, eight for two half-heats of four.
        EXPECT_EQ(Seats(c.heats.front()), c.firstSeats);
        EXPECT_TRUE(Rules().contains(h + "|" + q + "|1|0|0|1|0|0"));
    }

    // Seven half-heats have no pairing.
    Clear();
    auto data = Data(28, 8);
    data->heatStartPosRule = 2;
    NewQualHeatFinalRace format(&conn, data.get());
    EXPECT_EQ(Build(format), "Everybody meets everybody needs 3 to 6 half-heats");
    // A refused format must not leave a half-built race, not even the top activity.
    EXPECT_EQ(Count("activity"), 0);
}

// Heats refuse an empty field before any INSERT is sent. The other three formats accept it and
// together leave three activities.
TEST_F(SessionsTest, NoDriversWritesNothingWhereSessionsAreSized) {
    auto data = Data(0);
    const int inserts = conn.Count("INSERT");
    NewQualHeatFinalRace heats(&conn, data.get());
    EXPECT_EQ(Build(heats), "No participants");
    EXPECT_EQ(conn.Count("INSERT"), inserts);

    auto none = Data(0);
    none->raceType = 10;
    RacingRace racing(&conn, none.get());
    EXPECT_EQ(Build(racing), "");
    QualifyRace dropIn(&conn, none.get());
    EXPECT_EQ(Build(dropIn), "");
    none->trainingRounds = 0;
    none->qualifyingRounds = 0;
    NewQualFinalRace finals(&conn, none.get());
    EXPECT_EQ(Build(finals), "");
    EXPECT_EQ(Count("activity"), 3);
}

// Three drivers share two cars, so the last seat stays but shows no car. In the final the cars are
// already placed while the drivers are still open.
TEST_F(SessionsTest, SeatsPastTheSelectedCarsGetNoCar) {
    AddCars(2);
    struct Case {
        const char* what;
        std::function<std::unique_ptr<DBInsertNewRace>(NewRaceData*)> format;
        QString activity;
        QString seats;
    };
    const QString q = "R " + T(150);
    const QString f = "R " + T(148);
    const Case cases[] = {
        {"rental", [&](NewRaceData* d) { return std::make_unique<RentalRace>(&conn, d); }, "R",
         "D1:1,D2:2,D3:-"},
        {"qualifying", [&](NewRaceData* d) { return std::make_unique<NewQualFinalRace>(&conn, d); }, q + " 1",
         "D1:1,D2:2,D3:-"},
        {"final", [&](NewRaceData* d) { return std::make_unique<NewQualFinalRace>(&conn, d); }, f + " A",
         "-:1,-:2,-:-"},
    };
    for (const Case& c : cases) {
        Clear();
        auto data = Data(3, 2);
        data->trainingRounds = 0;
        data->qualifyingRounds = 1;
        data->qualifyingRandom = false;
        data->participantsPerFinal = 8;
        // The format is declared after the description it points to, so it is destroyed first.
        auto format = c.format(data.get());
        ASSERT_EQ(Build(*format), "") << c.what;
        EXPECT_EQ(Seats(c.activity), c.seats) << c.what;
    }
}

TEST_F(SessionsTest, OneSeedGivesTheSameRaceTwice) {
    AddCars(6);
    m_Db.Exec("INSERT INTO rule (id,name,points) VALUES (2,'Cup','3,2,1')");
    // Every source of chance is switched on here. Each call clears the activities and starts again
    // from the same seed, so the returned list of name and seats depends on the number and order
    // of the draws alone.
    const auto build = [&] {
        Clear();
        auto data = Data(9, 6);
        data->Seed(4242);
        data->trainingRounds = 1;
        data->trainingRandom = true;
        data->trainingStartOrder = 1;
        data->qualifyingRounds = 2;
        data->qualifyingStartOrder = 1;
        data->participantsPerHeat = 4;
        data->heatRounds = 2;
        data->heatStartOrder = 1;
        data->finalsStartOrder = 1;
        // The points rule is copied, with seeds of its own, as the race's first row is written.
        NewQualHeatFinalRace format(&conn, data.get(), 2);
        EXPECT_EQ(Build(format), "");
        // A count of one in both passes means the copy made by the previous pass has gone with the
        // cleared race.
        EXPECT_EQ(Count("activity_rule"), 1);
        QStringList seats;
        for (const QString& name : m_Db.Column("SELECT name FROM activity ORDER BY autoid"))
            seats << name + "=" + Seats(name);
        return seats;
    };
    const QStringList first = build();
    EXPECT_EQ(build(), first);
    // The draws did something: the training does not seat the drivers in their order.
    const QString training = first.filter(QRegularExpression("^R " + T(149) + " 1=")).value(0);
    EXPECT_FALSE(training.isEmpty());
    EXPECT_NE(training.section('=', 1), "D1:1,D2:2,D3:3");
}
