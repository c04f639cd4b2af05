#pragma once

#include "keldra/model/generatestartpos.h"
#include "keldra/model/lap.h"
#include "keldra/model/participant.h"
#include "keldra/model/rule.h"
#include "keldra/model/tableitem.h"
#include "keldra/util/micdatetime.h"

#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

class HeatPersonIndex;

// One node of the race schedule: a practice, heat or final (a leaf, which is
// raced and gets laps) or a group of heats (a node with children). It owns its
// participants, the laps of its passing map and its points rule; children and
// parent belong to the list the loader filled.
class Activity : public TableItem {
public:
    enum getparentTypes { ParentDirect = 0, ParentTop = 1, ParentGroup = 2 };
    using PassingMap = std::map<int32_t, std::unique_ptr<Lap>>;

    // The bit of FLAGS that marks a deleted activity, and the one NeedRefreshLap reads.
    static constexpr int32_t FlagDeleted = 32;
    static constexpr int32_t FlagFinishedLapsFinal = 4;

    Activity(int autoId, const QString& name);
    // Copies the row's fields; no participants, children, rules, laps or points rule.
    Activity(const Activity& o);
    // Copies the row's fields; the target keeps its own lists and points rule.
    Activity& operator=(const Activity& o);
    ~Activity() override;

    // Valid when stored, loaded with its participants, and, as a leaf whose laps
    // still matter, with its laps.
    operator int() const override;
    bool IsValid() const { return static_cast<int>(*this) != 0; }

    // Row fields.
    const QString& GetStatus() const { return m_Status; }
    void SetStatus(const QString& status) { m_Status = status; }
    const QString& GetWhenToFinish() const { return m_WhenToFinish; }
    void SetWhenToFinish(const QString& value) { m_WhenToFinish = value; }
    const QString& GetWhoToFinish() const { return m_WhoToFinish; }
    void SetWhoToFinish(const QString& kind) { m_WhoToFinish = kind; }
    const QString& GetWhoToCalculateResult() const { return m_WhoToCalculateResult; }
    void SetWhoToCalculateResult(const QString& mode) { m_WhoToCalculateResult = mode; }
    const QString& GetCompany() const { return m_Company; }
    void SetCompany(const QString& company) { m_Company = company; }
    const QString& GetRaceTime() const { return m_RaceTime; }
    void SetRaceTime(const QString& seconds) { m_RaceTime = seconds; }
    const MiCDateTime& GetDate() const { return m_Date; }
    void SetDateValue(const MiCDateTime& date) { m_Date = date; }
    const MiCDateTime& GetStart() const { return m_Start; }
    void SetStart(const MiCDateTime& start) { m_Start = start; }
    const MiCDateTime& GetStop() const { return m_Stop; }
    void SetStop(const MiCDateTime& stop) { m_Stop = stop; }
    const MiCDateTime& GetEdited() const { return m_Edited; }
    void SetEdited(const MiCDateTime& edited) { m_Edited = edited; }
    bool GetRefreshPP() const { return m_RefreshPP; }
    void SetRefreshPPFlag(bool on) { m_RefreshPP = on; }
    bool GetRefreshLap() const { return m_RefreshLap; }
    void SetRefreshLapFlag(bool on) { m_RefreshLap = on; }
    int32_t GetGroupSet() const { return m_GroupSet; }
    void SetGroupSet(int32_t set) { m_GroupSet = set; }
    int32_t GetGrouping() const { return m_Grouping; }
    void SetGrouping(int32_t grouping) { m_Grouping = grouping; }
    int32_t GetMaxParticipant() const { return m_MaxParticipant; }
    void SetMaxParticipant(int32_t count) { m_MaxParticipant = count; }
    int32_t GetPauseTime() const { return m_PauseTime; }
    void SetPauseTime(int32_t seconds) { m_PauseTime = seconds; }
    int32_t GetFlags() const { return m_Flags; }
    void SetFlags(int32_t flags) { m_Flags = flags; }
    int32_t GetStaticFlags() const { return m_StaticFlags; }
    void SetStaticFlags(int32_t flags) { m_StaticFlags = flags; }
    void SetLimitedRights(bool on) { m_LimitedRights = on; }
    int32_t GetBestLapNrLap() const { return m_BestLapNrLap; }
    void SetBestLapNrLap(int32_t laps) { m_BestLapNrLap = laps; }
    void SetIsDropin(bool on) { m_DropIn = on; }
    int32_t GetParentId() const { return m_ParentId; }
    void SetParentId(int32_t id) { m_ParentId = id; }

    // Owned and linked items.
    std::vector<GenerateStartPos>& GetStartPosRules() { return m_StartPosRules; }
    const std::vector<GenerateStartPos>& GetStartPosRules() const { return m_StartPosRules; }
    ParticiPantList& GetParticipants() { return m_Participants; }
    const ParticiPantList& GetParticipants() const { return m_Participants; }
    const std::vector<Activity*>& GetChildren() const { return m_Children; }
    const PassingMap& GetPassingMap() const { return m_PassingMap; }
    // The lap of that id for the participant: the mapped one, or a new one given to the
    // participant and entered in the map. The caller fills in its columns.
    Lap* GetAddLap(ParticiPant* participant, int32_t lapId);
    const Rule* GetRule() const { return m_Rule.get(); }
    void SetRule(std::unique_ptr<Rule> rule) { m_Rule = std::move(rule); }
    Activity* GetParentActivity() const { return m_Parent; }

    // Tree.
    bool WeAddChildHere(Activity* child);
    bool RemoveActivity(Activity* activity);
    void RemoveAllTreeItemRecursive();
    const Activity* SearchActivityFromAutoId(int autoId) const;
    const Activity* GetParent(getparentTypes type) const;
    int sParentAutoId(getparentTypes type) const;
    bool GetHaveMoreParent(int count) const;
    bool HasParent() const { return m_ParentId != 0; }
    bool HasChild() const { return !m_Children.empty(); }
    void GetAllChild(std::vector<Activity*>& out);
    // This id and those of every descendant, for an IN list; withoutOwnId leaves this id out.
    QString sChildAutoId(bool withoutOwnId) const;
    QString sParentChildAutoId() const;
    unsigned GetMaxGroupChild(const std::vector<Activity*>* only) const;
    void GetAllowedGroupValue(std::set<int>& values) const;
    void GetAllowedSetValue(std::set<int>& values) const;
    bool IsChildSetGroupValid(const std::vector<Activity*>* only) const;
    bool SetRefreshPP(std::vector<Activity*>& marked, bool flag);
    bool SetRefreshLap(std::vector<Activity*>& marked, bool withChildren);
    void SortActivity();
    // Order of the children of a group: set, grouping, name, id.
    static bool ChildOrderLess(const Activity* a, const Activity* b);

    // Participants.
    ParticiPant* GetParticiPant(int autoId) const;
    ParticiPant* GetAddParticiPant(int autoId);
    // Forgets a participant whose row was deleted; false when it is not here.
    bool RemoveParticiPant(int autoId);
    const ParticiPant* GetParticipantFromPerson(int personId) const;
    const Person* GetPerson(int personId) const;
    const ParticiPant* GetParticpantFromNumber(int number) const;
    const ParticiPant* GetParticpantFromTransponder(uint32_t transponder) const;
    const ParticiPant* GetParticpantFromPosition(int position) const;
    const ParticiPant* GetParticpantFromStartPosition(int position) const;
    ParticiPant* GetParticiPantFromCompetition(const std::string& firstName,
                                               const std::string& lastName) const;
    bool TransponderExists(uint32_t transponder, bool notDisqualifiedOnly) const;
    unsigned GetNumberOfParticipantInRace() const;
    unsigned GetNumberOfParticipantHaveName() const;
    bool HaveAllParticipantResult() const;
    bool HaveAllParticipantStartPosAndName() const;
    bool GetIsDropin() const { return m_DropIn; }
    bool HaveLimited_Rights() const;
    bool ShouldStartPosBeCreatedFromOtherActivity() const { return !m_StartPosRules.empty(); }
    MiCDateTime GetMaxParticiPantEdited() const;

    // Status.
    bool IsRunning() const;
    bool IsInEndState() const;
    bool IsActivityFinishedOrLocked() const;
    bool IsActivityPossiblyToGenerateResult() const;
    bool bPossiblyToSwitchcarOnThisActivity() const;
    bool IsActivityPossiblyToReturnResult() const;
    bool IsActivityPossiblyLock() const;
    bool IsPossiblyEndrace() const;
    bool IsActivityPossiblyToDelete() const;
    bool IsActivityPossiblyRestart(bool checkRights) const;
    bool IsActivityPossiblyStart(const std::vector<Activity*>* others, bool allowRestart) const;
    bool IsActivityPossiblyUpdateStartpos() const;
    bool IsActivityPossiblyToGenerateStartPos() const;
    bool AllowAddCompetition() const;
    bool AllowChangeWhoToCalculateResult() const;
    bool AllowChangeWhenAndWhoToFinish() const;
    bool AllowChangeWhenAndWhoToFinish(const QString& whenToFinish, const QString& whoToFinish) const;
    bool AllowAddParticipant() const;
    bool AllowAddCarAtStart() const;
    bool AllowHerringBoneCalculateResult() const;
    bool AllowChangedate() const;
    bool AllowChangeMaxparticipants(unsigned count) const;
    bool MayHaveLap() const;
    bool NeedRefreshLap() const;
    bool AllWithStartPosAndNameChildIsNumberOfLaps() const;
    // True for the five points modes.
    bool IsCalculateResultPoint() const;

    // Laps and race clock.
    // Lowest best lap of the active drivers in ms; 65535 when none has one.
    int GetBestLap() const;
    int GetLeaderLap() const;
    int GetMaxResultLapAnyParticipant() const;
    int GetMaxLapAnyParticipant() const;
    int GetLapSize() const;
    bool GetHavePassing() const;
    MiCDateTime GetMaxLapEdited() const;
    MiCDateTime GetMaxEdited() const;
    void GetEdited(MiCDateTime& activity, MiCDateTime& participants, MiCDateTime& laps) const;
    void RemoveAllLaps(bool onlyWhenPrepared);
    void AddSortedLaps();
    int64_t GetRaceSeconds() const;
    int64_t GetRaceSecondsCountDown() const;
    // Fastest heat first by best lap, heats without a best lap last, then by id.
    static bool HeatFasterThan(const Activity* a, const Activity* b);

    // Published form.
    // The ids from the top of the tree down to this one, joined by "/" ("12/15/17").
    std::string GetPath() const;
    // The live standings for the publishing service; reorders the participants by the
    // result mode first. maxedited is written as the text's change stamp.
    std::string GetJSON(int maxedited);
    // Every lap of every participant, in the list's current order.
    std::string GetJSONAllLaps(int maxedited);

    static constexpr int NoBestLap = 65535;

    // Points rule of the competition (the top-most activity).
    Rule::Sorting GetRuleSorting() const;
    std::vector<int> GetRulePoints() const;
    std::vector<int> GetRulePriorityPoints() const;
    // Without a rule: general setting 5.
    int GetRulePenaltypointDisqualify(CKalveroDB* db) const;
    int GetRuleRandomStartpos() const;
    int GetRuleRandomResult() const;

    // Points of a place in this heat.
    int GetPoint(int position, bool active, bool notStarted, bool disqualified) const;
    // What a non-starter or disqualified driver scores.
    int GetMaxPoint() const;
    // A person's participations are the participants of that person in the heats (the
    // children, in their order), numbered from 1; their totals include penalty points.
    int GetPointFromHeat(const ParticiPant* participant, int heat) const;
    int GetCountPoint(const ParticiPant* participant, int points) const;
    int GetMinPoint(const ParticiPant* participant) const; // 10000000 without participations
    int GetLatestHeatForThisPoint(const ParticiPant* participant, int points) const;
    // Writes each active participant's sum over the heats as its points.
    void UpdateDBParticipantPoint(CKalveroDB* db);

    // Per-heat breakdown texts of one person, down the tree.
    void GetAllPoint(int personId, std::stringstream& out) const;
    void GetAllDisqualified(int personId, std::string mark, std::stringstream& out) const;
    void GetAllNotStarted(int personId, std::string mark, std::stringstream& out) const;
    void GetPenaltyPassingtime(int personId, std::stringstream& out) const;
    void GetPenaltyLap(int personId, std::stringstream& out) const;

    // Result orderings: each sorts the participant list in place. Ties keep their order.
    void ParticiPantOrderStartPosDebLast();
    void ParticiPantOrderStartPos();
    void ParticiPantOrderStartNumber();
    void ParticiPantOrderPositionDebLastPrecludedLast();
    void ParticiPantOrderQualify();
    void ParticiPantOrderLapResult();
    void ParticiPantOrderDiffTime();
    void ParticiPantOrderPosition();
    void ParticiPantOrderPositionPrecludedLast();
    void ParticiPantOrderQualifyHerring();
    void ParticiPantOrderPoint();
    // Car-number order of the StartNumber ordering, for lists the activity does not own.
    static bool StartNumberLess(const ParticiPant* a, const ParticiPant* b);

    // Database writes. None reloads the model; statements' failures reach the caller.
    // The date of this activity and every descendant (the time of day is kept).
    void SetDate(CKalveroDB* db, const MiCDateTime& date);
    bool InsertDBParticipant(CKalveroDB* db, int personId, int carId, bool active, uint32_t transponder,
                             int number);
    // Also into every ancestor that lacks the person.
    bool InsertDBParticipantCompetition(CKalveroDB* db, int personId, int carId, bool active,
                                        uint32_t transponder, int number);
    // Marks this activity and its descendants deleted (they leave every list).
    void DeleteActivity(CKalveroDB* db);
    void SetChildFlag(CKalveroDB* db, int flag, int value, bool last) const;
    // Start positions 1..n by start order (debutants last when asked), in every heat
    // below that may still change them; changed is set when a row was written.
    void UpdateStartPos(CKalveroDB* db, bool& changed, bool debutantsLast);
    void UpdateStartPosNr(CKalveroDB* db, bool& changed);
    // The first count start positions reversed, in one transaction that is rolled back
    // when a statement fails.
    void ReverseStartorder(CKalveroDB* db, bool& changed, int count);
    void SetPersonDisqualified(CKalveroDB* db, const Person& person, bool disqualified, bool upward);
    void SetPersonActive(CKalveroDB* db, const Person& person, bool active);
    // Clears the cars of a prepared heat's drivers; always stamps "U_PARTICIPANT".
    void AddCarAtStart(CKalveroDB* db);
    // The competitors not yet placed in a heat of this heat's set, by car number.
    bool GetMissingParticiPant(std::vector<ParticiPant*>& missing);

private:
    using SortKey = std::vector<int64_t>;
    // Sorts the participants by keys made before sorting, so no comparison can throw
    // half-way and every ordering is a strict weak one.
    void SortParticipantsByKey(const std::vector<SortKey>& keys);
    const Activity* RuleHolder() const;
    const ParticiPant* FindPersonParticipant(int personId) const;
    // (participant id, start position) of every row to write.
    using StartPositionWrites = std::vector<std::pair<int, int>>;
    // Orders the participants of this heat and those below it that may still change
    // their start positions, and notes each new position 1..n that differs.
    void PlanStartPositions(StartPositionWrites& writes, void (Activity::*order)(), const char* operation);
    static void WriteStartPositions(CKalveroDB* db, const StartPositionWrites& writes, bool& changed);
    // Totals of a person's participations in the heats, in heat order; children, when
    // given, is the index of m_Children that an ordering builds once for all drivers.
    std::vector<int> HeatTotals(const ParticiPant* participant,
                                const HeatPersonIndex* children = nullptr) const;
    // What the point getters answer from a person's totals.
    static int MinPointOf(const std::vector<int>& totals);
    static int CountPointOf(const std::vector<int>& totals, int points);
    static int LatestHeatOf(const std::vector<int>& totals, int points);
    static int PointOfHeat(const std::vector<int>& totals, int heat);
    void ThrowIfInvalid(const char* operation) const;
    bool IsLeaf() const { return m_Children.empty(); }
    bool StatusIs(const char* status) const;
    bool AllActiveHaveResult() const;
    bool AllStartPosRulesLocked() const;
    bool AllChildrenFinishedOrLocked() const;
    int LowestBestLap() const; // 0 when no active driver has a best lap
    int WhenToFinishValue() const;

    QString m_Status;
    QString m_WhenToFinish;
    QString m_WhoToFinish;
    QString m_WhoToCalculateResult;
    QString m_Company;
    QString m_RaceTime;
    MiCDateTime m_Date{0};
    MiCDateTime m_Start{0};
    MiCDateTime m_Stop{0};
    MiCDateTime m_Edited{0};
    bool m_RefreshPP = false;
    bool m_RefreshLap = false;
    int32_t m_GroupSet = 0;
    int32_t m_Grouping = 0;
    int32_t m_MaxParticipant = 0;
    int32_t m_PauseTime = 0;
    int32_t m_Flags = 0;
    int32_t m_StaticFlags = 0;
    bool m_LimitedRights = false;
    int32_t m_BestLapNrLap = 1;
    bool m_DropIn = false;
    std::vector<GenerateStartPos> m_StartPosRules;
    ParticiPantList m_Participants;
    std::vector<Activity*> m_Children;
    PassingMap m_PassingMap;
    std::unique_ptr<Rule> m_Rule;
    Activity* m_Parent = nullptr;
    int32_t m_ParentId = 0;
};
