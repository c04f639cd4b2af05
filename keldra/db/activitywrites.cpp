// Writes of an activity's date, participants and start positions. A write that
// touches several rows runs in one transaction: all of it is stored or none.
#include "keldra/db/kalverodb.h"
#include "keldra/db/transaction.h"
#include "keldra/model/activity.h"
#include "keldra/util/textexception.h"

#include <QDate>
#include <QDateTime>
#include <algorithm>

namespace {
// clock_timestamp() moves on within a transaction, so each row of a batch is stamped with the
// moment of its own update.
QString StartPosUpdate(int position, int participantId) {
    return QStringLiteral(
               "UPDATE DBA.PARTICIPANT SET EDITED=clock_timestamp()::timestamp,STARTPOS=%1 WHERE AUTOID=%2")
        .arg(position)
        .arg(participantId);
}
} // namespace

// The object's m_Date stays as it is: the new day goes into a copy and from there into the row.
// Children are written from inside the lambda with the same date argument, each starting from its
// own m_Date, so that a failure below also ends this activity's write.
void Activity::SetDate(CKalveroDB* db, const MiCDateTime& date) {
    RunInTransaction(db, [&] {
        const QDate day = QDateTime::fromSecsSinceEpoch(date.GetSeconds()).date();
        MiCDateTime d = m_Date;
        d.Set(day.year(), day.month(), day.day(), -1, -1, -1, -1, -1);
        // One arg() call fills both places of %1, and the id then takes %2. RELDAY counts days
        // from 2000-01-01, so 2000-01-03 is stored as 2. It is written with the date because open
        // activities are looked up by RELDAY.
        db->ExecuteSQL(
            QStringLiteral("UPDATE DBA.ACTIVITY SET EDITED=clock_timestamp()::timestamp,\"date\"='%1',"
                           "RELDAY=('%1'::date - DATE '2000-01-01') WHERE AUTOID=%2")
                .arg(d.GetAsString())
                .arg(AutoId));
        for (Activity* child : m_Children)
            child->SetDate(db, date);
    });
}

// The newcomer is given the participant count plus one: with 7 in the race, 8 is passed on.
bool Activity::InsertDBParticipant(CKalveroDB* db, int personId, int carId, bool active, uint32_t transponder,
                                   int number) {
    return ParticiPant::InsertDB(db, AutoId, personId, carId,
                                 static_cast<int>(GetNumberOfParticipantInRace()) + 1, active, transponder,
                                 number);
}

// Climbs from this activity through its parents and adds the person at each level where they are
// not yet entered. The first failed insert ends the climb. The result is also true when the person
// was present at every level and nothing had to be inserted.
bool Activity::InsertDBParticipantCompetition(CKalveroDB* db, int personId, int carId, bool active,
                                              uint32_t transponder, int number) {
    bool inserted = true;
    RunInTransaction(db, [&] {
        for (Activity* a = this; a && inserted; a = a->m_ParentId != 0 ? a->m_Parent : nullptr)
            if (!a->GetParticipantFromPerson(personId))
                inserted = a->InsertDBParticipant(db, personId, carId, active, transponder, number);
    });
    return inserted;
}

// Collects the changes for the whole subtree without writing, so a ThrowIfInvalid in a deep child
// comes before the first UPDATE. The order method rearranges m_Participants in memory. Children
// are visited even when this activity itself may not be renumbered.
void Activity::PlanStartPositions(StartPositionWrites& writes, void (Activity::*order)(),
                                  const char* operation) {
    if (IsActivityPossiblyUpdateStartpos()) {
        ThrowIfInvalid(operation);
        (this->*order)();
        int number = 0;
        // The number advances for each participant, written or not, which closes gaps: positions
        // 1, 3, 4 give writes for the last two only, to 2 and 3.
        for (const auto& p : m_Participants)
            if (p->GetStartPosition() != ++number)
                writes.emplace_back(p->AutoId, number);
    }
    for (Activity* child : m_Children)
        child->PlanStartPositions(writes, order, operation);
}

// Only ever raises changed, so a caller can pass one flag through several calls. It is set after
// the transaction returns, and an exception therefore leaves it as it was.
void Activity::WriteStartPositions(CKalveroDB* db, const StartPositionWrites& writes, bool& changed) {
    if (writes.empty())
        return;
    RunInTransaction(db, [&] {
        for (const auto& [participant, position] : writes)
            db->ExecuteSQL(StartPosUpdate(position, participant));
    });
    changed = true;
}

void Activity::UpdateStartPos(CKalveroDB* db, bool& changed, bool debutantsLast) {
    StartPositionWrites writes;
    PlanStartPositions(writes,
                       debutantsLast ? &Activity::ParticiPantOrderStartPosDebLast
                                     : &Activity::ParticiPantOrderStartPos,
                       "UpdateStartPos");
    WriteStartPositions(db, writes, changed);
}

void Activity::UpdateStartPosNr(CKalveroDB* db, bool& changed) {
    StartPositionWrites writes;
    PlanStartPositions(writes, &Activity::ParticiPantOrderStartNumber, "UpdateStartPosNr");
    WriteStartPositions(db, writes, changed);
}

// Hands out count, count-1 ... 1 to the first participants in start order and leaves the rest
// alone. With five at 1 to 5 and count 3, the first gets 3, the second already has 2, the third
// gets 1, and the last two keep 4 and 5. A count below 1 writes nothing, and children are not
// visited.
void Activity::ReverseStartorder(CKalveroDB* db, bool& changed, int count) {
    if (!IsActivityPossiblyUpdateStartpos())
        return;
    ThrowIfInvalid("ReverseStartorder");
    ParticiPantOrderStartPos();
    StartPositionWrites writes;
    int number = count;
    for (auto it = m_Participants.begin(); number >= 1 && it != m_Participants.end(); ++it, --number)
        if ((*it)->GetStartPosition() != number)
            writes.emplace_back((*it)->AutoId, number);
    WriteStartPositions(db, writes, changed);
}

// A locked activity returns before its children are reached, so nothing below it is written
// either. Only a disqualification can climb to the parent; lifting one stays with this activity
// and its children.
void Activity::SetPersonDisqualified(CKalveroDB* db, const Person& person, bool disqualified, bool upward) {
    if (StatusIs("Locked"))
        return;
    ThrowIfInvalid("SetPersonDisqualified");
    Activity* parent = m_ParentId != 0 ? m_Parent : nullptr;
    if (upward && disqualified && parent && parent->m_WhoToCalculateResult == QLatin1String("BestLap")) {
        // A sibling counts only if the person has an entry there that is not disqualified. If the
        // other heat's entry is already disqualified, disqualifying this one takes the person out
        // of the group.
        const bool startsElsewhere =
            std::any_of(parent->m_Children.begin(), parent->m_Children.end(), [&](const Activity* sibling) {
                const ParticiPant* p =
                    sibling == this ? nullptr : sibling->FindPersonParticipant(person.AutoId);
                return p && !p->GetDisq();
            });
        if (!startsElsewhere) {
            // Out of the whole group: the group's call comes down to this heat.
            parent->SetPersonDisqualified(db, person, true, true);
            return;
        }
    }
    RunInTransaction(db, [&] {
        if (const ParticiPant* p = GetParticipantFromPerson(person.AutoId))
            db->ExecuteSQL(
                QStringLiteral("UPDATE DBA.PARTICIPANT SET EDITED=clock_timestamp()::timestamp,DISQ=%1 "
                               "WHERE AUTOID=%2")
                    .arg(disqualified ? 1 : 0)
                    .arg(p->AutoId));
        // Passing false for upward keeps a child from handing the call back to its parent, which
        // would recurse without end.
        for (Activity* child : m_Children)
            child->SetPersonDisqualified(db, person, disqualified, false);
    });
}

// Takes the active participants of the top activity and strikes out those placed in heats of the
// same parent and group set. Results are appended to missing, which is not cleared first. The
// pointers belong to the top activity's list and last no longer than its entries. The result is
// true even when the early checks skip the search.
bool Activity::GetMissingParticiPant(std::vector<ParticiPant*>& missing) {
    const Activity* top = GetParent(ParentTop);
    const Activity* parent = GetParent(ParentDirect);
    if (StatusIs("Locked") || HasChild() || !AllStartPosRulesLocked() || !parent || top == this)
        return true;
    for (const auto& p : top->m_Participants)
        if (p->GetActive())
            missing.push_back(p.get());
    for (const Activity* heat : parent->m_Children) {
        if (heat->m_GroupSet != m_GroupSet)
            continue;
        for (const auto& placed : heat->m_Participants) {
            // An inactive entry in another heat does not count as placed, so that person stays
            // missing; in this heat even an inactive entry takes the person off the list.
            if (heat != this && !placed->GetActive())
                continue;
            auto same = std::find_if(missing.begin(), missing.end(), [&](const ParticiPant* m) {
                return m->GetPerson().AutoId == placed->GetPerson().AutoId;
            });
            if (same != missing.end())
                missing.erase(same);
        }
    }
    std::stable_sort(missing.begin(), missing.end(), StartNumberLess);
    return true;
}
