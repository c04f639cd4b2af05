// Writes of an activity's date, participants and start positions.
#include "keldra/db/kalverodb.h"
#include "keldra/model/activity.h"
#include "keldra/util/textexception.h"

#include <QDate>
#include <QDateTime>
#include <algorithm>

namespace {
// The placeholders are filled in order, position first and row id second; both are ints, so
// swapped arguments would still compile.
QString StartPosUpdate(int position, int participantId) {
    return QStringLiteral(
               "UPDATE DBA.PARTICIPANT SET EDITED=clock_timestamp()::timestamp,STARTPOS=%1 WHERE AUTOID=%2")
        .arg(position)
        .arg(participantId);
}
} // namespace

// Writes the day to this activity and then, by recursion, to the activities below it. Only the
// calendar day of date is used, taken in local time, so a moment near midnight can fall on another
// day than in UTC. m_Date itself stays as it was, since d is a copy.
void Activity::SetDate(CKalveroDB* db, const MiCDateTime& date) {
    const QDate day = QDateTime::fromSecsSinceEpoch(date.GetSeconds()).date();
    MiCDateTime d = m_Date;
    d.Set(day.year(), day.month(), day.day(), -1, -1, -1, -1, -1);
    const QString text = d.GetAsString();
    // One arg call fills both places of %1, so the date and RELDAY come from the same text.
    // Subtracting dates gives whole days: 2000-01-31 has RELDAY 30.
    db->ExecuteSQL(QStringLiteral("UPDATE DBA.ACTIVITY SET EDITED=clock_timestamp()::timestamp,\"date\"='%1',"
                                  "RELDAY=('%1'::date - DATE '2000-01-01') WHERE AUTOID=%2")
                       .arg(text)
                       .arg(AutoId));
    for (Activity* child : m_Children)
        child->SetDate(db, date);
}

bool Activity::InsertDBParticipant(CKalveroDB* db, int personId, int carId, bool active, uint32_t transponder,
                                   int number) {
    // The new driver goes last: when GetNumberOfParticipantInRace gives 7, the start position is
    // 8.
    return ParticiPant::InsertDB(db, AutoId, personId, carId,
                                 static_cast<int>(GetNumberOfParticipantInRace()) + 1, active, transponder,
                                 number);
}

bool Activity::InsertDBParticipantCompetition(CKalveroDB* db, int personId, int carId, bool active,
                                              uint32_t transponder, int number) {
    // Climbs to the top, where m_ParentId is 0, and adds the person at each level that lacks them.
    // A level already holding the person gets no second row, and the first refused insert ends the
    // climb.
    for (Activity* a = this; a; a = a->m_ParentId != 0 ? a->m_Parent : nullptr)
        if (!a->GetParticipantFromPerson(personId) &&
            !a->InsertDBParticipant(db, personId, carId, active, transponder, number))
            return false;
    return true;
}

// Numbers m_Participants from 1 in their current order, so the caller must sort the list first.
// Rows that already hold their number are left alone: positions 1, 3, 2 lead to two updates.
bool Activity::WriteStartPositions(CKalveroDB* db) {
    bool changed = false;
    int number = 0;
    for (const auto& p : m_Participants) {
        if (p->GetStartPosition() == ++number)
            continue;
        db->ExecuteSQL(StartPosUpdate(number, p->AutoId));
        changed = true;
    }
    return changed;
}

// The flag changed is raised here but never cleared, so one variable gathers the outcome of the
// whole tree and the caller must initialise it. An activity that does not qualify is passed over,
// yet its children are still visited.
void Activity::UpdateStartPos(CKalveroDB* db, bool& changed, bool debutantsLast) {
    if (IsActivityPossiblyUpdateStartpos()) {
        ThrowIfInvalid("UpdateStartPos");
        if (debutantsLast)
            ParticiPantOrderStartPosDebLast();
        else
            ParticiPantOrderStartPos();
        if (WriteStartPositions(db))
            changed = true;
    }
    for (Activity* child : m_Children)
        child->UpdateStartPos(db, changed, debutantsLast);
}

void Activity::UpdateStartPosNr(CKalveroDB* db, bool& changed) {
    if (IsActivityPossiblyUpdateStartpos()) {
        ThrowIfInvalid("UpdateStartPosNr");
        ParticiPantOrderStartNumber();
        if (WriteStartPositions(db))
            changed = true;
    }
    for (Activity* child : m_Children)
        child->UpdateStartPosNr(db, changed);
}

void Activity::ReverseStartorder(CKalveroDB* db, bool& changed, int count) {
    if (!IsActivityPossiblyUpdateStartpos())
        return;
    ThrowIfInvalid("ReverseStartorder");
    ParticiPantOrderStartPos();
    bool written = false;
    db->ExecuteSQL(QStringLiteral("BEGIN TRANSACTION"));
    try {
        int number = count;
        // With count 3 the first three in start order get 3, 2 and 1, and those after them keep
        // their position. A count of 0 or less updates nothing.
        for (auto it = m_Participants.begin(); number >= 1 && it != m_Participants.end(); ++it, --number) {
            if ((*it)->GetStartPosition() == number)
                continue;
            db->ExecuteSQL(StartPosUpdate(number, (*it)->AutoId));
            written = true;
        }
        db->ExecuteSQL(QStringLiteral("COMMIT TRANSACTION"));
    } catch (...) {
        // A transaction left open would make the server refuse every later statement.
        try {
            // A CDBException from the rollback is swallowed so that the throw below passes on the
            // error that came first.
            if (db->InTransaction())
                db->ExecuteSQL(QStringLiteral("ROLLBACK TRANSACTION"));
        } catch (const CDBException&) {
        }
        throw;
    }
    // Reached only after the commit; a rolled-back attempt leaves by the throw above and does not
    // touch the caller's flag.
    if (written)
        changed = true;
}

void Activity::SetPersonDisqualified(CKalveroDB* db, const Person& person, bool disqualified, bool upward) {
    if (StatusIs("Locked"))
        return;
    ThrowIfInvalid("SetPersonDisqualified");
    Activity* parent = m_ParentId != 0 ? m_Parent : nullptr;
    if (upward && disqualified && parent && parent->m_WhoToCalculateResult == QLatin1String("BestLap")) {
        // In a BestLap group, one sibling heat that still holds the driver without
        // disqualification is enough to keep them in the group.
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
    if (const ParticiPant* p = GetParticipantFromPerson(person.AutoId))
        db->ExecuteSQL(
            QStringLiteral("UPDATE DBA.PARTICIPANT SET EDITED=clock_timestamp()::timestamp,DISQ=%1 "
                           "WHERE AUTOID=%2")
                .arg(disqualified ? 1 : 0)
                .arg(p->AutoId));
    for (Activity* child : m_Children)
        child->SetPersonDisqualified(db, person, disqualified, false);
}

// Collects the active drivers of the top activity who have no place yet in the heats sharing this
// one's m_GroupSet. They are appended to missing as pointers to participants the top activity
// owns, so they must not be deleted or outlive it.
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
            // A driver in this heat counts as placed even when inactive; in the other heats only
            // active ones do.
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
