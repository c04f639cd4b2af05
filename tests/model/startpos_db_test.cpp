/*
 * Checks against a real database that FillUpGenerateStartPosArray reads the rules of the listed
 * activities into a vector and accepts nothing but a list of ids. The fixture writes its rows
 * through m_Db, while the function under test reads through m_Conn, opened as a user of its own.
 */
#include "keldra/db/kalverodb.h"
#include "keldra/model/generatestartpos.h"
#include "tests/support/dbfixture.h"

#include <gtest/gtest.h>

namespace {
class StartPosRows : public DbTest {
protected:
    void SetUp() override {
        // Activity 1 is the source of all three rules; activities 2, 3 and 4 have one rule each.
        for (int id : {1, 2, 3, 4})
            m_Db.Exec(QStringLiteral("INSERT INTO dba.activity (autoid, name) VALUES (%1, 'A')").arg(id));
        m_Db.Exec("INSERT INTO dba.generatestartpos (activity, activitysource, startposmin, startposmax, "
                  "startposbetween, resultmin, resultposbetween, locked, debutantlast, edited) VALUES "
                  "(2, 1, 1, 8, 1, 1, 0, 1, 0, '2026-05-06 07:08:09.5'), (3, 1, 2, 8, 1, 1, 0, 0, 1, "
                  "'2026-05-06 07:08:09'), (4, 1, 1, 0, 0, 1, 0, 0, 0, '2026-05-06 07:08:09')");
        // A fatal failure here makes gtest skip the test body, so no test runs on a closed
        // connection.
        ASSERT_TRUE(m_Conn.Open(m_Db.CreateUser("rules", "pw", true), "pw"));
    }
    CKalveroDB m_Conn;
};
} // namespace

TEST_F(StartPosRows, FillReadsTheRulesOfTheListedActivities) {
    std::vector<GenerateStartPos> rules(1); // appended to
    // The blank after the comma is accepted. Activity 4 also has a rule but is not listed, so one
    // old entry plus two read ones make 3.
    FillUpGenerateStartPosArray(&m_Conn, rules, "2, 3");
    ASSERT_EQ(rules.size(), 3u);
    // The order in which the rows arrive is not relied on. Sorting starts behind the entry that
    // was there before.
    std::sort(rules.begin() + 1, rules.end(), [](const auto& a, const auto& b) { return a.AutoId < b.AutoId; });
    const GenerateStartPos& odd = rules[1];
    EXPECT_EQ(odd.AutoId, 2);
    EXPECT_EQ(odd.activitySource, 1);
    EXPECT_EQ(odd.startPosMin, 1);
    EXPECT_EQ(odd.startPosMax, 8);
    EXPECT_EQ(odd.startPosBetween, 1);
    EXPECT_TRUE(odd.locked);
    EXPECT_FALSE(odd.debutantLast);
    // The half second written as .5 comes back with six digits.
    EXPECT_EQ(odd.edited.GetAsString(), QStringLiteral("2026-05-06 07:08:09.500000"));
    EXPECT_EQ(rules[2].AutoId, 3);
    EXPECT_EQ(rules[2].startPosMin, 2);
    EXPECT_TRUE(rules[2].debutantLast);
    EXPECT_FALSE(rules[2].locked);
}

TEST_F(StartPosRows, FillTakesOnlyIds) {
    // A list with anything besides ids is refused as a whole: "2,x" does not yield the rule of
    // activity 2.
    for (const char* list : {"", "2) OR (1=1", "2,x", "2;DELETE FROM dba.generatestartpos"}) {
        std::vector<GenerateStartPos> rules;
        FillUpGenerateStartPosArray(&m_Conn, rules, list);
        EXPECT_TRUE(rules.empty()) << list;
    }
    // All three rows are still there, so the text after the semicolon was not carried out.
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM dba.generatestartpos"), "3");
}
