/*
 * Builds races in a PostgreSQL database and compares the rows they leave with expected text. Each
 * test describes a race with Data, hands it to a format such as RentalRace or NewQualFinalRace,
 * and runs it in a transaction, often through Build, which turns a thrown TextException into its
 * text. The format shares the description and moves its race time forward as sessions are created,
 * so each build gets a description of its own. The failure cases also check that no row of the
 * race stays behind.
 */
#include "keldra/db/kalverodb.h"
#include "keldra/db/transaction.h"
#include "keldra/util/textexception.h"
#include "quorlap/wizard/raceformats.h"
#include "tests/quorlap/formats_harness.h"

#include <QRegularExpression>

namespace {
class BuildTest : public FormatsTest {
protected:
    // The name is quoted, while the expression goes in as it stands. Meant for a name that only
    // one activity bears.
    QString Field(const QString& name, const QString& expression) const {
        return m_Db.Value("SELECT " + expression + " FROM activity WHERE name=" + Quote(name));
    }
};
} // namespace

TEST_F(BuildTest, RaceRowAndChosenActivity) {
    auto data = Data(0);
    data->raceName = "Summer\tCup";
    const MiCDateTime before = data->raceTime;
    const QString built = m_Db.Value("SELECT clock_timestamp()::timestamp::text");
    RentalRace format(&conn, data.get());
    int id = 0;
    ASSERT_EQ(Build(format, &id), "");
    EXPECT_EQ(Field("SummerCup", "autoid").toInt(), id);
    // Nulls turn into '-' because a single null would make the whole joined text null. Parent,
    // both finish columns and company are null here.
    EXPECT_EQ(Field("SummerCup", "coalesce(parent::text,'-')||'|'||coalesce(when_to_finish,'-')||'|'||"
                                 "coalesce(who_to_finish,'-')||"
                                 "'|'||coalesce(company,'-')||'|'||maxparticipant||'|'||who_to_calculate_"
                                 "result||'|'||limited_rights"
                                 "||'|'||flags||'|'||staticflags||'|'||bestlap_nrlap||'|'||isdropin||'|'||"
                                 "groupset||'|'||grouping"),
              "-|-|-|-|0|Position|0|2|0|1|0|1|1");
    // Days since 2000-01-01, which is 9657 for this date.
    EXPECT_EQ(Field("SummerCup", "relday").toInt(),
              m_Db.Value("SELECT DATE '2026-06-10' - DATE '2000-01-01'").toInt());
    // The clock stands at 09:58:00 and Day gives noon; the race gets neither, but 10:00:00.
    EXPECT_EQ(Field("SummerCup", "date::text"), "2026-06-10 10:00:00");
    EXPECT_EQ(Field("SummerCup", "granteduser::text"), conn.GetGrantedUserId());
    EXPECT_EQ(Field("SummerCup", "(edited >= '" + built + "')::text"), "true");
    EXPECT_EQ(data->raceTime, before);

    // Built under a chosen activity: nothing of the race is written.
    auto under = Data(2);
    under->chosen.id = id;
    RentalRace chosen(&conn, under.get());
    int got = 0;
    ASSERT_EQ(Build(chosen, &got), "");
    EXPECT_EQ(got, id);
    EXPECT_EQ(Count("activity"), 1);
    EXPECT_EQ(Count("participant") + Count("person"), 0);
}

TEST_F(BuildTest, QuotedTextsPersonsSeatsAndRule) {
    AddCars(2);
    m_Db.Exec("INSERT INTO rule (id,name,points) VALUES (5,'Cup','10,8,6')");
    auto data = Data(0, 2);
    data->raceName = "O'Brien's Cup";
    data->secondText = "Bill's";
    data->Rental().emplace_back(nullptr, "D'Arcy", QString(), 0, 0, 0);
    ParticiPant known(nullptr, "Known", QString(), 0, 0, 0);
    known.GetPerson().AutoId =
        m_Db.Value("INSERT INTO person (name) VALUES ('Known') RETURNING autoid").toInt();
    data->Rental().push_back(known);
    RentalRace format(&conn, data.get(), 5);
    int id = 0;
    ASSERT_EQ(Build(format, &id), "");
    EXPECT_EQ(Field("O'Brien's Cup", "company"), "Bill's");
    EXPECT_EQ(m_Db.Value("SELECT name||'|'||company FROM person WHERE name='D''Arcy'"), "D'Arcy|Bill's");
    EXPECT_EQ(Count("person"), 2); // a driver with a person gets no new one
    EXPECT_EQ(Seats("O'Brien's Cup"), "D'Arcy:1,Known:2");
    EXPECT_EQ(m_Db.Value(QString("SELECT points FROM activity_rule WHERE activity=%1").arg(id)), "10,8,6");

    // A bare seat: active, without person, car, number or transponder.
    RunInTransaction(&conn, [&] { format.CreatePP(id, nullptr, 0, 9); });
    EXPECT_EQ(
        m_Db.Value(
            QString("SELECT active||'|'||coalesce(person::text,'N')||coalesce(car::text,'N')||"
                    "coalesce(number::text,'N')||coalesce(transponder::text,'N') FROM participant WHERE "
                    "activity=%1 AND startpos=9")
                .arg(id)),
        "1|NNNN");
}

TEST_F(BuildTest, ARowThatComesBackWithoutAnIdStopsTheRace) {
    struct Case {
        const char* table;
        const char* text;
    };
    // A trigger that drops the row: the INSERT succeeds and returns no id.
    const Case cases[] = {{"activity", "Couldn't find Activity"}, {"person", "Couldn't create person"}};
    for (const Case& c : cases) {
        m_Db.Exec(
            QString("CREATE FUNCTION drop_%1() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NULL; END';"
                    "CREATE TRIGGER drop_%1 BEFORE INSERT ON %1 FOR EACH ROW EXECUTE FUNCTION drop_%1()")
                .arg(c.table));
        auto data = Data(2);
        RentalRace format(&conn, data.get());
        EXPECT_EQ(Build(format), c.text);
        EXPECT_EQ(TreeRows(), 0) << c.table;
        // Left in place, the activity trigger would end the person case too, with the wrong text.
        m_Db.Exec(QString("DROP TRIGGER drop_%1 ON %1").arg(c.table));
    }
    // A person the server refuses ends the race the same way.
    m_Db.Exec("ALTER TABLE person ADD CONSTRAINT no_darcy CHECK (name <> 'D''Arcy')");
    auto data = Data(1);
    data->Rental().emplace_back(nullptr, "D'Arcy", QString(), 0, 0, 0);
    RentalRace format(&conn, data.get());
    // Run without Build so that the type of the exception is seen. D1 stands before D'Arcy in the
    // list.
    EXPECT_THROW(RunInTransaction(&conn, [&] { format.Create(); }), CDBException);
    EXPECT_EQ(TreeRows(), 0);
}

TEST_F(BuildTest, RaceClockSteps) {
    struct Case {
        const char* start;
        std::vector<const char*> next;
    };
    // Ten minutes from 22:55:00 give 23:05:00. From 23:52:00 they would pass midnight; there the
    // steps are a minute up to 23:55:00 and a second after it.
    const Case cases[] = {
        {"22:55:00", {"23:05:00"}},
        {"23:52:00", {"23:53:00", "23:54:00", "23:55:00", "23:55:01", "23:55:02"}},
    };
    for (const Case& c : cases) {
        auto data = Data(0);
        data->raceTime = MiCDateTime(LocalAt(QString("2026-06-10 ") + c.start));
        DBInsertNewRace format(&conn, data.get());
        for (const char* expected : c.next) {
            format.AdvanceClock();
            EXPECT_EQ(data->raceTime.GetAsTimeString(), expected) << c.start;
        }
    }

    // Sessions around midnight: each a moment later than the one before, on its own day.
    auto data = Data(0);
    data->raceTime = MiCDateTime(LocalAt("2026-06-10 23:55:00"));
    DBInsertNewRace format(&conn, data.get());
    RunInTransaction(&conn, [&] {
        const int race =
            format.CreateActivity("Night", 0, 0, "", "", "Position", false, 0, 2, 1, false, 1, 1);
        // With steps of a second S1 is at 23:55:00, S300 at 23:59:59 and S301 at 00:00:00 of the
        // next day, where the steps are ten minutes again. Creating the race itself takes no step.
        for (int i = 1; i <= 400; ++i)
            format.CreateActivity(QString("S%1").arg(i), race, 8, "5", "Lap", "BestLap", false, 0, 0, 1, true,
                                  1, i);
    });
    // IS DISTINCT FROM also counts a session whose parent is null, which <> would pass over.
    EXPECT_EQ(
        m_Db.Value(
            "SELECT count(*) FROM activity a WHERE name LIKE 'S%' AND (relday <> date::date - DATE "
            "'2000-01-01' OR parent IS DISTINCT FROM (SELECT autoid FROM activity WHERE name='Night'))"),
        "0");
    // The first session has no previous date; its comparison gives null, so it is not counted.
    EXPECT_EQ(
        m_Db.Value("SELECT count(*) FROM (SELECT date, lag(date) OVER (ORDER BY autoid) prev FROM activity "
                   "WHERE name LIKE 'S%') t WHERE date <= prev"),
        "0");
    EXPECT_EQ(Field("S301", "date::text"), "2026-06-11 00:00:00");
    EXPECT_EQ(Field("S302", "date::text"), "2026-06-11 00:10:00");
}

TEST_F(BuildTest, QualifyingSessionsAndItsErrors) {
    AddCars(8);
    // A new description for each build, since a build moves its race time.
    const auto make = [&] {
        auto d = Data(11, 8);
        d->participantsPerHeat = 8;
        d->trainingRounds = 0;
        d->qualifyingRounds = 2;
        d->qualifyingChangeCar = true;
        d->qualifyingRandom = false;
        d->qualifyingStartOrder = 0;
        return d;
    };
    auto data = make();
    NewQualFinalRace format(&conn, data.get());
    ASSERT_EQ(Build(format), "");
    const QString q = "R " + T(150);
    const QString r = " " + T(435) + " ";
    const QStringList all = Activities();
    ASSERT_GE(all.size(), 6);
    // Eleven drivers with at most 8 per heat give two heats, and two rounds make four sessions.
    // They are numbered 1 to 4 across the rounds, with the round at the end of the name; groupset
    // holds the round and grouping the heat.
    EXPECT_EQ(all.mid(0, 6), (QStringList{
                                 "R|-|1|1|0|-|-|Position|0|2|0",
                                 q + "|R|2|1|8|-|-|BestLap|0|0|0",
                                 q + " 1" + r + "1|" + q + "|1|1|8|5|Lap|BestLap|0|0|0",
                                 q + " 2" + r + "1|" + q + "|1|2|8|5|Lap|BestLap|0|0|0",
                                 q + " 3" + r + "2|" + q + "|2|1|8|5|Lap|BestLap|0|0|0",
                                 q + " 4" + r + "2|" + q + "|2|2|8|5|Lap|BestLap|0|0|0",
                             }));
    EXPECT_EQ(Seats(q), "D1:-,D2:-,D3:-,D4:-,D5:-,D6:-,D7:-,D8:-,D9:-,D10:-,D11:-");
    EXPECT_EQ(Seats("R"), "D1:-,D2:-,D3:-,D4:-,D5:-,D6:-,D7:-,D8:-,D9:-,D10:-,D11:-");
    // Eleven drivers are split 6 and 5, not 8 and 3.
    EXPECT_EQ(Seats(q + " 1" + r + "1"), "D1:1,D2:2,D3:3,D4:4,D5:5,D6:6");
    EXPECT_EQ(Seats(q + " 2" + r + "1"), "D7:1,D8:2,D9:3,D10:4,D11:5");
    // In round two the heats keep their drivers, and each driver moves down one car and one start
    // place: D2 goes from 2 to 1, and D1 from 1 round to 6.
    EXPECT_EQ(Seats(q + " 3" + r + "2"), "D2:1,D3:2,D4:3,D5:4,D6:5,D1:6");
    EXPECT_EQ(Seats(q + " 4" + r + "2"), "D8:1,D9:2,D10:3,D11:4,D7:5");

    struct Failure {
        const char* mode;
        int length;
        const char* text;
    };
    const Failure failures[] = {{"NumberOfLaps", 5, "Can't create OnTime with BestLap or DiffTime"},
                                {"BestLap", 0, "Number of heat or racetime is zero"}};
    for (const Failure& f : failures) {
        // Participants go before the persons and activities they refer to. After a refused build
        // TreeRows can be 0 only if the rows of the build before it are gone.
        m_Db.Exec("DELETE FROM generatestartpos; DELETE FROM participant; DELETE FROM person; DELETE FROM "
                  "activity");
        auto bad = make();
        bad->qualifyingResultMode = f.mode;
        bad->qualifyingLength = f.length;
        NewQualFinalRace failing(&conn, bad.get());
        EXPECT_EQ(Build(failing), f.text);
        EXPECT_EQ(TreeRows(), 0) << f.text;
    }
}

TEST_F(BuildTest, FinalsFromASource) {
    AddCars(8);
    struct Case {
        QString race;
        // With 20 drivers, 0 gives the finals C, B and A 8, 7 and 7 seats, and 1 gives them 7, 7
        // and 8.
        int bigger;
        // 0 leaves the C final out.
        int lengthOfC;
        QStringList activities; // name|groupset|grouping, creation order
        QStringList seats;      // per activity, the number of seats
        // An empty list means the rules are not compared.
        QStringList rules;
    };
    const QString f = T(148);
    // In R1, C takes results 13 to 20, B 7 to 12 and A 1 to 6. B and A each keep seat 7 for the
    // winner of the final below, so 22 seats serve 20 drivers. In R3, without C, A takes results 1
    // to 7 and B 8 to 15, and the last 5 drivers get no final.
    const Case cases[] = {
        {"R1",
         0,
         5,
         {"R1 " + f + "|4|1", "R1 " + f + " C|1|1", "R1 " + f + " B|1|2", "R1 " + f + " A|1|3"},
         {"20", "8", "7", "7"},
         {"R1 " + f + "|S|1|0|0|1|0|0", "R1 " + f + " C|S|1|0|0|13|0|0", "R1 " + f + " B|S|1|6|0|7|0|0",
          "R1 " + f + " B|R1 " + f + " C|7|7|0|1|0|0", "R1 " + f + " A|S|1|6|0|1|0|0",
          "R1 " + f + " A|R1 " + f + " B|7|7|0|1|0|0"}},
        {"R2",
         1,
         5,
         {"R2 " + f + "|4|1", "R2 " + f + " C|1|1", "R2 " + f + " B|1|2", "R2 " + f + " A|1|3"},
         {"20", "7", "7", "8"},
         {}},
        {"R3",
         0,
         0,
         {"R3 " + f + "|4|1", "R3 " + f + " B|1|1", "R3 " + f + " A|1|2"},
         {"15", "8", "8"},
         {"R3 " + f + "|S|1|0|0|1|0|0", "R3 " + f + " B|S|1|0|0|8|0|0", "R3 " + f + " A|S|1|7|0|1|0|0",
          "R3 " + f + " A|R3 " + f + " B|8|8|0|1|0|0"}},
    };
    const int source = rows.Activity("S");
    for (const Case& c : cases) {
        auto data = Data(20, 8);
        // The cases share one database and one source activity; the name's prefix tells their rows
        // apart.
        data->raceName = c.race;
        data->biggerFinalsFirst = c.bigger;
        data->finals[2].length = c.lengthOfC;
        RentalRace format(&conn, data.get());
        RunInTransaction(&conn, [&] { format.CreateFinals(source); });
        const QString like = "a.name LIKE '" + c.race + " %'";
        QStringList names =
            m_Db.Column("SELECT a.name||'|'||a.groupset||'|'||a.grouping FROM activity a WHERE " + like +
                        " ORDER BY autoid");
        EXPECT_EQ(names, c.activities) << c.race.toStdString();
        EXPECT_EQ(
            m_Db.Column("SELECT (SELECT count(*) FROM participant p WHERE p.activity=a.autoid)::text FROM "
                        "activity a WHERE " +
                        like + " ORDER BY autoid"),
            c.seats);
        if (!c.rules.isEmpty()) {
            QStringList rules = Rules().filter(QRegularExpression("^" + c.race + " "));
            QStringList expected = c.rules;
            // Rules orders by ids, so both lists are sorted to compare their content only.
            rules.sort();
            expected.sort();
            EXPECT_EQ(rules, expected) << c.race.toStdString();
        }
    }
    // The seats of a final are made with a start place and a car but without a person.
    EXPECT_EQ(Seats("R1 " + f + " C"), "-:1,-:2,-:3,-:4,-:5,-:6,-:7,-:8");
}
