/*
 * Checks how participants of a race are dealt into its groups, from the pure ordering rules
 * through the SQL conditions and the planned inserts up to the buttons of the moving window. The
 * fixture builds one race twice, as database rows and as Activity objects with the same ids,
 * because the code under test reads both and the tests compare both afterwards. A move runs from
 * the source grid to the chosen groups, a removal goes back the other way. Each command is judged
 * by rows per group, stamps in the refresh table and prompted messages, also when the database
 * refuses a row halfway.
 */
#include "keldra/db/participantmoves.h"
#include "keldra/model/participant.h"
#include "quorlap/views/movingparticipantdlg.h"
#include "tests/quorlap/tablegrid_support.h"

#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <map>

namespace {
// Participants of a race kept apart from any database.
class LooseParticipants {
public:
    // The returned pointers stay valid as long as this object lives: growing m_Owned moves the
    // unique_ptrs, not the participants they hold. The last constructor argument counts on across
    // calls, so no two participants share it.
    std::vector<const ParticiPant*> Numbered(std::initializer_list<int> numbers) {
        std::vector<const ParticiPant*> list;
        for (int n : numbers) {
            auto p = std::make_unique<ParticiPant>(nullptr, QString(), QString(), 0, 0,
                                                   static_cast<int>(m_Owned.size()) + 1);
            p->GetCar().number = n;
            // The raw pointer has to be taken before the move, which leaves p null.
            list.push_back(p.get());
            m_Owned.push_back(std::move(p));
        }
        return list;
    }

private:
    std::vector<std::unique_ptr<ParticiPant>> m_Owned;
};

// Keeps the order of the list, so comparing the result checks the order and not just the content.
std::vector<int> NumbersOf(const std::vector<const ParticiPant*>& list) {
    std::vector<int> numbers;
    for (const auto* p : list)
        numbers.push_back(p->GetCar().number);
    return numbers;
}

// The input runs downwards, so the rule must sort by number before it spreads. With three groups
// it then takes every third number, from 1, from 2 and from 3: 1,4,7 then 2,5,8 then 3,6,9.
TEST(PersonsMoveOrder, SpreadTakesNumbersByTheirPlaceInTheGroups) {
    LooseParticipants loose;
    std::mt19937 engine(1);
    EXPECT_EQ(
        NumbersOf(OrderForRule(MoveRule::Spread, loose.Numbered({9, 8, 7, 6, 5, 4, 3, 2, 1}), 3, engine)),
        (std::vector<int>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
}

// Two engines with the same seed must give the same order, so the rule may draw chance from
// nowhere but the engine passed in. The input is already ascending and serves as the expected
// result once the drawn order is sorted.
TEST(PersonsMoveOrder, RandomOrderIsAPermutationDrawnFromTheEngine) {
    LooseParticipants loose;
    const auto list = loose.Numbered({1, 2, 3, 4, 5, 6, 7, 8});
    std::mt19937 a(42), b(42);
    const auto first = NumbersOf(OrderForRule(MoveRule::Random, list, 1, a));
    EXPECT_EQ(first, NumbersOf(OrderForRule(MoveRule::Random, list, 1, b)));
    auto sorted = first;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, NumbersOf(list));
}

// A race with ten participants (numbers 1-10) and six groups: rounds 1 and 2, groups 1-3 each.
class PersonsMovesTest : public TableGridTest {
protected:
    // Objects are linked and filled while this method still owns them and go to m_Main last. Later
    // code reaches them through raw pointers or by id.
    void SetUp() override {
        TableGridTest::SetUp();
        RaceRows rows{m_Db};
        m_Race = rows.Activity("Race", "Prepared");
        auto race = std::make_unique<Activity>(m_Race, "Race");
        Prepare(*race);
        // Taken now because race is null once it has been moved into m_Main; the object itself
        // keeps its address.
        m_RacePtr = race.get();
        std::vector<std::unique_ptr<Activity>> groups;
        // Round is the outer loop, so m_Groups holds round 1 at 0-2 and round 2 at 3-5. Group 1 of
        // round 2 is therefore index 3.
        for (int set = 1; set <= 2; ++set)
            for (int grouping = 1; grouping <= 3; ++grouping) {
                const int id = rows.Activity(QString("G%1-%2").arg(set).arg(grouping), "Prepared", m_Race);
                rows.Set(id, QString("groupset=%1,grouping=%2").arg(set).arg(grouping));
                auto g = std::make_unique<Activity>(id, "G");
                Prepare(*g);
                g->SetGroupSet(set);
                g->SetGrouping(grouping);
                g->SetParentId(m_Race);
                // The race gets a plain pointer to its child, which stays good when the unique_ptr
                // moves on into groups and then into m_Main.
                ASSERT_TRUE(race->WeAddChildHere(g.get()));
                m_Groups.push_back(id);
                groups.push_back(std::move(g));
            }
        for (int n = 1; n <= 10; ++n) {
            const int person =
                V(QString("INSERT INTO person (name) VALUES ('P%1') RETURNING autoid").arg(n)).toInt();
            const int id =
                V(QString("INSERT INTO participant (activity,person,number,active,transponder) VALUES "
                          "(%1,%2,%3,1,%4) RETURNING autoid")
                      .arg(m_Race)
                      .arg(person)
                      .arg(n)
                      .arg(7000 + n))
                    .toInt();
            // Uses the id of the inserted row, so the model and the table speak of the same
            // participant. Number 4, for instance, has transponder 7004 in both.
            ParticiPant* p = race->GetAddParticiPant(id);
            p->GetPerson() = Person(person, QString("P%1").arg(n));
            p->GetCar().number = n;
            p->GetCar().transponder = 7000 + n;
            p->SetActive(true);
            p->SetActivity(race.get());
            m_Participants.push_back(p);
        }
        m_Main.AddActivity(std::move(race));
        for (auto& g : groups)
            m_Main.AddActivity(std::move(g));
        m_Main.selectedId = m_Race;
    }
    static void Prepare(Activity& a) {
        a.SetStatus("Prepared");
        a.SetRefreshPPFlag(true);
        a.SetRefreshLapFlag(true);
    }
    std::vector<Activity*> Groups() const { return m_RacePtr->GetChildren(); }
    // Widens to const pointers as the ordering and planning functions take them, in number order:
    // index 0 is number 1.
    std::vector<const ParticiPant*> All() const { return {m_Participants.begin(), m_Participants.end()}; }
    // Rows per group, in group order.
    QString CountsPerGroup() const {
        // The count is a subquery for each group and not a join, so an empty group still yields
        // its 0 and the text has six places, such as "3,0,0,0,0,0".
        return V(
            "SELECT string_agg(n::text,',' ORDER BY groupset,grouping) FROM (SELECT a.groupset,a.grouping,"
            "(SELECT count(*) FROM participant p WHERE p.activity=a.autoid) n FROM activity a WHERE parent=" +
            QString::number(m_Race) + ") x");
    }
    // Counts the notices of one type, which tells a single stamp for a whole command from one
    // stamp per participant.
    QString Stamps(const QString& type) const {
        return V("SELECT count(*) FROM refresh WHERE type='" + type + "'");
    }
    MovingParticipantDlg* Open() {
        auto* w = new MovingParticipantDlg(&m_Main, m_Conn);
        w->SetProfile(&m_Ini);
        m_Main.AddAndCreatThisDialog(w);
        return w;
    }
    // Takes rows of the list box, where row 0 is not a group: row 1 is m_Groups[0] and row 4 is
    // m_Groups[3]. Rows selected earlier stay selected.
    static void SelectGroups(MovingParticipantDlg* w, std::initializer_list<int> items) {
        for (int i : items)
            w->GroupList()->item(i)->setSelected(true);
    }
    // Qt ignores click() on a disabled button, so a button wrongly disabled shows up as a command
    // that changed nothing.
    static void Click(MovingParticipantDlg* w, int id) {
        dynamic_cast<QAbstractButton*>(w->Control(id))->click();
    }

    int m_Race = 0;
    // Not owned; m_Main holds the race after SetUp.
    Activity* m_RacePtr = nullptr;
    std::vector<int> m_Groups;
    std::vector<ParticiPant*> m_Participants;
};

// The condition 1=2 matches no row, so without a race both grids stay empty, and without a chosen
// group only the target does. With groups chosen, the source drops those already in one of them.
// It compares persons, since one person has a separate participant row in each activity.
TEST_F(PersonsMovesTest, SourceAndTargetFollowTheChosenGroups) {
    const QString race = QString::number(m_Race);
    const QString g = QString("%1,%2").arg(m_Groups[0]).arg(m_Groups[3]);
    const std::vector<Activity*> chosen{Groups()[0], Groups()[3]};
    struct Case {
        const Activity* race;
        std::vector<Activity*> groups;
        QString source, target;
    } cases[] = {
        {nullptr, {}, "1=2", "1=2"},
        {m_RacePtr, {}, "PARTICIPANT.ACTIVE=1 AND PARTICIPANT.ACTIVITY=" + race, "1=2"},
        {m_RacePtr, chosen,
         "PARTICIPANT.ACTIVE=1 AND PARTICIPANT.ACTIVITY=" + race +
             " AND NOT EXISTS(SELECT 1 FROM DBA.PARTICIPANT PA WHERE PA.ACTIVITY in(" + g +
             ") AND PA.PERSON=PERSON.AUTOID)",
         "PARTICIPANT.ACTIVE=1 AND ACTIVITY.AUTOID in(" + g + ")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MoveSourceWhere(c.race, c.groups), c.source);
        EXPECT_EQ(MoveTargetWhere(c.race, c.groups), c.target);
    }
}

// Ten participants over three groups make 3 each with one left over, which goes to group 1: 4,3,3.
// Both rounds deal out the whole field again, so 20 rows arise from 10 participants.
TEST_F(PersonsMovesTest, DealingGivesTheLowerGroupsTheExtraParticipantsInEveryRound) {
    auto* w = Open();
    EXPECT_EQ(w->GroupList()->count(), 7);
    // The header counts as a row, hence the minus one.
    EXPECT_EQ(w->GetGridCtrl()->GetRowCount() - 1, 10) << "no group chosen: all of the race";
    EXPECT_EQ(w->GetTargetGridCtrl()->GetRowCount() - 1, 0);
    Click(w, MovingParticipantDlg::kSelectGroupsId);
    // Row 0 does not stand for a group, so the button that selects the groups must leave it out.
    EXPECT_FALSE(w->GroupList()->item(0)->isSelected());
    Click(w, MovingParticipantDlg::kByNumberId);
    Click(w, MovingParticipantDlg::kMarkSourceId);
    ASSERT_TRUE(w->Control(MovingParticipantDlg::kMoveId)->isEnabled());
    Click(w, MovingParticipantDlg::kMoveId);
    EXPECT_EQ(CountsPerGroup(), "4,3,3,4,3,3");
    // Dealing by number cuts the ordered list into blocks, so group 1 gets 1 to 4 and not every
    // third number.
    EXPECT_EQ(
        V("SELECT string_agg(p.number::text,',' ORDER BY p.number) FROM participant p JOIN activity a ON "
          "a.autoid=p.activity WHERE a.groupset=2 AND a.grouping=1 AND a.parent=" +
          QString::number(m_Race)),
        "1,2,3,4");
    // The copies carry number and transponder of the race entry, but start position 0.
    EXPECT_EQ(V("SELECT count(*) FROM participant p JOIN activity a ON a.autoid=p.activity WHERE a.parent=" +
                QString::number(m_Race) + " AND p.transponder=7000+p.number AND p.startpos=0"),
              "20");
    EXPECT_EQ(Stamps("U_PARTICIPANT"), "1");
    EXPECT_EQ(w->GetGridCtrl()->GetRowCount() - 1, 0) << "the moved persons left the source";
    EXPECT_EQ(w->GetTargetGridCtrl()->GetRowCount() - 1, 20);
}

// An inactive participant goes behind the active ones whatever the number, so 1 ends up after 10.
// The second half shows that a plan without entries writes nothing: no insert, no stamp, and 0 as
// the result.
TEST_F(PersonsMovesTest, ByNumberPutsThoseInTheRaceFirstAndSkipsPersonsAlreadyInAGroup) {
    m_Participants[0]->SetActive(false); // number 1 is out of the race
    std::mt19937 engine(3);
    const auto order = OrderForRule(MoveRule::ByNumber, All(), 1, engine);
    EXPECT_EQ(NumbersOf(order), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 1}));

    Activity* first = Groups()[0];
    // Id 999 differs from the race entry's id while the person is the same, so only a comparison
    // by person can find the match.
    ParticiPant* there = first->GetAddParticiPant(999);
    there->GetPerson() = Person(m_Participants[1]->GetPerson().AutoId, "P2");
    const auto plan =
        PlanMoveToGroups(*m_RacePtr, {first}, {m_Participants[1]}, MoveRule::EveryGroup, engine);
    EXPECT_TRUE(plan.empty());
    // The connection's count runs on from earlier statements, so the test compares it before and
    // after.
    const int inserts = m_Conn->Count("INSERT");
    EXPECT_EQ(WriteGroupEntries(m_Conn, plan), 0);
    EXPECT_EQ(Stamps("U_PARTICIPANT"), "0");
    EXPECT_EQ(m_Conn->Count("INSERT"), inserts);
}

// The move arrow needs marked source rows, chosen groups and, for a dealing rule, a valid group
// set. Marks in both grids at once switch off both arrows, as the direction would be unclear.
TEST_F(PersonsMovesTest, TheArrowsFollowTheMarksAndTheRule) {
    auto* w = Open();
    auto on = [&](int id) { return w->Control(id)->isEnabled(); };
    EXPECT_FALSE(on(MovingParticipantDlg::kMoveId)) << "nothing marked, no group";
    SelectGroups(w, {1, 4});
    w->GetTableGrid()->MarkRow(1, true);
    // Marking through the grid is followed by an explicit update of the buttons, here and below,
    // before their state is read.
    w->EnableButtons();
    EXPECT_TRUE(on(MovingParticipantDlg::kMoveId));
    Click(w, MovingParticipantDlg::kSpreadId);
    EXPECT_TRUE(on(MovingParticipantDlg::kMoveId)) << "round 1 and 2, group 1 each: a valid set";
    // Leaves rows 1 and 3 selected, which are groups 1 and 3 of round 1 with a gap at group 2.
    w->GroupList()->item(4)->setSelected(false);
    SelectGroups(w, {3}); // group 3 without group 2
    w->GetTableGrid()->MarkRow(1, true);
    w->EnableButtons();
    EXPECT_FALSE(on(MovingParticipantDlg::kMoveId)) << "a dealing rule needs a valid group set";
    Click(w, MovingParticipantDlg::kEveryGroupId);
    EXPECT_TRUE(on(MovingParticipantDlg::kMoveId));
    EXPECT_FALSE(on(MovingParticipantDlg::kRemoveId));

    // Fills the target grid, as there would otherwise be no row to mark for the removal.
    Click(w, MovingParticipantDlg::kMoveId);
    Click(w, MovingParticipantDlg::kMarkTargetId);
    w->GetTableGrid()->MarkRow(1, true);
    w->EnableButtons();
    EXPECT_FALSE(on(MovingParticipantDlg::kMoveId)) << "a target row is marked";
    EXPECT_FALSE(on(MovingParticipantDlg::kRemoveId)) << "a source row is marked";
    Click(w, MovingParticipantDlg::kUnmarkSourceId);
    EXPECT_TRUE(on(MovingParticipantDlg::kRemoveId));
}

// The removal is tried twice on the same three rows: first with a lap that makes the database
// refuse one of them, then without it. Database, stamps and loaded model must change together or
// not at all.
TEST_F(PersonsMovesTest, RemovingDeletesInOneTransactionAndForgetsTheRowsAtOnce) {
    auto* w = Open();
    SelectGroups(w, {1});
    w->GetTableGrid()->MarkRow(1, true);
    w->GetTableGrid()->MarkRow(2, true);
    w->GetTableGrid()->MarkRow(3, true);
    w->EnableButtons();
    Click(w, MovingParticipantDlg::kMoveId);
    ASSERT_EQ(CountsPerGroup(), "3,0,0,0,0,0");
    // The main model has loaded the group's rows.
    Activity* group = Groups()[0];
    const QStringList ids =
        V("SELECT string_agg(autoid::text,',' ORDER BY autoid) FROM participant WHERE activity=" +
          QString::number(group->AutoId))
            .split(',');
    // Takes the ids the database gave out, so that the removal can find the same participants in
    // the model.
    for (const QString& id : ids)
        group->GetAddParticiPant(id.toInt())->SetActive(true);
    // The lap hangs on the middle id, so an ordinary row lies on either side of the refused one
    // and a partial delete would show in the counts.
    m_Db.Exec("INSERT INTO lap (autoid,participant) VALUES (1," + ids[1] + ")");

    Click(w, MovingParticipantDlg::kMarkTargetId);
    TestPrompter().Clear();
    Click(w, MovingParticipantDlg::kRemoveId);
    EXPECT_EQ(CountsPerGroup(), "3,0,0,0,0,0") << "a refused row keeps them all";
    EXPECT_EQ(TestPrompter().Texts().size(), 1);
    EXPECT_EQ(Stamps("I_D_ACTIVITY"), "0");
    EXPECT_EQ(group->GetParticipants().size(), 3u);
    EXPECT_FALSE(m_Conn->InTransaction());

    m_Db.Exec("DELETE FROM lap");
    Click(w, MovingParticipantDlg::kMarkTargetId);
    Click(w, MovingParticipantDlg::kRemoveId);
    EXPECT_EQ(CountsPerGroup(), "0,0,0,0,0,0");
    EXPECT_EQ(Stamps("I_D_ACTIVITY"), "1");
    EXPECT_EQ(Stamps("I_D_GENERATESTARTPOS"), "1");
    EXPECT_TRUE(group->GetParticipants().empty()) << "the loaded heat forgets them at once";
    // The source had left these three out because they were in the chosen group; with their group
    // rows gone it lists all ten again.
    EXPECT_EQ(w->GetGridCtrl()->GetRowCount() - 1, 10);
}

// The trigger refuses number 3 while the other nine would pass, so rows accepted earlier in the
// same write must disappear again.
TEST_F(PersonsMovesTest, AFailingInsertKeepsNothing) {
    m_Db.Exec(
        "CREATE FUNCTION refuse_third() RETURNS trigger AS $$ BEGIN "
        "IF NEW.number = 3 AND NEW.startpos = 0 THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ "
        "LANGUAGE plpgsql");
    // Created after SetUp has inserted the race's own number 3, so it acts only on the entries
    // written by the move.
    m_Db.Exec("CREATE TRIGGER refuse_third BEFORE INSERT ON participant FOR EACH ROW EXECUTE FUNCTION "
              "refuse_third()");
    std::mt19937 engine(1);
    TestPrompter().Clear();
    const auto plan = PlanMoveToGroups(*m_RacePtr, {Groups()[0]}, All(), MoveRule::EveryGroup, engine);
    // A failure gives -1, which callers can tell from the 0 of an empty plan.
    EXPECT_EQ(WriteGroupEntries(m_Conn, plan), -1);
    EXPECT_EQ(CountsPerGroup(), "0,0,0,0,0,0");
    EXPECT_EQ(Stamps("U_PARTICIPANT"), "0");
    EXPECT_EQ(TestPrompter().Texts().size(), 1);
}

// Without a selected race the title is the bare text and the group list is empty. After the
// selection changes, a forced refresh adds the race's id and name to the title.
TEST_F(PersonsMovesTest, TheWindowOpensByNameAndStaysQuietWithoutARace) {
    {
        // Only constructed, with neither main window nor connection: the name must be known before
        // a window is created.
        MovingParticipantDlg probe(nullptr, nullptr);
        EXPECT_EQ(probe.GetWindowName(), "MovingParticipantDlg");
    }
    m_Main.selectedId = 0;
    auto* w = Open();
    EXPECT_EQ(w->windowTitle(), CMiString::GetLangString(602));
    EXPECT_EQ(w->GroupList()->count(), 0);
    for (int id : {TableEditDlg::kSaveId, TableEditDlg::kNewId, TableEditDlg::kDeleteId})
        EXPECT_TRUE(w->GetButton(id)->isHidden());
    m_Main.selectedId = m_Race;
    w->ForceRefresh();
    EXPECT_EQ(w->windowTitle(), CMiString::GetLangString(602) + " " + QString::number(m_Race) + " Race");
}
} // namespace
