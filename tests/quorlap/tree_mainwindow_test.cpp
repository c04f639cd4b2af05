// The tree inside the program's main window, on the activity manager's model.
#include "keldra/db/currentracerecord.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/raceclock.h"
#include "quorlap/main/activitytreewidget.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/service/datetoshow.h"
#include "tests/db/racerows.h"
#include "tests/quorlap/mainwindow_day.h"

#include <ctime>

namespace {
// Stands in for the main window and records its notifications. The two overrides don't call the
// base class, so a test sees which item was reported and how often the tool states were set,
// without the menu work. RefreshTree is made public so that tests can ask for a rebuild.
class TreeWindow : public CKalveroDlg {
public:
    explicit TreeWindow(std::unique_ptr<CKalveroDB> db) : CKalveroDlg(nullptr, std::move(db)) {}
    using CKalveroDlg::RefreshTree;
    std::vector<TableItem*> selected;
    int toolStates = 0;

protected:
    void NewTableItemselected(TableItem* item) override { selected.push_back(item); }
    void ResfreshToolsMenu() override { ++toolStates; }
};

class TreeInMainWindow : public MainWindowDayTest {
protected:
    void SetUp() override {
        MainWindowDayTest::SetUp();
        cup = rows.Activity("Cup", "Prepared");
        heat = rows.Activity("Heat", "Running", cup);
        // Derives the day number from the date, as days since 2000-01-01, so the two columns agree
        // for both activities.
        m_Db.Exec("UPDATE activity SET relday=date::date - DATE '2000-01-01'");
        const QString person =
            m_Db.Value("INSERT INTO person (name,lastname) VALUES ('Anna','B') RETURNING autoid");
        driver = m_Db.Value(QStringLiteral("INSERT INTO participant (activity,person,active,startpos) VALUES "
                                           "(%1,%2,1,1) RETURNING autoid")
                                .arg(heat)
                                .arg(person))
                     .toInt();
        // The order counts: the rows exist before the window loads them, the dialog is set up
        // before the log-on, and the activities are loaded before the first rebuild, which draws
        // them.
        window = std::make_unique<TreeWindow>(std::make_unique<CKalveroDB>());
        window->OnInitDialog();
        LogOnAs(*window, m_Db.CreateUser("TREEWIN", "pw", true), "pw");
        ASSERT_TRUE(window->GetDB()->IsOpen());
        window->GetAllActivity(0, nullptr);
        Rebuild();
    }
    void TearDown() override {
        // LogOffEmptiesTheTree has already closed the connection, so it is closed here just when
        // still open. The window must be gone before the base class tears down the day.
        if (window->GetDB()->IsOpen())
            window->CloseDbDirect();
        window.reset();
        MainWindowDayTest::TearDown();
    }
    // Also delivers posted messages, so callers see the tree after any work that was left to the
    // message queue.
    void Rebuild() {
        window->RefreshTree();
        ProcessPosted();
    }
    CKalveroTree& Tree() { return *window->GetTree(); }

    int cup = 0, heat = 0, driver = 0;
    std::unique_ptr<TreeWindow> window;
};
} // namespace

TEST_F(TreeInMainWindow, ModelDroppedByTheMessageEmptiesTheTreeAndTheSelectionComesBack) {
    // Nothing selected: the running heat is.
    EXPECT_EQ(Tree().SelectedRef(), (TreeItemRef{TreeItemKind::Activity, heat, 0}));
    EXPECT_EQ(window->pGetCurrentActivity(), window->pFindActivity(heat, false));
    const int toolStates = window->toolStates;
    ASSERT_TRUE(Tree().SelectParticipant(heat, driver));
    // Points into the model that the reload below drops. It must not be dereferenced after that;
    // the selection is then compared by id.
    const TableItem* before = window->GetSelectedParticipantItem();
    // The window hears of the new selection and sets its tool states.
    EXPECT_EQ(window->selected.back(), before);
    EXPECT_EQ(window->toolStates, toolStates + 1);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->AutoId, driver);

    ++now;
    window->PostMessage(KalveroMsg::ReloadEverything);
    ProcessPosted();
    // The model was dropped and loaded again; the tree lost its items in the same step.
    ASSERT_NE(window->pFindActivity(heat, false), nullptr);
    // The tree stays empty until the next rebuild, as its old rows stood for objects that no
    // longer exist.
    EXPECT_EQ(Tree().topLevelItemCount(), 0);
    EXPECT_EQ(window->GetSelectedParticipantItem(), nullptr);
    // Neither losing the current row nor a drag attempt on the vanished one may make the window
    // forget the selection, which Rebuild has to restore.
    Tree().setCurrentItem(nullptr);
    EXPECT_FALSE(Tree().StartDragOf({TreeItemKind::Participant, heat, driver}));
    Rebuild();
    EXPECT_EQ(Tree().SelectedRef(), (TreeItemRef{TreeItemKind::Participant, heat, driver}));
    // The item must be the newly loaded object, found again by its id.
    EXPECT_EQ(window->GetSelectedParticipantItem(),
              window->pFindActivity(heat, false)->GetParticiPant(driver));
}

TEST_F(TreeInMainWindow, LogOffEmptiesTheTree) {
    // Without rows to begin with, the empty tree after the log-off would prove nothing.
    ASSERT_GT(Tree().topLevelItemCount(), 0);
    window->CloseDbDirect();
    EXPECT_EQ(Tree().topLevelItemCount(), 0);
    EXPECT_EQ(window->pGetCurrentActivity(), nullptr);
}
