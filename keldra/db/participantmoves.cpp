/*
 * Plans which participants of a race go into which groups, then writes or deletes those rows.
 * MoveSourceWhere and MoveTargetWhere give the conditions for the participants outside and inside
 * the groups. PlanMoveToGroups turns a selection into entries through OrderForRule and Deal
 * without writing anything, and WriteGroupEntries stores them. The entries hold plain pointers, so
 * groups and participants must stay alive until they are written. Both writers catch a
 * CDBException, show it and report the failure through their return value.
 */
#include "keldra/db/participantmoves.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/transaction.h"
#include "keldra/model/activity.h"
#include "keldra/model/participant.h"
#include "keldra/util/prompter.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace {
// No groups gives an empty text, which would make in() invalid, so callers test for that before
// using it.
QString Ids(const std::vector<Activity*>& groups) {
    QStringList ids;
    for (const Activity* g : groups)
        ids << QString::number(g->AutoId);
    return ids.join(",");
}

void ShowFailure(const CDBException& e) {
    KMessageBox(e.m_strError, MessageBox::MB_OK | MessageBox::MB_ICONERROR);
}

// Groups of one GROUPING value take the same participants, the lower values the extra ones.
std::vector<GroupEntry> Deal(const std::vector<Activity*>& groups,
                             const std::vector<const ParticiPant*>& list) {
    // The map iterates in ascending key order, which is what gives the extra participants to the
    // lower GROUPING values.
    std::map<int, std::vector<Activity*>> byGrouping;
    for (Activity* g : groups)
        byGrouping[g->GetGrouping()].push_back(g);
    std::vector<GroupEntry> entries;
    const size_t n = byGrouping.size();
    // Also keeps the division below from dividing by zero.
    if (n == 0)
        return entries;
    // Ten participants over three GROUPING values give a base of 3 and 1 extra, so the values take
    // 4, 3 and 3.
    const size_t base = list.size() / n;
    const size_t extra = list.size() % n;
    size_t next = 0;
    size_t index = 0;
    for (const auto& [grouping, members] : byGrouping) {
        const size_t take = base + (index++ < extra ? 1 : 0);
        // Each GROUPING value takes the next unbroken run of the list, since next carries on
        // between values. The order made by OrderForRule therefore decides who ends up together.
        for (size_t i = 0; i < take && next < list.size(); ++i, ++next)
            for (Activity* g : members)
                entries.push_back({g, list[next]});
    }
    return entries;
}
} // namespace

QString MoveSourceWhere(const Activity* race, const std::vector<Activity*>& groups) {
    if (!race)
        return QStringLiteral("1=2");
    // The condition names PARTICIPANT and PERSON, so the query it is put into has to join both
    // tables.
    QString where = "PARTICIPANT.ACTIVE=1 AND PARTICIPANT.ACTIVITY=" + QString::number(race->AutoId);
    if (!groups.empty())
        where += " AND NOT EXISTS(SELECT 1 FROM DBA.PARTICIPANT PA WHERE PA.ACTIVITY in(" + Ids(groups) +
                 ") AND PA.PERSON=PERSON.AUTOID)";
    return where;
}

QString MoveTargetWhere(const Activity* race, const std::vector<Activity*>& groups) {
    if (!race || groups.empty())
        return QStringLiteral("1=2");
    return "PARTICIPANT.ACTIVE=1 AND ACTIVITY.AUTOID in(" + Ids(groups) + ")";
}

std::vector<const ParticiPant*> OrderForRule(MoveRule rule, std::vector<const ParticiPant*> list,
                                             unsigned spread, std::mt19937& engine) {
    // A spread of 0 would make the remainder below divide by zero.
    const unsigned m = std::max(1u, spread);
    switch (rule) {
    case MoveRule::Random:
        // The engine is the caller's, so its seed and state decide the draw.
        std::shuffle(list.begin(), list.end(), engine);
        break;
    case MoveRule::Spread:
        std::stable_sort(list.begin(), list.end(), [m](const ParticiPant* a, const ParticiPant* b) {
            auto key = [m](const ParticiPant* p) {
                const long long n = p->GetCar().number;
                // Sorts by remainder first: with m = 3 the numbers 1 to 6 come out as 1, 4, 2, 5,
                // 3, 6, which Deal cuts into 1,4 and 2,5 and 3,6 for three GROUPING values. Adding
                // m keeps number 0 in range, as -1 becomes 2. AutoId settles equal numbers.
                return std::make_tuple(((n - 1) % m + m) % m, n, p->AutoId);
            };
            return key(a) < key(b);
        });
        break;
    case MoveRule::ByNumber:
        std::stable_sort(list.begin(), list.end(), [](const ParticiPant* a, const ParticiPant* b) {
            auto key = [](const ParticiPant* p) {
                // Participants in competition come before the others whatever their number; within
                // each part the car number decides, then AutoId.
                return std::make_tuple(p->IsInCompetition() ? 0 : 1, p->GetCar().number, p->AutoId);
            };
            return key(a) < key(b);
        });
        break;
    case MoveRule::EveryGroup:
        break;
    }
    return list;
}

std::vector<GroupEntry> PlanMoveToGroups(const Activity& race, const std::vector<Activity*>& groups,
                                         const std::vector<const ParticiPant*>& participants, MoveRule rule,
                                         std::mt19937& engine) {
    std::vector<GroupEntry> entries;
    // Every participant goes into each group here, so nothing is dealt and the group set is not
    // checked for validity.
    if (rule == MoveRule::EveryGroup) {
        for (Activity* g : groups)
            for (const ParticiPant* p : participants)
                entries.push_back({g, p});
    } else {
        if (!race.IsChildSetGroupValid(&groups))
            return {};
        entries = Deal(groups, OrderForRule(rule, participants, race.GetMaxGroupChild(&groups), engine));
    }
    // Persons already in their group are dropped after the dealing and their places are not dealt
    // again: a group dealt four participants, one of them already in it, gets three new rows.
    std::erase_if(entries, [](const GroupEntry& e) {
        return e.group->GetParticipantFromPerson(e.participant->GetPerson().AutoId) != nullptr;
    });
    return entries;
}

int WriteGroupEntries(CKalveroDB* db, const std::vector<GroupEntry>& entries) {
    // Returns 0 without a transaction or a refresh stamp, which a caller can tell from the -1 of a
    // failure.
    if (entries.empty())
        return 0;
    try {
        RunInTransaction(db, [&] {
            // Transponder and number are copied from the participant's car, but CAR itself is not
            // among the columns, and the start position begins at 0.
            for (const auto& e : entries)
                db->ExecuteSQL(
                    QString(
                        "INSERT INTO DBA.PARTICIPANT (ACTIVE,ACTIVITY,PERSON,STARTPOS,TRANSPONDER,NUMBER) "
                        "VALUES (1,%1,%2,0,%3,%4)")
                        .arg(e.group->AutoId)
                        .arg(e.participant->GetPerson().AutoId)
                        .arg(static_cast<long long>(e.participant->GetCar().transponder))
                        .arg(e.participant->GetCar().number));
        });
    } catch (const CDBException& e) {
        ShowFailure(e);
        return -1;
    }
    db->TimeToRefreshItem("U_PARTICIPANT", nullptr);
    return static_cast<int>(entries.size());
}

bool DeleteGroupParticipants(CKalveroDB* db, const std::vector<int>& participantIds) {
    // Nothing to delete counts as success, and no refresh is stamped.
    if (participantIds.empty())
        return true;
    try {
        RunInTransaction(db, [&] {
            for (int id : participantIds)
                db->ExecuteSQL("DELETE FROM DBA.PARTICIPANT WHERE PARTICIPANT.AUTOID=" + QString::number(id));
        });
    } catch (const CDBException& e) {
        ShowFailure(e);
        return false;
    }
    // Reached only after the commit, as a failure has already returned above.
    db->TimeToRefreshItem("I_D_ACTIVITY", nullptr);
    db->TimeToRefreshItem("I_D_GENERATESTARTPOS", nullptr);
    return true;
}
