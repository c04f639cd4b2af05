// The participant grid and the participant panel inside the program's main window, logged on
// to the test database: they follow the tree, take the buttons and commands, and empty when
// the model goes.
#include "keldra/db/currentracerecord.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/raceclock.h"
#include "quorlap/main/activitytreewidget.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/main/kalverodlgmaingrid.h"
#include "quorlap/main/participanteditdlg.h"
#include "quorlap/main/toolbar.h"
#include "quorlap/service/datetoshow.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/modeless.h"
#include "tests/db/racerows.h"
#include "tests/quorlap/mainwindow_day.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <ctime>

namespace {
// Display windows that print when asked from outside, or not, unless the profile says else.
class PrintingWindow : public Modeless {
public:
    // The name set here replaces the one from the base class, and it is also the window's title.
    PrintingWindow(CGeneralKalveroDialog* main, CKalveroDB*) : Modeless(1, main) {
        sClassName = "WirePrinting";
    }
    unsigned GetTemplateId() const override { return 1; }
    QString GetTitle() const override { return sClassName; }
};
class QuietWindow : public PrintingWindow {
public:
    QuietWindow(CGeneralKalveroDialog* main, CKalveroDB* db) : PrintingWindow(main, db) {
        sClassName = "WireQuiet";
    }
    // Switches off printing on request from outside; the rest is inherited, so the two windows
    // differ in name and in this answer only.
    bool GetDefaultExternPrint() const override { return false; }
};

// Opens two members of the main window to the tests; LogOnToDay also calls RefreshTree from
// outside the class.
class GridWindow : public TestKalveroDlg {
public:
    explicit GridWindow(std::unique_ptr<CKalveroDB> db) : TestKalveroDlg(std::move(db)) {}
    using CKalveroDlg::HasParticipantPanel;
    using CKalveroDlg::RefreshTree;
};

// A cup with one prepared heat in it, and in the heat Anna with start position 1 and number 7 and
// Bo with 2 and 8, each with a car of their own.
class MainWireGrid : public MainWindowDayTest {
protected:
    void SetUp() override {
        MainWindowDayTest::SetUp();
        cup = rows.Activity("Cup", "Prepared");
        heat = rows.Activity("Heat", "Prepared", cup);
        // No condition, so the cup and the heat are both updated. Subtracting two dates gives
        // whole days: 2000-01-11 would become 10.
        m_Db.Exec("UPDATE activity SET relday=date::date - DATE '2000-01-01',who_to_calculate_result="
                  "'NumberOfLaps',when_to_finish='10',who_to_finish='Lap'");
        car = Car(7);
        anna = Driver("Anna", 1, 7, car);
        bo = Driver("Bo", 2, 8, Car(8));
        window = std::make_unique<GridWindow>(std::make_unique<CKalveroDB>());
        // Comes last because the log-on loads the model; rows added later would need a refresh to
        // be seen.
        LogOnToDay(*window, "GRIDWIN", {heat});
    }
    void TearDown() override {
        // The database is closed while the window still stands, and the base class puts the clocks
        // back only after both are gone.
        LogOff(*window);
        window.reset();
        MainWindowDayTest::TearDown();
    }
    int Car(int number) {
        return m_Db
            .Value(QStringLiteral("INSERT INTO car (name,number,used) VALUES ('Kart',%1,1) RETURNING autoid")
                       .arg(number))
            .toInt();
    }
    // Adds a person and an active participant of the heat and returns the participant's id. A
    // carId of 0 is written as NULL, a driver without a car.
    int Driver(const QString& name, int startPos, int number, int carId) {
        const QString person =
            m_Db.Value("INSERT INTO person (name,lastname) VALUES ('" + name + "','B') RETURNING autoid");
        return m_Db
            .Value(QStringLiteral("INSERT INTO participant (activity,person,active,startpos,number,car,"
                                  "penaltypoint) VALUES (%1,%2,1,%3,%4,%5,0) RETURNING autoid")
                       .arg(heat)
                       .arg(person)
                       .arg(startPos)
                       .arg(number)
                       .arg(carId ? QString::number(carId) : QStringLiteral("NULL")))
            .toInt();
    }
    CKalveroTree& Tree() { return *window->GetTree(); }
    // Grid and panel are made at the log-on, and these helpers don't check for null, so they can
    // be used only after it.
    CKalveroGridCtrl& Grid() { return *window->GetMainGridCtrl(); }
    CKalveroDlgMainGrid& View() { return *window->GetMainGrid(); }
    ParticipantEditDlg& Panel() { return *window->GetParticipantPanel(); }
    // isHidden tells whether the widget itself was hidden. isVisible would also be false whenever
    // the main window is not on screen.
    bool GridShown() const { return !window->GetClient()->findChild<QWidget*>("1150")->isHidden(); }
    // Row 0 is the header, so the names start at row 1 and come in the order shown.
    QString Names() {
        QStringList names;
        for (int row = 1; row < Grid().GetRowCount(); ++row)
            names << Grid().GetItemText(row, View().GetColumnIndex("NAME"));
        return names.join(',');
    }
    // Finds the row through the id column and returns 0, the header's row, when the participant
    // isn't shown. Ask again after each edit, since renumbering can move rows.
    int RowOf(int participant) {
        const int id = View().GetColumnIndex("AUTOID");
        for (int row = 1; row < Grid().GetRowCount(); ++row)
            if (Grid().GetItemText(row, id).toInt() == participant)
                return row;
        return 0;
    }
    void ShowList() { ASSERT_TRUE(Tree().SelectRef({TreeItemKind::ParticipantGroup, heat, 0})); }
    // The column text goes into the statement as it is, so an expression such as "car IS NULL"
    // works too and gives "t" or "f".
    QString Field(int participant, const QString& column) {
        return m_Db.Value(
            QStringLiteral("SELECT %1 FROM participant WHERE autoid=%2").arg(column).arg(participant));
    }

    int cup = 0, heat = 0, car = 0, anna = 0, bo = 0;
    std::unique_ptr<GridWindow> window;
};
} // namespace

// Goes through the three kinds of selection: the participant group shows the grid, a participant
// shows the panel, and the heat itself shows neither.
TEST_F(MainWireGrid, TheTreesSelectionDecidesBetweenGridAndPanel) {
    ASSERT_NE(window->GetMainGrid(), nullptr) << "made at the log-on";
    EXPECT_TRUE(window->HasParticipantPanel());
    EXPECT_EQ(View().GetColumnDefs().size(), 22u);

    ShowList();
    EXPECT_EQ(Names(), "Anna,Bo");
    EXPECT_TRUE(GridShown());
    EXPECT_TRUE(Panel().isHidden());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(window->GetGridButton(i)->isHidden());
    EXPECT_TRUE(window->GetGridButton(0)->isEnabled());
    EXPECT_TRUE(window->GetGridButton(1)->isEnabled());
    // Compared with the model's own rule, because whether drivers may be added depends on the heat
    // and not on the grid.
    EXPECT_EQ(window->GetGridButton(2)->isEnabled(),
              window->pFindActivity(heat, false)->AllowAddParticipant());

    ASSERT_TRUE(Tree().SelectParticipant(heat, bo));
    EXPECT_FALSE(GridShown());
    EXPECT_FALSE(Panel().isHidden());
    EXPECT_EQ(Panel().NumberEdit()->text(), "8");

    ASSERT_TRUE(Tree().SelectActivity(heat));
    EXPECT_FALSE(GridShown());
    EXPECT_TRUE(Panel().isHidden());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(window->GetGridButton(i)->isHidden());
    // The race buttons follow the selected heat at once.
    const TKalveroToolBarCtrl& bar = *window->GetToolBar();
    EXPECT_TRUE(bar.IsButtonEnabled(102));
    EXPECT_FALSE(bar.IsButtonHidden(102));
    EXPECT_TRUE(bar.IsButtonHidden(177));
    EXPECT_TRUE(bar.IsButtonHidden(810));

    // A locked heat is shown without edits and without its save and delete buttons.
    m_Db.Exec(QStringLiteral("UPDATE activity SET status='Locked' WHERE autoid=%1").arg(heat));
    // No poll runs here, so the model is changed by hand to match the row. Selecting the group
    // again then fills the grid for a locked heat.
    window->pFindActivity(heat, false)->SetStatus("Locked");
    ShowList();
    EXPECT_TRUE(GridShown());
    EXPECT_TRUE(View().IsReadOnly());
    EXPECT_FALSE(window->GetGridButton(0)->isEnabled());
    EXPECT_FALSE(window->GetGridButton(1)->isEnabled());
    // A click in column 0 marks a row in an open heat; here it must do nothing.
    Grid().SendMessageToParent(RowOf(anna), 0, GridNotify::NM_CLICK);
    EXPECT_FALSE(View().IsAnyRowMarked());
}

TEST_F(MainWireGrid, GridNotificationsButtonsAndCommandsReachTheViews) {
    ShowList();
    // An edit through the grid window's own path renumbers and marks; the save button writes it.
    const int start = View().GetColumnIndex("STARTPOS");
    const int annaRow = RowOf(anna);
    Grid().SendMessageToParent(annaRow, start, GridNotify::NM_CLICK);
    // Anna goes from 1 to 2 and Bo moves up to 1 in exchange. Both rows have changed, so both are
    // marked, and after the save the two fields read "21".
    ASSERT_TRUE(Grid().ValidateAndModifyCellContents(annaRow, start, "2"));
    EXPECT_TRUE(View().IsRowMarked(RowOf(anna)));
    EXPECT_TRUE(View().IsRowMarked(RowOf(bo)));
    window->GetGridButton(0)->click();
    EXPECT_EQ(Field(anna, "startpos") + Field(bo, "startpos"), "21");
    EXPECT_FALSE(View().IsAnyRowMarked());

    // The same save through the command table.
    Grid().SendMessageToParent(RowOf(anna), start, GridNotify::NM_CLICK);
    // The way back: Anna takes 1 again and Bo 2, which gives "12". The rows are looked up anew
    // because the first save may have reordered them.
    ASSERT_TRUE(Grid().ValidateAndModifyCellContents(RowOf(anna), start, "1"));
    window->OnCommand(1100);
    EXPECT_EQ(Field(anna, "startpos") + Field(bo, "startpos"), "12");

    // A click on the mark column marks; delete removes that row only.
    Grid().SendMessageToParent(RowOf(bo), 0, GridNotify::NM_CLICK);
    ASSERT_TRUE(View().IsRowMarked(RowOf(bo)));
    // Anna's row is not marked, so it has to survive the delete.
    window->GetGridButton(1)->click();
    EXPECT_EQ(m_Db.Value(QStringLiteral("SELECT count(*) FROM participant WHERE autoid=%1").arg(bo)), "0");
    EXPECT_EQ(Names(), "Anna");

    // New in the grid and command 405 open the add-driver dialog for the shown or selected heat.
    std::vector<int> asked;
    // The hook notes the heat's id in place of a dialog. The grid's button takes the heat from the
    // list shown and command 405 takes it from the tree, so the same id is expected twice.
    window->SetAddDriverHook([&](int id) { asked.push_back(id); });
    window->GetGridButton(2)->click();
    ASSERT_TRUE(Tree().SelectActivity(heat));
    window->OnCommand(405);
    EXPECT_EQ(asked, (std::vector<int>{heat, heat}));

    // 390: the heat's drivers give up their cars.
    ASSERT_EQ(Field(anna, "car"), QString::number(car));
    window->OnCommand(390);
    EXPECT_EQ(Field(anna, "car IS NULL"), "t");
}

TEST_F(MainWireGrid, ThePollRefillsThePanelAndDropsAndLogOffEmptyBoth) {
    ASSERT_TRUE(Tree().SelectParticipant(heat, anna));
    ASSERT_EQ(Panel().NumberEdit()->text(), "7");
    ASSERT_EQ(Panel().PenaltyPoints().edit->text(), "0");
    // Another program gives Anna penalty points: the poll's panel mark refills the panel.
    ++now;
    m_Db.Exec(
        QStringLiteral("UPDATE participant SET penaltypoint=3,edited=clock_timestamp()::timestamp WHERE "
                       "autoid=%1")
            .arg(anna));
    // The row's edited time alone is not noticed. This stamp tells the poll that participants have
    // changed, and the poll then reads the row.
    window->GetDB()->TimeToRefreshItem("U_PARTICIPANT", nullptr);
    window->Manager().RefreshPoll();
    EXPECT_EQ(Panel().PenaltyPoints().edit->text(), "3");

    ShowList();
    ASSERT_EQ(Names(), "Anna,Bo");
    ++now;
    window->PostMessage(KalveroMsg::ReloadEverything);
    ProcessPosted();
    // The one row left is the header.
    EXPECT_EQ(Grid().GetRowCount(), 1) << "the model was dropped: no rows of it are left";
    EXPECT_EQ(View().GetCurrentActivityId(), 0);
    EXPECT_EQ(Panel().NumberEdit()->text(), "");

    // The drop emptied the tree as well, so it has to be filled again before anything can be
    // selected.
    window->RefreshTree();
    ProcessPosted();
    ShowList();
    // Selecting the driver fills the panel and going back to the list fills the grid, so the
    // log-off has something to clear in both.
    ASSERT_TRUE(Tree().SelectParticipant(heat, anna));
    ShowList();
    window->CloseDbDirect();
    EXPECT_EQ(Grid().GetRowCount(), 1);
    EXPECT_FALSE(GridShown());
    EXPECT_EQ(Panel().NumberEdit()->text(), "");
    // Commands after the log-off find nothing to act on.
    window->OnCommand(1100);
    window->OnCommand(1040);
    EXPECT_TRUE(boxes->boxes.empty());
}

TEST_F(MainWireGrid, ThePrintButtonIsOnWhileAnOpenWindowPrints) {
    const TKalveroToolBarCtrl& bar = *window->GetToolBar();
    EXPECT_FALSE(bar.IsButtonEnabled(459));
    // An open window is not enough: this one doesn't print on request, so the button stays off.
    window->Opener().OpenAlways<QuietWindow>();
    EXPECT_FALSE(bar.IsButtonEnabled(459));
    Modeless* printing = window->Opener().OpenAlways<PrintingWindow>();
    EXPECT_TRUE(bar.IsButtonEnabled(459));
    printing->OnOK();
    // A closed window is deleted through a deferred event, which is sent here by hand. After this
    // line printing no longer points to a living window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(bar.IsButtonEnabled(459));
}
