/*
 * Pins the JSON that a driver writes for the standings and for the list of laps, mostly as exact
 * text, so a change in key order, spacing or time format fails here. The fixture puts two drivers
 * with known passings into one activity. The tests write a driver to a stream, then compare the
 * string or parse it with RapidJSON to read single values. Parsing also shows that the
 * hand-compared text is well-formed JSON.
 */
#include "tests/model/racebuilder.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

namespace {
// Two drivers on laps; the first has a penalty lap, so the second leads on laps.
class ParticipantJson : public ::testing::Test {
protected:
    void SetUp() override {
        ParticiPant* first = race.Driver(1, 0, "Anna", "Berg");
        race.Laps(first, {0, 40100, 79600, 119500});
        first->SetIsFinished(true);
        first->SetVarning(true);
        first->SetPenaltyLap(1);
        first->GetPerson().SetText(Person::LicensClass, "Deb");
        first->GetPerson().SetText(Person::Country, "SE");
        first->GetPerson().SetText(Person::Team, "Team \"Q\"");
        ParticiPant* second = race.Driver(2, 0, "Bo", "Ek");
        race.Laps(second, {0, 41200, 82500, 123000});
        second->GetPerson().SetText(Person::Club, "A/B");
    }

    // GetJSON gets the driver's place, then iterators to the leader, the driver before and the
    // driver after. For i = 0 the one before is the driver himself, and for the last i the one
    // after is list.end(), so GetJSON has to handle both ends.
    std::string Json(size_t i) {
        const ParticiPantList& list = race.activity().GetParticipants();
        std::stringstream out;
        list[i]->GetJSON(out, static_cast<int>(i + 1), ShowLaptimeTime, list.begin(),
                         list.begin() + (i == 0 ? 0 : i - 1), list.begin() + i + 1);
        return out.str();
    }

    // Declared before race, so the setting is in force while race is constructed and is destroyed
    // after it.
    CountFirstLapScope scope{false};
    RaceBuilder race;
};

// A parse error is reported with the text but does not stop the test, because EXPECT cannot abort
// the caller.
rapidjson::Document Parse(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    EXPECT_FALSE(doc.HasParseError()) << text;
    return doc;
}
} // namespace

TEST_F(ParticipantJson, StandingsObjectsAreExact) {
    // Anna's laps are 40100, 39500 and 39900, so the fastest list starts with lap 2. One penalty
    // lap turns three laps into 2. Her last lap minus Bo's, 39900 - 40500, gives diffnext -00:600,
    // and her last passing at 119.5 s is cut to whole seconds in lastptime.
    EXPECT_EQ(
        Json(0),
        "{\"p\": {\"id\": 6001,\"pos\": 1,\"startpos\": 1,\"nr\": 1,\"fname\": \"Anna\",\"lname\": \"Berg\","
        "\"PC\": 0,\"D\": 0,\"F\": 1,\"A\": 0,\"W\": 1,\"NS\": 0,\"club\": null,\"country\": \"SE\","
        "\"licens\": \"Deb\",\"team\": \"Team \\\"Q\\\"\",\"PT\": 0,\"PP\": 0,\"PL\": 1,\"laps\": 2,"
        "\"lapinlap1\": \"2\",\"lap1\": \"39:500\",\"lapinlap2\": \"3\",\"lap2\": \"39:900\","
        "\"lapinlap3\": \"1\",\"lap3\": \"40:100\",\"lastlap\": \"39:900\",\"gap\": \"--:---\","
        "\"gapfirst\": \"--:---\",\"overtake\": 0,\"diffbefore\": \"--:---\",\"diffnext\": \"-00:600\","
        "\"lastptime\": 1700000119}}");
    // The gap is the difference between the last passings, 123000 - 119500 = 3500. The slash in
    // the club name is written escaped, and texts that were not set become null instead of empty
    // strings.
    EXPECT_EQ(
        Json(1),
        "{\"p\": {\"id\": 6002,\"pos\": 2,\"startpos\": 2,\"nr\": 2,\"fname\": \"Bo\",\"lname\": \"Ek\","
        "\"PC\": 0,\"D\": 0,\"F\": 0,\"A\": 0,\"W\": 0,\"NS\": 0,\"club\": \"A\\/B\",\"country\": null,"
        "\"licens\": null,\"team\": null,\"PT\": 0,\"PP\": 0,\"PL\": 0,\"laps\": 3,"
        "\"lapinlap1\": \"3\",\"lap1\": \"40:500\",\"lapinlap2\": \"1\",\"lap2\": \"41:200\","
        "\"lapinlap3\": \"2\",\"lap3\": \"41:300\",\"lastlap\": \"40:500\",\"gap\": \"03:500\","
        "\"gapfirst\": \"03:500\",\"overtake\": 0,\"diffbefore\": \"-00:600\",\"diffnext\": \"--:---\","
        "\"lastptime\": 1700000123}}");
    for (size_t i = 0; i < 2; ++i) {
        rapidjson::Document doc = Parse(Json(i));
        ASSERT_TRUE(doc.IsObject() && doc.HasMember("p") && doc["p"].IsObject());
        EXPECT_EQ(doc.MemberCount(), 1u);
    }
}

TEST_F(ParticipantJson, AllLapsObjectIsExact) {
    std::stringstream out;
    race.activity().GetParticipants()[1]->GetJSONAllLaps(out);
    // In each row the first value is whole seconds since the first passing (82.5 s becomes 82),
    // then come the lap number and the lap time. The last value ranks the lap by time: 40500 is 1,
    // 41200 is 2 and 41300 is 3. The starting passing has rank 0.
    EXPECT_EQ(out.str(), "{\"p\": {\"id\": 6002,\"firstptime\": 1700000000,\"laps\": "
                         "[[0,0,0,0,0],[41,1,41200,0,2],[82,2,41300,0,3],[123,3,40500,0,1]]}}");
    Parse(out.str());
}

TEST_F(ParticipantJson, AllLapsOfADriverWithoutLaps) {
    ParticiPant* empty = race.Driver(3);
    std::stringstream out;
    empty->GetJSONAllLaps(out);
    EXPECT_EQ(out.str(), "{\"p\": {\"id\": 6003,\"firstptime\": 0,\"laps\": []}}");
}

TEST_F(ParticipantJson, PenaltiesAndTimedUnitsAreShown) {
    race.activity().SetBestLapNrLap(2);
    ParticiPant* p = race.activity().GetParticipants()[1].get();
    // SetUp already built the lap times in units of one lap, so the driver must be marked before
    // AddSortedLaps builds them again in units of two.
    p->SetNewLaps(true);
    p->AddSortedLaps();
    p->SetPenaltyTime(250);
    p->SetPenaltyPassingTime(4000000000u);
    rapidjson::Document doc = Parse(Json(1));
    const auto& o = doc["p"];
    EXPECT_EQ(o["PT"].GetInt(), 250);
    // Too large for a signed 32-bit integer, so it must be written and read as unsigned.
    EXPECT_EQ(o["PP"].GetUint(), 4000000000u);
    // Units of two laps: 41.2 + 41.3 (laps 1-2) and 41.3 + 40.5 (laps 2-3), penalty added.
    EXPECT_STREQ(o["lapinlap1"].GetString(), "2-3");
    // 41300 + 40500 = 81800, and the penalty of 250 is added once per unit, giving 82050. The last
    // lap stays a single lap: 40500 + 250 = 40750.
    EXPECT_STREQ(o["lap1"].GetString(), "1:22:050");
    EXPECT_STREQ(o["lapinlap2"].GetString(), "1-2");
    EXPECT_TRUE(o["lapinlap3"].IsNull());
    EXPECT_STREQ(o["lap3"].GetString(), "--:---");
    EXPECT_STREQ(o["lastlap"].GetString(), "40:750");
}

TEST_F(ParticipantJson, HostileNamesStayValidJson) {
    // Covers a quote, a backslash, a tab, a slash and a control character; the last name adds a
    // newline and a two-byte UTF-8 letter. All must come back unchanged after parsing.
    const std::string first = "a\"b\\c\td/e\x01";
    const std::string last = "line\nbreak \xc3\x85sa";
    const std::string club = "</script>";
    ParticiPant* p = race.activity().GetParticipants()[1].get();
    p->GetPerson().name = first;
    p->GetPerson().lastName = last;
    p->GetPerson().SetText(Person::Club, club);
    rapidjson::Document doc = Parse(Json(1));
    const auto& o = doc["p"];
    EXPECT_EQ(std::string(o["fname"].GetString(), o["fname"].GetStringLength()), first);
    EXPECT_EQ(o["lname"].GetString(), last);
    EXPECT_EQ(o["club"].GetString(), club);
}

TEST_F(ParticipantJson, DisqualifiedInTheCompetitionIsPrecluded) {
    RaceBuilder group(QStringLiteral("Position"), QStringLiteral("Running"), 50);
    ParticiPant* top = group.Driver(1);
    top->SetDisq(true);
    race.activity().SetParentId(50);
    // The link is set from both sides: the race knows its parent's id, and the group holds the
    // race as a child.
    group.activity().WeAddChildHere(&race.activity());
    group.activity().SetRefreshPPFlag(true);
    rapidjson::Document doc = Parse(Json(0));
    // The disqualification sits on the driver's entry in the group, so PC is 1 while D, read from
    // his entry in this race, stays 0.
    EXPECT_EQ(doc["p"]["PC"].GetInt(), 1);
    EXPECT_EQ(doc["p"]["D"].GetInt(), 0);
    // A disqualified entry still counts as being in the competition. The second driver has no
    // entry in the group at all.
    EXPECT_TRUE(race.activity().GetParticipants()[0]->IsInCompetition());
    EXPECT_FALSE(race.activity().GetParticipants()[1]->IsInCompetition());
}
