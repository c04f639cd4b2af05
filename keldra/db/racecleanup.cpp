#include "keldra/db/racecleanup.h"

#include "keldra/db/dbexception.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/progresswindow.h"
#include "keldra/db/sqltext.h"
#include "keldra/db/transaction.h"
#include "keldra/util/cmistring.h"

#include <QStringList>
#include <memory>

namespace {

QStringList Column(CKalveroDB* db, const QString& sql) {
    QStringList values;
    CKalveroRecord record(db);
    if (!record.Open(sql, true))
        return values;
    for (; !record.IsEOF(); record.MoveNext()) {
        QString value;
        record.GetFieldValue(0, value);
        values << value;
    }
    return values;
}

// The statement that removes a day: the activities dated before end (the day after it)
// with nothing below them dated later, the laps timed before end and every lap and
// participant of those activities. Its deletes all see the rows as they were before it,
// and the references of laps and participants are checked once all of them are done. The
// ids that go are handed on as arrays, which the planner looks up through the indexes.
QString DaySql(const QString& end) {
    return QStringLiteral("WITH RECURSIVE below(root, id, late) AS ("
                          "SELECT autoid, autoid, false FROM dba.activity WHERE \"date\" < %1 "
                          "UNION SELECT b.root, a.autoid, a.\"date\" IS NULL OR a.\"date\" >= %1 "
                          "FROM dba.activity a JOIN below b ON a.parent = b.id), "
                          "gone AS (SELECT root FROM below GROUP BY root HAVING NOT bool_or(late)), "
                          "members AS (SELECT autoid FROM dba.participant "
                          "WHERE activity = ANY (ARRAY(SELECT root FROM gone))), "
                          // Two deletes of laps: joined by OR the laps could only be found by reading the
                          // whole table. The lower bound holds for every lap; it keeps the time index in use
                          // once the days already removed leave the statistics counting most laps as early.
                          "dated_laps AS (DELETE FROM dba.lap "
                          "WHERE realtime < %1 AND realtime >= (SELECT min(realtime) FROM dba.lap)), "
                          "member_laps AS (DELETE FROM dba.lap "
                          "WHERE participant = ANY (ARRAY(SELECT autoid FROM members)) "
                          "AND (realtime IS NULL OR realtime >= %1)), "
                          "gone_members AS (DELETE FROM dba.participant "
                          "WHERE activity = ANY (ARRAY(SELECT root FROM gone))) "
                          "DELETE FROM dba.activity WHERE autoid = ANY (ARRAY(SELECT root FROM gone))")
        .arg(end);
}

// The day's statement, prepared for a run and planned once for all its days: planned
// afresh each day it cost more than it took to run. The plan for any day keeps to the
// indexes, whatever the statistics say of the rows already removed.
class PreparedDay {
public:
    explicit PreparedDay(CKalveroDB* db) : m_Db(db) {
        db->ExecuteSQL(QStringLiteral("PREPARE keldra_cleanup_day(date) AS ") +
                       DaySql(QStringLiteral("$1 + 1")));
    }
    ~PreparedDay() {
        try {
            m_Db->ExecuteSQL(QStringLiteral("DEALLOCATE keldra_cleanup_day"));
        } catch (const CDBException&) {
            // A lost connection took the statement with it.
        }
    }
    PreparedDay(const PreparedDay&) = delete;
    PreparedDay& operator=(const PreparedDay&) = delete;

    // Removes the day in a transaction of its own; throws the database error after rolling back.
    void Run(const QString& date) {
        // The date comes from the server, yet it still reaches SQL only as a literal.
        const QString sql = QStringLiteral("SET LOCAL plan_cache_mode = force_generic_plan; "
                                           "EXECUTE keldra_cleanup_day(%1)")
                                .arg(SqlQuote(date));
        RunInTransaction(m_Db, [&] { m_Db->ExecuteSQL(sql); });
    }

private:
    CKalveroDB* m_Db;
};

} // namespace

std::vector<QString> CleanUpDates(CKalveroDB* db, int days) {
    // The lap days are found by stepping through the time index a day at a time: reading a
    // year of laps to group them cost more than deleting them.
    const QString cutoff = QStringLiteral("(current_date - %1)").arg(days);
    const QStringList dates = Column(
        db, QStringLiteral(
                "WITH RECURSIVE lapdays(d) AS (SELECT (SELECT min(realtime) FROM dba.lap "
                "WHERE realtime < %1)::date UNION ALL SELECT (SELECT min(realtime) FROM dba.lap "
                "WHERE realtime >= d + 1 AND realtime < %1)::date FROM lapdays WHERE d IS NOT NULL) "
                "SELECT to_char(d,'YYYY-MM-DD') FROM (SELECT d FROM lapdays WHERE d IS NOT NULL "
                "UNION SELECT \"date\"::date FROM dba.activity WHERE \"date\" < %1) AS days ORDER BY d")
                .arg(cutoff));
    return {dates.begin(), dates.end()};
}

CleanUpOutcome CleanUpOldRaces(CKalveroDB* db, int days, ProgressWindow& progress,
                               const std::function<void()>& pump) {
    CleanUpOutcome outcome;
    const std::vector<QString> dates = CleanUpDates(db, days);
    progress.SetRange(0, int(dates.size()));
    std::unique_ptr<PreparedDay> day;
    for (const QString& date : dates) {
        if (pump)
            pump();
        if (progress.TimeToCancel()) {
            outcome.cancelled = true;
            break;
        }
        QString text = CMiString::GetLangString(24503, "Deleting %1");
        progress.SetText(text.contains(QStringLiteral("%1")) ? text.arg(date) : text + ' ' + date);
        try {
            if (!day)
                day = std::make_unique<PreparedDay>(db);
            day->Run(date);
        } catch (const CDBException& e) {
            outcome.error = e.m_strError;
            break;
        }
        ++outcome.committed;
        progress.Step();
    }
    day.reset();
    if (outcome.committed > 0)
        for (const char* type : {"LAP", "U_PARTICIPANT", "U_ACTIVITY"})
            db->TimeToRefreshItem(QString::fromLatin1(type), nullptr);
    return outcome;
}
