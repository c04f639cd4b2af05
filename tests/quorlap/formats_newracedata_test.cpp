/*
 * Checks how a race description gets its values: the proposed start time, the stored template
 * values and the number of finals. The constructor of NewRaceData reads the clock and the
 * database, so each test prepares both before building one. Saving and reading back go through
 * racetemplate and racetemplatevalue, and changed values have to survive that round trip.
 */
#include "keldra/db/kalverodb.h"
#include "tests/quorlap/formats_harness.h"

namespace {
class RaceDataTest : public FormatsTest {};

QString Hm(const MiCDateTime& t) {
    return t.GetAsString();
}
} // namespace

// Five minutes are added to the later of the clock and the latest activity, then the result drops
// to a multiple of five: 14:07:30 becomes 14:12:30 and then 14:10. An activity at 12:00 lies
// before a clock of 14:03, so the clock decides and gives 14:05.
TEST_F(RaceDataTest, RaceTimeIsFiveMinutesOnRoundedDownAfterTheLatestActivity) {
    struct Case {
        const char* now;
        const char* latest; // a non-deleted activity of the day, or null
        const char* expected;
    };
    const Case cases[] = {
        {"09:58:00", nullptr, "2026-06-10 10:00:00.000000"},
        {"14:03:00", nullptr, "2026-06-10 14:05:00.000000"},
        {"14:07:30", nullptr, "2026-06-10 14:10:00.000000"},
        {"14:03:00", "15:00:00", "2026-06-10 15:05:00.000000"},
        {"14:03:00", "12:00:00", "2026-06-10 14:05:00.000000"},
    };
    for (const Case& c : cases) {
        m_Db.Exec("DELETE FROM activity");
        // A deleted activity later that day counts for nothing.
        m_Db.Exec("INSERT INTO activity (name,date,flags) VALUES ('Gone','2026-06-10 18:00',32)");
        if (c.latest)
            m_Db.Exec(QString("INSERT INTO activity (name,date,flags) VALUES ('Heat','2026-06-10 %1',0)")
                          .arg(c.latest));
        // The clock must be set before the description is built, because raceTime is already fixed
        // when the constructor returns.
        SetClock(QString("2026-06-10 ") + c.now);
        NewRaceData data(&conn, Day());
        EXPECT_EQ(Hm(data.raceTime), c.expected) << c.now << " " << (c.latest ? c.latest : "");
    }
}

TEST_F(RaceDataTest, TemplateValuesAreBoundedAsRead) {
    // Car 15 comes first among the cars in use (by number); car 112 contains ",12," only inside.
    m_Db.Exec("INSERT INTO car (autoid,name,number,used) VALUES (12,'Twelve',2,1),(15,'Fifteen',1,1),"
              "(112,'Hundred',3,1)");
    m_Db.Exec("INSERT INTO racetemplate (name,typeof_template) VALUES ('DEFAULT',0) ON CONFLICT DO NOTHING");
    // Pairs of value id and stored text, mixing usable values with negative ones and with ids that
    // saving does not write (5, 13 and 30). Id 1081 would belong to a ninth final.
    const char* const values[][2] = {
        {"8", "3"},       {"4", "Laps"},     {"6", "-1"}, {"16", "0"},     {"21", "NumberOfLaps"},
        {"1002", "Time"}, {"1021", "-2"},    {"5", "77"}, {"13", "77"},    {"30", "77"},
        {"1081", "Time"}, {"14", ",12,15,"}, {"2", "0"},  {"20", "Point"}, {"33", "0"},
    };
    for (const auto& v : values)
        m_Db.Exec(
            QString(
                "INSERT INTO racetemplatevalue (racetemplate,id,value) SELECT id,%1,'%2' FROM racetemplate "
                "WHERE name='DEFAULT' ON CONFLICT (racetemplate,id) DO UPDATE SET value=EXCLUDED.value")
                .arg(v[0], v[1]));
    NewRaceData data(&conn, Day());
    EXPECT_EQ(data.participantsPerFinal, 5);
    EXPECT_EQ(data.heatUnit, "Lap");
    EXPECT_EQ(data.heatRounds, 3);
    EXPECT_EQ(data.trainingRounds, 0);
    EXPECT_EQ(data.qualifyingResultMode, "BestLap");
    EXPECT_EQ(data.participantsPerHeat, 5);
    EXPECT_EQ(data.heatResultMode, "NumberOfLaps");
    EXPECT_FALSE(data.qualifyingRandom);
    // Id 1081 works out as index 8, just past the end, and must not enlarge the list of finals.
    ASSERT_EQ(data.finals.size(), 8u);
    EXPECT_EQ(data.finals[0].unit, "Time");
    // Id 1021 is final 2, field 1, and its stored -2 is replaced by the usable length 5.
    EXPECT_EQ(data.finals[2].length, 5);
    for (size_t i = 1; i < data.finals.size(); ++i)
        EXPECT_EQ(data.finals[i].unit, "Lap") << i;
    std::vector<int> ids;
    for (const Car& car : data.selectedCars)
        ids.push_back(car.AutoId);
    EXPECT_EQ(ids, (std::vector<int>{15, 12}));

    // No car has id 99; a stored selection that matches nothing falls back to all three cars
    // instead of leaving the race without any.
    m_Db.Exec("UPDATE racetemplatevalue SET value=',99,' WHERE id=14");
    NewRaceData all(&conn, Day());
    EXPECT_EQ(all.selectedCars.size(), 3u);
}

TEST_F(RaceDataTest, SavingWritesEveryValueOnceAndCreatesAMissingTemplate) {
    AddCars(60);
    auto data = Data(0, 60);
    data->templateName = "O'Brien's";
    data->qualifyingChangeCar = false;
    data->trainingRandom = true;
    data->finals[3].unit = "Time";
    data->SaveRaceTemplateValue();
    // The apostrophes are doubled for SQL here, while templateName holds them single, so saving
    // has to quote the name itself.
    const QString templ = "(SELECT id FROM racetemplate WHERE name='O''Brien''s')";
    EXPECT_EQ(m_Db.Value("SELECT typeof_template FROM racetemplate WHERE name='O''Brien''s'"), "0");
    QStringList expected;
    for (int id : {1,  2,  3,  4,  6,  7,  8,  9,  10, 11, 12, 14, 15, 16, 17, 18,
                   19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32, 33, 34, 35})
        expected << QString::number(id);
    // A final's value id is 1000 + 10 * index + field, so the unit of finals[3] is stored under
    // 1032. Field 3 is not written.
    for (int i = 0; i < 8; ++i)
        for (int k : {0, 1, 2, 4})
            expected << QString::number(1000 + 10 * i + k);
    expected.sort();
    QStringList stored = m_Db.Column("SELECT id::text FROM racetemplatevalue WHERE racetemplate=" + templ);
    stored.sort();
    EXPECT_EQ(stored, expected);
    const auto value = [&](int id) {
        return m_Db.Value(
            QString("SELECT value FROM racetemplatevalue WHERE id=%1 AND racetemplate=").arg(id) + templ);
    };
    EXPECT_EQ(value(11), "0");
    EXPECT_EQ(value(34), "1");
    EXPECT_EQ(value(1032), "Time");

    const int errors = LogLines("dberror.txt").size();
    // The second save must update the existing rows: the row count stays, id 6 changes to 2, and
    // neither an error line nor an open transaction is left behind.
    data->heatRounds = 2;
    data->SaveRaceTemplateValue();
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM racetemplatevalue WHERE racetemplate=" + templ).toInt(),
              expected.size());
    EXPECT_EQ(value(6), "2");
    EXPECT_EQ(LogLines("dberror.txt").size(), errors);
    EXPECT_FALSE(conn.InTransaction());

    NewRaceData again(&conn, Day());
    again.templateName = "O'Brien's";
    again.SelectRaceTemplateValue();
    ASSERT_EQ(again.selectedCars.size(), 60u);
    for (size_t i = 0; i < 60; ++i)
        EXPECT_EQ(again.selectedCars[i].AutoId, data->selectedCars[i].AutoId);
    EXPECT_FALSE(again.qualifyingChangeCar);
    EXPECT_TRUE(again.trainingRandom);
}

// The first final takes m drivers and each further one m - p new drivers, as p places go to
// promoted ones. For 20, 8, 1 that is 8 + 7 + 5, so three finals; with p at or above m no place is
// left and the answer is 0.
TEST_F(RaceDataTest, NumberOfFinals) {
    struct Case {
        int n, m, p, finals;
    };
    const Case cases[] = {{0, 8, 1, 0},  {8, 8, 1, 1},  {9, 8, 1, 2}, {20, 8, 1, 3},
                          {20, 8, 8, 0}, {20, 8, 9, 0}, {23, 8, 1, 4}};
    for (const Case& c : cases) {
        auto data = Data(c.n);
        data->participantsPerFinal = c.m;
        data->promotedPerFinal = c.p;
        EXPECT_EQ(data->GetNumberOfFinals(), c.finals) << c.n << "," << c.m << "," << c.p;
        EXPECT_EQ(data->GetNumberOfReelFinals(), c.finals);
    }
    auto data = Data(23);
    // The count of reel finals stops at the first final of length 0: indexes 0 and 1 count, and
    // index 3 behind the gap does not.
    data->finals[2].length = 0;
    EXPECT_EQ(data->GetNumberOfFinals(), 4);
    EXPECT_EQ(data->GetNumberOfReelFinals(), 2);
}
