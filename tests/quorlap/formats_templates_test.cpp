/*
 * Checks races whose heats come from template rows or from a computed start order, and racing
 * activities without drivers. The grand-prix tests write rows into the emptied template table,
 * build with NewGPRace and compare each heat's round, number, size and seats. The racing tests
 * compare whole builds with StartOrderRow, the function that gives the positions for a round. The
 * cases for faulty templates demand that the error is found before anything is inserted.
 */
#include "keldra/db/kalverodb.h"
#include "keldra/db/transaction.h"
#include "keldra/util/textexception.h"
#include "quorlap/wizard/raceformats.h"
#include "tests/quorlap/formats_harness.h"

namespace {
class TemplatesTest : public FormatsTest {
protected:
    // The templates of each test alone, without the delivered ones.
    void SetUp() override {
        // The base set-up has to run first, as the delete already needs the database it prepares.
        FormatsTest::SetUp();
        m_Db.Exec("DELETE FROM template");
    }
    // A grand-prix template row: the drivers of the heat by start position.
    void Row(int participants, int heat, int driver, int cars, std::vector<int> columns) const {
        // The table's columns are named by start position, so "1" and "2" need quotes. A row for
        // drivers {4, 5} adds ,"1","2" to the column list and ,4,5 to the values.
        QString names;
        QString values;
        for (size_t i = 0; i < columns.size(); ++i) {
            names += QString(",\"%1\"").arg(i + 1);
            values += QString(",%1").arg(columns[i]);
        }
        m_Db.Exec(
            QString("INSERT INTO template (template,heat,driver,car,type%1) VALUES (%2,%3,%4,%5,'GP'%6)")
                .arg(names)
                .arg(participants)
                .arg(heat)
                .arg(driver)
                .arg(cars)
                .arg(values));
    }
    // Seven drivers, two heats a round, heats of three and four.
    void SevenDrivers() const {
        // Each pair of heats is one round in which all seven drivers run once: heats 1 and 2, then
        // 3 and 4, then 5 and 6.
        Row(7, 1, 3, 4, {1, 2, 3});
        Row(7, 2, 4, 4, {4, 5, 6, 7});
        Row(7, 3, 4, 4, {7, 6, 5, 4});
        Row(7, 4, 3, 4, {3, 2, 1});
        Row(7, 5, 3, 4, {2, 3, 1});
        Row(7, 6, 4, 4, {5, 4, 7, 6});
        Row(7, 1, 6, 6, {1, 2, 3, 4, 5, 6}); // too many cars for heats of four
    }
    std::unique_ptr<NewRaceData> GP(int drivers) {
        auto d = Data(drivers, 4);
        d->trainingRounds = 0;
        d->participantsPerHeat = 4;
        d->heatRounds = 3;
        d->participantsPerFinal = 20;
        return d;
    }
    // name|groupset|grouping|max|seats of each heat of the group.
    QStringList Heats() const {
        const QString h = "R " + T(147);
        QStringList out;
        for (const QString& name :
             m_Db.Column("SELECT name FROM activity WHERE parent=(SELECT autoid FROM activity "
                         "WHERE name=" +
                         Quote(h) + ") ORDER BY autoid"))
            out << name.mid(h.size() + 1) + "|" +
                       m_Db.Value(
                           "SELECT groupset||'|'||grouping||'|'||maxparticipant FROM activity WHERE name=" +
                           Quote(name)) +
                       "|" + Seats(name);
        return out;
    }
};
} // namespace

// Odd rounds run the larger heat first and even rounds the smaller one. Template heat 2 therefore
// becomes race heat 1, while round two begins with template heat 4. The second number is the round
// and the third runs on through the race.
TEST_F(TemplatesTest, HeatsFollowTheTemplateRoundByRound) {
    AddCars(4);
    SevenDrivers();
    auto data = GP(7);
    NewGPRace format(&conn, data.get());
    ASSERT_EQ(Build(format), "");
    EXPECT_EQ(Heats(), (QStringList{"1|1|1|4|D4:1,D5:2,D6:3,D7:4", "2|1|2|3|D1:1,D2:2,D3:3",
                                    "3|2|3|3|D3:1,D2:2,D1:3", "4|2|4|4|D7:1,D6:2,D5:3,D4:4",
                                    "5|3|5|4|D5:1,D4:2,D7:3,D6:4", "6|3|6|3|D2:1,D3:2,D1:3"}));
    EXPECT_EQ(m_Db.Value("SELECT who_to_calculate_result||'|'||groupset FROM activity WHERE name=" +
                         Quote("R " + T(147))),
              "Point|3");
}

TEST_F(TemplatesTest, EveryDriverOfATemplateHeatIsSeatedWithTheCarsThereAre) {
    AddCars(4);
    SevenDrivers();
    auto data = GP(7);
    // Cutting the selection to two cars must not cut the heat: all four drivers keep their seats
    // and the last two get a dash.
    data->selectedCars.resize(2);
    NewGPRace format(&conn, data.get());
    ASSERT_EQ(Build(format), "");
    EXPECT_EQ(Heats().front(), "1|1|1|4|D4:1,D5:2,D6:-,D7:-");
    Clear();
    auto noCars = GP(7);
    // Drivers and cars are the same as in the test above, but finalsStartOrder 2 leaves every seat
    // of the heat without a car.
    noCars->finalsStartOrder = 2;
    NewGPRace without(&conn, noCars.get());
    ASSERT_EQ(Build(without), "");
    EXPECT_EQ(Heats().front(), "1|1|1|4|D4:-,D5:-,D6:-,D7:-");
}

TEST_F(TemplatesTest, AComposedTemplateNumbersItsPartsOneAfterTheOther) {
    AddCars(4);
    SevenDrivers();
    Row(3, 1, 3, 4, {1, 2, 3});
    Row(3, 2, 3, 4, {3, 1, 2});
    Row(3, 3, 3, 4, {2, 3, 1});
    // A row with heat 0 names other templates instead of drivers: ten is made of three and seven.
    // The first part keeps drivers 1 to 3 and the second is shifted by 3, so its heat {4, 5, 6, 7}
    // seats drivers 7 to 10. Heats of equal size within a round keep the order of the parts.
    Row(10, 0, 10, 4, {3, 7});
    auto data = GP(10);
    NewGPRace format(&conn, data.get());
    ASSERT_EQ(Build(format), "");
    EXPECT_EQ(
        Heats(),
        (QStringList{"1|1|1|4|D7:1,D8:2,D9:3,D10:4", "2|1|2|3|D1:1,D2:2,D3:3", "3|1|3|3|D4:1,D5:2,D6:3",
                     "4|2|4|3|D3:1,D1:2,D2:3", "5|2|5|3|D6:1,D5:2,D4:3", "6|2|6|4|D10:1,D9:2,D8:3,D7:4",
                     "7|3|7|4|D8:1,D7:2,D10:3,D9:4", "8|3|8|3|D2:1,D3:2,D1:3", "9|3|9|3|D5:1,D6:2,D4:3"}));
}

TEST_F(TemplatesTest, FaultyTemplatesWriteNothing) {
    Row(2, 1, 2, 4, {1, 2});
    Row(2, 2, 2, 4, {2, 1});
    Row(4, 1, 4, 4, {1, 2, 3, 4});
    Row(4, 2, 4, 4, {4, 3, 2, 1});
    Row(4, 5, 4, 4, {2, 1, 4, 3});
    Row(6, 0, 6, 4, {6});
    Row(5, 1, 4, 4, {1, 2, 3, 6});
    Row(5, 2, 4, 4, {1, 2, 3, 4});
    Row(5, 3, 4, 4, {1, 2, 3, 4});
    Row(8, 1, 4, 0, {1, 2, 3, 4});
    struct Case {
        int drivers;
        int perHeat;
        const char* text;
    };
    const Case cases[] = {
        {2, 4, "Error in template"}, // fewer rows than rounds
        {4, 4, "Error in template"}, // a heat beyond the third round
        {6, 4, "Error in template"}, // composed of itself
        {5, 4, "Error in template"}, // a driver the race does not have
        {8, 4, "Could not get numberof cars for template"},
        {20, 8, "Could not find template for8 cars and 20 participant"},
    };
    for (const Case& c : cases) {
        auto data = GP(c.drivers);
        data->participantsPerHeat = c.perHeat;
        // Taken after the description is made and before the format exists, so the comparison
        // covers exactly what the format sends.
        const int inserts = conn.Count("INSERT");
        NewGPRace format(&conn, data.get());
        EXPECT_EQ(Build(format), c.text) << c.drivers;
        EXPECT_EQ(conn.Count("INSERT"), inserts) << c.drivers;
    }
}

TEST_F(TemplatesTest, RacingStartOrders) {
    struct Case {
        int n, k;
        std::vector<int> row;
    };
    // Entry p is the start position of driver p + 1: in {4, 2, 5, 3, 1} the first driver starts
    // fourth and the fifth starts first. Order 0 changes nothing, and a heat of 31 is refused.
    const Case cases[] = {{5, 1, {4, 2, 5, 3, 1}},    {5, 2, {4, 5, 1, 2, 3}}, {2, 2, {1, 2}},
                          {6, 1, {6, 4, 2, 5, 3, 1}}, {5, 0, {1, 2, 3, 4, 5}}, {1, 2, {1}}};
    for (const Case& c : cases)
        EXPECT_EQ(NewRacingHeatRace::StartOrderRow(c.n, c.k), c.row) << c.n << "," << c.k;
    EXPECT_THROW(NewRacingHeatRace::StartOrderRow(31, 0), TextException);
}

// Seven drivers at four a heat give two heats a round, eight in four rounds. Both heats keep their
// drivers throughout, and the debutant in each, D3 or D6, starts last every time.
TEST_F(TemplatesTest, RacingHeatsKeepTheirDriversAndPutDebutantsLast) {
    m_Db.Exec("INSERT INTO rule (id,name,points) VALUES (3,'Club','5,3,1')");
    const auto build = [&] {
        Clear();
        auto data = Data(7);
        data->trainingRounds = 0;
        data->participantsPerHeat = 4;
        data->heatRounds = 4;
        data->heatStartOrder = 2;
        data->participantsPerFinal = 8;
        for (int i : {2, 5})
            data->Rental()[static_cast<size_t>(i)].GetPerson().SetText(Person::LicensClass, "Deb");
        NewRacingHeatRace format(&conn, data.get(), 3);
        EXPECT_EQ(Build(format), "");
        QStringList heats;
        const QString h = "R " + T(147);
        // Two heats make a round, so (heat + 1) / 2 gives 1, 1, 2, 2 and so on as the round in the
        // name.
        for (int heat = 1; heat <= 8; ++heat)
            heats << Seats(h + " " + QString::number(heat) + " " + T(435) + " " +
                           QString::number((heat + 1) / 2));
        return heats;
    };
    const QStringList first = build();
    EXPECT_EQ(Count("activity_rule"), 1);
    EXPECT_EQ(m_Db.Value("SELECT maxparticipant FROM activity WHERE name=" + Quote("R " + T(147))), "4");
    const auto drivers = [](const QString& seats) {
        QStringList names;
        for (const QString& seat : seats.split(','))
            names << seat.section(':', 0, 0);
        return names;
    };
    for (int j = 0; j < 2; ++j) {
        const QStringList round1 = drivers(first[j]);
        ASSERT_EQ(round1.size(), j == 0 ? 4 : 3);
        EXPECT_EQ(round1.last(), j == 0 ? "D3" : "D6");
        for (int round = 1; round < 4; ++round) {
            // Index 2 * round + j finds the same heat in a later round; with j = 1, round 1 is at
            // index 3, the fourth heat.
            QStringList later = drivers(first[2 * round + j]);
            EXPECT_EQ(later.last(), round1.last());
            QStringList a = round1;
            a.sort();
            later.sort();
            EXPECT_EQ(later, a) << "heat " << j << " round " << round;
        }
        // Rounds 2 and 3 reorder the first round's order without a new draw.
        const QStringList regulars = round1.mid(0, round1.size() - 1);
        // The debutant is left out and the order is worked out for the regulars alone: three in
        // the first heat, two in the second. Round 4 is held just to the same drivers and the same
        // last starter.
        for (int k : {1, 2}) {
            const std::vector<int> row =
                NewRacingHeatRace::StartOrderRow(static_cast<int>(regulars.size()), k);
            QStringList expected(regulars.size());
            for (int p = 0; p < regulars.size(); ++p)
                expected[row[static_cast<size_t>(p)] - 1] = regulars[p];
            EXPECT_EQ(drivers(first[2 * k + j]).mid(0, regulars.size()), expected) << "k " << k;
        }
    }
    EXPECT_EQ(build(), first);

    struct Max {
        int perHeat, drivers;
        const char* max;
    };
    // The size of a heat is the smallest of the setting, the number of drivers and 30: 10 with 7
    // drivers gives 7, and 40 with 35 gives 30, the longest start order that fits the limit.
    for (const Max& m : {Max{10, 7, "7"}, Max{40, 35, "30"}}) {
        Clear();
        auto data = Data(m.drivers);
        data->trainingRounds = 0;
        data->participantsPerHeat = m.perHeat;
        data->heatRounds = 1;
        data->participantsPerFinal = 40;
        NewRacingHeatRace format(&conn, data.get());
        EXPECT_EQ(Build(format), "");
        EXPECT_EQ(m_Db.Value("SELECT maxparticipant FROM activity WHERE name=" + Quote("R " + T(147))),
                  m.max);
    }
}

TEST_F(TemplatesTest, RacingRaceUnderTheChosenActivity) {
    const int event = rows.Activity("Event", "Finished");
    auto data = Data(3);
    data->raceName = "Class A";
    {
        // The tree's object goes away while the wizard runs; the description keeps what it needs.
        Activity chosen(event, "Event");
        data->SetChosenActivity(&chosen);
    }
    data->raceType = 9;
    RacingRace under(&conn, data.get());
    ASSERT_EQ(Build(under), "");
    // Adding a race beneath a finished event sets the event back to Prepared.
    EXPECT_EQ(rows.Field(event, "status"), "Prepared");
    EXPECT_EQ(Activities("a.name='Class A'"), QStringList{"Class A|Event|1|1|60|1440|Time|BestLap|1|0|0"});
    // The description has three drivers, yet this format stores neither participants nor persons.
    EXPECT_EQ(Count("participant") + Count("person"), 0);

    auto top = Data(0);
    top->raceName = "Class B";
    // With raceType 10 and no chosen activity the same row is written at the top level, shown by
    // the dash for the parent.
    top->raceType = 10;
    RacingRace alone(&conn, top.get());
    ASSERT_EQ(Build(alone), "");
    EXPECT_EQ(Activities("a.name='Class B'"), QStringList{"Class B|-|1|1|60|1440|Time|BestLap|1|0|0"});
}
