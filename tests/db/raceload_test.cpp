/*
 * Checks the queries that load activities, cars and laps for a timing program. Test data is
 * written through m_Db and rows, while the loads run through rs on a separate connection, m_Conn,
 * opened as a user of its own. Results that depend on a running clock are measured by the server's
 * time and given slack for what passed between writing and loading. The later tests cover the
 * numbering of activities, race days that cross midnight, the column positions of a joined load,
 * and reloads that must find rows committed late.
 */
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/shownactivities.h"
#include "keldra/model/activity.h"
#include "keldra/model/car.h"
#include "tests/db/racerows.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <random>

namespace {
class RaceLoadTest : public DbTest {
protected:
    // The timing program's loads run as one of its users.
    void SetUp() override { ASSERT_TRUE(m_Conn.Open(m_Db.CreateUser("LOADER"), "pw")); }
    // Returns the new car's key through RETURNING. An empty grouping is stored as NULL. The
    // grouping is filled in last, because a percent sign with a digit in it would be taken for a
    // place marker by a later arg call.
    int AddCar(const QString& grouping, int number, int used = 1, long long transponder = 0) const {
        return m_Db
            .Value(QStringLiteral("INSERT INTO car (name,number,transponder,used,grouping) VALUES "
                                  "('c%1',%1,%2,%3,%4) RETURNING autoid")
                       .arg(number)
                       .arg(transponder)
                       .arg(used)
                       .arg(grouping.isEmpty() ? "NULL" : "'" + grouping + "'"))
            .toInt();
    }
    // Gives the cars in loaded order as grouping and number run together, so car 2 of grouping B
    // reads B2 and one comparison checks both choice and order.
    QStringList CarKeys(const QString& preferred, const QString& condition = QString()) {
        std::vector<Car> cars;
        rs.GetAvailableCarArray(&cars, condition, preferred);
        QStringList keys;
        for (const Car& car : cars)
            keys << car.grouping + QString::number(car.number);
        return keys;
    }

    // clock_timestamp moves on during a transaction, where now() stands still at its start. Asking
    // the server keeps the test program's own clock out of the comparison.
    double ServerSeconds() const {
        return m_Db.Value("SELECT extract(epoch FROM clock_timestamp())").toDouble();
    }

    // Keeps the statements sent through it, so that a test can prove that a refused call sent
    // none. It stands before rs, which holds its address and is destroyed first.
    CountingDB m_Conn;
    CKalveroRecord rs{&m_Conn};
    RaceRows rows{m_Db};
};
} // namespace

TEST_F(RaceLoadTest, RaceTimeIsComputedByTheServer) {
    struct Case {
        const char* status;
        const char* clock; // assignments of start, stopp and pause_time
        int low, high;
    };
    // Race time is stop minus start minus pause, with fractions cut off: the Finished row gives
    // 300.9 - 20 = 280.9, read as 280. Prepared and Locked give 0 even though their start and stop
    // lie apart.
    const Case cases[] = {
        {"Prepared", "start=now()-interval '50 s',stopp=now(),pause_time=0", 0, 0},
        {"Locked", "start='2026-01-01 10:00',stopp='2026-01-01 10:05',pause_time=0", 0, 0},
        {"Finished", "start='2026-01-01 10:00',stopp='2026-01-01 10:05:00.9',pause_time=20", 280, 280},
        {"Stopped", "start='2026-01-01 10:00',stopp='2026-01-01 10:01',pause_time=0", 60, 60},
        {"Red", "start='2026-01-01 10:00',stopp='2026-01-01 10:00:30',pause_time=10", 20, 20},
        // A running clock may have gone on by what passed between the start and the load.
        {"Running", "start=clock_timestamp()-interval '100 s',stopp=NULL,pause_time=10", 90, 91},
        {"Yellow", "start=clock_timestamp()-interval '100 s',stopp=NULL,pause_time=0", 100, 101},
    };
    for (const Case& c : cases) {
        const int id = rows.Activity(c.status, c.status);
        // Read before the clock columns are written, so that the measured span covers all the time
        // a running race can have gained.
        const double before = ServerSeconds();
        rows.Set(id, c.clock);
        Activity a(0, QString());
        ASSERT_TRUE(rs.OpenActivity(&a, " ACTIVITY.AUTOID=" + QString::number(id)));
        // Fixed results get no slack. For a running race the time passed is rounded up: after 0.3
        // seconds since is 1, and the Running row may read 90 to 92.
        const int since = c.low == c.high ? 0 : int(std::ceil(ServerSeconds() - before));
        EXPECT_FALSE(a.GetRaceTime().contains('.')) << c.status;
        EXPECT_GE(a.GetRaceTime().toInt(), c.low) << c.status;
        EXPECT_LE(a.GetRaceTime().toInt(), c.high + since) << c.status;
        EXPECT_EQ(a.GetStatus(), c.status);
    }
}

TEST_F(RaceLoadTest, OneActivityLoadsItsColumns) {
    const int group = rows.Activity("Final", "Running");
    const int id = rows.Activity("Heat A", "Stopped", group);
    rows.Set(id,
             "when_to_finish='Lap',who_to_finish='All',maxparticipant=12,who_to_calculate_result='BestLap',"
             "company='Club',flags=5,staticflags=3,bestlap_nrlap=2,isdropin=1,"
             "start='2026-03-01 12:00:00.25',stopp='2026-03-01 12:10:00'");
    Activity a(id, QString());
    // An empty where text loads a valid activity's own row; an invalid one loads nothing.
    EXPECT_FALSE(rs.OpenActivity(&a, QString()));
    // Between the refused load and the one that succeeds these two flags are the only change, so
    // they are what makes the activity count as valid. The test sets both and does not try one
    // alone.
    a.SetRefreshPPFlag(true);
    a.SetRefreshLapFlag(true);
    ASSERT_TRUE(rs.OpenActivity(&a, QString()));
    // The load closes its record set, which leaves rs free for the next query.
    EXPECT_FALSE(rs.IsOpen());
    EXPECT_EQ(a.name, "Heat A");
    EXPECT_EQ(a.GetParentId(), group);
    EXPECT_EQ(a.GetWhenToFinish(), "Lap");
    EXPECT_EQ(a.GetWhoToFinish(), "All");
    EXPECT_EQ(a.GetMaxParticipant(), 12);
    EXPECT_EQ(a.GetWhoToCalculateResult(), "BestLap");
    EXPECT_EQ(a.GetCompany(), "Club");
    EXPECT_EQ(a.GetFlags(), 5);
    EXPECT_EQ(a.GetStaticFlags(), 3);
    EXPECT_EQ(a.GetBestLapNrLap(), 2);
    EXPECT_TRUE(a.GetIsDropin());
    EXPECT_EQ(a.GetStart().GetAsString(), "2026-03-01 12:00:00.250000");
    // From 12:00:00.25 to 12:10:00 is 599.75 seconds, and the fraction is cut off, not rounded.
    EXPECT_EQ(a.GetRaceTime(), "599");
    EXPECT_FALSE(rs.OpenActivity(&a, " ACTIVITY.AUTOID=0"));
    // The cast picks the overload for a single activity, since a bare nullptr would fit the one
    // for a vector as well.
    EXPECT_FALSE(rs.OpenActivity(static_cast<Activity*>(nullptr), " 1=1"));
}

TEST_F(RaceLoadTest, ListLoadsOnlyIntoAnEmptyVector) {
    const int first = rows.Activity("B");
    const int second = rows.Activity("A");
    std::vector<Activity> list;
    // The rows were made as B and then A, so getting A first shows that the ORDER BY text is used.
    ASSERT_TRUE(rs.OpenActivity(
        &list, " ACTIVITY.AUTOID IN (" + QString::number(first) + "," + QString::number(second) + ")",
        " ORDER BY ACTIVITY.NAME"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].AutoId, second);
    EXPECT_EQ(list[1].name, "B");
    // The count is taken before the call on a filled vector. An unchanged count afterwards shows
    // that the call was refused before it reached the server.
    const int statements = int(m_Conn.statements.size());
    EXPECT_FALSE(rs.OpenActivity(&list, " 1=1", QString()));
    EXPECT_EQ(int(m_Conn.statements.size()), statements);
    std::vector<Activity> empty;
    // For a list an empty where text is refused, so a caller cannot load the whole table by
    // leaving it out. A condition that finds no row also returns false.
    EXPECT_FALSE(rs.OpenActivity(&empty, QString(), QString()));
    EXPECT_FALSE(rs.OpenActivity(&empty, " ACTIVITY.AUTOID=0", QString()));
    EXPECT_TRUE(empty.empty());
}

TEST_F(RaceLoadTest, ParentWalksUpTheTree) {
    const int top = rows.Activity("Cup");
    const int group = rows.Activity("Group", "Prepared", top);
    const int heat = rows.Activity("Heat", "Prepared", group);
    // An activity without a parent is its own answer, with either value of the flag.
    EXPECT_EQ(rs.sParentAutoId(top, false), top);
    EXPECT_EQ(rs.sParentAutoId(top, true), top);
    // With false the walk stops at the direct parent, with true it goes on to the top: Heat,
    // Group, Cup.
    EXPECT_EQ(rs.sParentAutoId(heat, false), group);
    EXPECT_EQ(rs.sParentAutoId(heat, true), top);
    // An unknown key comes back unchanged, so the result does not tell a caller whether the
    // activity exists.
    EXPECT_EQ(rs.sParentAutoId(999999, true), 999999);
}

TEST_F(RaceLoadTest, CarsOfThePreferredGroupingComeFirst) {
    AddCar("A", 1);
    AddCar("B", 3);
    AddCar("B", 2);
    AddCar("C", 7, 0); // not in use
    // The preferred grouping B comes first, ordered by number, and then the rest. C7 is missing
    // because its used column is 0.
    EXPECT_EQ(CarKeys("B"), (QStringList{"B2", "B3", "A1"}));
    EXPECT_EQ(CarKeys(""), (QStringList{"A1", "B2", "B3"}));
    // The condition is joined into the query's own where text, so it has to begin with AND and end
    // with a space.
    EXPECT_EQ(CarKeys("", "AND NUMBER>1 "), (QStringList{"B2", "B3"}));
    // A failed query leaves the vector as it was.
    std::vector<Car> cars(2);
    EXPECT_THROW(rs.GetAvailableCarArray(&cars, "AND NO_SUCH_COLUMN=1 ", "B"), CDBException);
    EXPECT_EQ(cars.size(), 2u);
}

TEST_F(RaceLoadTest, CarOrderIsAStrictWeakOrdering) {
    // The fixed seed gives the same cars in each run, so a failure can be repeated. The plain
    // remainder is used because the library's distributions may differ between platforms.
    std::mt19937 random(7);
    const QString groupings[] = {"", "A", "B", "C"};
    for (int round = 0; round < 40; ++round) {
        // Twelve cars share five numbers, so at least three have the same one. Such ties are what
        // the checks of equivalence below need.
        std::vector<Car> cars(12);
        for (size_t i = 0; i < cars.size(); ++i) {
            cars[i].AutoId = int(i) + 1;
            cars[i].number = int(random() % 5);
            cars[i].grouping = groupings[random() % 4];
        }
        const QString preferred = groupings[round % 4];
        // std::sort has undefined behaviour when its comparison is not a strict weak ordering. The
        // rules are therefore checked on all triples of cars before the sort is run.
        const auto less = [&](const Car& a, const Car& b) {
            return CKalveroRecord::CarBefore(a, b, preferred);
        };
        for (const Car& a : cars) {
            EXPECT_FALSE(less(a, a));
            for (const Car& b : cars)
                for (const Car& c : cars) {
                    const auto equiv = [&](const Car& x, const Car& y) { return !less(x, y) && !less(y, x); };
                    EXPECT_FALSE(less(a, b) && less(b, c) && !less(a, c));
                    // Equivalence must carry over too: if a ties with b and b with c, then a must
                    // tie with c. A comparison can pass the line above and still break this.
                    EXPECT_FALSE(equiv(a, b) && equiv(b, c) && !equiv(a, c));
                }
        }
        std::sort(cars.begin(), cars.end(), less);
        for (size_t i = 1; i < cars.size(); ++i) {
            const bool firstPreferred = cars[i - 1].grouping == preferred,
                       secondPreferred = cars[i].grouping == preferred;
            EXPECT_FALSE(!preferred.isEmpty() && !firstPreferred && secondPreferred);
            // Numbers rise within the preferred cars and within the rest, but may fall where the
            // two meet, as from B3 to A1.
            if (preferred.isEmpty() || firstPreferred == secondPreferred) {
                EXPECT_LE(cars[i - 1].number, cars[i].number);
            }
        }
    }
}

TEST_F(RaceLoadTest, CarOfATransponderIsAmongCarsInUse) {
    // The transponder number is larger than a signed 32-bit integer can hold, so it has to travel
    // as long long all the way.
    AddCar("A", 1, 0, 4123456789LL);
    // The car exists but is not in use, so the answer is the text NULL. Once a second car in use
    // has the same transponder, that one is found.
    EXPECT_EQ(rs.GetCarAutoId(4123456789LL), "NULL");
    const int car = AddCar("A", 2, 1, 4123456789LL);
    EXPECT_EQ(rs.GetCarAutoId(4123456789LL), QString::number(car));
}

TEST_F(RaceLoadTest, CarsMayBeEditedWhenNothingOfTodayIsUnfinished) {
    struct Case {
        const char* name;
        QStringList today;   // status, or status:flags
        QStringList earlier; // activities of yesterday
        bool editable;
    };
    // Running and Prepared block editing, Finished and Locked do not. The entry Prepared:32 sets
    // flags to 32, which marks the activity as deleted and keeps it from blocking.
    const Case cases[] = {
        {"nothing", {}, {}, true},
        {"running today", {"Running"}, {}, false},
        {"prepared today", {"Finished", "Prepared"}, {}, false},
        {"locked and a deleted prepared", {"Locked", "Prepared:32", "Finished"}, {}, true},
        {"unfinished yesterday", {"Finished"}, {"Running"}, true},
    };
    for (const Case& c : cases) {
        // The server's day decides: a case that midnight overtakes runs again on the new day.
        bool editable = false;
        // The function may be run a second time when the day changes, so it clears the table first
        // and sets its result anew. The result is checked after the call, when the run that counts
        // is over.
        m_Db.OnOneServerDay([&](const QString&) {
            m_Db.Exec("DELETE FROM activity");
            for (const QString& entry : c.today) {
                const int id = rows.Activity("x", entry.section(':', 0, 0));
                if (entry.contains(':'))
                    rows.Set(id, "flags=" + entry.section(':', 1));
            }
            for (const QString& status : c.earlier)
                rows.Set(rows.Activity("y", status), "date=current_date-1");
            editable = rs.bPossiblyToEditCars();
        });
        EXPECT_EQ(editable, c.editable) << c.name;
    }
}

TEST_F(RaceLoadTest, RunningNumberCountsOnlyItsOwnName) {
    const QStringList names{"Heat 1", "Heat 2", "O'Hara 1", "50% 1",  "a_b 1",
                            "axb 1",  "500 1",  "Heat 9",   "C:\\d 1"};
    for (const QString& name : names)
        rows.Activity(QString(name).replace("'", "''"));
    rows.Set(rows.Activity("Heat 3"), "flags=32"); // deleted
    // This moves the rows made so far to one day, so a row meant for another day has to be dated
    // after it.
    m_Db.Exec("UPDATE activity SET date='2030-05-10 10:00'");
    rows.Set(rows.Activity("Heat 4"), "date='2030-05-09 10:00'"); // another day
    MiCDateTime today(0);
    today.SetAsDateTime("2030-05-10 12:00:00", MiCDateTime::DateAndTime);
    struct Case {
        const char* name;
        const char* next;
    };
    // Heat has 1, 2 and 9 that day, and the three give 4: the rows are counted, the highest number
    // is not used, and deleted Heat 3 and the other day's Heat 4 stay out. Percent, underscore and
    // backslash must be taken literally: as a wildcard, 50% would also match 500 1 and give 3.
    const Case cases[] = {{"Heat", "4"}, {"heat", "4"},   {"O'Hara", "2"}, {"o'hara", "2"}, {"50%", "2"},
                          {"a_b", "2"},  {"Nobody", "1"}, {"%", "1"},      {"C:\\d", "2"}};
    for (const Case& c : cases)
        EXPECT_EQ(rs.sGetNumberForThisType(c.name, today, false), c.next) << c.name;
    // Leaves: a group counts only among top-level activities.
    const int group = rows.Activity("Final");
    rows.Set(group, "date='2030-05-10 10:00'");
    rows.Set(rows.Activity("Final A", "Prepared", group), "date='2030-05-10 10:00'");
    // Among leaves Final A counts and the group does not, among top-level activities it is the
    // other way round. Both give 2, and counting the two together would give 3.
    EXPECT_EQ(rs.sGetNumberForThisType("Final", today, false), "2");
    EXPECT_EQ(rs.sGetNumberForThisType("Final", today, true), "2");
    // One day back in seconds is 2030-05-09, where Heat 4 is the one row, so the next number is 2.
    EXPECT_EQ(rs.sGetNumberForThisType("Heat", MiCDateTime(today.GetSeconds() - 86400), true), "2");
}

// A race day runs past midnight with its evening, by one rule for the next drop-in's number and
// for the days a timing program shows: each case is the track's rows (D is 2030-05-10), the
// server's time, the next number and the shown days.
TEST_F(RaceLoadTest, ARaceDayRunsPastMidnightWithItsEvening) {
    // An activity as it is written to the table. A stopp of nullptr becomes NULL, and flags of 32
    // mark it as removed.
    struct Row {
        const char* name;
        const char* date;
        const char* status;
        const char* stopp; // or nullptr
        int flags = 0;
    };
    const auto finished = [](const char* name, const char* date, const char* stopp) {
        return Row{name, date, "Finished", stopp};
    };
    const std::vector<Row> fourOfTheEvening{finished("Drop-in 1", "2030-05-10 21:00", "2030-05-10 21:10"),
                                            finished("Drop-in 2", "2030-05-10 22:00", "2030-05-10 22:10"),
                                            finished("Drop-in 3", "2030-05-10 23:00", "2030-05-10 23:10"),
                                            finished("Drop-in 4", "2030-05-10 23:30", "2030-05-10 23:40")};
    const auto evening = [&](std::vector<Row> more) {
        // This local vector hides the fixture's rows inside the lambda.
        std::vector<Row> rows = fourOfTheEvening;
        rows.insert(rows.end(), more.begin(), more.end());
        return rows;
    };
    const Row fifthRuns{"Drop-in 5", "2030-05-10 23:45", "Running", nullptr};
    const Row fifthEnded = finished("Drop-in 5", "2030-05-10 23:45", "2030-05-11 00:20");
    // Dated on the new day but run in the night after the evening: by its date alone it would be
    // counted with the next day's drop-ins.
    const Row sixthEnded = finished("Drop-in 6", "2030-05-11 00:00", "2030-05-11 00:20");
    const Row seventhEnded = finished("Drop-in 7", "2030-05-11 00:05", "2030-05-11 00:20");
    struct Case {
        const char* name;
        std::vector<Row> rows;
        const char* now;
        const char* next;
        const char* shown;
    };
    // A drop-in still open or ended after midnight carries the numbering over: at 00:03 six rows
    // give 7, but 1 when the fifth ended at 23:55. By next morning numbering starts again, while a
    // race left prepared or running keeps its day shown. On the next evening 6 and 7 still belong
    // to the night before, so one drop-in gives 2 and not 4. With Drop-in 2 removed the answer is
    // 4, since counting the two left would give 3 again.
    const Case cases[] = {
        {"23:57, the evening's drop-ins running", evening({fifthRuns}), "2030-05-10 23:57", "6",
         "2030-05-10"},
        {"00:03, the one made at 23:57 waiting",
         evening({fifthRuns, {"Drop-in 6", "2030-05-11 00:00", "Prepared", nullptr}}), "2030-05-11 00:03",
         "7", "2030-05-10,2030-05-11"},
        {"00:03, the evening's last heat ended and the one made at 23:57 running",
         evening({finished("Drop-in 5", "2030-05-10 23:45", "2030-05-11 00:01"),
                  {"Drop-in 6", "2030-05-11 00:00", "Running", nullptr}}),
         "2030-05-11 00:03", "7", "2030-05-10,2030-05-11"},
        {"00:03, the evening over before midnight",
         evening({finished("Drop-in 5", "2030-05-10 23:45", "2030-05-10 23:55")}), "2030-05-11 00:03", "1",
         "2030-05-11"},
        {"10:00 next morning, a race prepared and left over",
         evening(
             {fifthEnded, sixthEnded, seventhEnded, {"Club race", "2030-05-10 19:00", "Prepared", nullptr}}),
         "2030-05-11 10:00", "1", "2030-05-10,2030-05-11"},
        {"10:00 next morning, the evening's Drop-in 4 prepared and never run",
         {fourOfTheEvening[0],
          fourOfTheEvening[1],
          fourOfTheEvening[2],
          {"Drop-in 4", "2030-05-10 23:30", "Prepared", nullptr}},
         "2030-05-11 10:00",
         "1",
         "2030-05-10,2030-05-11"},
        {"the next evening, the night's drop-ins belonging to the evening before",
         evening({fifthEnded, sixthEnded, seventhEnded,
                  finished("Drop-in 1", "2030-05-11 10:05", "2030-05-11 10:15")}),
         "2030-05-11 19:00", "2", "2030-05-11"},
        {"the next morning, a heat left running overnight",
         evening({fifthRuns, {"Drop-in 1", "2030-05-11 10:05", "Prepared", nullptr}}), "2030-05-11 11:00",
         "2", "2030-05-10,2030-05-11"},
        {"a session removed",
         {fourOfTheEvening[0],
          {"Drop-in 2", "2030-05-10 22:00", "Finished", nullptr, 32},
          fourOfTheEvening[2]},
         "2030-05-10 23:00",
         "4",
         "2030-05-10"},
    };
    const auto at = [](const char* text) {
        MiCDateTime time(0);
        time.SetAsDateTime(QString::fromLatin1(text) + ":00", MiCDateTime::DateAndTime);
        return time;
    };
    // Turns day numbers counted from 2000-01-01 back into dates, the reverse of the relday written
    // below: 11087 becomes 2030-05-10.
    const auto days = [](const QString& relDays) {
        QStringList dates;
        for (const QString& day : relDays.split(','))
            dates << QDate(2000, 1, 1).addDays(day.toInt()).toString(Qt::ISODate);
        return dates.join(',');
    };
    for (const Case& c : cases) {
        m_Db.Exec("DELETE FROM activity");
        // The quotes are added together with the stop time, because NULL has to stand without
        // them. The DATE cast drops the time of day, so relday is a whole number of days.
        for (const Row& r : c.rows)
            rows.Set(rows.Activity(r.name, r.status),
                     QStringLiteral("date='%1',relday=DATE '%1' - DATE '2000-01-01',stopp=%2,flags=%3")
                         .arg(QLatin1String(r.date),
                              r.stopp ? "'" + QLatin1String(r.stopp) + "'" : QStringLiteral("NULL"))
                         .arg(r.flags));
        const MiCDateTime now = at(c.now);
        EXPECT_EQ(rs.sGetNextDropInNumber("Drop-in", now), QLatin1String(c.next)) << c.name;
        // The shown days are read for the same moment as the number, so that both answers of a
        // case can be checked against one rule.
        EXPECT_EQ(days(ReadShownRelDays(&m_Conn, true, now, now)), QLatin1String(c.shown)) << c.name;
    }
}

TEST_F(RaceLoadTest, ColumnListsLoadADayWithParticipantsCarsAndLaps) {
    m_Db.Exec("INSERT INTO licens (id,name) VALUES (4,'Deb'); INSERT INTO country (id,name) VALUES "
              "('SE','Sverige');"
              "INSERT INTO club (id,name) VALUES (9,'KK')");
    const int heat = rows.Activity("Heat", "Running");
    // The server's clock runs on while a busy machine gets to the query: the race time may
    // grow by what passed since the start was set, and by nothing more.
    const double started = ServerSeconds();
    rows.Set(heat, "start=clock_timestamp()-interval '10 s',pause_time=0");
    m_Db.Exec("INSERT INTO activity_rule (activity,randomresult,randomstartpos,points) VALUES (" +
              QString::number(heat) + ",11,22,'10,8')");
    const QString person = m_Db.Value("INSERT INTO person (name,lastname,licens,club,country,team) VALUES "
                                      "('Ann','Berg',4,9,'SE','T') RETURNING autoid");
    const int car = AddCar("A", 17, 1, 4000000001LL);
    const QString participant =
        m_Db.Value(QStringLiteral("INSERT INTO participant (activity,person,car,startpos,active) VALUES "
                                  "(%1,%2,%3,1,1) RETURNING autoid")
                       .arg(heat)
                       .arg(person)
                       .arg(car));
    // The values differ from column to column, and the passing time is too large for 32 bits, so a
    // shifted column or a narrowed number shows up in the checks below.
    m_Db.Exec(
        "INSERT INTO lap (autoid,laptime,passingtime,realtime,participant,transponder,hit,strength,status) "
        "VALUES (1,0,5000000000,'2026-03-01 12:00:01.5'," +
        participant + ",4000000001,7,99,0)");
    // The three column lists are joined in this order, and the positions read below depend on it.
    // Rule, car and person are outer joins, so a lap still loads when one of them is missing.
    ASSERT_TRUE(
        rs.Open("SELECT " + CKalveroRecord::GetActivityManagerFromPart() + "," +
                CKalveroRecord::GetOtherFromPart() + "," + CKalveroRecord::GetLapFromPart() +
                " FROM DBA.LAP JOIN DBA.PARTICIPANT ON LAP.PARTICIPANT=PARTICIPANT.AUTOID"
                " JOIN DBA.ACTIVITY ON PARTICIPANT.ACTIVITY=ACTIVITY.AUTOID"
                " LEFT OUTER JOIN DBA.ACTIVITY_RULE ON ACTIVITY_RULE.ACTIVITY=ACTIVITY.AUTOID"
                " LEFT OUTER JOIN DBA.CAR ON PARTICIPANT.CAR=CAR.AUTOID"
                " LEFT OUTER JOIN DBA.PERSON ON PARTICIPANT.PERSON=PERSON.AUTOID WHERE ACTIVITY.AUTOID=" +
                QString::number(heat)));
    ASSERT_FALSE(rs.IsEOF());
    // The lists fill positions 0 to 28, 29 to 56 and 57 to 66. The offsets 29 and 57 below are the
    // starts of the second and third, so a column added to an earlier list moves all that follow.
    ASSERT_EQ(rs.GetODBCFieldCount(), 29 + 28 + 10);
    const auto text = [&](short index) {
        QString value;
        rs.GetFieldValue(index, value);
        return value;
    };
    long long passing = 0;
    rs.GetFieldValue(58, passing);
    EXPECT_EQ(text(15), "22");
    EXPECT_EQ(text(18), "11");
    EXPECT_EQ(text(21), QString::number(heat));
    EXPECT_EQ(text(27), "10,8");
    EXPECT_EQ(text(29 + 17), "Ann");
    EXPECT_EQ(text(29 + 21), "17");
    EXPECT_EQ(text(29 + 23), "4000000001");
    EXPECT_EQ(text(29 + 24), "4"); // racing-licence class
    EXPECT_EQ(text(29 + 25), "9"); // club
    EXPECT_EQ(text(29 + 26), "0");
    EXPECT_EQ(passing, 5000000000LL);
    EXPECT_EQ(text(57 + 3), "2026-03-01 12:00:01.500000");
    EXPECT_EQ(text(57 + 8), "7");
    rs.Close();
    // The plain activity list computes the race time of the running heat.
    ASSERT_TRUE(rs.OpenActivity(" ACTIVITY.AUTOID=" + QString::number(heat), QString()));
    EXPECT_EQ(rs.GetODBCFieldCount(), 29);
    const int since = int(std::ceil(ServerSeconds() - started));
    EXPECT_GE(text(1).toInt(), 10);
    // The upper bound adds the time passed, rounded up, and one second more. With 0.4 seconds
    // passed the race time may read 10 to 12.
    EXPECT_LE(text(1).toInt(), 10 + since + 1);
}

TEST_F(RaceLoadTest, ReloadReadsRowsCommittedAfterTheLastLoad) {
    const int heat = rows.Activity("Heat", "Running");
    const QString person = m_Db.Value("INSERT INTO person (name) VALUES ('Ann') RETURNING autoid");
    const QString participant = m_Db.Value("INSERT INTO participant (activity,person) VALUES (" +
                                           QString::number(heat) + "," + person + ") RETURNING autoid");
    // Loads the participant's lap keys in order. The argument is an extra condition, so a full
    // load, a plain reload and the reload under test run the same query.
    const auto lapIds = [&](const QString& edited) {
        QStringList ids;
        EXPECT_TRUE(rs.Open("SELECT " + CKalveroRecord::GetLapFromPart() +
                            " FROM DBA.LAP WHERE LAP.PARTICIPANT=" + participant + edited +
                            " ORDER BY LAP.AUTOID"));
        for (; !rs.IsEOF(); rs.MoveNext()) {
            QString id;
            rs.GetFieldValue(0, id);
            ids << id;
        }
        rs.Close();
        return ids;
    };
    // The communication program stamps lap 1 in its transaction; lap 2 commits first.
    CKalveroDB writer;
    ASSERT_TRUE(writer.OpenZendor());
    writer.ExecuteSQL("BEGIN TRANSACTION");
    writer.ExecuteSQL("INSERT INTO LAP (AUTOID,PARTICIPANT) VALUES (1," + participant + ")");
    m_Db.Exec("INSERT INTO lap (autoid,participant) VALUES (2," + participant + ")");
    // Lap 1 is still uncommitted and cannot be seen from another connection, so the first load
    // finds lap 2 alone.
    ASSERT_EQ(lapIds(QString()), QStringList{"2"});
    MiCDateTime newest{0};
    // The newest stamp the load could see is that of lap 2, which is later than the one lap 1 got
    // in the still open transaction.
    ASSERT_TRUE(rs.Open("SELECT MAX(EDITED) FROM DBA.LAP"));
    rs.GetFieldValue(0, newest);
    rs.Close();
    writer.ExecuteSQL("COMMIT TRANSACTION");
    // Lap 1 is visible now, but its stamp lies before the newest one already read, so a plain
    // greater-than comparison passes it by.
    EXPECT_EQ(lapIds(" AND LAP.EDITED >'" + newest.GetAsString() + "'"), QStringList{})
        << "lost by a plain reload";
    // The condition reaches back behind the newest stamp and so finds lap 1. It also returns lap 2
    // a second time, so a caller must be able to take a row it already has.
    EXPECT_EQ(lapIds(CKalveroRecord::sEditedAfter("LAP.EDITED", newest)), (QStringList{"1", "2"}));
}
