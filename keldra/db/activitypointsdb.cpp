// Group points written to the database, and the rule values that fall back to a setting.
#include "keldra/db/kalverodb.h"
#include "keldra/db/transaction.h"
#include "keldra/model/activity.h"
#include "keldra/util/generalsettings.h"

#include <numeric>
#include <utility>

namespace {
constexpr unsigned PenaltyPointDisqualifySetting = 5;
} // namespace

// The setting is used only when there is no rule at all; a rule whose value is 0 returns 0.
int Activity::GetRulePenaltypointDisqualify(CKalveroDB* db) const {
    const Rule* r = RuleHolder()->GetRule();
    return r ? r->penaltyPointDisqualify : GetIntValueFromGeneralSettings(PenaltyPointDisqualifySetting, db);
}

void Activity::UpdateDBParticipantPoint(CKalveroDB* db) {
    if (StatusIs("Locked"))
        return;
    ThrowIfInvalid("UpdateDBParticipantPoint");
    // Changes are collected first, so when all sums match the stored points there is no
    // transaction, no new EDITED stamp and no refresh. Heat totals of 10, 8 and 6 give 24, written
    // only if the participant has another value.
    std::vector<std::pair<ParticiPant*, int>> changed;
    for (auto& p : m_Participants) {
        if (!p->GetActive())
            continue;
        const std::vector<int> totals = HeatTotals(p.get());
        const int sum = std::accumulate(totals.begin(), totals.end(), 0);
        if (sum != p->GetPoints())
            changed.emplace_back(p.get(), sum);
    }
    if (changed.empty())
        return;
    RunInTransaction(db, [&] {
        for (const auto& [p, sum] : changed)
            db->ExecuteSQL(QStringLiteral("UPDATE DBA.PARTICIPANT SET "
                                          "EDITED=clock_timestamp()::timestamp,POINT=%1 WHERE AUTOID=%2")
                               .arg(sum)
                               .arg(p->AutoId));
    });
    // The loaded points change only after the transaction call returns. If it throws, they keep
    // their old values and the next call finds the same differences again.
    for (const auto& [p, sum] : changed)
        p->SetPoints(sum);
    db->TimeToRefreshItem(QStringLiteral("U_PARTICIPANT"), nullptr);
}
