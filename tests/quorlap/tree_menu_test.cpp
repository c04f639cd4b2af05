/*
 * Checks which context menu entries the tree offers for the selected row, with their order, texts
 * and enabled state. The fixture builds a competition of thirteen drivers with two prepared heats
 * and a locked one. Menu then selects a row, builds the entries and turns them into strings, and
 * the tests compare the whole list, so an extra or missing entry fails as well.
 */
#include "fixtures/tree_standin.h"
#include "keldra/util/generalsettings.h"
#include "quorlap/main/activitytreemenu.h"

#include <gtest/gtest.h>

namespace {
class TreeMenu : public ::testing::Test {
protected:
    void SetUp() override {
        LoadEnglishTexts();
        SetValueGeneralSettings(23, 0, nullptr);
        SetValueGeneralSettings(18, 1, nullptr);
        Activity* cup = m.Add(1, "Cup", "Prepared");
        // Thirteen drivers in the competition; two of them are placed in the heats.
        for (int i = 1; i <= 13; ++i)
            m.Driver(cup, 100 + i, i, QStringLiteral("D%1").arg(i), {}, i, i);
        // Drivers count as placed by person id: 4 here and 3 in Heat B are the competition's D4
        // and D3. Persons 20, 21 and 22 are in Heat B but not in the competition.
        m.Driver(m.Add(11, "Heat A", "Prepared", 1), 111, 4, "D4", {}, 1, 4);
        Activity* b = m.Add(12, "Heat B", "Prepared", 1);
        m.Driver(b, 121, 3, "D3", {}, 1, 3);
        m.Driver(b, 122, 20, "Ulla", {}, 2, 20);
        m.Driver(b, 123, 21, "12 Kart", {}, 3, 21);
        m.Driver(b, 124, 22, "", {}, 4, 22);
        m.Add(13, "Heat C", "Locked", 1);
        w.tree.Refresh();
        TreeMainWindow::Pump();
    }
    // A separator becomes "-", and a disabled entry gets a "~" in front, so "~348 Change car" is
    // shown but can't be chosen.
    QStringList Menu(const TreeItemRef& selected, bool raceAdmin = true) {
        w.tree.SelectRef(selected);
        QStringList shown;
        for (const ContextMenuEntry& e : BuildTreeContextMenu(w, raceAdmin))
            shown << (e.separator
                          ? QStringLiteral("-")
                          : QStringLiteral("%1%2 %3").arg(e.enabled ? "" : "~").arg(e.command).arg(e.text));
        return shown;
    }

    TreeMainWindow w;
    TreeModel& m = w.model;
};
} // namespace

TEST_F(TreeMenu, EntriesFollowTheSelection) {
    QStringList prepared{"348 Change car",
                         "405 Add participant",
                         "390 Add cars at start",
                         "104 New race in the competition",
                         "648 Number the start positions",
                         "666 Number the start positions, debutants last",
                         "807 Number the start positions by car number",
                         "654 Reverse the start order",
                         "802 Publish",
                         "803 Withdraw the publication",
                         "-"};
    // The first ten missing drivers by car number: 1, 2, 5 ... 12.
    const int missing[] = {1, 2, 5, 6, 7, 8, 9, 10, 11, 12};
    // The commands run from 668 to 677. Eleven drivers are missing from the heats, so D13 finds no
    // place in the list.
    for (int i = 0; i < 10; ++i)
        prepared << QStringLiteral("%1 Add D%2").arg(668 + i).arg(missing[i]);
    EXPECT_EQ(Menu({TreeItemKind::Activity, 12, 0}), prepared);
    EXPECT_EQ(Menu({TreeItemKind::ParticipantGroup, 12, 0}), prepared);
    // A locked heat keeps its first three entries but disabled, can still be published, and loses
    // the numbering commands and the missing drivers.
    EXPECT_EQ(Menu({TreeItemKind::Activity, 13, 0}),
              (QStringList{"~348 Change car", "~405 Add participant", "~390 Add cars at start", "802 Publish",
                           "803 Withdraw the publication"}));
    // A participant: only a named driver outside the competition can be added to it.
    EXPECT_EQ(Menu({TreeItemKind::Participant, 12, 122}), QStringList{"667 Add to the competition"});
    // No entry for these three, each for its own reason: D3 is in the competition already, "12
    // Kart" begins with a number, and the last has no name.
    EXPECT_EQ(Menu({TreeItemKind::Participant, 12, 121}), QStringList{});
    EXPECT_EQ(Menu({TreeItemKind::Participant, 12, 123}), QStringList{});
    EXPECT_EQ(Menu({TreeItemKind::Participant, 12, 124}), QStringList{});
    // Only race administrators get a menu.
    EXPECT_EQ(Menu({TreeItemKind::Activity, 12, 0}, false), QStringList{});
}
