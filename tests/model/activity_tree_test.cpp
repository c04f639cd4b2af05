/*
 * Checks Activity in memory, without a database: how activities link into a tree, what they answer
 * about parents, children and grouping values, when they count as loaded, how participants are
 * found and what a copy takes along. The Schedule fixture builds four loaded activities and links
 * them by offering them to one another; later tests use RaceBuilder, which also creates drivers.
 * The tests own the activities, and the tree holds plain pointers to them. Guarded operations
 * depend on two refresh flags, for participants and for laps, so the flags are set before anything
 * is asked.
 */
#include "keldra/util/textexception.h"
#include "tests/model/racebuilder.h"

#include <gtest/gtest.h>

namespace {
// A loaded schedule: competition 5 with heat 6 and group 7, which holds final 8.
class Schedule : public ::testing::Test {
protected:
    // An activity takes a child whose parent id equals its own id, so these twelve offers leave
    // three links: 6 and 7 under 5, and 8 under 7. The outer loop runs over the children, so heat
    // is linked before group, and the tests that compare GetChildren rely on that order.
    void SetUp() override {
        top = Make(5, 0);
        heat = Make(6, 5);
        group = Make(7, 5);
        final_ = Make(8, 7);
        for (Activity* a : {heat, group, final_})
            for (Activity* b : {top, heat, group, final_})
                b->WeAddChildHere(a);
    }

    Activity* Make(int id, int parent, const QString& status = QStringLiteral("Prepared")) {
        owned.push_back(std::make_unique<Activity>(id, QStringLiteral("A%1").arg(id)));
        Activity* a = owned.back().get();
        a->SetParentId(parent);
        a->SetStatus(status);
        a->SetRefreshPPFlag(true);
        a->SetRefreshLapFlag(true);
        return a;
    }

    // Holding the activities through unique_ptr keeps their addresses when the vector grows, so
    // the pointers below and the links in the tree survive another call of Make.
    std::vector<std::unique_ptr<Activity>> owned;
    Activity* top = nullptr;
    Activity* heat = nullptr;
    Activity* group = nullptr;
    Activity* final_ = nullptr;
};
} // namespace

TEST_F(Schedule, ChildrenAreLinkedByParentId) {
    EXPECT_EQ(top->GetChildren(), (std::vector<Activity*>{heat, group}));
    EXPECT_EQ(group->GetChildren(), (std::vector<Activity*>{final_}));
    EXPECT_EQ(final_->GetParentActivity(), group);
    EXPECT_FALSE(heat->WeAddChildHere(final_));
    EXPECT_TRUE(top->HasChild());
    EXPECT_FALSE(top->HasParent());
    EXPECT_TRUE(final_->HasParent());
}

// Taking in one child whose laps are not loaded clears both flags of top, which Make had set. The
// participant flag falls too, although the child's own participant flag is still on.
TEST_F(Schedule, ChildWithoutLapsMakesTheGroupReload) {
    Activity* extra = Make(9, 5);
    extra->SetRefreshLapFlag(false);
    EXPECT_TRUE(top->WeAddChildHere(extra));
    EXPECT_FALSE(top->GetRefreshLap());
    EXPECT_FALSE(top->GetRefreshPP());
}

TEST_F(Schedule, ParentsByType) {
    // ParentDirect gives the linked parent or null, and ParentTop climbs to the root, which
    // answers with itself. For ParentGroup, group has a child and a parent and answers with
    // itself, the leaves heat and final_ answer with their parent, and top gets null.
    const struct {
        Activity* of;
        Activity::getparentTypes type;
        Activity* expected;
    } cases[] = {
        {top, Activity::ParentDirect, nullptr}, {top, Activity::ParentTop, top},
        {top, Activity::ParentGroup, nullptr},  {final_, Activity::ParentDirect, group},
        {final_, Activity::ParentTop, top},     {final_, Activity::ParentGroup, group},
        {group, Activity::ParentGroup, group},  {heat, Activity::ParentGroup, top},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.of->GetParent(c.type), c.expected) << c.of->AutoId << " type " << c.type;
    EXPECT_EQ(top->sParentAutoId(Activity::ParentDirect), 5);
    EXPECT_EQ(final_->sParentAutoId(Activity::ParentTop), 5);
    // The number of activities above must exceed the argument. final_ has two, 7 and 5, which is
    // more than 1 but not more than 2; top has none, and 0 is not more than 0.
    EXPECT_TRUE(final_->GetHaveMoreParent(1));
    EXPECT_FALSE(final_->GetHaveMoreParent(2));
    EXPECT_FALSE(top->GetHaveMoreParent(0));
    // A parent id without a linked parent is not followed.
    Activity loose(20, "loose");
    loose.SetParentId(5);
    EXPECT_EQ(loose.GetParent(Activity::ParentTop), &loose);
}

TEST_F(Schedule, IdListsForQueries) {
    // With false the list starts with the activity's own id. With true that id is left out but its
    // comma stays, so the text can follow an id that is already written.
    EXPECT_EQ(top->sChildAutoId(false), "5,6,7,8");
    EXPECT_EQ(top->sChildAutoId(true), ",6,7,8");
    EXPECT_EQ(final_->sParentChildAutoId(), "5,6,7,8");
    EXPECT_EQ(heat->sChildAutoId(false), "6");
    // A root with id 0 gives no leading comma, unlike top above. Its children must carry parent id
    // 0, or they would not be linked.
    Activity root(0, "root");
    Activity a(1, "a"), b(2, "b");
    a.SetParentId(0);
    b.SetParentId(0);
    root.WeAddChildHere(&a);
    root.WeAddChildHere(&b);
    EXPECT_EQ(root.sChildAutoId(true), "1,2");
}

TEST_F(Schedule, SearchWalkAndRemove) {
    EXPECT_EQ(top->SearchActivityFromAutoId(8), final_);
    EXPECT_EQ(top->SearchActivityFromAutoId(9), nullptr);
    std::vector<Activity*> all;
    top->GetAllChild(all);
    EXPECT_EQ(all, (std::vector<Activity*>{heat, group, final_}));
    top->RemoveAllTreeItemRecursive();
    EXPECT_TRUE(top->RemoveActivity(final_));
    EXPECT_FALSE(group->HasChild());
    EXPECT_FALSE(top->RemoveActivity(final_));
    EXPECT_TRUE(top->RemoveActivity(heat));
    EXPECT_EQ(top->GetChildren(), (std::vector<Activity*>{group}));
}

TEST_F(Schedule, SortsChildrenBySetGroupingNameAndId) {
    // Children are compared by set, grouping, name and id, in that order. heat is in set 2 and
    // goes last; group has grouping 2 and follows b and c, which tie until the id puts 30 before
    // 31. b is linked first, so a sort that ignored the id and kept ties in place would fail.
    Activity* b = Make(31, 5);
    Activity* c = Make(30, 5);
    heat->SetGroupSet(2);
    heat->SetGrouping(1);
    group->SetGroupSet(1);
    group->SetGrouping(2);
    b->SetGroupSet(1);
    b->SetGrouping(1);
    c->SetGroupSet(1);
    c->SetGrouping(1);
    b->name = "Same";
    c->name = "Same";
    top->WeAddChildHere(b);
    top->WeAddChildHere(c);
    top->SortActivity();
    EXPECT_EQ(top->GetChildren(), (std::vector<Activity*>{c, b, group, heat}));
}

TEST_F(Schedule, SetsAndGroupingsOfChildren) {
    // The pairs are set and grouping. Set numbers must have no gap, and the groupings inside a set
    // run from 1 without gap or repeat, equally many in each set. {1,1},{3,1} fails because set 2
    // is missing, and {1,1},{2,2} because set 2 has no grouping 1.
    struct Case {
        std::vector<std::pair<int, int>> children;
        bool valid;
    } cases[] = {
        {{{1, 1}, {1, 2}, {2, 1}, {2, 2}}, true},
        {{{1, 1}, {1, 2}, {2, 1}}, false}, // set 2 has one group fewer
        {{{1, 1}, {1, 1}}, false},
        {{{1, 1}, {3, 1}}, false},
        {{{1, 1}, {1, 3}}, false},
        {{{1, 1}, {2, 2}}, false},
        {{{1, 0}}, false},
        {{{1, 1}, {2, 1}}, true},
        {{}, true},
    };
    for (const Case& c : cases) {
        Activity parent(40, "p");
        std::vector<std::unique_ptr<Activity>> kids;
        for (auto [set, grouping] : c.children) {
            kids.push_back(std::make_unique<Activity>(41 + int(kids.size()), "k"));
            kids.back()->SetParentId(40);
            kids.back()->SetGroupSet(set);
            kids.back()->SetGrouping(grouping);
            parent.WeAddChildHere(kids.back().get());
        }
        EXPECT_EQ(parent.IsChildSetGroupValid(nullptr), c.valid) << ::testing::PrintToString(c.children);
    }
    // Only the listed children are checked.
    heat->SetGroupSet(1);
    heat->SetGrouping(1);
    group->SetGroupSet(3);
    group->SetGrouping(1);
    EXPECT_FALSE(top->IsChildSetGroupValid(nullptr));
    std::vector<Activity*> only{heat};
    EXPECT_TRUE(top->IsChildSetGroupValid(&only));
    // Gives the highest grouping among the children, or among the listed ones when a list is
    // passed. Without children the answer is 1, not 0.
    EXPECT_EQ(top->GetMaxGroupChild(nullptr), 1u);
    group->SetGrouping(4);
    EXPECT_EQ(top->GetMaxGroupChild(nullptr), 4u);
    EXPECT_EQ(top->GetMaxGroupChild(&only), 1u);
    EXPECT_EQ(final_->GetMaxGroupChild(nullptr), 1u);
}

TEST_F(Schedule, AllowedGroupAndSetValues) {
    std::set<int> values;
    top->SetGrouping(3);
    top->GetAllowedGroupValue(values);
    std::set<int> oneToTwenty;
    for (int v = 1; v <= 20; ++v)
        oneToTwenty.insert(v);
    EXPECT_EQ(values, oneToTwenty);

    // Among siblings the offer ends one above the highest grouping in use: heat has 2, so group
    // may take 1 to 3. Its present value 0 is offered as well.
    heat->SetGrouping(2);
    group->SetGrouping(0);
    values.clear();
    group->GetAllowedGroupValue(values);
    EXPECT_EQ(values, (std::set<int>{0, 1, 2, 3}));

    heat->SetStatus("Running");
    values.clear();
    heat->GetAllowedGroupValue(values);
    EXPECT_EQ(values, (std::set<int>{2}));

    heat->SetGroupSet(7);
    values.clear();
    heat->GetAllowedSetValue(values);
    EXPECT_EQ(values, (std::set<int>{7}));
    group->SetGroupSet(2);
    values.clear();
    group->GetAllowedSetValue(values);
    EXPECT_EQ(values, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(Schedule, MarkingForReloadReachesTheWholeTreeOnce) {
    for (auto& a : owned)
        a->SetRefreshPPFlag(false);
    std::vector<Activity*> marked;
    EXPECT_TRUE(final_->SetRefreshPP(marked, false));
    // The order of marking is not checked, so both lists are sorted by address. An activity marked
    // twice would make the list longer and fail the comparison.
    std::sort(marked.begin(), marked.end());
    std::vector<Activity*> all{top, heat, group, final_};
    std::sort(all.begin(), all.end());
    EXPECT_EQ(marked, all);

    // Laps are asked only of leaves with participants.
    for (auto& a : owned)
        a->SetRefreshLapFlag(false);
    // Gives the two leaves a participant. With false the call on top then collects nothing; with
    // true it goes down the tree and collects both leaves.
    heat->GetAddParticiPant(1);
    final_->GetAddParticiPant(2);
    marked.clear();
    top->SetRefreshLap(marked, false);
    EXPECT_TRUE(marked.empty());
    top->SetRefreshLap(marked, true);
    EXPECT_EQ(marked, (std::vector<Activity*>{heat, final_}));
    EXPECT_TRUE(heat->GetRefreshLap());
    marked.clear();
    heat->SetRefreshLap(marked, false);
    EXPECT_TRUE(marked.empty());
}

// Changes one condition at a time. Participants must be loaded first; laps matter once there is a
// participant, but not while the activity is Prepared or Locked. Later mark, table and id 0 each
// refuse an otherwise loaded activity.
TEST(ActivityValidity, LoadedParticipantsAndLapsWhereTheyMatter) {
    Activity a(10, "Heat");
    a.SetStatus("Running");
    EXPECT_FALSE(a.IsValid());
    a.SetRefreshPPFlag(true);
    EXPECT_TRUE(a.IsValid()); // no participants: no laps to wait for
    a.GetAddParticiPant(1);
    EXPECT_FALSE(a.IsValid());
    for (const char* status : {"Prepared", "Locked"}) {
        a.SetStatus(status);
        EXPECT_TRUE(a.IsValid()) << status;
    }
    a.SetStatus("Finished");
    EXPECT_FALSE(a.IsValid());
    // With this flag a finished activity is valid although its laps are not loaded; without it,
    // Finished needs them as Running does.
    a.SetFlags(Activity::FlagFinishedLapsFinal);
    EXPECT_TRUE(a.IsValid());
    a.SetStatus("Running");
    a.SetRefreshLapFlag(true);
    EXPECT_TRUE(a.IsValid());
    a.mark = true;
    EXPECT_FALSE(a.IsValid());
    a.mark = false;
    a.table = "PARTICIPANT";
    EXPECT_FALSE(a.IsValid());
    Activity unstored(0, "new");
    unstored.SetRefreshPPFlag(true);
    EXPECT_FALSE(unstored.IsValid());
}

TEST(ActivityValidity, EveryGuardedOperationThrowsItsText) {
    RaceBuilder race;
    // The driver is essential: without participants there are no laps to wait for, the activity
    // would be valid and the calls would not throw.
    race.Driver(1);
    Activity& a = race.activity();
    a.SetRefreshLapFlag(false); // a running leaf whose laps are not loaded
    std::vector<Activity*> none;
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"Activity not valid Activity::GetParticipantFromPerson", [&] { a.GetParticipantFromPerson(1); }},
        {"Activity not valid Activity::IsActivityPossiblyToDelete", [&] { a.IsActivityPossiblyToDelete(); }},
        {"Activity not valid Activity::GetLeaderLap", [&] { a.GetLeaderLap(); }},
        {"Activity not valid Activity::GetMaxResultLapAnyParticipant",
         [&] { a.GetMaxResultLapAnyParticipant(); }},
        {"Activity not valid Activity::GetMaxLapAnyParticipant", [&] { a.GetMaxLapAnyParticipant(); }},
        {"Activity not valid Activity::HaveAllParticipantResult", [&] { a.HaveAllParticipantResult(); }},
        {"Activity not valid Activity::HaveAllParticipantStartPosAndName",
         [&] { a.HaveAllParticipantStartPosAndName(); }},
        {"Activity not valid Activity::AllowChangeWhenAndWhoToFinish",
         [&] { a.AllowChangeWhenAndWhoToFinish(); }},
        {"Activity not valid Activity::AllowChangeWhenAndWhoToFinish",
         [&] { a.AllowChangeWhenAndWhoToFinish("10", "Time"); }},
        {"Activity not valid Activity::GetNumberOfParticipantHaveName",
         [&] { a.GetNumberOfParticipantHaveName(); }},
        {"Activity not valid Activity::TransponderExists", [&] { a.TransponderExists(1, false); }},
        {"Activity not valid Activity::GetParticpantFromPosition", [&] { a.GetParticpantFromPosition(1); }},
        {"Activity not valid Activity::GetParticpantFromStartPosition",
         [&] { a.GetParticpantFromStartPosition(1); }},
        {"Activity not valid Activity::GetParticpantFromNumber", [&] { a.GetParticpantFromNumber(1); }},
        {"Activity not valid Activity::GetParticpantFromTransponder",
         [&] { a.GetParticpantFromTransponder(1); }},
        {"Activity not valid Activity::GetPerson", [&] { a.GetPerson(1); }},
        {"Activity not valid Activity::IsActivityPossiblyStart",
         [&] { a.IsActivityPossiblyStart(&none, false); }},
        {"Activity not valid Activity::IsActivityPossiblyLock", [&] { a.IsActivityPossiblyLock(); }},
        {"Activity not valid Activity::IsActivityPossiblyLock", [&] { a.IsPossiblyEndrace(); }},
        {"Activity not valid Activity::RemoveAllLaps", [&] { a.RemoveAllLaps(false); }},
        {"Activity not valid Activity::AddSortedLaps()", [&] { a.AddSortedLaps(); }},
        {"Activity not valid GetHavePassing()", [&] { a.GetHavePassing(); }},
        {"invalid IsActivityPossiblyToReturnResult()", [&] { a.IsActivityPossiblyToReturnResult(); }},
        {"Activity(100) not valid Activity::GetBestLap()", [&] { a.GetBestLap(); }},
    };
    for (const auto& [text, call] : cases) {
        try {
            call();
            // ADD_FAILURE records the failure and goes on, so one missing guard does not hide the
            // next. Another type of exception is not caught here and ends the test.
            ADD_FAILURE() << "no exception for " << text;
        } catch (const TextException& e) {
            EXPECT_EQ(e.text(), QString::fromLatin1(text));
        }
    }
    // Only the participant list must be loaded for the count.
    EXPECT_EQ(a.GetNumberOfParticipantInRace(), 1u);
    a.SetRefreshPPFlag(false);
    EXPECT_THROW(a.GetNumberOfParticipantInRace(), TextException);
    // These never test validity.
    EXPECT_EQ(a.GetLapSize(), 0);
    EXPECT_EQ(a.GetRaceSeconds(), a.GetRaceSeconds());
    EXPECT_NE(a.GetParticiPant(6001), nullptr);
}

TEST(ActivityParticipants, LookUps) {
    RaceBuilder race(QStringLiteral("Position"), QStringLiteral("Prepared"));
    Activity& a = race.activity();
    ParticiPant* one = race.Driver(1);
    ParticiPant* two = race.Driver(2, 0, "Bo", "Ek");
    ParticiPant* off = race.Driver(3);
    off->SetActive(false);
    one->SetResultPosition(2);
    two->SetResultPosition(1);
    off->SetResultPosition(3);

    EXPECT_EQ(a.GetParticiPant(0), nullptr);
    // RaceBuilder derives ids from the driver number: driver 2 has participant id 6002, person id
    // 1002 and transponder 4000000002.
    EXPECT_EQ(a.GetParticiPant(6002), two);
    EXPECT_EQ(a.GetParticiPant(99), nullptr);
    EXPECT_EQ(a.GetAddParticiPant(6002), two);
    ParticiPant* added = a.GetAddParticiPant(77);
    EXPECT_EQ(added->AutoId, 77);
    EXPECT_EQ(added->GetActivity(), &a);
    EXPECT_EQ(a.GetParticipants().size(), 4u);
    added->SetActive(false);

    EXPECT_EQ(a.GetParticipantFromPerson(1002), two);
    EXPECT_EQ(a.GetParticipantFromPerson(0), nullptr);
    EXPECT_EQ(a.GetPerson(1002), &two->GetPerson());
    EXPECT_EQ(a.GetPerson(5), nullptr);
    EXPECT_EQ(a.GetParticpantFromNumber(2), two);
    EXPECT_EQ(a.GetParticpantFromTransponder(4000000002u), two);
    EXPECT_EQ(a.GetParticpantFromPosition(1), two);
    EXPECT_EQ(a.GetParticpantFromPosition(3), nullptr); // inactive
    EXPECT_EQ(a.GetParticpantFromStartPosition(1), one);
    EXPECT_EQ(a.GetParticpantFromStartPosition(3), nullptr);

    // True as second argument leaves out disqualified participants: after SetDisq the same
    // transponder is found with false but not with true. Transponder 0 is not found.
    EXPECT_TRUE(a.TransponderExists(4000000001u, true));
    EXPECT_FALSE(a.TransponderExists(0, false));
    one->SetDisq(true);
    EXPECT_FALSE(a.TransponderExists(4000000001u, true));
    EXPECT_TRUE(a.TransponderExists(4000000001u, false));

    // The count is 2 although one is disqualified: disqualified drivers still count here, while
    // the inactive off and added do not.
    EXPECT_EQ(a.GetNumberOfParticipantInRace(), 2u);
    EXPECT_EQ(a.GetNumberOfParticipantHaveName(), 2u);
    EXPECT_TRUE(a.HaveAllParticipantResult());
    EXPECT_TRUE(a.HaveAllParticipantStartPosAndName());
    two->SetResultPosition(0);
    two->SetStartPosition(0);
    EXPECT_FALSE(a.HaveAllParticipantResult());
    EXPECT_FALSE(a.HaveAllParticipantStartPosAndName());

    one->SetEdited(MiCDateTime(500));
    two->SetEdited(MiCDateTime(900));
    EXPECT_EQ(a.GetMaxParticiPantEdited(), MiCDateTime(900));
}

TEST(ActivityParticipants, CompetitionLookUpWalksUpTheTree) {
    RaceBuilder top(QStringLiteral("Position"), QStringLiteral("Prepared"), 1);
    RaceBuilder heat(QStringLiteral("Position"), QStringLiteral("Prepared"), 2);
    heat.activity().SetParentId(1);
    top.activity().WeAddChildHere(&heat.activity());
    ParticiPant* above = top.Driver(1, 0, "Anna", "Berg");
    ParticiPant* here = heat.Driver(2, 0, "Bo", "Ek");
    // The look-up goes from heat up to its parent but not down, so top does not find Bo, who
    // drives in its child.
    EXPECT_EQ(heat.activity().GetParticiPantFromCompetition("Anna", "Berg"), above);
    EXPECT_EQ(heat.activity().GetParticiPantFromCompetition("Bo", "Ek"), here);
    EXPECT_EQ(top.activity().GetParticiPantFromCompetition("Bo", "Ek"), nullptr);
}

TEST(ActivityCopy, CopiesTheRowButNotWhatItOwns) {
    RaceBuilder race;
    Activity& a = race.activity();
    race.Laps(race.Driver(1), {0, 1000});
    a.SetRule(std::make_unique<Rule>());
    a.GetStartPosRules().push_back(GenerateStartPos(100));
    a.SetPauseTime(30);
    a.SetBestLapNrLap(3);
    a.SetCompany("Cup");
    const Activity copy(a);
    EXPECT_EQ(copy.AutoId, 100);
    EXPECT_EQ(copy.GetPauseTime(), 30);
    EXPECT_EQ(copy.GetBestLapNrLap(), 3);
    EXPECT_EQ(copy.GetCompany(), "Cup");
    EXPECT_EQ(copy.GetStatus(), "Running");
    EXPECT_TRUE(copy.GetParticipants().empty());
    EXPECT_TRUE(copy.GetPassingMap().empty());
    EXPECT_TRUE(copy.GetStartPosRules().empty());
    EXPECT_EQ(copy.GetRule(), nullptr);

    Activity target(5, "other");
    target.SetRule(std::make_unique<Rule>());
    // Assignment replaces the row values, id included, but target keeps its own rule and
    // participants. Finding participant 3 as the single entry shows that the driver of a was not
    // taken over.
    target.GetAddParticiPant(3);
    target = a;
    EXPECT_EQ(target.AutoId, 100);
    EXPECT_NE(target.GetRule(), nullptr);
    EXPECT_EQ(target.GetParticipants().size(), 1u);
    EXPECT_EQ(target.GetParticipants()[0]->AutoId, 3);
    EXPECT_EQ(Activity(1, "x").GetBestLapNrLap(), 1);
}
