// Two timing programs on one database: a save on one rebuilds the other's tree, which keeps its
// selection, its grid or panel and whatever the user typed there and has not saved.
#include "keldra/grid/gridtypes.h"
#include "keldra/util/cmistring.h"
#include "quorlap/main/activitydlg.h"
#include "quorlap/main/activitytreewidget.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/main/kalverodlgmaingrid.h"
#include "quorlap/main/participanteditdlg.h"
#include "quorlap/views/kalverogridctrl.h"
#include "tests/quorlap/mainwindow_day.h"
#include "tests/quorlap/quorlapprogram.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <functional>

namespace {
// Command id passed to OnCommand to save what was typed in the grid.
constexpr int kSave = 1100;

// Two windows in one process play two PCs on the same database. Each has its own ProgramState, and
// an AsProgram object makes that state the current one until it leaves its scope, so work on a
// window is done inside a turn for it. As a rule the first window holds something unsaved, the
// second saves, and Poll lets the first find out.
class RebuildKeepsEdits : public MainWindowDayTest {
protected:
    void SetUp() override {
        MainWindowDayTest::SetUp();
        cup = rows.Activity("Cup", "Prepared");
        heat = rows.Activity("Heat", "Prepared", cup);
        m_Db.Exec("UPDATE activity SET relday=date::date - DATE '2000-01-01',who_to_calculate_result="
                  "'NumberOfLaps',when_to_finish='10',who_to_finish='Lap'");
        anna = Driver("Anna", 1, 7);
        bo = Driver("Bo", 2, 8);
        first = Window(stateA, "FIRSTPC");
        second = Window(stateB, "SECONDPC");
    }
    void TearDown() override {
        for (auto* w : {&first, &second})
            if (*w) {
                AsProgram turn((*w)->State());
                LogOff(**w);
                w->reset();
            }
        MainWindowDayTest::TearDown();
    }
    // Returns the participant's id, not the person's. The known start values, last name B and
    // phone 0, let a test tell a saved value from an untouched one.
    int Driver(const QString& name, int startPos, int number) {
        const QString person = m_Db.Value("INSERT INTO person (name,lastname,tfn) VALUES ('" + name +
                                          "','B','0') RETURNING autoid");
        return m_Db
            .Value(QStringLiteral("INSERT INTO participant (activity,person,active,startpos,number,"
                                  "penaltypoint) VALUES (%1,%2,1,%3,%4,0) RETURNING autoid")
                       .arg(heat)
                       .arg(person)
                       .arg(startPos)
                       .arg(number))
            .toInt();
    }
    std::unique_ptr<ProgramWindow> Window(ProgramState& state, const QString& user) {
        AsProgram turn(state);
        // No communication program runs here: a tick of the link would put up its wait dialog,
        // which takes the activation from the window the test types in.
        auto window =
            std::make_unique<ProgramWindow>(state, std::make_unique<CKalveroDB>(), ProgramWindow::Link::Held);
        LogOnToDay(*window, user, {heat});
        return window;
    }
    // The program's refresh poll once the change-stamp cache may read the table again, and the
    // messages it posted.
    void Poll(ProgramWindow& w) {
        ++now;
        AsProgram turn(w.State());
        w.Manager().RefreshPoll();
        ProcessPosted();
    }
    static CKalveroGridCtrl& Grid(ProgramWindow& w) { return *w.GetMainGridCtrl(); }
    static CKalveroDlgMainGrid& View(ProgramWindow& w) { return *w.GetMainGrid(); }
    static bool GridShown(ProgramWindow& w) {
        // isHidden asks about the grid's own state; isVisible would also require the whole window
        // to be on screen.
        return !w.GetClient()->findChild<QWidget*>("1150")->isHidden();
    }
    // Looks the driver up by id each time, because a rebuild may change the row numbers. The
    // search starts at row 1, so 0 can mean that the driver isn't in the grid.
    int RowOf(ProgramWindow& w, int participant) {
        const int id = View(w).GetColumnIndex("AUTOID");
        for (int row = 1; row < Grid(w).GetRowCount(); ++row)
            if (Grid(w).GetItemText(row, id).toInt() == participant)
                return row;
        return 0;
    }
    QString Cell(ProgramWindow& w, int participant, const char* field) {
        return Grid(w).GetItemText(RowOf(w, participant), View(w).GetColumnIndex(field));
    }
    // Types into a cell through the grid window's own path, without saving.
    void Type(ProgramWindow& w, int participant, const char* field, const QString& text) {
        AsProgram turn(w.State());
        const int row = RowOf(w, participant);
        const int col = View(w).GetColumnIndex(field);
        // The click comes first, as it does when a user goes to a cell. The new text then stays in
        // the grid until the save command.
        Grid(w).SendMessageToParent(row, col, GridNotify::NM_CLICK);
        // A fatal check leaves just this helper, not the test that called it, and needs a function
        // that returns void.
        ASSERT_TRUE(Grid(w).ValidateAndModifyCellContents(row, col, text));
    }
    void Select(ProgramWindow& w, const TreeItemRef& ref) {
        AsProgram turn(w.State());
        ASSERT_TRUE(w.GetTree()->SelectRef(ref));
    }
    // The second PC saves a driver's phone number in its own grid.
    void SecondSavesPhone(int participant, const QString& phone) {
        Select(*second, Group());
        Type(*second, participant, "TFN", phone);
        // Select and Type have each ended their own turn, so the save needs a new one.
        AsProgram turn(second->State());
        second->OnCommand(kSave);
    }
    // Reads what is stored, as opposed to Cell, which reads what a window shows. The column name
    // goes into the SQL as it is.
    QString Person(int participant, const char* column) {
        return m_Db.Value(
            QStringLiteral(
                "SELECT %1 FROM person WHERE autoid=(SELECT person FROM participant WHERE autoid=%2)")
                .arg(column)
                .arg(participant));
    }
    TreeItemRef Group() const { return {TreeItemKind::ParticipantGroup, heat, 0}; }
    // Gives null while no cell is being edited.
    QLineEdit* OpenEditor(ProgramWindow& w) { return Grid(w).findChild<QLineEdit*>(); }

    int cup = 0, heat = 0, anna = 0, bo = 0;
    // The windows are built on these states, so the states are declared first and outlive them.
    ProgramState stateA, stateB;
    std::unique_ptr<ProgramWindow> first, second;
};
} // namespace

// Both PCs change the same driver but different columns. The first window's rebuild must keep its
// unsaved name, and its save must not write back the old phone number it had loaded.
TEST_F(RebuildKeepsEdits, ATypedLastNameSurvivesTheOtherPcsSaveOfThatDriversPhone) {
    Select(*first, Group());
    Type(*first, anna, "LASTNAME", "Berg");
    SecondSavesPhone(anna, "0701234567");
    // Makes sure the other PC's save reached the database, without which the poll would have
    // nothing to bring over.
    ASSERT_EQ(Person(anna, "tfn"), "0701234567");

    Poll(*first);
    EXPECT_EQ(first->GetTree()->SelectedRef(), Group());
    ASSERT_TRUE(GridShown(*first));
    EXPECT_EQ(Cell(*first, anna, "LASTNAME"), "Berg");
    // The mark shows that the row still counts as unsaved after the rebuild, not merely that the
    // text was carried over.
    EXPECT_TRUE(View(*first).IsRowMarked(RowOf(*first, anna)));
    EXPECT_TRUE(boxes->boxes.empty());

    // The save writes the typed cell only: the other PC's phone number stays.
    {
        AsProgram turn(first->State());
        first->OnCommand(kSave);
    }
    EXPECT_EQ(Person(anna, "lastname"), "Berg");
    EXPECT_EQ(Person(anna, "tfn"), "0701234567");
    EXPECT_EQ(Cell(*first, anna, "TFN"), "0701234567");
}

TEST_F(RebuildKeepsEdits, AnOpenEditorStaysOpenWithItsText) {
    Select(*first, Group());
    QLineEdit* editor = nullptr;
    {
        // Limited to this block, so that the first window's turn is over before the second one
        // saves.
        AsProgram turn(first->State());
        // The grid opens an editor only over a cell it shows.
        first->resize(1366, 768);
        first->show();
        ProcessPosted();
        Grid(*first).OnEditCell(RowOf(*first, bo), View(*first).GetColumnIndex("LASTNAME"), QPoint(-1, -1),
                                0);
        editor = OpenEditor(*first);
        ASSERT_NE(editor, nullptr);
        editor->setText("Lind");
    }
    SecondSavesPhone(bo, "0709");
    Poll(*first);
    EXPECT_EQ(first->GetTree()->SelectedRef(), Group());
    // The very same editor object must still be open, not a new one holding a copy of the text.
    // The check is fatal because the lines below use the old pointer.
    ASSERT_EQ(OpenEditor(*first), editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->text(), "Lind");
    AsProgram turn(first->State());
    // Return closes the editor and hands its text to the cell, from where the save command can
    // write it. The stored name and phone joined give Lind0709.
    QTest::keyClick(editor, Qt::Key_Return);
    first->OnCommand(kSave);
    EXPECT_EQ(Person(bo, "lastname") + Person(bo, "tfn"), "Lind0709");
}

TEST_F(RebuildKeepsEdits, AGridWithoutEditsShowsTheOtherPcsSaveAndKeepsItsFocusCell) {
    Select(*first, Group());
    const int tfn = View(*first).GetColumnIndex("TFN");
    {
        AsProgram turn(first->State());
        Grid(*first).SetFocusCell(RowOf(*first, bo), tfn);
    }
    // Bo moves to the top: the focus follows him, not his row number.
    m_Db.Exec(QStringLiteral("UPDATE participant SET resultpos=1 WHERE autoid=%1").arg(bo));
    // The new result position was written straight to the table. This save is the change that
    // makes the first window read the heat again and pick up both.
    SecondSavesPhone(bo, "0708");
    Poll(*first);
    EXPECT_EQ(first->GetTree()->SelectedRef(), Group());
    EXPECT_EQ(Cell(*first, bo, "TFN"), "0708");
    // Proves that Bo really moved. Had the row stayed the same, a focus kept by row number would
    // pass as well.
    ASSERT_EQ(RowOf(*first, bo), 1);
    EXPECT_EQ(Grid(*first).GetFocusCell(), (CCellID{1, tfn}));
}

TEST_F(RebuildKeepsEdits, EachKindOfSelectionKeepsItsPanelAndItsUnsavedValue) {
    struct Case {
        const char* name;
        TreeItemRef selected;
        std::function<void()> edit;
        // Returns an empty text while the panel is hidden, so a lost panel fails the comparison
        // just like a lost value.
        std::function<QString()> shown;
        QString typed;
    };
    // Panel and edit field are looked up once and used in both cases, so the polls must leave
    // these widgets in place.
    ParticipantEditDlg& panel = *first->GetParticipantPanel();
    ActivityDlg& props = *first->GetClient()->findChild<ActivityDlg*>();
    QLineEdit* propsName = props.findChild<QLineEdit*>(QString::number(ActivityDlg::Name));
    ASSERT_NE(propsName, nullptr);
    const Case cases[] = {
        {"participant",
         {TreeItemKind::Participant, heat, anna},
         [&] { panel.PenaltyPoints().edit->setText("4"); },
         [&] { return panel.isHidden() ? QString() : panel.PenaltyPoints().edit->text(); },
         "4"},
        {"heat",
         {TreeItemKind::Activity, heat, 0},
         [&] { propsName->setText("Final"); },
         [&] { return props.isHidden() ? QString() : propsName->text(); },
         "Final"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Select(*first, c.selected);
        {
            AsProgram turn(first->State());
            c.edit();
        }
        // The other PC saves the same participant and renames nothing.
        {
            AsProgram turn(second->State());
            ASSERT_TRUE(second->GetTree()->SelectParticipant(heat, anna));
            QCheckBox* warning = second->GetParticipantPanel()->Warning();
            // Flipping the box changes the stored value in both rounds, so each Save has something
            // to write and the first window something to notice.
            warning->setChecked(!warning->isChecked());
            ASSERT_TRUE(second->GetParticipantPanel()->Save());
        }
        Poll(*first);
        EXPECT_EQ(first->GetTree()->SelectedRef(), c.selected);
        EXPECT_EQ(c.shown(), c.typed);
        AsProgram turn(first->State());
        // Discards what was typed before the next case selects another row; otherwise leaving the
        // edited panel could raise a question, and the test ends by expecting none.
        panel.Reset();
        props.OnReset();
    }
    EXPECT_TRUE(boxes->boxes.empty());
}

TEST_F(RebuildKeepsEdits, AHeatTheOtherPcRemovesAsksBeforeTheTypedValueGoes) {
    // The No round has to come first: it expects the original last name B, which the Yes round
    // overwrites with "Saved".
    for (const int answer : {MessageBox::IDNO, MessageBox::IDYES}) {
        SCOPED_TRACE(answer);
        Select(*first, Group());
        Type(*first, anna, "LASTNAME", answer == MessageBox::IDYES ? "Saved" : "Dropped");
        boxes->boxes.clear();
        // Set before the poll, because the question comes up while the poll rebuilds the tree.
        boxes->answers = {answer};
        // The heat leaves the day's schedule on the other PC (a temporary activity).
        ++now;
        rows.Set(heat, "flags=flags|32,edited=clock_timestamp()::timestamp");
        {
            AsProgram turn(second->State());
            // The row was changed directly in the table. This stamp for activities is what tells
            // the first window's next poll to read them again.
            second->GetDB()->TimeToRefreshItem("U_ACTIVITY", nullptr);
        }
        Poll(*first);
        ASSERT_EQ(boxes->boxes.size(), 1u);
        EXPECT_EQ(boxes->boxes[0].text, CMiString::GetLangString(24790));
        // The selected group has left the tree, so the selection must have moved on, whichever
        // answer was given.
        EXPECT_NE(first->GetTree()->SelectedRef(), Group());
        EXPECT_EQ(Person(anna, "lastname"), answer == MessageBox::IDYES ? "Saved" : "B");
        // Back on the schedule for the next round.
        ++now;
        rows.Set(heat, "flags=flags & ~32,edited=clock_timestamp()::timestamp");
        AsProgram turn(first->State());
        // The reload drops the model and empties the tree, so the heat is refreshed and the tree
        // rebuilt afterwards. Without this the next round would find no group to select.
        first->PostMessage(KalveroMsg::ReloadEverything);
        ProcessPosted();
        first->RefreshActivities(first->pFindActivity(heat, false), true);
        first->RefreshTree();
        ProcessPosted();
    }
}
