/*
 * Build the SQL that the program itself uses to look up a passing, and fail if the database would
 * answer it by reading a whole table.
 */
#include "quorlink/lastpassings.h"
#include "quorlink/passinginserter.h"
#include "tests/support/seasonplans.h"

#include <functional>

// The look-ups of each passing on a database with a season of laps: through an index.
TEST(SeasonPlans, PassingLookUpsFindLapsThroughAnIndex) {
    TestDatabase db;
    SeedSeason(db);
    const int heat = SeededRunningHeat(db);
    // The first query is built for this heat, so the test stops if the season has none running.
    ASSERT_GT(heat, 0);
    const Passing passing(7, 1010, 123456, 100, 10, 0);
    struct Case {
        const char* path;
        std::function<QString()> sql;
    };
    const Case cases[] = {
        {"last passing of the transponder in its heat",
         [&] { return LastPassingTable::StoredQuery(heat, passing.transponder); }},
        {"passing stored as a lap without heat",
         [&] { return PassingInserter::StoredAsLapQuery(passing, PassingInserter::NoHeatCondition()); }},
        {"passing stored as a lap of any heat",
         [&] { return PassingInserter::StoredAsLapQuery(passing, {}); }},
    };
    for (const Case& c : cases) {
        const QString sql = c.sql();
        // An empty list means no table is scanned in full; on failure the path and its SQL are
        // printed.
        EXPECT_EQ(WholeTableScans(db, sql), QStringList()) << c.path << "\n" << sql.toStdString();
    }
}
