/*
 * Works out which days a timing program shows and removes temporary race trees. ReadShownRelDays
 * runs the SELECT from ShownRelDaysSql and joins its single column. DeleteTemporaryTree reads and
 * locks the tree, checks it for permanent activities and laps, and then deletes from the dependent
 * tables up to the activities, all in one transaction.
 */
#include "keldra/db/shownactivities.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/raceday.h"
#include "keldra/db/sqltext.h"
#include "keldra/db/statussql.h"
#include "keldra/db/transaction.h"
#include "keldra/util/micdatetime.h"

#include <QStringList>

namespace {
// The flag bit of a temporary activity. The SQL texts here write the same 32 out, so they change
// together.
constexpr int kTemporary = 32;

// The list is empty when the query cannot be opened or has no rows.
QStringList FirstColumn(CKalveroDB* db, const QString& sql) {
    QStringList values;
    CKalveroRecord rs(db);
    if (!rs.Open(sql))
        return values;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        QString value;
        rs.GetFieldValue(0, value);
        values << value;
    }
    return values;
}
} // namespace

// For 2000-01-03 the day expression gives 2 and the day before gives 1. Without today the SELECT
// has that one row and looks at no activity.
QString ShownRelDaysSql(bool today, const MiCDateTime& date, const MiCDateTime& now) {
    const QString dayText = date.GetAsDateString();
    const QString day = SqlQuote(dayText) + "::date - DATE '2000-01-01'";
    if (!today)
        return "SELECT " + day + " REL_DAY";
    // Every day of a race not finished yet, with the heats below it, and of every running heat;
    // and the day before while its evening goes on past midnight.
    const QString before = "DATE " + SqlQuote(dayText) + " - 1";
    // The recursion starts at unfinished races without a parent and adds their children level by
    // level. A temporary activity is not joined, so nothing below it is reached through it. UNION
    // drops repeated rows, which gives each day once and also ends the recursion should parent
    // links form a ring. Running heats are added apart, since their race may already be finished.
    return "WITH RECURSIVE open_race AS (SELECT AUTOID,RELDAY FROM DBA.ACTIVITY WHERE " +
           SqlStatusIn("STATUS", kUnfinishedStatuses) +
           " AND PARENT IS NULL AND coalesce(flags, 0) & 32 <> 32 UNION SELECT A.AUTOID,A.RELDAY FROM "
           "DBA.ACTIVITY A JOIN open_race R ON A.PARENT=R.AUTOID WHERE coalesce(A.flags, 0) & 32 <> 32) "
           "SELECT "
           "RELDAY FROM open_race WHERE RELDAY IS NOT NULL UNION SELECT RELDAY FROM DBA.ACTIVITY WHERE " +
           SqlStatusIn("STATUS", kOpenHeatStatuses) +
           " AND coalesce(flags, 0) & 32 <> 32 AND RELDAY IS NOT NULL UNION SELECT " + before +
           " - DATE '2000-01-01' WHERE " + EveningGoesOnSql(before, now) + " UNION SELECT " + day +
           " ORDER BY 1";
}

QString ReadShownRelDays(CKalveroDB* db, bool today, const MiCDateTime& date, const MiCDateTime& now) {
    return FirstColumn(db, ShownRelDaysSql(today, date, now)).join(',');
}

bool DeleteTemporaryTree(CKalveroDB* db, int rootId, QString* why) {
    bool removed = false;
    RunInTransaction(db, [&] {
        // The tree as stored now, locked against other programs until the commit.
        CKalveroRecord rs(db);
        // The server does not allow FOR UPDATE inside a recursive query, so the ids are collected
        // first and the activities joined again to be locked. Locking in id order keeps two such
        // calls from blocking each other crosswise.
        if (!rs.Open(
                QStringLiteral("WITH RECURSIVE tree AS (SELECT autoid FROM DBA.ACTIVITY WHERE autoid=%1 "
                               "UNION SELECT a.autoid FROM DBA.ACTIVITY a JOIN tree t ON a.parent=t.autoid) "
                               "SELECT a.autoid, coalesce(a.flags, 0) FROM DBA.ACTIVITY a JOIN tree t "
                               "ON a.autoid=t.autoid ORDER BY a.autoid FOR UPDATE OF a")
                    .arg(rootId)))
            throw CDBException(QStringLiteral("58000"), QStringLiteral("Can't read activity tree"));
        QStringList ids;
        for (; !rs.IsEOF(); rs.MoveNext()) {
            int id = 0;
            int flags = 0;
            rs.GetFieldValue(0, id);
            rs.GetFieldValue(1, flags);
            // The root is tested too. One activity without the bit stops the whole removal; flags
            // of 40 (32 + 8) pass, flags of 8 do not.
            if ((flags & kTemporary) != kTemporary) {
                if (why)
                    *why = QStringLiteral("Activity %1 below %2 is not temporary").arg(id).arg(rootId);
                return;
            }
            ids << QString::number(id);
        }
        // No activity has this id: the result is false and why stays as it was.
        if (ids.isEmpty())
            return;
        const QString in = ids.join(',');
        const QStringList laps = FirstColumn(
            db,
            QStringLiteral("SELECT count(*) FROM DBA.LAP l JOIN DBA.PARTICIPANT p ON l.participant=p.autoid "
                           "WHERE p.activity IN (%1)")
                .arg(in));
        if (!laps.isEmpty() && laps.front().toInt() > 0) {
            if (why)
                *why = QStringLiteral("Activity %1 holds laps").arg(rootId);
            return;
        }
        // Rows that refer to the activities go first, the activities last. A start-position rule
        // goes when its target or its source is in the tree; the single argument fills both
        // places.
        db->ExecuteSQL(QStringLiteral("DELETE FROM DBA.PARTICIPANT WHERE activity IN (%1)").arg(in));
        db->ExecuteSQL(QStringLiteral("DELETE FROM DBA.ACTIVITY_RULE WHERE activity IN (%1)").arg(in));
        db->ExecuteSQL(
            QStringLiteral(
                "DELETE FROM DBA.GENERATESTARTPOS WHERE activity IN (%1) OR activitysource IN (%1)")
                .arg(in));
        db->ExecuteSQL(
            QStringLiteral("DELETE FROM DBA.ACTIVITY WHERE autoid IN (%1) AND coalesce(flags, 0) & 32 = 32")
                .arg(in));
        removed = true;
    });
    return removed;
}
