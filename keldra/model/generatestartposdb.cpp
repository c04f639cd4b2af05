// Start-position rules in the database.
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/model/generatestartpos.h"
#include "keldra/util/debuglog.h"

#include <QStringList>

namespace {
// The ids of an IN list, rebuilt from numbers; empty when the text holds
// anything else.
QString IdList(const std::string& text) {
    QStringList ids;
    // One bad piece voids the whole list, and empty pieces count as bad: "12, 13" becomes "12,13",
    // while "12,,13" and "12," give an empty text. Since only numbers parsed here are written
    // back, no other text reaches the SQL statement.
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

void FillUpGenerateStartPosArray(CKalveroDB* db, std::vector<GenerateStartPos>& out,
                                 std::string activityIds) {
    // An empty list is a normal case and ends without a log entry, unlike a list that cannot be
    // read.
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
    // The column order here is tied to the field indexes 0 to 9 read below, so both must change
    // together. Without an ORDER BY the rules arrive in no guaranteed order.
    rec.Open(CKalveroRecord::forwardOnly,
             QStringLiteral("SELECT "
                            "ACTIVITY,ACTIVITYSOURCE,STARTPOSMIN,STARTPOSMAX,"
                            "STARTPOSBETWEEN,RESULTMIN,"
                            "RESULTPOSBETWEEN,EDITED,LOCKED,DEBUTANTLAST  FROM "
                            "DBA.GENERATESTARTPOS"
                            "  WHERE ACTIVITY in (") +
                 ids + QLatin1Char(')'),
             0, false);
    for (; rec.IsOpen() && !rec.IsEOF(); rec.MoveNext()) {
        GenerateStartPos rule;
        // Column 0 is ACTIVITY, so several rules of one activity share the same AutoId.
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
