/*
 * Checks the JSON text that an Activity publishes, both the standings from GetJSON and the lap
 * list from GetJSONAllLaps. The fixture fixes what the text depends on besides the race: the
 * publish account, the clock and whether the first lap counts. Each test then fills a race through
 * RaceBuilder and either compares the text itself or parses it with rapidjson and looks at the
 * participants' ids and names. The account is shared outside the fixture, so it is put back after
 * each test.
 */
#include "keldra/util/publishaccount.h"
#include "tests/model/racebuilder.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

namespace {
class ActivityJson : public ::testing::Test {
protected:
    // Members are initialised before this body runs, so the earlier account is already in saved
    // when it is replaced here. Saving it after this call would make the destructor restore the
    // test account.
    ActivityJson() { SetPublishAccount({{"h"}, "", "4711"}); }
    ~ActivityJson() override { SetPublishAccount(saved); }

    // Ids of the published participants, in published order.
    static std::vector<int> PublishedIds(const std::string& text) {
        rapidjson::Document doc;
        doc.Parse(text.c_str(), text.size());
        EXPECT_FALSE(doc.HasParseError()) << text;
        std::vector<int> ids;
        // EXPECT_FALSE notes the failure but carries on, so a broken document has to be left here
        // before it is indexed.
        if (doc.HasParseError())
            return ids;
        // Each array element wraps its participant in an object under the key "p".
        for (const auto& p : doc["activity"]["participants"].GetArray())
            ids.push_back(p["p"]["id"].GetInt());
        return ids;
    }

    PublishAccount saved = GetPublishAccount();
    CountFirstLapScope scope{false};
    ClockScope clock{RaceBuilder::RealTimeBase + 500};
};
} // namespace

TEST_F(ActivityJson, PointsModesArePublishedWithoutParticipants) {
    RaceBuilder race(QStringLiteral("PointRandom"), QStringLiteral("Running"), 12);
    Activity& a = race.activity();
    a.SetCompany(QStringLiteral("Cup"));
    a.SetWhoToFinish(QStringLiteral("Time"));
    a.SetWhenToFinish(QStringLiteral("10"));
    a.SetStart(MiCDateTime(RaceBuilder::RealTimeBase + 100));
    // With a driver in the race, the empty participants list below comes from the points mode and
    // not from an empty field.
    race.Driver(1);
    const std::string countdown = std::to_string(a.GetRaceSecondsCountDown());
    // The clock stands 500 s after the base and the start 100 s after it, which gives the 400 race
    // seconds. The argument 77 comes back as maxedited.
    EXPECT_EQ(a.GetJSON(77),
              "{\"activity\": {\"customer\": 4711,\"path\": \"12\",\"id\": 12,\"heatname\": \"Heat\","
              "\"competionname\": \"Cup\",\"laps\": 0,\"raceseconds\": 400,\"raceseconds_countdown\": " +
                  countdown +
                  ",\"status\": \"Running\",\"calcresult\": \"PointRandom\",\"whotofinish\": \"Time\","
                  "\"whentofinish\": \"10\",\"lastptime\": 0,\"maxedited\": 77,\"start\": 1700000100,"
                  "\"stop\": 0,\"participants\":  []}}");
}

TEST_F(ActivityJson, StandingsFollowTheResultModeAndEndAtTheFirstInactive) {
    RaceBuilder race(QStringLiteral("BestLap"), QStringLiteral("Running"), 20);
    ParticiPant* slow = race.Driver(1);
    ParticiPant* fast = race.Driver(2);
    ParticiPant* away = race.Driver(3);
    race.Laps(slow, {0, 42000, 84000});
    race.Laps(fast, {100, 40100, 80200});
    race.Laps(away, {200, 30000});
    // His lap of 29800 ms would win on best lap, so his absence below is due to being inactive.
    // The other two have best laps of 40000 and 42000 ms.
    away->SetActive(false);
    const std::string standings = race.activity().GetJSON(1);
    EXPECT_EQ(PublishedIds(standings), (std::vector<int>{fast->AutoId, slow->AutoId}));
    // The pass at 30000 ms was added last and so has the highest id, although slow passed later,
    // at 84000 ms.
    EXPECT_NE(standings.find("\"lastptime\": 1700000030,"), std::string::npos)
        << "the lap with the highest id";

    race.activity().SetWhoToCalculateResult(QStringLiteral("NumberOfLaps"));
    // The fourth pass gives slow three laps against two for fast, which turns the order round.
    // SortAll has to run before the standings are read again.
    race.Pass(slow, 126000);
    race.SortAll();
    EXPECT_EQ(PublishedIds(race.activity().GetJSON(1)), (std::vector<int>{slow->AutoId, fast->AutoId}));

    // All laps: every participant, inactive ones too, in the list's order.
    const std::string laps = race.activity().GetJSONAllLaps(5);
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // beginning of the text.
    EXPECT_EQ(
        laps.rfind("{\"activity\": {\"customer\": 4711,\"path\": \"20\",\"extra_path\": \"laps_\",\"id\": 20,"
                   "\"maxedited\": 5,\"participants\":  [",
                   0),
        0u)
        << laps;
    EXPECT_EQ(PublishedIds(laps), (std::vector<int>{slow->AutoId, fast->AutoId, away->AutoId}));
}

TEST_F(ActivityJson, FinishedWithAllResultsIsPublishedByPosition) {
    RaceBuilder race(QStringLiteral("Point"), QStringLiteral("Finished"), 30);
    ParticiPant* a = race.Driver(1);
    ParticiPant* b = race.Driver(2);
    a->SetResultPosition(2);
    b->SetResultPosition(1);
    EXPECT_EQ(PublishedIds(race.activity().GetJSON(0)), (std::vector<int>{b->AutoId, a->AutoId}));
    // Position 0 stands for no result. One such driver is enough to give up the order by position,
    // and the mode Point then publishes nobody.
    a->SetResultPosition(0);
    EXPECT_TRUE(PublishedIds(race.activity().GetJSON(0)).empty())
        << "a missing result falls back to the mode";
}

TEST_F(ActivityJson, TextsAreEscaped) {
    RaceBuilder race(QStringLiteral("Position"), QStringLiteral("Prepared"), 40);
    Activity& a = race.activity();
    a.name = "He said \"go\"\\";
    a.SetCompany(QString::fromUtf8("Åre \"GP\"\n"));
    race.Driver(1, 0, QString::fromUtf8("Zoë"), QStringLiteral("O\"Neil"));
    const std::string text = a.GetJSON(0);
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    // The lookups below need a parsed document, so the test ends here if a quote, backslash or
    // line break went out unescaped.
    ASSERT_FALSE(doc.HasParseError()) << text;
    EXPECT_EQ(std::string(doc["activity"]["heatname"].GetString()), "He said \"go\"\\");
    EXPECT_EQ(std::string(doc["activity"]["competionname"].GetString()), "Åre \"GP\"\n");
    EXPECT_EQ(std::string(doc["activity"]["participants"][0]["p"]["lname"].GetString()), "O\"Neil");
}
