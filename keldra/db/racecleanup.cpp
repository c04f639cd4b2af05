#include "keldra/db/racecleanup.h"

#include "keldra/db/dbexception.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/progresswindow.h"
#include "keldra/db/sqltext.h"
#include "keldra/db/transaction.h"
#include "keldra/util/cmistring.h"

#include <QStringList>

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

void CleanUpDate(CKalveroDB* db, const QString& date) {
    // The date comes from the server, yet it still reaches SQL only as a literal.
    const QString end = SqlQuote(date) + QStringLiteral("::date + 1");
    // One statement a day: its deletes all see the rows as they were before it, and the
    // references of laps and participants are checked once all of them are done. An activity
    // with anything below it dated later (a final still to come) stays. The ids that go are
    // handed on as arrays, which the planner looks up through the indexes.
    const QString sql =
        QStringLiteral(
            "WITH RECURSIVE below(root, id, late) AS ("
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
            "member_laps AS (DELETE FROM dba.lap WHERE participant = ANY (ARRAY(SELECT autoid FROM members)) "
            "AND (realtime IS NULL OR realtime >= %1)), "
            "gone_members AS (DELETE FROM dba.participant "
            "WHERE activity = ANY (ARRAY(SELECT root FROM gone))) "
            "DELETE FROM dba.activity WHERE autoid = ANY (ARRAY(SELECT root FROM gone))")
            .arg(end);
    RunInTransaction(db, [&] { db->ExecuteSQL(sql); });
}

CleanUpOutcome CleanUpOldRaces(CKalveroDB* db, int days, ProgressWindow& progress,
                               const std::function<void()>& pump) {
    CleanUpOutcome outcome;
    const std::vector<QString> dates = CleanUpDates(db, days);
    progress.SetRange(0, int(dates.size()));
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
            CleanUpDate(db, date);
        } catch (const CDBException& e) {
            outcome.error = e.m_strError;
            break;
        }
        ++outcome.committed;
        progress.Step();
    }
    if (outcome.committed > 0)
        for (const char* type : {"LAP", "U_PARTICIPANT", "U_ACTIVITY"})
            db->TimeToRefreshItem(QString::fromLatin1(type), nullptr);
    return outcome;
}
