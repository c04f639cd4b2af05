/*
 * Checks how the race tree is built from a model held in memory: which rows appear in the
 * hierarchy and in the flat schedule, their order, labels and picture numbers, and which rows stay
 * expanded. The fixture fixes the clock, sets the two settings that choose the mode, and lets
 * tests fill the window's own model through a reference. Tests call Refresh after changing the
 * model or a setting, before they read rows from the tree. The tables of labels and pictures call
 * TreeLabels directly on small models made for each case, so no tree has to be built for them.
 */
#include "fixtures/tree_standin.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/raceclock.h"
#include "tests/support/dbfixture.h"

#include <gtest/gtest.h>

namespace {
MiCDateTime At(const QString& text) {
    MiCDateTime t;
    t.SetAsDateTime(text, MiCDateTime::DateAndTime);
    return t;
}

// The server's clock at noon of 2026-06-10 for one test.
class ServerDay {
public:
    // Noon is turned into seconds once and the lambda returns that same number on each call, so
    // the time stands still during a test. The zero offset puts server time on the same instant,
    // whatever offset an earlier test set.
    ServerDay() {
        const int64_t now = At(QStringLiteral("2026-06-10 12:00:00")).GetSeconds();
        RaceClock::SetLocalClock([now] { return now; });
        RaceClock::SetServerOffset(0);
    }
    // An empty function takes the fixed noon out again, so that tests run later in the same
    // process don't inherit it.
    ~ServerDay() { RaceClock::SetLocalClock({}); }
};

class TreeBuild : public ::testing::Test {
protected:
    void SetUp() override {
        LoadEnglishTexts();
        Mode(false, false);
    }
    // Setting 23 chooses schedule mode and setting 18 shows what is over. Both are global and
    // outlive the fixture, so SetUp puts them back to hierarchy without finished rows before each
    // test.
    static void Mode(bool schedule, bool showAll) {
        SetValueGeneralSettings(23, schedule ? 1 : 0, nullptr);
        SetValueGeneralSettings(18, showAll ? 1 : 0, nullptr);
    }
    // Reads the first column in display order, so a comparison with a list checks the order of the
    // rows as well as their texts.
    QStringList TopLabels() const {
        QStringList labels;
        for (int i = 0; i < w.tree.topLevelItemCount(); ++i)
            labels << w.tree.topLevelItem(i)->text(0);
        return labels;
    }
    // A competition of two heats, a finished and a locked one with a heat each.
    void Day() {
        // The fourth argument is the parent's id, and 0 makes a top-level activity. The
        // competitions' times run against their ids (3 at 07:00, 2 at 08:00, 1 at 09:00), so an
        // order by id can't be mistaken for one by time.
        m.Add(1, "Cup", "Prepared", 0, "2026-06-10 09:00:00");
        m.Add(11, "Heat A", "Finished", 1, "2026-06-10 10:00:00");
        m.Add(12, "Heat B", "Prepared", 1, "2026-06-10 11:00:00");
        m.Add(2, "Old", "Finished", 0, "2026-06-10 08:00:00");
        m.Add(21, "Old heat", "Finished", 2, "2026-06-10 08:10:00");
        m.Add(3, "Kept", "Locked", 0, "2026-06-10 07:00:00");
        m.Add(31, "Kept heat", "Locked", 3, "2026-06-10 07:10:00");
        // Names Heat A as the last finished heat. That is what keeps it in the schedule when
        // finished heats are left out, while heat 21, finished too, goes.
        m.lastFinishedId = 11;
    }

    // Members are constructed in this order and destroyed in reverse, so the clock is fixed before
    // the window exists and let go after it is gone.
    ServerDay day;
    TreeMainWindow w;
    // Refers into w and must therefore stay declared after it.
    TreeModel& m = w.model;
};
} // namespace

// The four combinations run on one window, so a Refresh must also remove rows the previous mode
// left behind. The hierarchy lists competitions by id; the schedule lists heats by time, which
// puts 31 (07:10) and 21 (08:10) before 11 (10:00) and 12 (11:00).
TEST_F(TreeBuild, HierarchyAndScheduleModesLeaveOutWhatIsOver) {
    Day();
    struct Case {
        bool schedule, showAll;
        QStringList top;
    } cases[] = {
        // A finished competition goes, a locked one stays.
        {false, false, {"1 Cup", "3 Kept"}},
        {false, true, {"1 Cup", "2 Old", "3 Kept"}},
        // Finished and locked heats go, the last finished one stays.
        {true, false, {"11 Heat A", "12 Heat B"}},
        {true, true, {"31 Kept heat", "21 Old heat", "11 Heat A", "12 Heat B"}},
    };
    for (const Case& c : cases) {
        Mode(c.schedule, c.showAll);
        w.tree.Refresh();
        EXPECT_EQ(TopLabels(), c.top) << c.schedule << c.showAll;
    }
    // Hierarchy items hold their heats and, last, the participant group.
    Mode(false, false);
    w.tree.Refresh();
    QTreeWidgetItem* cup = w.tree.topLevelItem(0);
    // Two heats and the group make three. The check is fatal because child(2) would be null with
    // fewer children, and the lines below dereference it.
    ASSERT_EQ(cup->childCount(), 3);
    EXPECT_EQ(cup->child(0)->text(0), "11 Heat A");
    EXPECT_EQ(cup->child(2)->text(0), "Participants 0");
    // Schedule items are flat: a heat holds only its group.
    Mode(true, false);
    w.tree.Refresh();
    EXPECT_EQ(w.tree.topLevelItem(0)->childCount(), 1);
}

TEST_F(TreeBuild, ExpandedActivitiesStayExpandedAcrossRebuilds) {
    Day();
    w.tree.Refresh();
    w.tree.ItemOf({TreeItemKind::Activity, 3, 0})->setExpanded(true);
    w.tree.ItemOf({TreeItemKind::Activity, 1, 0})->setExpanded(true);
    // Opened and closed again, so the test fails if the tree remembers that a row was once open
    // instead of its latest state.
    w.tree.ItemOf({TreeItemKind::Activity, 1, 0})->setExpanded(false);
    // A new heat under the closed competition gives the second Refresh changed content to build.
    m.Add(13, "Heat C", "Prepared", 1, "2026-06-10 12:00:00");
    w.tree.Refresh();
    EXPECT_TRUE(w.tree.ItemOf({TreeItemKind::Activity, 3, 0})->isExpanded());
    EXPECT_FALSE(w.tree.ItemOf({TreeItemKind::Activity, 1, 0})->isExpanded());
}

// In long labels Running gets two arrows on each side, Stopped and Red one, and those names turn
// to upper case. The date appears when it isn't the server's day, 2026-06-10. A drop-in heat adds
// its number of drivers in a long label; the short one with dropIn set shows no count.
TEST_F(TreeBuild, ActivityLabels) {
    struct Case {
        const char* status;
        const char* date;
        const char* company;
        bool dropIn;
        bool longLabel;
        bool underParent;
        const char* label;
    } cases[] = {
        {"Running", "2026-06-10 14:00:00", "Club Cup", false, true, true,
         "42 --> --> CLUB CUP  -  HEAT 1 <-- <--"},
        {"Stopped", "2026-06-10 14:00:00", "Club Cup", false, true, true, "42 --> CLUB CUP  -  HEAT 1 <--"},
        {"Red", "2026-06-10 14:00:00", "", false, true, false, "42 --> HEAT 1 <--"},
        {"Prepared", "2024-05-01 14:00:00", "", false, true, false, "2024-05-01  42 Heat 1"},
        {"Prepared", "2024-05-01 14:00:00", "Club Cup", false, true, true,
         "2024-05-01  42 Club Cup  -  Heat 1"},
        {"Prepared", "2026-06-10 14:00:00", "", true, true, false, "42 Heat 1 (2)"},
        {"Running", "2026-06-10 14:00:00", "", true, true, false, "42 --> --> HEAT 1 (2) <-- <--"},
        // Hierarchy: the date only for a top-level activity, no arrows in front, no company.
        {"Running", "2024-05-01 14:00:00", "Club Cup", true, false, true, "42 HEAT 1 <-- <--"},
        {"Prepared", "2024-05-01 14:00:00", "", false, false, false, "2024-05-01  42 Heat 1"},
    };
    for (const Case& c : cases) {
        TreeModel model;
        // The company is put on the parent and left empty on the heat, so "Club Cup" in a label
        // can only have come from the parent, whose own name is "Cup".
        if (c.underParent)
            model.Add(7, "Cup", "Prepared", 0, "2026-06-10 09:00:00", c.company);
        Activity* heat =
            model.Add(42, "Heat 1", c.status, c.underParent ? 7 : 0, c.date, c.underParent ? "" : c.company);
        heat->SetIsDropin(c.dropIn);
        model.Driver(heat, 1, 1, "A");
        model.Driver(heat, 2, 2, "B");
        model.Driver(heat, 3, 3, "C", {}, 0, 0, false);
        // Three drivers were added but the last is inactive, which is why the drop-in labels
        // expect (2).
        EXPECT_EQ(TreeLabels::ActivityLabel(*heat, c.longLabel, ActivityTreeLogic::ServerTime()), c.label)
            << c.status << " " << c.date;
    }
}

TEST_F(TreeBuild, ParticipantsInTheirGroup) {
    Activity* heat = m.Add(5, "Final", "Prepared");
    heat->SetWhoToCalculateResult("Point");
    m.Driver(heat, 51, 50, "Anna Berg", {}, 2, 12);
    m.Driver(heat, 52, 10, "Bo", {}, 0, 0);
    // Without a name the label shows question marks. The 14 points are printed as the heat is
    // calculated by "Point"; Anna has no points and her label ends with her name.
    m.Driver(heat, 53, 60, "", {}, 1, 3)->SetPoints(14);
    m.Driver(heat, 54, 5, "Dan", {}, 4, 0, false);
    m.Driver(heat, 55, 3, "Eva", {}, 0, 0, false);
    m.Driver(heat, 56, 7, "Fia", {}, 0, 0);
    w.tree.Refresh();
    QTreeWidgetItem* group = w.tree.ItemOf({TreeItemKind::ParticipantGroup, 5, 0});
    ASSERT_TRUE(group);
    // Six drivers are listed but four counted: Dan and Eva are inactive.
    EXPECT_EQ(group->text(0), "Participants 4");
    QStringList labels;
    for (int i = 0; i < group->childCount(); ++i)
        labels << group->child(i)->text(0);
    // Active drivers with a start position come first, by position, then active ones without, then
    // the inactive. Within the last two groups the person ids rise: Fia 7 before Bo 10, and Eva 3
    // before Dan 5 although Dan has start position 4.
    EXPECT_EQ(labels,
              (QStringList{"1 Car 3 ????? Points 14", "2 Car 12 Anna Berg", "Fia", "Bo", "Eva", "4 Dan"}));

    // An activity whose participants are not loaded counts none.
    heat->SetRefreshPPFlag(false);
    EXPECT_EQ(TreeLabels::GroupLabel(*heat), "Participants 0");
}

// Group pictures follow from the place in the tree: 17 without child activities, otherwise 13
// under a parent and 15 at the top. Prepared and Running activities with children show a container
// picture, 12 or 14, while Finished and Locked ones keep the picture of their status.
TEST_F(TreeBuild, PicturesOfEveryKindOfRow) {
    struct ActivityCase {
        const char* status;
        bool children;
        bool parent;
        int image, selected, group;
    } activities[] = {
        {"Finished", true, false, 6, 7, 15},   {"Locked", true, true, 30, 31, 13},
        {"Prepared", true, false, 14, 14, 15}, {"Running", true, true, 12, 12, 13},
        {"Prepared", false, false, 2, 3, 17},  {"Running", false, true, 8, 9, 17},
        {"Stopped", false, false, 4, 5, 17},   {"Finished", false, false, 6, 7, 17},
        {"Locked", false, false, 30, 31, 17},  {"Yellow", false, false, 32, 33, 17},
        {"Red", false, false, 34, 35, 17},
    };
    for (const ActivityCase& c : activities) {
        TreeModel model;
        if (c.parent)
            model.Add(1, "Top", "Prepared");
        Activity* a = model.Add(2, "A", c.status, c.parent ? 1 : 0);
        if (c.children)
            model.Add(3, "Child", "Prepared", 2);
        EXPECT_EQ(TreeLabels::ActivityPictures(*a), std::make_pair(c.image, c.selected)) << c.status;
        EXPECT_EQ(TreeLabels::GroupPictures(*a), std::make_pair(c.group, c.group)) << c.status;
    }
    // The rows rank the states. Inactive wins over both flags, and abandoned wins over
    // disqualified; the first two rows set both flags to show it.
    struct ParticipantCase {
        bool active, abandon, disq;
        int image, selected;
    } participants[] = {
        {false, true, true, 0, 1},
        {true, true, true, 28, 29},
        {true, false, true, 26, 27},
        {true, false, false, 18, 19},
    };
    for (const ParticipantCase& c : participants) {
        TreeModel model;
        Activity* heat = model.Add(9, "H", "Prepared");
        ParticiPant* p = model.Driver(heat, 90, 1, "P", {}, 1, 1, c.active);
        p->SetAbandon(c.abandon);
        p->SetDisq(c.disq);
        EXPECT_EQ(TreeLabels::ParticipantPictures(*p), std::make_pair(c.image, c.selected));
    }
    // The items carry the pictures the rows get.
    m.Driver(m.Add(9, "H", "Prepared"), 90, 1, "P", {}, 1, 1);
    w.tree.Refresh();
    // Here the numbers are read back from the built items, which the tables above don't cover: 18
    // and 19 for an active driver, 2 and 3 for a prepared heat without children.
    EXPECT_EQ(CKalveroTree::PicturesOf(w.tree.ItemOf({TreeItemKind::Participant, 9, 90})),
              std::make_pair(18, 19));
    EXPECT_EQ(CKalveroTree::PicturesOf(w.tree.ItemOf({TreeItemKind::Activity, 9, 0})), std::make_pair(2, 3));
}
