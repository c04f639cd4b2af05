/*
 * The table-edit window is driven by grid notifications, button clicks and key presses, and the
 * tests check which buttons are enabled and what reaches the database. CarWindow builds its grid
 * control and TableGrid in the constructor, and the main window then creates the dialog, after
 * which its buttons can be used. Marks link the two halves: a notification changes them, and the
 * buttons follow.
 */
#include "quorlap/views/tableeditdlg.h"
#include "tests/quorlap/tablegrid_support.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {
namespace F = TableColumnFlag;

// A car register on the table-edit window.
class CarWindow : public TableEditDlg {
public:
    CarWindow(CGeneralKalveroDialog* main, CKalveroDB* db, IniFile* ini, bool canChange = false,
              bool keepTimer = false)
        : TableEditDlg(main, db), m_CanChange(canChange), m_KeepTimer(keepTimer) {
        sClassName = "CarDlg";
        // The control comes first because the TableGrid is built on it, and the columns are added
        // before the window receives the grid.
        m_pGridCtrl = new CKalveroGridCtrl(ini, this);
        auto* g = new TableGrid(main, db, m_pGridCtrl, "DBA.CAR", QString(), "ORDER BY CAR.NUMBER", false);
        g->SetProfile(ini);
        g->AddColumn("CarDlg", "CAR", "AUTOID", 200, F::ReadOnly | F::Number, true);
        g->AddColumn("CarDlg", "CAR", "NAME", 131, F::Text, false);
        SetTableGrid(g);
    }
    QString GetTitle() const override { return "Cars"; }
    bool bCanChange() const override { return m_CanChange; }
    bool bKeepRefreshTimer() const override { return m_KeepTimer; }

private:
    bool m_CanChange, m_KeepTimer;
};

class TableWindowTest : public TableGridTest {
protected:
    CarWindow* Open(bool canChange = false, bool keepTimer = false) {
        auto* w = new CarWindow(&m_Main, m_Conn, &m_Ini, canChange, keepTimer);
        m_Main.AddAndCreatThisDialog(w);
        return w;
    }
    static bool On(CarWindow* w, int id) { return w->GetButton(id)->isEnabled(); }
    // Builds the notification a grid control would send, so a test can act on a cell without mouse
    // positions.
    void Notify(CarWindow* w, int code, int row, int col) {
        NM_GRIDVIEW n;
        n.code = code;
        n.iRow = row;
        n.iColumn = col;
        w->OnGridNotify(ChildGridDlg::kGridControlId, &n);
    }
};

TEST_F(TableWindowTest, ButtonsSitAboveTheGridAndTheTimerStopsUnlessKept) {
    auto* w = Open();
    w->resize(400, 300);
    EXPECT_EQ(w->GetGridCtrl()->geometry().y(), TableEditDlg::kButtonRowHeight);
    // Button positions are mapped to the window, as a button's own coordinates are relative to its
    // parent.
    for (int id :
         {TableEditDlg::kSaveId, TableEditDlg::kNewId, TableEditDlg::kDeleteId, TableEditDlg::kChangeId})
        EXPECT_LT(w->GetButton(id)->mapTo(w, QPoint(0, 0)).y(), TableEditDlg::kButtonRowHeight) << id;
    EXPECT_FALSE(w->RefreshTimer().isActive());
    // The window is not shown, so isVisible() would be false for every button; isHidden() tells
    // whether this one was hidden on purpose.
    EXPECT_TRUE(w->GetButton(TableEditDlg::kChangeId)->isHidden());
    auto* kept = Open(true, true);
    EXPECT_TRUE(kept->RefreshTimer().isActive());
    EXPECT_FALSE(kept->GetButton(TableEditDlg::kChangeId)->isHidden());
}

TEST_F(TableWindowTest, ButtonsFollowTheMarksAndTheUsersRights) {
    m_Db.Exec("INSERT INTO car (name,number) VALUES ('A',1),('B',2)");
    auto* w = Open(true);
    for (int id : {TableEditDlg::kSaveId, TableEditDlg::kDeleteId, TableEditDlg::kChangeId})
        EXPECT_FALSE(On(w, id)) << id;
    Notify(w, GridNotify::NM_CLICK, 1, 0);
    EXPECT_TRUE(On(w, TableEditDlg::kSaveId));
    EXPECT_TRUE(On(w, TableEditDlg::kDeleteId)) << "a race administrator deletes";
    EXPECT_TRUE(On(w, TableEditDlg::kChangeId));
    // Starting an edit in row 2 marks it next to row 1, which makes two.
    Notify(w, GridNotify::LVN_BEGINLABELEDITA, 2, 2);
    EXPECT_EQ(w->GetTableGrid()->CountMarkedRows(), 2);
    EXPECT_FALSE(On(w, TableEditDlg::kChangeId)) << "change needs exactly one row";
    // A click on the mark cell of a marked row unmarks it, so no marks are left. New depends on no
    // row and stays enabled.
    Notify(w, GridNotify::NM_CLICK, 1, 0);
    Notify(w, GridNotify::NM_CLICK, 2, 0);
    EXPECT_FALSE(On(w, TableEditDlg::kSaveId));
    EXPECT_TRUE(On(w, TableEditDlg::kNewId));

    // An ordinary user may save but not delete.
    auto* plain = new RecordingDB;
    // Rights belong to the logged-on user, so this one needs a connection and a main window of its
    // own.
    FakeMainWindow main{std::unique_ptr<CKalveroDB>(plain)};
    ASSERT_TRUE(plain->Open(m_Db.CreateUser("PLAIN", "pw", false), "pw"));
    auto* p = new CarWindow(&main, plain, &m_Ini);
    main.AddAndCreatThisDialog(p);
    Notify(p, GridNotify::NM_CLICK, 1, 0);
    EXPECT_TRUE(On(p, TableEditDlg::kSaveId));
    EXPECT_FALSE(On(p, TableEditDlg::kDeleteId));
    // The window uses the main window and connection, which end with this scope, so it goes first.
    delete p;
}

TEST_F(TableWindowTest, SaveButtonWritesTheEditedRow) {
    m_Db.Exec("INSERT INTO car (name,number) VALUES ('A',1)");
    auto* w = Open();
    Notify(w, GridNotify::LVN_BEGINLABELEDITA, 1, 2);
    w->GetGridCtrl()->SetItemText(1, 2, "Renamed");
    Notify(w, GridNotify::LVN_ENDLABELEDITA, 1, 2);
    w->GetButton(TableEditDlg::kSaveId)->click();
    EXPECT_EQ(V("SELECT name FROM car"), "Renamed");
    // A successful save reloads the grid and clears the marks, which disables the button again.
    EXPECT_FALSE(On(w, TableEditDlg::kSaveId));
}
TEST_F(TableWindowTest, F2StartsAnEditThatMarksTheRowAndEnterEndsIt) {
    m_Db.Exec("INSERT INTO car (name,number) VALUES ('A',1)");
    auto* w = Open();
    w->resize(400, 300);
    w->show();
    CKalveroGridCtrl* grid = w->GetGridCtrl();
    grid->SetFocusCell(1, 2);
    QTest::keyClick(grid, Qt::Key_F2);
    // The editor is created by the key press, so it can be looked up only afterwards.
    auto* edit = grid->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(w->GetTableGrid()->IsRowMarked(1));
    // With the old text selected, typing replaces "A" instead of adding to it.
    edit->selectAll();
    QTest::keyClicks(edit, "Typed");
    // Return ends the edit and puts the text into the cell, where the save reads it.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(grid->GetItemText(1, 2), "Typed");
    EXPECT_TRUE(On(w, TableEditDlg::kSaveId));
    w->GetButton(TableEditDlg::kSaveId)->click();
    EXPECT_EQ(V("SELECT name FROM car"), "Typed");
}
} // namespace
