// Group points written to the database.
#include "keldra/db/kalverodb.h"
#include "keldra/model/activity.h"

void Activity::UpdateDBParticipantPoint(CKalveroDB* db) {
    if (StatusIs("Locked"))
        return;
    ThrowIfInvalid("UpdateDBParticipantPoint");
    bool written = false;
    for (auto& p : m_Participants) {
        if (!p->GetActive())
            continue;
        // Meant for activities with heats: without children the sum is 0 and would replace the
        // stored points.
        const std::vector<int> totals = HeatTotals(p.get());
        int sum = 0;
        for (int t : totals)
            sum += t;
        // Unchanged points cause neither a write nor a refresh.
        if (sum == p->GetPoints())
            continue;
        db->ExecuteSQL(QStringLiteral("UPDATE DBA.PARTICIPANT SET "
                                      "EDITED=clock_timestamp()::timestamp,POINT=%1 WHERE AUTOID=%2")
                           .arg(sum)
                           .arg(p->AutoId));
        // Keeps memory equal to the row, so a repeated call finds no difference.
        p->SetPoints(sum);
        written = true;
    }
    if (written)
        db->TimeToRefreshItem(QStringLiteral("U_PARTICIPANT"), nullptr);
}
