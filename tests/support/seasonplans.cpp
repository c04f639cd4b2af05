/*
 * Fills a test database with a generated racing season and examines the plans PostgreSQL makes for
 * a statement on it. Seeding ends by gathering statistics, so it belongs before the plan checks,
 * whose results depend on them. Both checks get the plan as JSON and walk its tree recursively:
 * one only plans the statement and lists the tables read whole, the other runs it and finds how
 * often a kind of node was repeated.
 */
#include "tests/support/seasonplans.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

// The activity count must be a multiple of ten, since the closing update takes the last ten ids as
// one race. The day is pasted in as SQL and has whole days subtracted from it, so it must be a
// date expression.
void SeedSeason(const TestDatabase& db, const SeasonSeed& seed) {
    // Ten activities a race (a root and nine heats), a race a day back from the open one.
    const QString n = QString::number(seed.activities);
    // With 4000 activities, id 3991 is a root because 3991 % 10 is 1, and id 4000 gets the parent
    // 4000 - 3999 % 10 = 3991. Both lie (4000 - g) / 10 = 0 days back, while id 3990 lies one day
    // back.
    db.Exec(
        "INSERT INTO person (name) SELECT 'P' || g FROM generate_series(1, 2000) g; "
        "INSERT INTO car (name, number, transponder, used) SELECT 'Car ' || g, g, 1000 + g, 1 "
        "FROM generate_series(1, 200) g; "
        "INSERT INTO activity (autoid, name, date, start, stopp, parent, status, flags, relday, edited) "
        "SELECT g, 'Race ' || g, d, d + interval '10 hours', d + interval '10 hours 10 minutes', "
        "CASE WHEN g % 10 = 1 THEN NULL ELSE g - (g - 1) % 10 END, 'Finished', 0, "
        "d::date - DATE '2000-01-01', d + interval '11 hours' FROM generate_series(1, " +
        n + ") g, LATERAL (SELECT (" + seed.day + " - ((" + n +
        " - g) / 10))::timestamp d) x; "
        "SELECT setval(pg_get_serial_sequence('dba.activity', 'autoid'), " +
        n +
        "); "
        "INSERT INTO participant (activity, person, car, startpos, finished, active, edited) "
        "SELECT a.autoid, 1 + (a.autoid * 7 + k) % 2000, 1 + (a.autoid + k) % 200, k, 1, 1, a.edited "
        "FROM activity a, generate_series(1, 4) k WHERE a.parent IS NOT NULL; "
        "INSERT INTO lap (autoid, laptime, passingtime, realtime, car, participant, transponder, status, "
        "edited) SELECT row_number() OVER (ORDER BY p.autoid, l), 40000, l * 40000, "
        "a.start + l * interval '40 seconds', p.car, p.autoid, 1000 + p.car, 0, "
        "a.start + l * interval '40 seconds' FROM participant p JOIN activity a ON a.autoid = p.activity, "
        "generate_series(1, 3) l; "
        // Today's race: its root running, a heat running, one stopped, the rest prepared.
        "UPDATE activity SET status = CASE WHEN autoid = " +
        n + " - 8 THEN 'Running' WHEN autoid = " + n +
        " - 7 THEN 'Stopped' WHEN parent IS NULL THEN 'Running' ELSE 'Prepared' END WHERE autoid > " + n +
        " - 10; "
        "ANALYZE");
}

// With 4000 activities this is 3992: the parent condition passes over the root 3991, which is
// running too.
int SeededRunningHeat(const TestDatabase& db) {
    return db.Value("SELECT min(autoid) FROM activity WHERE status = 'Running' AND parent IS NOT NULL")
        .toInt();
}

namespace {
// A partial index holds only the rows of its predicate: reading it whole reads no history.
void CollectWholeScans(const QJsonObject& node, bool underLimit, const QStringList& tables,
                       const QStringList& partial, QStringList& found) {
    const QString type = node.value("Node Type").toString();
    const QString table = node.value("Relation Name").toString();
    // The prefix takes in both Index Scan and Index Only Scan. A LIMIT above excuses only these; a
    // sequential scan below it is still reported.
    const bool wholeIndex = type.startsWith("Index") && !node.contains("Index Cond") && !underLimit &&
                            !partial.contains(node.value("Index Name").toString());
    if ((type == "Seq Scan" || wholeIndex) && tables.contains(table) && !found.contains(table))
        found << table;
    for (const QJsonValue& child : node.value("Plans").toArray())
        CollectWholeScans(child.toObject(), underLimit || type == "Limit", tables, partial, found);
}

int CollectMostLoops(const QJsonObject& node, const QString& nodeType) {
    // A node on the inner side of a nested loop runs once per outer row, so 200 outer rows can
    // show as 200 loops here.
    int most = node.value("Node Type").toString() == nodeType ? node.value("Actual Loops").toInt() : 0;
    for (const QJsonValue& child : node.value("Plans").toArray())
        most = std::max(most, CollectMostLoops(child.toObject(), nodeType));
    return most;
}
} // namespace

QStringList WholeTableScans(const TestDatabase& db, const QString& sql, const QStringList& tables) {
    // Plain EXPLAIN plans the statement without running it.
    const QString json = db.Value("EXPLAIN (FORMAT JSON) " + sql);
    const QJsonArray plans = QJsonDocument::fromJson(json.toUtf8()).array();
    if (plans.isEmpty())
        return {"no plan"};
    const QStringList partial = db.Column("SELECT c.relname FROM pg_index i JOIN pg_class c ON c.oid = "
                                          "i.indexrelid WHERE i.indpred IS NOT NULL");
    QStringList found;
    CollectWholeScans(plans.first().toObject().value("Plan").toObject(), false, tables, partial, found);
    return found;
}

int MostLoops(const TestDatabase& db, const QString& sql, const QString& nodeType) {
    // ANALYZE executes the statement, so one that changes rows really changes them.
    const QString json = db.Value("EXPLAIN (ANALYZE, FORMAT JSON) " + sql);
    const QJsonArray plans = QJsonDocument::fromJson(json.toUtf8()).array();
    return plans.isEmpty() ? -1
                           : CollectMostLoops(plans.first().toObject().value("Plan").toObject(), nodeType);
}
