#pragma once

#include <QString>
#include <random>
#include <vector>

class Activity;
class CKalveroDB;
class ParticiPant;

// How the participants of a race are put into its chosen groups.
enum class MoveRule { EveryGroup, Random, Spread, ByNumber };

// The race's active participants not yet in any of the groups; nothing without a race.
QString MoveSourceWhere(const Activity* race, const std::vector<Activity*>& groups);
// The active participants of the groups; nothing without a race or groups.
QString MoveTargetWhere(const Activity* race, const std::vector<Activity*>& groups);

// The participants in the order a dealing rule takes them (EveryGroup keeps the order).
std::vector<const ParticiPant*> OrderForRule(MoveRule rule, std::vector<const ParticiPant*> participants,
                                             unsigned spread, std::mt19937& engine);

// One row to insert: the participant entered in the group.
struct GroupEntry {
    Activity* group;
    const ParticiPant* participant;
};

// The rows the rule gives, without persons already in a group; empty when a dealing rule
// meets a group set that is not valid.
std::vector<GroupEntry> PlanMoveToGroups(const Activity& race, const std::vector<Activity*>& groups,
                                         const std::vector<const ParticiPant*>& participants, MoveRule rule,
                                         std::mt19937& engine);

// Inserts the rows in one transaction and stamps "U_PARTICIPANT" after the commit. Returns the
// rows inserted; a failure is shown, nothing is kept and -1 comes back.
int WriteGroupEntries(CKalveroDB* db, const std::vector<GroupEntry>& entries);

// Deletes the participant rows in one transaction, then stamps "I_D_ACTIVITY" and
// "I_D_GENERATESTARTPOS". False, with the failure shown and nothing deleted, on an error.
bool DeleteGroupParticipants(CKalveroDB* db, const std::vector<int>& participantIds);
