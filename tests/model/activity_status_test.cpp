/*
 * Checks what may be done with an Activity in each status: starting, restarting, ending, locking,
 * deleting, changing the finish and making start positions. A table first runs many yes or no
 * questions over the seven statuses on a single timed race. Later tests change one condition at a
 * time, such as the clock, the transponders, the start position rules or the rights. Competition
 * builds a group with three heats for the answers that depend on parents, children and their
 * results.
 */
#include "tests/model/racebuilder.h"

#include <gtest/gtest.h>

namespace {
// The position in this list is the position of the letter in Predicate::expected, so a change of
// order here means changing the expected strings too.
const char* const Statuses[] = {"Prepared", "Running", "Yellow", "Red", "Stopped", "Finished", "Locked"};

// A timed leaf of 10 minutes with one placed driver; the clock at its start.
std::unique_ptr<Activity> TimedLeaf(const char* status) {
    RaceBuilder race(QStringLiteral("NumberOfLaps"), QString::fromLatin1(status));
    race.Driver(1)->SetResultPosition(1);
    race.activity().SetWhoToFinish("Time");
    race.activity().SetWhenToFinish("10");
    race.activity().SetStart(MiCDateTime(RaceBuilder::RealTimeBase));
    // Start and stop are the same moment, so in the states that use the stop time nothing has been
    // raced.
    race.activity().SetStop(MiCDateTime(RaceBuilder::RealTimeBase));
    // Hands the race over to the caller, since the builder itself ends with this function.
    return race.take();
}

// One question put to a race in each status. For example "-----xx" means yes only for Finished and
// Locked.
struct Predicate {
    const char* name;
    std::function<bool(const Activity&)> test;
    const char* expected; // one letter per status in the order of Statuses
};
} // namespace

TEST(ActivityStatus, PredicatesByStatus) {
    // The clock stands at the start, so the whole 600 s are left and closeness to the finish plays
    // no part in the table.
    ClockScope clock(RaceBuilder::RealTimeBase);
    const Predicate table[] = {
        //                                                                            P R Y R S F L
        {"IsRunning", [](const Activity& a) { return a.IsRunning(); }, "-xxxx--"},
        {"IsInEndState", [](const Activity& a) { return a.IsInEndState(); }, "-----xx"},
        {"IsActivityFinishedOrLocked", [](const Activity& a) { return a.IsActivityFinishedOrLocked(); },
         "-----xx"},
        {"IsActivityPossiblyToGenerateResult",
         [](const Activity& a) { return a.IsActivityPossiblyToGenerateResult(); }, "-----xx"},
        {"bPossiblyToSwitchcarOnThisActivity",
         [](const Activity& a) { return a.bPossiblyToSwitchcarOnThisActivity(); }, "xxxxx--"},
        {"IsActivityPossiblyToReturnResult",
         [](const Activity& a) { return a.IsActivityPossiblyToReturnResult(); }, "-----xx"},
        {"IsActivityPossiblyLock", [](const Activity& a) { return a.IsActivityPossiblyLock(); }, "-----x-"},
        {"IsPossiblyEndrace", [](const Activity& a) { return a.IsPossiblyEndrace(); }, "xxxxx--"},
        {"IsActivityPossiblyRestart", [](const Activity& a) { return a.IsActivityPossiblyRestart(false); },
         "-x--xx-"},
        {"IsActivityPossiblyStart",
         [](const Activity& a) { return a.IsActivityPossiblyStart(nullptr, false); }, "x-xxx--"},
        {"IsActivityPossiblyStart restart",
         [](const Activity& a) { return a.IsActivityPossiblyStart(nullptr, true); }, "x-xxxx-"},
        {"IsActivityPossiblyUpdateStartpos",
         [](const Activity& a) { return a.IsActivityPossiblyUpdateStartpos(); }, "x------"},
        {"AllowAddParticipant", [](const Activity& a) { return a.AllowAddParticipant(); }, "x------"},
        {"AllowAddCarAtStart", [](const Activity& a) { return a.AllowAddCarAtStart(); }, "x------"},
        {"AllowChangedate", [](const Activity& a) { return a.AllowChangedate(); }, "x------"},
        {"AllowAddCompetition", [](const Activity& a) { return a.AllowAddCompetition(); }, "x------"},
        {"AllowChangeWhoToCalculateResult",
         [](const Activity& a) { return a.AllowChangeWhoToCalculateResult(); }, "xxxxxx-"},
        {"AllowChangeWhenAndWhoToFinish", [](const Activity& a) { return a.AllowChangeWhenAndWhoToFinish(); },
         "xxxxx--"},
        {"NeedRefreshLap", [](const Activity& a) { return a.NeedRefreshLap(); }, "-xxxxx-"},
        {"MayHaveLap", [](const Activity& a) { return a.MayHaveLap(); }, "xxxxxxx"},
        {"IsActivityPossiblyToDelete", [](const Activity& a) { return a.IsActivityPossiblyToDelete(); },
         "x------"},
    };
    for (const Predicate& p : table) {
        std::string got;
        // Each status gets a fresh race, so no answer can depend on an earlier one. The temporary
        // race lives until the statement is over, long enough for the test to use it.
        for (const char* status : Statuses)
            got += p.test(*TimedLeaf(status)) ? 'x' : '-';
        EXPECT_EQ(got, p.expected) << p.name;
    }
}

TEST(ActivityStatus, FinishCanChangeUntilShortlyBeforeTheSetTime) {
    auto a = TimedLeaf("Running");
    {
        // 600 - 585 leaves 15 s, which is still enough. One second later, with 14 s left, the
        // change is refused.
        ClockScope clock(RaceBuilder::RealTimeBase + 585);
        EXPECT_TRUE(a->AllowChangeWhenAndWhoToFinish());
    }
    {
        ClockScope clock(RaceBuilder::RealTimeBase + 586);
        EXPECT_FALSE(a->AllowChangeWhenAndWhoToFinish());
    }
    // A proposed time must leave 30 s; the server's clock counts.
    {
        // The server's clock reads 560 + 9 = 569, so a finish at 10 minutes is 31 s away. With an
        // offset of 10 below it is 30 s away and refused.
        ClockScope clock(RaceBuilder::RealTimeBase + 560, 9);
        EXPECT_TRUE(a->AllowChangeWhenAndWhoToFinish("10", "Time"));
        // 9 minutes are 540 s and already past. The next two are refused because "x" is no number
        // and "Other" is no known way to finish.
        EXPECT_FALSE(a->AllowChangeWhenAndWhoToFinish("9", "Time"));
        EXPECT_FALSE(a->AllowChangeWhenAndWhoToFinish("x", "Time"));
        EXPECT_FALSE(a->AllowChangeWhenAndWhoToFinish("10", "Other"));
    }
    {
        ClockScope clock(RaceBuilder::RealTimeBase + 560, 10);
        EXPECT_FALSE(a->AllowChangeWhenAndWhoToFinish("10", "Time"));
    }
    // By laps: while nobody has driven that many.
    ClockScope clock(RaceBuilder::RealTimeBase);
    // With the first lap counted, the two laps added below make two driven laps, so a finish at 3
    // is still open and one at 2 is not.
    CountFirstLapScope scope(true);
    ParticiPant* p = a->GetParticipants()[0].get();
    Lap* l = a->GetAddLap(p, 1);
    l->status = 0;
    a->GetAddLap(p, 2)->status = 0;
    EXPECT_TRUE(a->AllowChangeWhenAndWhoToFinish("3", "Lap"));
    EXPECT_FALSE(a->AllowChangeWhenAndWhoToFinish("2", "Lap"));
    // Once somebody has finished, never.
    p->SetIsFinished(true);
    EXPECT_FALSE(a->AllowChangeWhenAndWhoToFinish());
    // A lap race can change any time while running.
    p->SetIsFinished(false);
    a->SetWhoToFinish("Lap");
    // Far beyond the 600 s of the timed race, which shows that the time limit does not apply to a
    // lap race. This scope ends before the earlier clock scope, as locals are destroyed in reverse
    // order.
    ClockScope late(RaceBuilder::RealTimeBase + 5000);
    EXPECT_TRUE(a->AllowChangeWhenAndWhoToFinish());
}

TEST(ActivityStatus, StartNeedsLockedRulesAndFreeTransponders) {
    auto a = TimedLeaf("Prepared");
    auto other = TimedLeaf("Running");
    // Both races come from the same helper, so the other one gets an id of its own.
    other->AutoId = 200;
    // Holds plain pointers, and other keeps the ownership, so it must outlive the calls below.
    std::vector<Activity*> running{other.get()};
    // The same transponder in a running race.
    EXPECT_FALSE(a->IsActivityPossiblyStart(&running, false));
    // A disqualified driver does not hold on to the transponder, so the start is free again.
    other->GetParticipants()[0]->SetDisq(true);
    EXPECT_TRUE(a->IsActivityPossiblyStart(&running, false));
    // Transponder 0 means none and clashes with nobody. The other driver's disqualification is
    // lifted next, so the free start cannot come from that.
    a->GetParticipants()[0]->GetCar().transponder = 0;
    other->GetParticipants()[0]->SetDisq(false);
    EXPECT_TRUE(a->IsActivityPossiblyStart(&running, false));

    GenerateStartPos rule(a->AutoId);
    // The rule is not locked yet, and that alone blocks both the start and the update of start
    // positions while the race is prepared.
    rule.activitySource = 7;
    a->GetStartPosRules().push_back(rule);
    EXPECT_FALSE(a->IsActivityPossiblyStart(&running, false));
    EXPECT_FALSE(a->IsActivityPossiblyUpdateStartpos());
    // From Stopped the open rule no longer blocks a start. The race then goes back to Prepared to
    // show that locking the rule frees it there too.
    a->SetStatus("Stopped");
    EXPECT_TRUE(a->IsActivityPossiblyStart(&running, false));
    a->SetStatus("Prepared");
    a->GetStartPosRules()[0].locked = true;
    EXPECT_TRUE(a->IsActivityPossiblyStart(&running, false));
    EXPECT_TRUE(a->IsActivityPossiblyUpdateStartpos());
    EXPECT_TRUE(a->ShouldStartPosBeCreatedFromOtherActivity());
}

TEST(ActivityStatus, RestartNeedsRightsAndAFinishValue) {
    auto a = TimedLeaf("Stopped");
    EXPECT_TRUE(a->IsActivityPossiblyRestart(true));
    // Limited rights stop a restart only when the call asks for them to be checked, as true does
    // here. With false the same race may restart.
    a->SetLimitedRights(true);
    EXPECT_TRUE(a->HaveLimited_Rights());
    EXPECT_FALSE(a->IsActivityPossiblyRestart(true));
    EXPECT_TRUE(a->IsActivityPossiblyRestart(false));
    // Without a finish value a restart is refused even when the rights are not checked.
    a->SetWhenToFinish("");
    EXPECT_FALSE(a->IsActivityPossiblyRestart(false));
}

namespace {
// Competition 1 with heats 2 and 3 (set 1) and final 4 (set 2).
struct Competition {
    // The ids run from 1 in step with the builders, which at() relies on. The group is made first
    // because each heat is added to it as soon as the heat exists.
    Competition() {
        for (int id = 1; id <= 4; ++id) {
            builders.push_back(
                std::make_unique<RaceBuilder>(QStringLiteral("BestLap"), QStringLiteral("Prepared"), id));
            if (id > 1) {
                at(id).SetParentId(1);
                at(1).WeAddChildHere(&at(id));
                at(id).SetGroupSet(id == 4 ? 2 : 1);
                at(id).SetGrouping(id == 4 ? 1 : id - 1);
                builders.back()->Driver(1)->SetResultPosition(1);
            }
        }
    }
    // Ids start at 1 and the vector at 0. The id must be one of the four that were built, as
    // nothing is checked here.
    Activity& at(int id) { return builders[id - 1]->activity(); }
    void AddRule(int target, int source, bool locked) {
        GenerateStartPos rule(target);
        rule.activitySource = source;
        rule.locked = locked;
        at(target).GetStartPosRules().push_back(rule);
    }
    // Each builder sits behind its own pointer, so it keeps its address while the vector grows.
    std::vector<std::unique_ptr<RaceBuilder>> builders;
};
} // namespace

TEST(ActivityStatus, GeneratingStartPositionsFromOtherResults) {
    // The rules belong to the final, id 4, and draw on heats 2 and 3. A single rule works, locked
    // or not, once its source has finished. Two locked rules leave nothing to generate although
    // both sources are finished, while an open rule next to a locked one is enough.
    struct Case {
        const char* name;
        std::vector<std::tuple<int, bool, bool>> rules; // source, locked, source finished
        bool expected;
    } cases[] = {
        {"no rules", {}, false},
        {"source without result", {{2, false, false}}, false},
        {"open rule with result", {{2, false, true}}, true},
        {"one locked with result", {{2, true, true}}, true},
        {"one locked without result", {{2, true, false}}, false},
        {"two locked", {{2, true, true}, {3, true, true}}, false},
        {"locked and open", {{2, true, false}, {3, false, true}}, true},
        {"missing source", {{9, false, true}}, false},
    };
    for (const Case& c : cases) {
        Competition comp;
        for (auto [source, locked, finished] : c.rules) {
            comp.AddRule(4, source, locked);
            // Source 9 stands for a heat that does not exist, so it must not be looked up with
            // at().
            if (finished && source <= 4)
                comp.at(source).SetStatus("Finished");
        }
        EXPECT_EQ(comp.at(4).IsActivityPossiblyToGenerateStartPos(), c.expected) << c.name;
    }
    Competition running;
    running.AddRule(4, 2, false);
    running.at(2).SetStatus("Finished");
    // The source is finished, but the final is already running, so its start positions can no
    // longer be generated.
    running.at(4).SetStatus("Running");
    EXPECT_FALSE(running.at(4).IsActivityPossiblyToGenerateStartPos());
}

TEST(ActivityStatus, GroupPredicates) {
    Competition comp;
    Activity& top = comp.at(1);
    EXPECT_TRUE(top.AllowAddCompetition());
    EXPECT_TRUE(comp.at(2).AllowAddCompetition());
    // Herring-bone needs every heat in set 1 on best laps.
    EXPECT_FALSE(top.AllowHerringBoneCalculateResult());
    // Moving the final into set 1 puts the three heats in one set, all on best laps.
    comp.at(4).SetGroupSet(1);
    EXPECT_TRUE(top.AllowHerringBoneCalculateResult());
    EXPECT_FALSE(comp.at(2).AllowHerringBoneCalculateResult());
    comp.at(3).SetWhoToCalculateResult("Position");
    EXPECT_FALSE(top.AllowHerringBoneCalculateResult());

    EXPECT_TRUE(top.AllowChangedate());
    // One running heat is enough to keep the date of the whole group fixed.
    comp.at(3).SetStatus("Running");
    EXPECT_FALSE(top.AllowChangedate());
    EXPECT_FALSE(comp.at(2).AllowChangedate()); // not at the top
    EXPECT_FALSE(top.MayHaveLap());

    // A finished group whose heats are not all finished can still be ended.
    top.SetStatus("Finished");
    EXPECT_FALSE(top.IsActivityFinishedOrLocked());
    EXPECT_FALSE(top.IsActivityPossiblyLock());
    EXPECT_FALSE(top.IsPossiblyEndrace());
    // With its last heat finished, the group's own Finished status counts, and the group may be
    // locked.
    for (int id = 2; id <= 4; ++id)
        comp.at(id).SetStatus("Finished");
    EXPECT_TRUE(top.IsActivityFinishedOrLocked());
    EXPECT_TRUE(top.IsActivityPossiblyLock());
    // A running group whose heats are finished may be ended.
    top.SetStatus("Running");
    EXPECT_TRUE(top.IsPossiblyEndrace());
    EXPECT_TRUE(top.bPossiblyToSwitchcarOnThisActivity());
}

TEST(ActivityStatus, NoCompetitionsDeeperThanOneLevel) {
    Competition comp;
    RaceBuilder deeper(QStringLiteral("BestLap"), QStringLiteral("Prepared"), 5);
    // Hangs below heat 2, which is itself below the group, so this one is on the third level.
    deeper.activity().SetParentId(2);
    comp.at(2).WeAddChildHere(&deeper.activity());
    EXPECT_FALSE(deeper.activity().AllowAddCompetition());
    comp.at(2).SetIsDropin(true);
    EXPECT_FALSE(comp.at(2).AllowAddCompetition());
}

TEST(ActivityStatus, DeleteOnlyWithoutLapsAndFromPrepared) {
    Competition comp;
    Activity& top = comp.at(1);
    top.SetStatus("Running"); // a group may be deleted whatever its status
    EXPECT_TRUE(top.IsActivityPossiblyToDelete());
    // The index 2 belongs to id 3. That heat is still prepared, so it is the single pass that
    // prevents deleting it, and the group above it as well.
    comp.builders[2]->Pass(comp.at(3).GetParticipants()[0].get(), 1000);
    EXPECT_FALSE(comp.at(3).IsActivityPossiblyToDelete());
    EXPECT_FALSE(top.IsActivityPossiblyToDelete());
}

TEST(ActivityStatus, NumberOfLapsCheckOfNamedStartLists) {
    Competition comp;
    Activity& top = comp.at(1);
    // Heats with names and start positions must race on laps.
    EXPECT_FALSE(top.AllWithStartPosAndNameChildIsNumberOfLaps());
    for (int id = 2; id <= 4; ++id)
        comp.at(id).SetWhoToCalculateResult("NumberOfLaps");
    EXPECT_TRUE(top.AllWithStartPosAndNameChildIsNumberOfLaps());
    comp.at(2).SetWhoToCalculateResult("BestLap");
    // Start position 0 means none. The heat is back on best laps, but without a start position for
    // its driver it is left out of the check.
    comp.at(2).GetParticipants()[0]->SetStartPosition(0);
    EXPECT_TRUE(top.AllWithStartPosAndNameChildIsNumberOfLaps());
}

TEST(ActivityStatus, PointsModes) {
    const std::pair<const char*, bool> modes[] = {
        {"Position", false},     {"NumberOfLaps", false}, {"BestLap", false},      {"BestLapHerring", false},
        {"DiffTime", false},     {"Point", true},         {"PointBestTime", true}, {"PointRandom", true},
        {"PointStartPos", true}, {"PointPriority", true},
    };
    // BestLapHerring and DiffTime are not points modes. Among the modes listed, those that begin
    // with "Point" are.
    for (auto [mode, points] : modes) {
        Activity a(1, "a");
        a.SetWhoToCalculateResult(mode);
        EXPECT_EQ(a.IsCalculateResultPoint(), points) << mode;
    }
    Activity a(1, "a");
    // A maximum of 0 is accepted while the race has no participants.
    EXPECT_TRUE(a.AllowChangeMaxparticipants(0));
}
