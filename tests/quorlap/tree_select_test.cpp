/*
 * Drives a real tree widget through a small main window and checks which item is selected after
 * rebuilds, posted messages, a dropped model and a log-off. The fixture fills the model, refreshes
 * the tree and pumps the message queue, so each test starts with the first selection already
 * delivered. Items are named by kind and ids rather than by pointer, which lets a selection be
 * compared across rebuilds that create new items and new model objects. Selections that the tree
 * posts take effect only after a pump, while direct ones call the hooks at once.
 */
#include "fixtures/tree_standin.h"
#include "keldra/util/generalsettings.h"

#include <gtest/gtest.h>

namespace {
class TreeSelect : public ::testing::Test {
protected:
    void SetUp() override {
        LoadEnglishTexts();
        SetValueGeneralSettings(23, 0, nullptr);
        SetValueGeneralSettings(18, 1, nullptr);
        Fill();
        w.tree.Refresh();
        TreeMainWindow::Pump();
        // The first refresh may already have recorded selections; they are cleared so that tests
        // can count from zero.
        w.selections.clear();
    }
    // Also called again after a drop, which works because the same ids are created anew. Heat 12
    // is both the running heat and the one to be selected, so a test that ends on heat 11 or its
    // participants cannot have got there by the fallback.
    void Fill() {
        m.Add(1, "Cup", "Prepared");
        Activity* a = m.Add(11, "Heat A", "Prepared", 1);
        Activity* b = m.Add(12, "Heat B", "Running", 1);
        m.Driver(a, 111, 1, "Anna", {}, 1, 5);
        m.Driver(a, 112, 2, "Bo", {}, 2, 6);
        m.Driver(b, 121, 3, "Cia", {}, 1, 7);
        m.Index();
        m.toBeSelectedId = 12;
    }
    void Rebuild() {
        w.tree.Refresh();
        TreeMainWindow::Pump();
    }

    TreeMainWindow w;
    // Declared after w because members are initialised in declaration order and this one refers
    // into it.
    TreeModel& m = w.model;
};

// Fields are the kind, the activity id and the participant id; the last is 0 for items that are
// not participants.
const TreeItemRef Participant112{TreeItemKind::Participant, 11, 112};
const TreeItemRef Heat11{TreeItemKind::Activity, 11, 0};
const TreeItemRef Group11{TreeItemKind::ParticipantGroup, 11, 0};
const TreeItemRef Heat12{TreeItemKind::Activity, 12, 0};
} // namespace

TEST_F(TreeSelect, RebuildKeepsTheSelectedItemOrSelectsAnotherThroughPostedMessages) {
    struct Case {
        TreeItemRef selected;
        bool selectAfterReload;
        TreeItemRef after;
        bool keptInPlace;
    } cases[] = {
        {Participant112, false, Participant112, true},
        {Heat11, false, Heat11, true},
        {Group11, false, Group11, true},
        // Nothing remembered, or the flag set: the activity to be selected.
        {{}, false, Heat12, false},
        {Participant112, true, Heat12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.selected.kind));
        if (c.selected.IsNone())
            w.tree.setCurrentItem(nullptr);
        else
            ASSERT_TRUE(w.tree.SelectRef(c.selected));
        // Set after the selection above, and the recorded calls are cleared next, so that only
        // what Refresh does is measured.
        w.selectAfterReload = c.selectAfterReload;
        w.selections.clear();
        w.reselections.clear();
        w.tree.Refresh();
        if (c.keptInPlace) {
            // Never unselected on the way: the main window's panels keep what they show.
            EXPECT_EQ(w.tree.SelectedRef(), c.after);
            EXPECT_EQ(w.tree.currentItem(), w.tree.ItemOf(c.after));
            EXPECT_TRUE(w.selections.empty());
            ASSERT_EQ(w.reselections.size(), 1u);
            ASSERT_NE(w.reselections[0], nullptr);
            EXPECT_EQ(w.reselections[0]->AutoId, c.after.kind == TreeItemKind::Participant ? 112 : 11);
        } else {
            // Selected only once the main window handles the posted message.
            EXPECT_TRUE(w.tree.SelectedRef().IsNone());
            EXPECT_TRUE(w.reselections.empty());
        }
        TreeMainWindow::Pump();
        EXPECT_EQ(w.tree.SelectedRef(), c.after);
        // In the last case the flag starts out true and handling the posted SelectActivity message
        // clears it; a flag left set would override the remembered item on the next rebuild too.
        EXPECT_FALSE(w.selectAfterReload);
    }
}

TEST_F(TreeSelect, ParticipantGoneSelectsItsActivity) {
    w.tree.SelectRef(Participant112);
    // Removes participant 112, the last one Fill gave to heat 11. Its item cannot be found again,
    // and the selection moves up to heat 11 instead of to heat 12, the general fallback.
    m.FindActivity(11)->GetParticipants().pop_back();
    Rebuild();
    EXPECT_EQ(w.tree.SelectedRef(), Heat11);
}

TEST_F(TreeSelect, MessageFiveSelectsAnActivityItem) {
    EXPECT_TRUE(
        HandleTreeSelectMessage(w.tree, m, w.selectAfterReload, TreeMessage::SelectActivityItem, 11, 0));
    EXPECT_EQ(w.tree.SelectedRef(), Heat11);
    // A message the handler has no case for has to be reported as not handled.
    EXPECT_FALSE(HandleTreeSelectMessage(w.tree, m, w.selectAfterReload, TreeMessage::WM_USER + 3, 0, 0));
}

TEST_F(TreeSelect, SelectionChangeCallsTheHooks) {
    const int toolStates = w.toolStateRefreshes;
    w.tree.SelectRef(Participant112);
    // No pump is needed here: the hook runs within SelectRef.
    ASSERT_EQ(w.selections.size(), 1u);
    EXPECT_EQ(w.selections[0], m.FindActivity(11)->GetParticiPant(112));
    w.tree.SelectRef(Group11);
    ASSERT_EQ(w.selections.size(), 2u);
    ASSERT_TRUE(w.selections[1]);
    // A group has no model object of its own kind, so the hook gets an item marked by its table
    // name that carries the id of the activity, 11.
    EXPECT_EQ(w.selections[1]->table, "PARTICIPANT_ARRAY");
    EXPECT_EQ(w.selections[1]->AutoId, 11);
    w.tree.setCurrentItem(nullptr);
    EXPECT_EQ(w.selections.back(), nullptr);
    // Three changes, to the participant, to the group and to nothing, give one tool state refresh
    // each.
    EXPECT_EQ(w.toolStateRefreshes, toolStates + 3);
}

TEST_F(TreeSelect, MainWindowAnswersFromTheSelection) {
    Activity* heat11 = m.FindActivity(11);
    Activity* heat12 = m.FindActivity(12);
    // A heat selected wins over the id asked for.
    w.tree.SelectRef(Heat11);
    EXPECT_EQ(w.pGetSelectedActivity(12), heat11);
    EXPECT_EQ(w.GetSelectedParticipantItem(), nullptr);
    w.tree.SelectRef(Group11);
    EXPECT_EQ(w.pGetSelectedActivity(0), heat11);
    // A participant selected: the activity of the id, none without one.
    w.tree.SelectRef(Participant112);
    EXPECT_EQ(w.pGetSelectedActivity(12), heat12);
    EXPECT_EQ(w.pGetSelectedActivity(0), nullptr);
    EXPECT_EQ(w.GetSelectedParticipantItem(), heat11->GetParticiPant(112));
    // A running heat comes before the selection.
    w.tree.SelectRef(Heat11);
    EXPECT_EQ(w.pGetCurrentActivity(), heat12);
    heat12->SetStatus("Finished");
    // The running list is only rebuilt by Index; without this call heat 12 would still be listed
    // as running after its status changed.
    m.Index();
    EXPECT_EQ(w.pGetCurrentActivity(), heat11);
    m.loggedOn = false;
    EXPECT_EQ(w.pGetCurrentActivity(), nullptr);
}

TEST_F(TreeSelect, DroppedModelLeavesNoItemsAndTheSelectionComesBack) {
    w.tree.SelectRef(Participant112);
    m.Drop();
    // Emptied in the same step as the model.
    EXPECT_EQ(w.tree.topLevelItemCount(), 0);
    EXPECT_EQ(w.GetSelectedParticipantItem(), nullptr);
    EXPECT_EQ(w.pGetSelectedActivity(11), nullptr);
    // Clicks, drags and a rebuild on the empty model.
    w.tree.setCurrentItem(nullptr);
    EXPECT_FALSE(w.tree.StartDragOf(Participant112));
    w.tree.DropOn(Participant112, Heat11);
    Rebuild();
    EXPECT_EQ(w.tree.topLevelItemCount(), 0);
    // The reloaded model gets its participant selected again.
    Fill();
    Rebuild();
    EXPECT_EQ(w.tree.SelectedRef(), Participant112);
    EXPECT_EQ(w.GetSelectedParticipantItem(), m.FindActivity(11)->GetParticiPant(112));
}

TEST_F(TreeSelect, LogOffEmptiesTheTree) {
    w.tree.SelectRef(Heat11);
    w.tree.Empty();
    // The model still holds its activities, so the tree stays empty because of the log-off and not
    // for lack of data.
    m.loggedOn = false;
    Rebuild();
    EXPECT_EQ(w.tree.topLevelItemCount(), 0);
    EXPECT_TRUE(w.tree.SelectedRef().IsNone());
}
