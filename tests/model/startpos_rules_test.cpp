/*
 * Checks the rules that turn result positions into start positions, without a database: how a rule
 * expands into pairs of start and result position, when it counts as valid, what a copy keeps, and
 * how the helpers filter a list of rules. Rule() builds the input with id 9 and, unless told
 * otherwise, source activity 5.
 */
#include "keldra/model/generatestartpos.h"

#include <gtest/gtest.h>
#include <vector>

namespace {
GenerateStartPos Rule(int startMin, int startMax, int startBetween, int resultMin, int resultBetween,
                      int source = 5) {
    GenerateStartPos r(9);
    r.activitySource = source;
    r.startPosMin = startMin;
    r.startPosMax = startMax;
    r.startPosBetween = startBetween;
    r.resultMin = resultMin;
    r.resultPosBetween = resultBetween;
    return r;
}

using Pairs = std::vector<StartPosResultPos>;

struct ExpansionCase {
    const char* what;
    GenerateStartPos rule;
    // The number of results, which limits the start positions only when the rule's maximum is 0.
    unsigned results;
    Pairs expected;
};
} // namespace

TEST(StartPosRules, Expansion) {
    // Both steps are "between" plus one. Rule(1, 8, 1, 1, 0) takes starts 1, 3, 5, 7 and stops as
    // 9 is above 8, while the results go up by one. Rule(3, 5, 0, 2, 2) pairs starts 3, 4, 5 with
    // results 2, 5, 8, even with a result count of 0, because its maximum is set.
    const ExpansionCase cases[] = {
        {"odd positions", Rule(1, 8, 1, 1, 0), 20, {{1, 1}, {3, 2}, {5, 3}, {7, 4}}},
        {"even positions", Rule(2, 8, 1, 1, 0), 20, {{2, 1}, {4, 2}, {6, 3}, {8, 4}}},
        {"as many as results", Rule(1, 0, 0, 1, 0), 5, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
        {"result steps", Rule(3, 5, 0, 2, 2), 0, {{3, 2}, {4, 5}, {5, 8}}},
        {"start above the limit", Rule(6, 5, 0, 1, 0), 20, {}},
        {"start above the result count", Rule(6, 0, 0, 1, 0), 5, {}},
        {"negative start, read unsigned", Rule(-1, 8, 0, 1, 0), 20, {}},
        {"negative step", Rule(1, 8, -1, 1, 0), 20, {}},
        {"negative limit", Rule(1, -5, 0, 1, 0), 20, {}},
        {"both negative", Rule(1, -5, -1, 1, 0), 20, {}},
    };
    for (const ExpansionCase& c : cases) {
        Pairs out{{99, 99}};
        GetStartPosResultPosArray(c.rule, out, c.results);
        Pairs expected{{99, 99}}; // appended, never cleared
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(out, expected) << c.what;
    }
}

// A rule converts to bool. It needs a source, and its start may exceed the maximum only when that
// maximum is 0.
TEST(StartPosRules, Validity) {
    EXPECT_TRUE(Rule(1, 8, 0, 1, 0));
    EXPECT_TRUE(Rule(5, 0, 0, 1, 0));     // as many as there are results
    EXPECT_FALSE(Rule(1, 8, 0, 1, 0, 0)); // no source
    EXPECT_FALSE(Rule(5, 3, 0, 1, 0));
}

TEST(StartPosRules, CopiesKeepEveryFieldButTheMark) {
    GenerateStartPos r = Rule(2, 9, 1, 3, 1);
    r.locked = true;
    r.debutantLast = true;
    r.edited = MiCDateTime(1700000000);
    // Set on the original only to show that the copy starts with it cleared.
    r.mark = true;
    const GenerateStartPos copy(r);
    EXPECT_EQ(copy.AutoId, 9);
    EXPECT_EQ(copy.table, QStringLiteral("GENERATESTARTPOS"));
    EXPECT_EQ(copy.startPosMax, 9);
    EXPECT_EQ(copy.resultMin, 3);
    EXPECT_TRUE(copy.locked);
    EXPECT_TRUE(copy.debutantLast);
    EXPECT_EQ(copy.edited.GetSeconds(), 1700000000);
    EXPECT_FALSE(copy.mark);
}

TEST(StartPosRules, ListHelpers) {
    // The start position doubles as a label from 1 to 4. Rule 2 differs in its source and loses
    // its id, rule 3 is locked, so only 1 and 4 are open rules of source 5.
    std::vector<GenerateStartPos> rules{Rule(1, 1, 0, 1, 0, 5), Rule(2, 2, 0, 1, 0, 6),
                                        Rule(3, 3, 0, 1, 0, 5), Rule(4, 4, 0, 1, 0, 5)};
    rules[1].AutoId = 0;
    rules[2].locked = true;
    std::vector<GenerateStartPos> open;
    GetStartPosArrayNotLockedFromSourceActivity(rules, open, 5);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].startPosMin, 1);
    EXPECT_EQ(open[1].startPosMin, 4);
    // Drops the rule with id 0 and keeps the locked one; the others stay in order.
    RemoveStartPosNewArray(rules);
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].startPosMin, 1);
    EXPECT_EQ(rules[1].startPosMin, 3);
    EXPECT_EQ(rules[2].startPosMin, 4);
}
