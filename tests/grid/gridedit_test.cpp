// Keyboard navigation and editing in place: the edit box, the parent's vetoes, Tab chains.
#include "keldra/grid/inplaceedit.h"
#include "tests/grid/gridharness.h"

#include <QPointer>

using namespace GridNotify;

namespace {

using GridKeys = GridHarness;
using GridEdit = GridHarness;

// A cell that refuses texts starting with "bad".
class PickyCell : public CGridCell {
    // SetCellType is given the class through GRID_RUNTIME_CLASS, which needs this declaration and
    // the matching GRID_IMPLEMENT_DYNCREATE below.
    GRID_DECLARE_DYNCREATE(PickyCell)
public:
    // The comparison heeds case and looks at the beginning alone: "bad" and "badly" are refused,
    // while "Bad" and an empty text pass.
    bool ValidateEdit(const QString& text) override { return !text.startsWith(QStringLiteral("bad")); }
};
GRID_IMPLEMENT_DYNCREATE(PickyCell, CGridCell)

} // namespace

TEST_F(GridKeys, ArrowsMoveTheFocusAndShiftExtendsTheBlock) {
    Click(2, 2);
    // The click has reported its own changes; without this they would stand before the arrow's in
    // the comparison of codes.
    parent->heard.clear();
    Key(Qt::Key_Right);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(2, 3));
    EXPECT_EQ(grid->GetSelectedCount(), 1);
    EXPECT_TRUE(grid->IsCellSelected(2, 3));
    // One cell loses the selection and another gains it, yet the parent hears a single pair for
    // the whole move.
    EXPECT_EQ(parent->Codes(), (std::vector<int>{LVN_ITEMCHANGING, LVN_ITEMCHANGED}));

    // The block grows from (2, 3), where the plain arrow left the focus, to (4, 3): three cells in
    // one column.
    Key(Qt::Key_Down, Qt::ShiftModifier);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(4, 3));
    EXPECT_EQ(grid->GetSelectedCount(), 3);

    // Never into the fixed cells.
    Key(Qt::Key_Home);
    // From column 3 a single Left would end in column 2, so reaching column 1 takes Home as well.
    // Column 0 is fixed and must not get the focus.
    Key(Qt::Key_Left);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(4, 1));
}

TEST_F(GridKeys, TabWrapsToTheNextRowAndStopsAtTheLastCell) {
    // With one fixed row and one fixed column the free cells run from (1, 1) to (5, 4), so column
    // 4 ends a row and (5, 4) ends the grid.
    Click(1, 4);
    Key(Qt::Key_Tab);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(2, 1));
    Key(Qt::Key_Backtab);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(1, 4));

    Click(5, 4);
    Key(Qt::Key_Tab);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(5, 4));
}

TEST_F(GridKeys, TabLeavesTheGridWhenToldTo) {
    // Gives Tab a widget to go to. The parent is already shown, so a child added now stays hidden,
    // and out of the Tab order, until its own show().
    auto* other = new QLineEdit(parent.get());
    other->setGeometry(0, 280, 50, 20);
    other->show();
    grid->ForceQuitFocusOnTab();
    Click(1, 1);
    // Without the focus here the last check of the test would pass for the wrong reason.
    ASSERT_TRUE(grid->hasFocus());
    Key(Qt::Key_Tab);
    EXPECT_EQ(grid->GetFocusCell(), CCellID(1, 1));
    EXPECT_FALSE(grid->hasFocus());
}

TEST_F(GridKeys, DeleteClearsTheSelectedCellsThroughTheVetoes) {
    // The flag is added to the state the cell has, since SetItemState would otherwise drop the
    // other bits.
    grid->SetItemState(2, 2, grid->GetItemState(2, 2) | GVIS_READONLY);
    Click(1, 1);
    Click(2, 2, Qt::ShiftModifier);
    parent->heard.clear();
    Key(Qt::Key_Delete);
    EXPECT_EQ(Text(1, 1), "");
    EXPECT_EQ(Text(1, 2), "");
    EXPECT_EQ(Text(2, 1), "");
    EXPECT_EQ(Text(2, 2), "2,2"); // read-only
    // The block holds four cells, but the read-only one is passed over before the parent is asked,
    // which leaves three starts and three ends.
    EXPECT_EQ(parent->Of(LVN_BEGINLABELEDITA).size(), 3u);
    EXPECT_EQ(parent->Of(LVN_ENDLABELEDITA).size(), 3u);
    EXPECT_TRUE(grid->GetModified(1, 1));
}

TEST_F(GridEdit, TypingALetterReplacesTheTextAndEnterStoresIt) {
    Click(2, 2);
    parent->heard.clear();
    // The key goes to the grid, which opens the editor with that letter as its text. The letters
    // after it are sent straight to the editor, as QTest delivers keys to the widget it is given.
    QTest::keyClicks(grid, QStringLiteral("x"));
    auto* editor = Open<CInPlaceEdit>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "x");
    EXPECT_TRUE(grid->IsItemEditing(2, 2));
    QTest::keyClicks(editor, QStringLiteral("yz"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(Open<CInPlaceEdit>(), nullptr);
    EXPECT_FALSE(grid->IsItemEditing(2, 2));
    EXPECT_EQ(Text(2, 2), "xyz");
    EXPECT_TRUE(grid->GetModified(2, 2));
    // The whole record is compared, so an extra selection change or a second end would fail here
    // too. The letters typed in between report nothing.
    EXPECT_EQ(parent->heard,
              (std::vector<NotifyParent::Heard>{{LVN_BEGINLABELEDITA, 2, 2}, {LVN_ENDLABELEDITA, 2, 2}}));
    // The focus must come back to the grid, or the next key would not reach it.
    EXPECT_TRUE(grid->hasFocus());
}

TEST_F(GridEdit, EscapeDoesNotStartAnEditAndRestoresAStartedOne) {
    Click(2, 2);
    Key(Qt::Key_Escape);
    EXPECT_EQ(Open<CInPlaceEdit>(), nullptr);

    QTest::keyClicks(grid, QStringLiteral("q"));
    auto* editor = Open<CInPlaceEdit>();
    ASSERT_NE(editor, nullptr);
    parent->heard.clear();
    // An ended editor is hidden at once but destroyed later. The guarded pointer turns null when
    // that happens, so the checks below cannot read a dead object.
    const QPointer<CInPlaceEdit> ended(editor);
    QTest::keyClick(editor, Qt::Key_Escape);
    // The editor still reported, with Escape as the key that ended it.
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->GetLastKey(), VKey::VK_ESCAPE);
    // Escape puts the old text back into the editor itself, so its text equals the cell's again.
    EXPECT_EQ(ended->text(), "2,2");
    EXPECT_EQ(Text(2, 2), "2,2");
    EXPECT_FALSE(grid->GetModified(2, 2));
    // Nothing changed, so the parent hears of no end of an edit.
    EXPECT_TRUE(parent->Of(LVN_ENDLABELEDITA).empty());
}

TEST_F(GridEdit, AClickStartKeepsTheTextAndArrowsMoveTheCaret) {
    Click(2, 2);
    // The first click just moves the focus to (2, 2). The second finds it there and opens the
    // editor.
    Click(2, 2); // on the focus cell's text
    auto* editor = Open<CInPlaceEdit>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "2,2");
    // "2,2" has three characters, so position 3 is behind the last one.
    EXPECT_EQ(editor->cursorPosition(), 3);
    EXPECT_FALSE(editor->hasSelectedText());
    QTest::keyClick(editor, Qt::Key_Left);
    EXPECT_EQ(Open<CInPlaceEdit>(), editor);
    EXPECT_EQ(editor->cursorPosition(), 2);
    // The caret stands at 2, before the last character, so "2,2" becomes "2,52".
    QTest::keyClicks(editor, QStringLiteral("5"));
    QTest::keyClick(editor, Qt::Key_Down, Qt::ControlModifier); // Ctrl ends it anyway
    EXPECT_EQ(Text(2, 2), "2,52");
    EXPECT_EQ(grid->GetFocusCell(), CCellID(3, 2));
    // An edit begun by a key ends on a plain arrow and moves on with the editor.
    QTest::keyClicks(Open<CInPlaceEdit>(), QStringLiteral("n"));
    QTest::keyClick(Open<CInPlaceEdit>(), Qt::Key_Down);
    EXPECT_EQ(Text(3, 2), "n");
    // The typed "n" replaced the old text and Down ended the edit, as it does not after a start by
    // click, where arrows belong to the caret.
    EXPECT_TRUE(grid->IsItemEditing(4, 2));
}

TEST_F(GridEdit, RefusedEditsLeaveTextModifiedBitAndSortColumnAlone) {
    grid->SetCellType(3, 2, GRID_RUNTIME_CLASS(PickyCell));
    struct Case {
        const char* typed;
        LRESULT endAnswer;
    };
    // Two ways to be refused: "bad" is turned down by the cell while the parent agrees with 0, and
    // "good" suits the cell but the parent answers -1.
    for (const Case& c : {Case{"bad", 0}, Case{"good", -1}}) {
        SCOPED_TRACE(c.typed);
        // Both rounds start with no modified bit and with the sort mark set, so that either one
        // changing can be seen.
        grid->SetModified(false);
        // The edited cell lies in this column, since an edit stored there is what takes the mark
        // away.
        grid->SetSortColumn(2);
        parent->answers[LVN_ENDLABELEDITA] = c.endAnswer;
        // In the second round (3, 2) has the focus already, and clicking it again would open an
        // editor before the typing starts.
        Click(1, 1);
        Click(3, 2);
        QTest::keyClicks(grid, QString::fromLatin1(c.typed));
        QTest::keyClick(Open<CInPlaceEdit>(), Qt::Key_Return);
        EXPECT_EQ(Text(3, 2), "3,2");
        EXPECT_FALSE(grid->GetModified(3, 2));
        // Without a cell this asks for the grid as a whole, which a refused edit must not mark
        // either.
        EXPECT_FALSE(grid->GetModified());
        EXPECT_EQ(grid->GetSortColumn(), 2);
        EXPECT_FALSE(grid->IsItemEditing(3, 2));
    }
    // An accepted edit marks the cell and drops the sort column.
    parent->answers.clear();
    Click(1, 1);
    Click(3, 2);
    QTest::keyClicks(grid, QStringLiteral("fine"));
    QTest::keyClick(Open<CInPlaceEdit>(), Qt::Key_Return);
    EXPECT_EQ(Text(3, 2), "fine");
    EXPECT_TRUE(grid->GetModified(3, 2));
    EXPECT_EQ(grid->GetSortColumn(), -1);
}

TEST_F(GridEdit, ParentRefusingTheStartOpensNoEditor) {
    parent->answers[LVN_BEGINLABELEDITA] = -1;
    Click(2, 2);
    Key(Qt::Key_F2);
    EXPECT_EQ(Open<CInPlaceEdit>(), nullptr);
    grid->SetItemState(2, 2, grid->GetItemState(2, 2) | GVIS_READONLY);
    // The parent would now agree, so the read-only state alone has to stop the next F2.
    parent->answers.clear();
    Key(Qt::Key_F2);
    EXPECT_EQ(Open<CInPlaceEdit>(), nullptr);
    grid->SetItemState(2, 2, grid->GetItemState(2, 2) & ~GVIS_READONLY);
    Key(Qt::Key_F2);
    // Shows that F2 does open an editor here, and that the two refusals before left nothing behind
    // that blocks a later edit.
    EXPECT_NE(Open<CInPlaceEdit>(), nullptr);
}

TEST_F(GridEdit, EditsChainedWithTabEachDeliverTheirOwnEnd) {
    Click(1, 1);
    QTest::keyClicks(grid, QStringLiteral("a"));
    QTest::keyClick(Open<CInPlaceEdit>(), Qt::Key_Tab);
    // Tab opens a new editor for the next cell, so it has to be looked up again; the one before
    // has ended.
    auto* second = Open<CInPlaceEdit>();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(grid->IsItemEditing(1, 2));
    QTest::keyClicks(second, QStringLiteral("b"));
    QTest::keyClick(second, Qt::Key_Tab);
    ASSERT_NE(Open<CInPlaceEdit>(), nullptr);
    EXPECT_TRUE(grid->IsItemEditing(1, 3));
    QTest::keyClick(Open<CInPlaceEdit>(), Qt::Key_Escape);
    // Each editor opened by a key starts with its text selected, so typing replaces it.
    EXPECT_EQ(Text(1, 1), "a");
    EXPECT_EQ(Text(1, 2), "b");
    // Three edits were begun but two ends are heard: the last was given up with Escape. The order
    // and the cells show that no end is reported for the neighbour's cell.
    EXPECT_EQ(parent->Of(LVN_ENDLABELEDITA),
              (std::vector<NotifyParent::Heard>{{LVN_ENDLABELEDITA, 1, 1}, {LVN_ENDLABELEDITA, 1, 2}}));
    EXPECT_FALSE(grid->IsItemEditing(1, 3));
}

TEST_F(GridEdit, TheEditBoxGrowsUpToTheGridsEdge) {
    Click(1, 4);
    QTest::keyClicks(grid, QStringLiteral("w"));
    auto* editor = Open<CInPlaceEdit>();
    ASSERT_NE(editor, nullptr);
    const int width = editor->width();
    // The first width is about that of the 60-pixel column. Eleven letters no longer fit, and 200
    // more would run past the viewport.
    QTest::keyClicks(editor, QString(10, QLatin1Char('w')));
    EXPECT_GT(editor->width(), width);
    QTest::keyClicks(editor, QString(200, QLatin1Char('w')));
    // QRect::right() is the last pixel inside for both rectangles, so equal values mean the box
    // ends flush with the viewport.
    EXPECT_EQ(editor->geometry().right(), grid->viewport()->rect().right());
}

TEST_F(GridEdit, ParentDeletingRowsWhileAnEditEndsLeavesNoDanglingState) {
    // The rows go in the middle of ending the edit at (4, 2). By the time Tab wants to move on
    // from that cell, the header row and row 1 are what is left.
    parent->onNotify = [&](const NotifyParent::Heard& h) {
        if (h.code == LVN_ENDLABELEDITA)
            while (grid->GetRowCount() > 2)
                grid->DeleteRow(grid->GetRowCount() - 1);
    };
    Click(4, 2);
    QTest::keyClicks(grid, QStringLiteral("gone"));
    QTest::keyClick(Open<CInPlaceEdit>(), Qt::Key_Tab);
    EXPECT_EQ(grid->GetRowCount(), 2);
    // The edit ended by a click elsewhere, too.
    MakeGrid(6, 5);
    // MakeGrid made a new parent, so the first handler went with the old one.
    parent->onNotify = [&](const NotifyParent::Heard& h) {
        if (h.code == LVN_ENDLABELEDITA && grid->GetRowCount() > 2)
            grid->DeleteRow(1);
    };
    Click(3, 3);
    QTest::keyClicks(grid, QStringLiteral("z"));
    Click(5, 1);
    EXPECT_EQ(Open<CInPlaceEdit>(), nullptr);
    // Six rows less one: the handler ran once. Row 5, which the click aimed at, was gone before
    // the click had done its work.
    EXPECT_EQ(grid->GetRowCount(), 5);
    // Editors waiting for their deferred deletion are destroyed here while the grid still lives,
    // so that a stale pointer shows up in this test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(GridEdit, AnEditorWhoseCellWentAwayStoresNothing) {
    Click(4, 2);
    QTest::keyClicks(grid, QStringLiteral("late"));
    // The editor was opened for (4, 2), and after the deletion that number means another cell.
    // Storing by number alone would write "late" into what was row 5.
    grid->DeleteRow(2);
    QTest::keyClick(Open<CInPlaceEdit>(), Qt::Key_Return);
    // Row 4 moved up to 3; the cell now at (4, 2) was row 5's and keeps its text.
    EXPECT_EQ(Text(4, 2), "5,2");
    EXPECT_EQ(Text(3, 2), "4,2");
}

// A window the program shows without taking the activation (a load's progress window) leaves an
// open edit alone, also where the platform activates it all the same; a window the user turns to
// ends the edit and stores its text.
TEST_F(GridEdit, OnlyAWindowThatTakesTheActivationEndsAnOpenEdit) {
    // Row 2 is the round with a window shown without activating, row 3 the one with an ordinary
    // window. Using two rows gives both rounds a cell with its first text.
    for (const int row : {2, 3}) {
        const bool withoutActivating = row == 2;
        SCOPED_TRACE(withoutActivating);
        Click(row, 2);
        QTest::keyClicks(grid, QStringLiteral("x"));
        QPointer<CInPlaceEdit> editor = Open<CInPlaceEdit>();
        ASSERT_NE(editor, nullptr);
        {
            QWidget other;
            other.setAttribute(Qt::WA_ShowWithoutActivating, withoutActivating);
            other.show();
            other.activateWindow();
            // The other window does become active in both rounds, so what spares the edit is the
            // attribute and not a window that stayed in the background.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&other, kPatienceMs));
            // The editor may be destroyed already, so the guarded pointer is tested before it is
            // used.
            EXPECT_EQ(editor && editor->isVisible(), withoutActivating);
            EXPECT_EQ(Text(row, 2), withoutActivating ? QStringLiteral("%1,2").arg(row) : "x");
        }
        parent->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(parent.get(), kPatienceMs));
        // The edit that was left alone goes on: it must have the focus again, and "y" lands behind
        // the "x" typed before. The other round stored its "x" when the window took the
        // activation.
        if (editor) {
            ASSERT_TRUE(editor->hasFocus());
            QTest::keyClicks(editor, QStringLiteral("y"));
            QTest::keyClick(editor, Qt::Key_Return);
            EXPECT_EQ(Text(row, 2), "xy");
        }
        EXPECT_EQ(Open<CInPlaceEdit>(), nullptr);
    }
}
