// Writes of activity flags, active flags and cars at the start, with their
// stamps.
#include "keldra/db/kalverodb.h"
#include "keldra/model/activity.h"

void Activity::SetChildFlag(CKalveroDB* db, int flag, int value, bool last) const {
    // A locked node ends the walk here, so its whole branch keeps its flags, even heats below it
    // that are not locked.
    if (StatusIs("Locked"))
        return;
    // Children are written before their parent, with last false. For an unlocked group of two
    // unlocked heats, only the third write, the group's own, carries the caller's last.
    for (const Activity* child : m_Children)
        child->SetChildFlag(db, flag, value, false);
    db->SetActivityFlag(this, flag, value, last);
}

void Activity::DeleteActivity(CKalveroDB* db) {
    SetChildFlag(db, FlagDeleted, 0, true);
}

void Activity::SetPersonActive(CKalveroDB* db, const Person& person, bool active) {
    if (StatusIs("Locked"))
        return;
    ThrowIfInvalid("SetPersonActive");
    // A person id of 0 matches no participant here, though the children are still walked.
    for (const auto& p : m_Participants)
        if (p->GetPerson().AutoId == person.AutoId && person.AutoId != 0)
            db->UpdateParticiPantActive(p->AutoId, active);
    for (Activity* child : m_Children)
        child->SetPersonActive(db, person, active);
}

void Activity::AddCarAtStart(CKalveroDB* db) {
    if (AllowAddCarAtStart())
        for (const auto& p : m_Participants)
            p->AddCarAtStart(db, false);
    db->TimeToRefreshItem(QStringLiteral("U_PARTICIPANT"), nullptr);
}
