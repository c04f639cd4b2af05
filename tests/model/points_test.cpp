/*
 * Checks how places become points and how points from several heats are gathered for one person.
 * Competition builds a group with heats below it, and Place enters a person in the group or in a
 * heat. The rule is set on the group and read from the heats, so a heat's score depends on its
 * parent. Queries on the group go the other way: they look up the same person in each heat. Those
 * queries need a valid group and throw a TextException otherwise.
 */
#include "keldra/util/textexception.h"
#include "tests/model/competition.h"

#include <gtest/gtest.h>

TEST(Points, PlacesByTheRuleOfTheTopMostActivity) {
    struct Case {
        // 0 means that fewer points are better, 1 that more are better. This decides what a place
        // past the end of the list is worth.
        int sorting;
        const char* list; // "" for no points list
        int position;
        int expected;
    } cases[] = {
        // Without a list: the winner 0, then the place itself.
        {0, "", 1, 0},
        {0, "", 2, 2},
        {0, "", 7, 7},
        // With a list; past it, fewer-is-better counts the place.
        {0, "20,17,15", 2, 17},
        {0, "20,17,15", 4, 4},
        // 'Folkrace 6': more is better, and a place past the list scores nothing.
        {1, "7,5,4,3,2,1", 1, 7},
        {1, "7,5,4,3,2,1", 6, 1},
        {1, "7,5,4,3,2,1", 7, 0},
        {1, "7,5,4,3,2,1", 8, 0},
        // No place, no points, whatever the list.
        {0, "20,17,15", 0, 0},
        {0, "20,17,15", -1, 0},
        {1, "", 0, 0},
        {0, "", -1, 0},
    };
    // Place 4 with the list 20,17,15 is past its three entries: sorting 0 gives the place, 4. With
    // sorting 1 and six entries, place 7 gives 0.
    for (const Case& c : cases) {
        Competition race(QStringLiteral("Point"));
        race.SetRule(c.sorting, c.list);
        RaceBuilder& heat = race.AddHeat(11, "Heat");
        ParticiPant* p = race.Place(heat, 1, c.position);
        EXPECT_EQ(heat.activity().GetPoint(c.position, true, false, false), c.expected)
            << c.list << " sorting " << c.sorting << " place " << c.position;
        // The driver must get the same points as the activity gives for his place.
        EXPECT_EQ(p->GetPoint(c.position), c.expected);
    }
}

TEST(Points, NonStartersAndDisqualifiedDrivers) {
    Competition race(QStringLiteral("Point"));
    RaceBuilder& small = race.AddHeat(11, "A");
    RaceBuilder& large = race.AddHeat(12, "B");
    // Persons 4 to 8 take places 1 to 5 in the second heat.
    for (int person = 1; person <= 3; ++person)
        race.Place(small, person, person);
    for (int person = 4; person <= 8; ++person)
        race.Place(large, person, person - 3);
    large.activity().GetParticipants().back()->SetActive(false); // 4 active in B
    // The parent is scored by points and there is no list: the largest field.
    EXPECT_EQ(small.activity().GetPoint(1, true, true, false), 4);
    EXPECT_EQ(small.activity().GetPoint(1, true, false, true), 4);
    EXPECT_EQ(small.activity().GetPoint(1, false, true, true), 0); // inactive
    EXPECT_EQ(race.activity().GetPoint(1, true, false, false), 0); // a group
    race.activity().SetWhoToCalculateResult(QStringLiteral("Position"));
    // When the parent is not scored by points, the other heats are left out.
    EXPECT_EQ(small.activity().GetMaxPoint(), 3); // its own field
    race.SetRule(0, "20,17,15");
    // With a points list the flagged driver gets 0, neither the 17 for second place nor the size
    // of a field.
    EXPECT_EQ(small.activity().GetPoint(2, true, true, false), 0);
}

TEST(Points, ParticipationsOfAPersonInTheHeats) {
    Competition race(QStringLiteral("PointRandom"));
    // The addresses are kept while more heats are added, so Competition must not move heats it
    // already holds.
    RaceBuilder* heats[] = {&race.AddHeat(11, "1"), &race.AddHeat(12, "2"), &race.AddHeat(13, "3"),
                            &race.AddHeat(14, "4")};
    ParticiPant* driver = race.Place(race.group(), 7, 0);
    ParticiPant* nowhere = race.Place(race.group(), 8, 0);
    const int totals[] = {3, 1, 1, 4};
    // The totals become 3, 1, 1 and 4. The lowest, 1, occurs twice, last in heat 3; heats are
    // numbered from 1, so 0 can mean that no heat matches.
    for (int h = 0; h < 4; ++h)
        race.Place(*heats[h], 7, 1, totals[h] - 1, 1); // points + 1 penalty point
    const Activity& group = race.activity();
    EXPECT_EQ(group.GetMinPoint(driver), 1);
    EXPECT_EQ(group.GetCountPoint(driver, 1), 2);
    EXPECT_EQ(group.GetLatestHeatForThisPoint(driver, 1), 3);
    EXPECT_EQ(group.GetLatestHeatForThisPoint(driver, 9), 0);
    EXPECT_EQ(group.GetPointFromHeat(driver, 4), 4);
    // A heat number outside 1 to 4 gives 0 instead of an error.
    EXPECT_EQ(group.GetPointFromHeat(driver, 5), 0);
    EXPECT_EQ(group.GetPointFromHeat(driver, 0), 0);
    // Without any participation the minimum is a very large number, so it cannot be mistaken for a
    // good low score.
    EXPECT_EQ(group.GetMinPoint(nowhere), 10000000);
    EXPECT_EQ(group.GetCountPoint(nowhere, 0), 0);
}

TEST(Points, InvalidGroupThrows) {
    Competition race(QStringLiteral("Point"));
    ParticiPant* driver = race.Place(race.group(), 7, 0);
    // Clearing this flag is enough to make the group invalid.
    race.activity().SetRefreshPPFlag(false);
    try {
        race.activity().GetMinPoint(driver);
        // Reached only when nothing was thrown. The try block is used because the text of the
        // exception is checked too.
        FAIL();
    } catch (const TextException& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Activity not valid Activity::GetMinPoint"));
    }
    EXPECT_THROW(race.activity().GetPointFromHeat(driver, 1), TextException);
}

TEST(Points, RuleComesFromTheTopMostActivity) {
    Competition race(QStringLiteral("Point"));
    race.SetRule(1, "10,8", "2,1");
    // Copies the rule that is already set, so the two point lists survive when the extended rule
    // replaces it.
    auto rule = std::make_unique<Rule>(*race.activity().GetRule());
    rule->randomStartPos = 11;
    rule->randomResult = 12;
    rule->penaltyPointDisqualify = 13;
    race.activity().SetRule(std::move(rule));
    RaceBuilder& heat = race.AddHeat(11, "Heat");
    auto own = std::make_unique<Rule>();
    own->sortingOrderPoints = 0;
    heat.activity().SetRule(std::move(own)); // a heat's own rule is not read
    const Activity& a = heat.activity();
    EXPECT_EQ(a.GetRuleSorting(), 1);
    EXPECT_EQ(a.GetRulePoints(), (std::vector<int>{10, 8}));
    EXPECT_EQ(a.GetRulePriorityPoints(), (std::vector<int>{2, 1}));
    EXPECT_EQ(a.GetRuleRandomStartpos(), 11);
    EXPECT_EQ(a.GetRuleRandomResult(), 12);
    EXPECT_EQ(a.GetRulePenaltypointDisqualify(nullptr), 13);

    // An activity with neither a parent nor a rule falls back to zeros and an empty list.
    RaceBuilder bare;
    EXPECT_EQ(bare.activity().GetRuleSorting(), 0);
    EXPECT_TRUE(bare.activity().GetRulePoints().empty());
    EXPECT_EQ(bare.activity().GetRuleRandomResult(), 0);
}

TEST(Points, BreakdownTexts) {
    Competition race(QStringLiteral("Point"));
    RaceBuilder& first = race.AddHeat(11, "1", QStringLiteral("DiffTime"));
    RaceBuilder& second = race.AddHeat(12, "2", QStringLiteral("NumberOfLaps"));
    ParticiPant* g = race.Place(race.group(), 7, 1, 12);
    ParticiPant* a = race.Place(first, 7, 2, 5);
    ParticiPant* b = race.Place(second, 7, 1, 7);
    // Runs a writer on a fresh stream, so no text is left over from an earlier call.
    auto text = [&](auto write) {
        std::stringstream out;
        write(out);
        return out.str();
    };
    auto points = [&] { return text([&](std::stringstream& o) { race.activity().GetAllPoint(7, o); }); };
    EXPECT_EQ(points(), "12=5+7");
    a->SetPoints(3);
    a->SetPenaltyPoint(2);
    // A heat with penalty points is shown in brackets as points plus penalty. The sum is 12 both
    // times, 5 + 7 and 3 + 2 + 7, so only the breakdown changes.
    EXPECT_EQ(points(), "12=(3+ 2)+7");

    a->SetDisq(true);
    g->SetDisq(true);
    // The group's own mark comes first, followed by one field per heat with a colon between. A
    // heat without the mark gives two underscores.
    EXPECT_EQ(text([&](auto& o) { race.activity().GetAllDisqualified(7, "D", o); }), "DD:__");
    b->SetNotStarted(true);
    EXPECT_EQ(text([&](auto& o) { race.activity().GetAllNotStarted(7, "N", o); }), "__:N");
    // Person 8 is in neither heat, so both fields are empty and just the separator remains.
    EXPECT_EQ(text([&](auto& o) { race.activity().GetAllNotStarted(8, "N", o); }), ":");

    a->SetPenaltyTime(1500);
    b->SetPenaltyPassingTime(61000);
    // The first heat shows its penalty time of 1500, the second its passing time penalty of 61000.
    // The colon between the heats is the same character as inside the times.
    EXPECT_EQ(text([&](auto& o) { race.activity().GetPenaltyPassingtime(7, o); }), "01:500:1:01:000");
    b->SetPenaltyLap(2);
    EXPECT_EQ(text([&](auto& o) { race.activity().GetPenaltyLap(7, o); }), "__:2");
}
