// Participants taken out of a race's group leave the program's own main window at once: its
// model, tree, participant grid and an open start grid of the group.
#include "keldra/model/participant.h"
#include "quorlap/main/activitymanagerprogress.h"
#include "quorlap/main/activitytreewidget.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/movingparticipantdlg.h"
#include "quorlap/views/startgridwindows.h"
#include "tests/quorlap/mainwindow_day.h"

#include <QAbstractButton>
#include <QListWidget>

namespace {
class MovesWindow : public TestKalveroDlg {
public:
    explicit MovesWindow(std::unique_ptr<CKalveroDB> db) : TestKalveroDlg(std::move(db)) {}
    using CKalveroDlg::RefreshTree;
};

int GhostsIn(const CGridCtrl& grid) {
    int n = 0;
    for (int row = 0; row < grid.GetRowCount(); ++row)
        for (int col = 0; col < grid.GetColumnCount(); ++col)
            n += grid.GetItemText(row, col).startsWith("Ghost") ? 1 : 0;
    return n;
}

void Click(QWidget* w, int id) {
    auto* button = dynamic_cast<QAbstractButton*>(w->findChild<QWidget*>(QString::number(id)));
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

// Every window follows the tree's selection; this start grid stays on one group meanwhile.
class GroupStartGrid : public StartGridDlg {
public:
    GroupStartGrid(CGeneralKalveroDialog* main, int group)
        : StartGridDlg(main, main->GetDB()), m_Group(group) {}
    Activity* GetActivityToBeUsed() override { return m_pMainWindow->pFindActivity(m_Group, false); }

private:
    int m_Group;
};

// A race with one group and three drivers, logged on as the tree shows them.
class RaceWithGroupDay : public MainWindowDayTest {
protected:
    void Build(bool driversInGroup, const QString& user) {
        race = rows.Activity("Race", "Prepared");
        group = rows.Activity("Group", "Prepared", race);
        rows.Set(group, "groupset=1,grouping=1");
        m_Db.Exec("UPDATE activity SET relday=date::date - DATE '2000-01-01'");
        for (int n = 1; n <= 3; ++n) {
            const QString person = m_Db.Value(
                QStringLiteral("INSERT INTO person (name,lastname) VALUES ('Ghost%1','L') RETURNING autoid")
                    .arg(n));
            for (int activity : {race, group}) {
                if (activity == group && !driversInGroup)
                    continue;
                const int seat = m_Db.Value(QStringLiteral("INSERT INTO participant (activity,person,active,"
                                                           "startpos,number) VALUES (%1,%2,1,%3,%3) "
                                                           "RETURNING autoid")
                                                .arg(activity)
                                                .arg(person)
                                                .arg(n))
                                     .toInt();
                (activity == race ? raceSeats : groupSeats).push_back(seat);
            }
        }
        window = std::make_unique<MovesWindow>(std::make_unique<CKalveroDB>());
        LogOnToDay(*window, user, {race, group});
    }
    void TearDown() override {
        LogOff(*window);
        window.reset();
        MainWindowDayTest::TearDown();
    }
    CKalveroTree& Tree() { return *window->GetTree(); }

    int race = 0, group = 0;
    std::vector<int> raceSeats, groupSeats;
    std::unique_ptr<MovesWindow> window;
};

// Three drivers are in both.
class PersonsMovesMainWindow : public RaceWithGroupDay {
protected:
    void SetUp() override {
        RaceWithGroupDay::SetUp();
        Build(true, "MOVESWIN");
    }
};
} // namespace

TEST_F(PersonsMovesMainWindow, RemovedParticipantsLeaveTheModelTreeGridAndStartGridAtOnce) {
    ASSERT_TRUE(Tree().SelectRef({TreeItemKind::ParticipantGroup, group, 0}));
    EXPECT_EQ(GhostsIn(*window->GetMainGridCtrl()), 3);
    auto* starts = new GroupStartGrid(window.get(), group);
    window->AddAndCreatThisDialog(starts);
    ASSERT_NE(starts->GetGridCtrl(), nullptr);
    EXPECT_EQ(GhostsIn(*starts->GetGridCtrl()), 3);
    // The moving window works on the race selected in the tree.
    ASSERT_TRUE(Tree().SelectActivity(race));
    MovingParticipantDlg* moves = window->Opener().OpenAlways<MovingParticipantDlg>();
    for (int seat : groupSeats)
        EXPECT_NE(Tree().ItemOf({TreeItemKind::Participant, group, seat}), nullptr) << seat;

    ASSERT_EQ(moves->GroupList()->count(), 2);
    moves->GroupList()->item(1)->setSelected(true);
    Click(moves, MovingParticipantDlg::kMarkTargetId);
    Click(moves, MovingParticipantDlg::kRemoveId);
    ASSERT_EQ(m_Db.Value(QStringLiteral("SELECT count(*) FROM participant WHERE activity=%1").arg(group)),
              "0");

    // No poll and no posted message has run: the command itself reached every view.
    const Activity* loaded = window->pFindActivity(group, false);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->GetParticipants().empty());
    for (int seat : groupSeats)
        EXPECT_EQ(Tree().ItemOf({TreeItemKind::Participant, group, seat}), nullptr) << seat;
    EXPECT_EQ(GhostsIn(*starts->GetGridCtrl()), 0);
    ASSERT_TRUE(Tree().SelectRef({TreeItemKind::ParticipantGroup, group, 0}));
    EXPECT_EQ(GhostsIn(*window->GetMainGridCtrl()), 0);
    // The race keeps its own drivers.
    EXPECT_EQ(window->pFindActivity(race, false)->GetParticipants().size(), 3u);
    EXPECT_NE(Tree().ItemOf({TreeItemKind::Participant, race, raceSeats[0]}), nullptr);
}

namespace {
// The coming-heats window kept on one group of a race whose drivers are not in it yet.
class ComingHeatsGroup : public NextRunStartGridDlg {
public:
    ComingHeatsGroup(CGeneralKalveroDialog* main, int group)
        : NextRunStartGridDlg(main, main->GetDB()), m_Group(group) {}
    Activity* GetActivityToBeUsed() override { return m_pMainWindow->pFindActivity(m_Group, false); }
    void Tick() { OnTimer(kRefreshTimerId); }

private:
    int m_Group;
};

// The group is still empty.
class ComingHeatsAfterAMove : public RaceWithGroupDay {
protected:
    void SetUp() override {
        RaceWithGroupDay::SetUp();
        Build(false, "COMINGWIN");
    }
};

TEST_F(ComingHeatsAfterAMove, TheComingHeatsShowTheMovedDriversEvenWhenTheirTickFellInTheReload) {
    auto* coming = new ComingHeatsGroup(window.get(), group);
    window->AddAndCreatThisDialog(coming);
    coming->Tick();
    ASSERT_EQ(GhostsIn(*coming->GetGridCtrl()), 0);

    ASSERT_TRUE(window->GetTree()->SelectActivity(race));
    MovingParticipantDlg* moves = window->Opener().OpenAlways<MovingParticipantDlg>();
    moves->GroupList()->item(1)->setSelected(true);
    Click(moves, MovingParticipantDlg::kMarkSourceId);
    Click(moves, MovingParticipantDlg::kMoveId);
    ASSERT_EQ(m_Db.Value(QStringLiteral("SELECT count(*) FROM participant WHERE activity=%1").arg(group)),
              "3");

    // The window's second comes while the main window's poll reloads the moved drivers: a load
    // long enough that the load window runs waiting events.
    int64_t loadMs = 0;
    WaitAbortLoadProgress::SetClock([&] { return loadMs += 1000; });
    const struct Restore {
        ~Restore() { WaitAbortLoadProgress::SetClock({}); }
    } restore;
    int ticksInLoad = 0;
    QMetaObject::invokeMethod(
        coming,
        [&] {
            ticksInLoad += window->Manager().IsLoading() ? 1 : 0;
            coming->Tick();
        },
        Qt::QueuedConnection);
    ++now;
    window->Manager().RefreshPoll();
    ASSERT_EQ(ticksInLoad, 1) << "the tick ran inside the load";
    ASSERT_EQ(window->pFindActivity(group, false)->GetParticipants().size(), 3u);
    coming->Tick();
    EXPECT_EQ(GhostsIn(*coming->GetGridCtrl()), 3);
}
} // namespace
