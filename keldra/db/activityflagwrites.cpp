// Writes of activity flags, active flags and cars at the start, with their stamps.
#include "keldra/db/kalverodb.h"
#include "keldra/db/transaction.h"
#include "keldra/model/activity.h"

// Walks the tree depth first, children before their parent. A locked activity stops the walk, so
// its whole subtree is left alone. The children get last as false, so one refresh at most goes
// out, from the outermost call.
void Activity::SetChildFlag(CKalveroDB* db, int flag, int value, bool last) const {
    if (StatusIs("Locked"))
        return;
    RunInTransaction(db, [&] {
        for (const Activity* child : m_Children)
            child->SetChildFlag(db, flag, value, false);
        // flag holds the bits to set and value the bits to clear; DeleteActivity passes 0 to clear
        // none.
        db->SetActivityFlag(this, flag, value, last);
    });
}

void Activity::DeleteActivity(CKalveroDB* db) {
    SetChildFlag(db, FlagDeleted, 0, true);
}

void Activity::SetPersonActive(CKalveroDB* db, const Person& person, bool active) {
    if (StatusIs("Locked"))
        return;
    ThrowIfInvalid("SetPersonActive");
    RunInTransaction(db, [&] {
        // An AutoId of 0 means a person without a row, and must not match other such participants.
        for (const auto& p : m_Participants)
            if (person.AutoId != 0 && p->GetPerson().AutoId == person.AutoId)
                db->UpdateParticiPantActive(p->AutoId, active);
        for (Activity* child : m_Children)
            child->SetPersonActive(db, person, active);
    });
}

void Activity::AddCarAtStart(CKalveroDB* db) {
    if (AllowAddCarAtStart())
        RunInTransaction(db, [&] {
            for (const auto& p : m_Participants)
                p->AddCarAtStart(db, false);
        });
    db->TimeToRefreshItem(QStringLiteral("U_PARTICIPANT"), nullptr);
}
