/*
 * Runs the condition built by SqlStatusIn and the plain citext condition over the same 14
 * activities and compares the rows found.
 */
#include "keldra/db/statussql.h"
#include "tests/support/dbfixture.h"

// The written-out form finds exactly the rows that the citext comparison finds, whatever the
// case a status was stored in.
TEST(StatusSql, WrittenOutFormFindsTheRowsOfTheCitextComparison) {
    TestDatabase db;
    db.Exec("INSERT INTO activity (name, status) SELECT 'A', s FROM unnest(ARRAY['Running', 'RUNNING', "
            "'running', 'Stopped', 'stopped', 'Red', 'YELLOW', 'Prepared', 'prepared', 'Finished', "
            "'FINISHED', 'Locked', 'locked', NULL]) s");
    const auto rows = [&](const QString& where) {
        return db.Column("SELECT autoid FROM activity WHERE " + where + " ORDER BY autoid");
    };
    struct Case {
        QString citext;
        QStringList statuses;
        int count;
    };
    // The counts follow from the list above: 3 running, 2 stopped, 1 red and 1 yellow make 7. Of
    // the 13 rows with a status, 4 are finished or locked, which leaves 9; the NULL row is in
    // neither, since NOT of an unknown is still unknown.
    const Case cases[] = {
        {"status IN ('Running','Stopped','Red','Yellow')", kOpenHeatStatuses, 7},
        {"NOT status IN ('Finished','Locked')", kUnfinishedStatuses, 9},
        {"status IN ('Finished')", {"Finished"}, 2},
        {"status IN ('Running')", {"RUNNING"}, 3},
    };
    for (const Case& c : cases) {
        const QString form = SqlStatusIn("status", c.statuses);
        EXPECT_EQ(rows(form), rows(c.citext)) << form.toStdString();
        EXPECT_EQ(rows(form).size(), c.count) << form.toStdString();
    }
    // Column and statuses are both lower-cased, which is how "RUNNING" above finds all three
    // spellings.
    EXPECT_EQ(SqlStatusIn("ACTIVITY.STATUS", {"Running", "Red"}),
              "lower(ACTIVITY.STATUS::text) IN ('running','red')");
}
