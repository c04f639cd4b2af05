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
    const QString cutoff = QStringLiteral("(current_date - %1)").arg(days);
    const QStringList dates = Column(
        db, QStringLiteral(
                "SELECT to_char(d,'YYYY-MM-DD') FROM (SELECT realtime::date AS d FROM dba.lap "
                "WHERE realtime < %1 UNION SELECT \"date\"::date FROM dba.activity WHERE \"date\" < %1) "
                "AS days ORDER BY d")
                .arg(cutoff));
    return {dates.begin(), dates.end()};
}

void CleanUpDate(CKalveroDB* db, const QString& date) {
    // The date comes from the server, yet it still reaches SQL only as a literal.
    const QString end = SqlQuote(date) + QStringLiteral("::date + 1");
    RunInTransaction(db, [&] {
        // An activity with anything below it dated later (a final still to come) stays.
        const QStringList ids = Column(
            db, QStringLiteral("WITH RECURSIVE below(root, id) AS (SELECT autoid, autoid FROM dba.activity "
                               "WHERE \"date\" < %1 UNION SELECT b.root, a.autoid FROM dba.activity a "
                               "JOIN below b ON a.parent = b.id) "
                               "SELECT DISTINCT b.root FROM below b WHERE NOT EXISTS (SELECT 1 FROM below l "
                               "JOIN dba.activity a ON a.autoid = l.id WHERE l.root = b.root AND "
                               "(a.\"date\" IS NULL OR a.\"date\" >= %1))")
                    .arg(end));
        const QString list = ids.isEmpty() ? QStringLiteral("NULL") : ids.join(',');
        // Two statements: joined by OR the laps could only be found by reading the whole table.
        db->ExecuteSQL(QStringLiteral("DELETE FROM dba.lap WHERE realtime < %1").arg(end));
        db->ExecuteSQL(QStringLiteral("DELETE FROM dba.lap WHERE participant IN "
                                      "(SELECT autoid FROM dba.participant WHERE activity IN (%1))")
                           .arg(list));
        db->ExecuteSQL(QStringLiteral("DELETE FROM dba.participant WHERE activity IN (%1)").arg(list));
        db->ExecuteSQL(QStringLiteral("DELETE FROM dba.activity WHERE autoid IN (%1)").arg(list));
    });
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
