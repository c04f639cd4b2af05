// Start-position rules in the database.
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/transaction.h"
#include "keldra/model/generatestartpos.h"
#include "keldra/util/debuglog.h"

#include <QStringList>

namespace {
// The ids of an IN list, rebuilt from numbers; empty when the text holds
// anything else.
QString IdList(const std::string& text) {
    // One bad piece rejects the whole list: "12, 7" gives "12,7", but "12,x" and "12,,7" give an
    // empty text, because an empty piece is no number either. Each id is printed again from an
    // int, so none of the caller's own text reaches the SQL.
    QStringList ids;
    for (const QString& piece : QString::fromStdString(text).split(QLatin1Char(','))) {
        bool ok = false;
        const int id = piece.trimmed().toInt(&ok);
        if (!ok)
            return QString();
        ids << QString::number(id);
    }
    return ids.join(QLatin1Char(','));
}
} // namespace

// Appends to out without clearing it, so rules already there stay in front.
void FillUpGenerateStartPosArray(CKalveroDB* db, std::vector<GenerateStartPos>& out,
                                 std::string activityIds) {
    if (activityIds.empty())
        return;
    const QString ids = IdList(activityIds);
    if (ids.isEmpty()) {
        KELDRA_LOG(QStringLiteral("FillUpGenerateStartPosArray: no activity ids in \"%1\"")
                       .arg(QString::fromStdString(activityIds)),
                   DebugLevel::Always);
        return;
    }
    CKalveroRecord rec(db);
    rec.Open(CKalveroRecord::forwardOnly,
             QStringLiteral("SELECT "
                            "ACTIVITY,ACTIVITYSOURCE,STARTPOSMIN,STARTPOSMAX,"
                            "STARTPOSBETWEEN,RESULTMIN,"
                            "RESULTPOSBETWEEN,EDITED,LOCKED,DEBUTANTLAST  FROM "
                            "DBA.GENERATESTARTPOS"
                            "  WHERE ACTIVITY in (") +
                 ids + QLatin1Char(')'),
             0, false);
    // The result of Open is not looked at above, so IsOpen is tested here: a query that did not
    // open ends the loop before a row is read.
    for (; rec.IsOpen() && !rec.IsEOF(); rec.MoveNext()) {
        GenerateStartPos rule;
        // AutoId takes column 0, the ACTIVITY the rule belongs to. The indexes follow the SELECT
        // list, so a column added in the middle shifts those after it.
        rec.GetFieldValue(0, rule.AutoId);
        rec.GetFieldValue(1, rule.activitySource);
        rec.GetFieldValue(2, rule.startPosMin);
        rec.GetFieldValue(3, rule.startPosMax);
        rec.GetFieldValue(4, rule.startPosBetween);
        rec.GetFieldValue(5, rule.resultMin);
        rec.GetFieldValue(6, rule.resultPosBetween);
        rec.GetFieldValue(7, rule.edited);
        rec.GetFieldValue(8, rule.locked);
        rec.GetFieldValue(9, rule.debutantLast);
        out.push_back(rule);
    }
}

bool SaveStartPosArray(CKalveroDB* db, std::vector<GenerateStartPos>& rules, int activityId) {
    if (!db)
        return false;
    try {
        // The delete and the inserts share one transaction, or a failed insert would leave the
        // activity with only some of its rules. An empty vector just removes the old ones.
        RunInTransaction(db, [&] {
            db->ExecuteSQL(
                QStringLiteral("DELETE FROM DBA.GENERATESTARTPOS WHERE ACTIVITY=%1").arg(activityId));
            // The rows get activityId, not the AutoId held in the rule, so rules loaded for one
            // activity can be saved under another.
            for (const GenerateStartPos& r : rules)
                db->ExecuteSQL(
                    QStringLiteral("INSERT INTO DBA.GENERATESTARTPOS( ACTIVITY,ACTIVITYSOURCE,STARTPOSMIN,"
                                   "STARTPOSMAX,STARTPOSBETWEEN,RESULTMIN,RESULTPOSBETWEEN,LOCKED,"
                                   "DEBUTANTLAST )  VALUES (%1,%2,%3,%4,%5,%6,%7,%8,%9)")
                        .arg(activityId)
                        .arg(r.activitySource)
                        .arg(r.startPosMin)
                        .arg(r.startPosMax)
                        .arg(r.startPosBetween)
                        .arg(r.resultMin)
                        .arg(r.resultPosBetween)
                        .arg(r.locked ? 1 : 0)
                        .arg(r.debutantLast ? 1 : 0));
        });
    } catch (const CDBException&) {
        return false; // rolled back: the old rules stay
    }
    try {
        // Sent after the commit, so a program that reads again on this notice finds the new rules.
        db->TimeToRefreshItem(QStringLiteral("U_GENERATESTARTPOS"), nullptr);
    } catch (const CDBException&) {
        // The rules are stored; only the other programs learn of them later.
    }
    return true;
}
