/*
 * Drives drag and drop in the tree and checks what reaches the database, the tree and the user.
 * Activities and entries are made twice under the same ids, once by SQL and once in the model,
 * because the tree shows the model while a drop writes to the real tables. A test adds its rows,
 * refreshes the tree, calls StartDragOf or DropOn and then reads the tables back through the
 * fixture's own connection. A dropped heat gets a new time, a dropped participant exchanges
 * drivers after a question, and a refused drop must leave the rows as they were.
 */
#include "fixtures/tree_standin.h"
#include "keldra/db/kalverodb.h"
#include "keldra/model/transponder.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/raceclock.h"
#include "tests/support/dbfixture.h"
#include "tests/support/recordingprompter.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

namespace {
const QString Day = QStringLiteral("2026-06-10");

MiCDateTime At(const QString& text) {
    MiCDateTime t;
    t.SetAsDateTime(text, MiCDateTime::DateAndTime);
    return t;
}

// Rows and model of the same race; the tree writes through a real connection.
class TreeDrag : public DbTest {
protected:
    void SetUp() override {
        LoadEnglishTexts();
        // Schedule mode is where heats can be dragged. Tests that need the hierarchy set 23 back
        // to 0 and refresh the tree.
        SetValueGeneralSettings(23, 1, nullptr);
        SetValueGeneralSettings(18, 1, nullptr);
        const int64_t now = At(Day + " 12:00:00").GetSeconds();
        RaceClock::SetLocalClock([now] { return now; });
        m_Db.Exec("INSERT INTO granteduser (granteduser, raceadmin) VALUES ('KALVEROROOT', 0)");
        ASSERT_TRUE(m_Conn.Open(m_Db.CreateUser("TREE", "pw", true), "pw"));
        m.db = &m_Conn;
        // The prompter is shared between tests, and texts left by an earlier one would spoil the
        // comparisons with Texts().
        TestPrompter().Clear();
    }
    // Both the clock and the table of short transponder numbers are global, so they are reset here
    // and not left to the fixture's destruction.
    void TearDown() override {
        RaceClock::SetLocalClock({});
        Transponder::long_short.clear();
    }

    Activity* Heat(int id, const QString& status, const QString& time, int parent = 0) {
        // Parent 0 is stored as NULL, the table's form of a top-level activity. The old edited
        // date of 2000 lets a test tell a later write of that column from this insert.
        m_Db.Exec(
            QStringLiteral("INSERT INTO dba.activity (autoid, name, status, parent, flags, date, edited) "
                           "VALUES (%1, 'H%1', '%2', %3, 0, '%4', '2000-01-01')")
                .arg(id)
                .arg(status)
                .arg(parent ? QString::number(parent) : QStringLiteral("NULL"))
                .arg(time));
        return m.Add(id, QStringLiteral("H%1").arg(id), status, parent, time);
    }
    // person 0: an entry without a driver.
    ParticiPant* Entry(Activity* heat, int id, int person, int startPos, int number, bool active = true) {
        // The person may already exist, as in the case with person 5 on both entries or in a later
        // round of a loop that doesn't empty this table. The existing row is then kept.
        if (person)
            m_Db.Exec(QStringLiteral(
                          "INSERT INTO dba.person (autoid, name) VALUES (%1, 'P%1') ON CONFLICT DO NOTHING")
                          .arg(person));
        // The car shares the participant's id, and its transponder follows from its number: car 7
        // gets 4000007.
        m_Db.Exec(
            QStringLiteral("INSERT INTO dba.car (autoid, name, number, transponder) VALUES (%1, 'C', %2, %3)")
                .arg(id)
                .arg(number)
                .arg(4000000 + number));
        // The last value gives entries 11 and 12 different penalties, 1 and 2, so a test can see
        // whether penalties stay with their row.
        m_Db.Exec(
            QStringLiteral("INSERT INTO dba.participant (autoid, activity, person, car, startpos, active, "
                           "number, transponder, penaltypoint) VALUES (%1, %2, %3, %1, %4, %5, %6, %7, %8)")
                .arg(id)
                .arg(heat->AutoId)
                .arg(person ? QString::number(person) : QStringLiteral("NULL"))
                .arg(startPos)
                .arg(active ? 1 : 0)
                .arg(number)
                .arg(4000000 + number)
                .arg(id % 10));
        return m.Driver(heat, id, person, person ? QStringLiteral("P%1").arg(person) : QString(), {},
                        startPos, number, active);
    }
    QString Date(int id) const {
        return m_Db.Value(
            QStringLiteral("SELECT to_char(date, 'HH24:MI:SS') FROM dba.activity WHERE autoid=%1").arg(id));
    }
    // Puts the compared columns in one string: entry 11 with person 5, car 7 and start position 1
    // reads 1/5/7/1/1/11/4000007/1. concat_ws skips NULL values together with their separator, so
    // person and number become "-" to keep the later columns in place.
    QString Row(int id) const {
        return m_Db.Value(QStringLiteral("SELECT concat_ws('/', activity, coalesce(person::text, '-'), "
                                         "coalesce(number::text, '-'), startpos, active, car, transponder, "
                                         "penaltypoint) FROM dba.participant WHERE autoid=%1")
                              .arg(id));
    }
    // Tells that a stamp exists, not when it was written. A loop that expects no stamp in a round
    // must therefore empty dba.refresh first, as the participant test does.
    bool Stamped(const QString& type) const {
        return !m_Db.Value("SELECT refreshed FROM dba.refresh WHERE name='ROOT' AND type='" + type + "'")
                    .isEmpty();
    }
    QStringList TopIds() const {
        QStringList ids;
        for (int i = 0; i < w.tree.topLevelItemCount(); ++i)
            ids << QString::number(CKalveroTree::RefOf(w.tree.topLevelItem(i)).activityId);
        return ids;
    }
    static TreeItemRef A(int id) { return {TreeItemKind::Activity, id, 0}; }
    static TreeItemRef P(int activity, int id) { return {TreeItemKind::Participant, activity, id}; }

    // The model holds a pointer to this connection. Declared before the window, it is destroyed
    // after it.
    CKalveroDB m_Conn;
    TreeMainWindow w;
    TreeModel& m = w.model;
};
} // namespace

TEST_F(TreeDrag, OnlyPreparedHeatsInScheduleModeStartADrag) {
    Heat(1, "Prepared", Day + " 10:00:00");
    Heat(2, "Running", Day + " 11:00:00");
    w.tree.Refresh();
    EXPECT_TRUE(w.tree.StartDragOf(A(1)));
    EXPECT_FALSE(w.tree.StartDragOf(A(2)));
    EXPECT_FALSE(w.tree.StartDragOf({TreeItemKind::ParticipantGroup, 1, 0}));
    // The running heat and the group row are refused without a word; the wrong mode, tested next,
    // is the refusal that tells the user why.
    EXPECT_TRUE(TestPrompter().Texts().isEmpty());
    SetValueGeneralSettings(23, 0, nullptr);
    w.tree.Refresh();
    EXPECT_FALSE(w.tree.StartDragOf(A(1)));
    EXPECT_EQ(TestPrompter().Texts(), QStringList{QStringLiteral("Endast \"Drag And Drop\" i schema läge")});
}

TEST_F(TreeDrag, RefusedHeatDropsBeepAndChangeNothing) {
    Heat(1, "Prepared", Day + " 10:00:00");
    Heat(2, "Prepared", "2026-06-11 10:00:00");
    w.tree.Refresh();
    // In turn: no row at all, the heat itself, a group row, and a heat of another day, since heat
    // 2 runs on 2026-06-11.
    const TreeItemRef targets[] = {{}, A(1), {TreeItemKind::ParticipantGroup, 1, 0}, A(2)};
    for (const TreeItemRef& target : targets) {
        // Counting from the value before each drop demands exactly one beep per target, not four
        // in total.
        const int beeps = w.beeps;
        w.tree.DropOn(A(1), target);
        EXPECT_EQ(w.beeps, beeps + 1) << target.activityId;
    }
    EXPECT_EQ(Date(1), "10:00:00");
    EXPECT_FALSE(Stamped("U_ACTIVITY"));
}

// The step is taken first and the seconds cut afterwards: 14:32:47 plus 5 minutes is 14:37:47 and
// gives 14:37:00, and 09:00:30 less 5 minutes is 08:55:30 and gives 08:55:00. In these cases a
// heat dragged down the day lands after its target and one dragged up lands before it.
TEST_F(TreeDrag, DroppedHeatGetsItsNewTime) {
    struct Case {
        QStringList times; // heats 1, 2, 3 in that order; heat 1 is dragged
        int target;
        QString moved;
        QStringList order;
    } cases[] = {
        // After the last heat of the day: 5 minutes later, whole minute.
        {{"10:00:00", "14:32:47"}, 2, "14:37:00", {"2", "1"}},
        // Between two heats: halfway.
        {{"09:00:00", "14:00:00", "14:10:00"}, 2, "14:05:00", {"2", "1", "3"}},
        // Before the first heat: 5 minutes earlier, whole minute.
        {{"16:00:00", "09:00:30"}, 2, "08:55:00", {"1", "2"}},
    };
    for (const Case& c : cases) {
        // Table and model are both emptied, because the next round uses the ids from 1 again.
        m_Db.Exec("DELETE FROM dba.activity");
        m.Drop();
        for (int i = 0; i < c.times.size(); ++i)
            Heat(i + 1, "Prepared", Day + " " + c.times[i]);
        w.tree.Refresh();
        // Taken from the database's clock, because the fixed noon of RaceClock says nothing about
        // when a row is written. The drop must set edited to this time or later.
        const QString before = m_Db.Value("SELECT clock_timestamp()::timestamp::text");
        ASSERT_TRUE(w.tree.StartDragOf(A(1)));
        w.tree.DropOn(A(1), A(c.target));
        EXPECT_EQ(Date(1), c.moved);
        EXPECT_EQ(m_Db.Value("SELECT edited >= '" + before + "' FROM dba.activity WHERE autoid=1"), "t");
        EXPECT_TRUE(Stamped("U_ACTIVITY"));
        // There is no Refresh between the drop and this check: DropOn itself must bring the rows
        // into their new order and keep the dragged heat selected.
        EXPECT_EQ(TopIds(), c.order);
        EXPECT_EQ(w.tree.SelectedRef(), A(1));
        // The heat keeps its participant group.
        EXPECT_EQ(w.tree.ItemOf(A(1))->childCount(), 1);
    }
}

// Entry 11 is dragged onto entry 12. Two empty entries, or the same driver on both, give no
// question and no change. When the dragged entry is the empty one, the driver moves the other way,
// so the case {0, 5} asks about car 8.
TEST_F(TreeDrag, ParticipantDropMovesOrSwapsTheDrivers) {
    struct Case {
        int personA, personB;
        // Queued in each round, also where no question is expected and nothing takes the answer.
        int answer;
        QString question;
        bool exchanged;
    } cases[] = {
        {0, 0, MessageBox::IDYES, {}, false},
        {5, 5, MessageBox::IDYES, {}, false},
        {5, 0, MessageBox::IDNO, "Move car 7 (transponder 70) with P5 to the entry with transponder 4000008?",
         false},
        {0, 5, MessageBox::IDYES,
         "Move car 8 (transponder 4000008) with P5 to the entry with transponder 4000007?", true},
        {5, 6, MessageBox::IDYES, "Swap car 7 (transponder 4000007) P5 with car 8 (transponder 4000008) P6?",
         true},
    };
    for (const Case& c : cases) {
        // Participants go first, since their rows point to cars and activities. The stamps go too,
        // or one from an earlier round would make Stamped true.
        m_Db.Exec("DELETE FROM dba.participant; DELETE FROM dba.car; DELETE FROM dba.activity; DELETE FROM "
                  "dba.refresh");
        m.Drop();
        Transponder::long_short.clear();
        // Car 7 alone has a short number. The expected questions show 70 just where car 7 is the
        // one being moved; as the target of a move and in a swap it appears with its long number.
        Transponder::long_short[4000007] = 70;
        Activity* heat = Heat(1, "Prepared", Day + " 10:00:00");
        Entry(heat, 11, c.personA, 1, 7);
        // Inactive, unlike entry 11, so that the exchange of the active flag shows in the rows.
        Entry(heat, 12, c.personB, 2, 8, false);
        w.tree.Refresh();
        const QString rowA = Row(11), rowB = Row(12);
        TestPrompter().Clear();
        TestPrompter().QueueAnswer(c.answer);
        ASSERT_TRUE(w.tree.StartDragOf(P(1, 11)));
        w.tree.DropOn(P(1, 11), P(1, 12));
        EXPECT_EQ(TestPrompter().Texts(), c.question.isEmpty() ? QStringList{} : QStringList{c.question});
        if (!c.exchanged) {
            EXPECT_EQ(Row(11), rowA);
            EXPECT_EQ(Row(12), rowB);
            EXPECT_FALSE(Stamped("U_PARTICIPANT"));
            continue;
        }
        // Driver, number, start position and active flag travel; car, transponder and penalties stay.
        const auto person = [](int p) { return p ? QString::number(p) : QStringLiteral("-"); };
        // In the swap of 5 and 6, row 11 takes over person 6, number 8, position 2 and the
        // inactive flag, but keeps car 11, transponder 4000007 and penalty 1.
        EXPECT_EQ(Row(11), "1/" + person(c.personB) + "/8/2/0/11/4000007/1");
        EXPECT_EQ(Row(12), "1/" + person(c.personA) + "/7/1/1/12/4000008/2");
        EXPECT_TRUE(Stamped("U_PARTICIPANT"));
    }
}

TEST_F(TreeDrag, NothingHappensForEntriesOfAGroup) {
    Activity* cup = Heat(1, "Prepared", Day + " 09:00:00");
    Activity* heat = Heat(2, "Prepared", Day + " 10:00:00", 1);
    Entry(cup, 11, 5, 1, 7);
    Entry(heat, 12, 6, 1, 8);
    // The hierarchy is needed here because the schedule lists heats, so the competition's own
    // entry would have no row.
    SetValueGeneralSettings(23, 0, nullptr);
    w.tree.Refresh();
    w.tree.DropOn(P(1, 11), P(2, 12));
    EXPECT_TRUE(TestPrompter().Texts().isEmpty());
    // Unlike a refused heat drop, this one doesn't even beep.
    EXPECT_EQ(w.beeps, 0);
}

TEST_F(TreeDrag, FailedSecondUpdateLeavesBothRows) {
    Activity* heat = Heat(1, "Prepared", Day + " 10:00:00");
    Entry(heat, 11, 5, 1, 7);
    Entry(heat, 12, 6, 2, 8);
    // The model's driver of B is unknown to the database: the second UPDATE is refused.
    heat->GetParticiPant(12)->GetPerson().AutoId = 999;
    w.tree.Refresh();
    const QString rowA = Row(11), rowB = Row(12);
    w.tree.DropOn(P(1, 11), P(1, 12));
    // The swap question and then the database's error. No answer was queued, so the exchange goes
    // ahead on the prompter's default.
    ASSERT_EQ(TestPrompter().Texts().size(), 2);
    EXPECT_FALSE(TestPrompter().Texts()[1].isEmpty());
    EXPECT_EQ(Row(11), rowA);
    EXPECT_EQ(Row(12), rowB);
    EXPECT_FALSE(Stamped("U_PARTICIPANT"));
    // The first UPDATE had already run inside the transaction, so it must be rolled back and the
    // transaction ended. The write below, read back through the other connection, shows that the
    // tree's connection commits again afterwards.
    EXPECT_FALSE(m_Conn.InTransaction());
    m_Conn.ExecuteSQL("UPDATE DBA.PARTICIPANT SET STARTPOS=9 WHERE AUTOID=11");
    EXPECT_EQ(m_Db.Value("SELECT startpos FROM dba.participant WHERE autoid=11"), "9");
}

TEST_F(TreeDrag, QuestionWithAPlaceholderTooFewShowsItsArguments) {
    TempDir dir;
    // The question takes four arguments (car, transponder, driver, target transponder) but this
    // text has three placeholders. The expected result is the unformatted text followed by the
    // four values, so the user still sees what is being asked.
    dir.Write("short.lang", "620,MoveDriverQuestion,\"Move %d %s %s?\"\r\n");
    ASSERT_TRUE(CMiString::LoadFromFile(dir.File("short.lang")));
    Activity* heat = Heat(1, "Prepared", Day + " 10:00:00");
    Entry(heat, 11, 5, 1, 7);
    Entry(heat, 12, 0, 2, 8);
    w.tree.Refresh();
    TestPrompter().QueueAnswer(MessageBox::IDNO);
    w.tree.DropOn(P(1, 11), P(1, 12));
    EXPECT_EQ(TestPrompter().Texts(), QStringList{"Move %d %s %s? 7 4000007 P5 4000008"});
}

TEST_F(TreeDrag, DriverWithLapsStaysInItsHeat) {
    Activity* one = Heat(1, "Prepared", Day + " 10:00:00");
    Activity* two = Heat(2, "Prepared", Day + " 11:00:00");
    Entry(one, 11, 5, 1, 7);
    Entry(two, 21, 6, 1, 8);
    w.tree.Refresh();
    // Before any lap the drivers swap heats.
    w.tree.DropOn(P(1, 11), P(2, 21));
    // The heat is exchanged together with the driver: row 11 is now in heat 2 with person 6 but
    // keeps its car, transponder and penalty. Each person is thus still in the same heat, on the
    // other entry's car.
    EXPECT_EQ(Row(11), "2/6/8/1/1/11/4000007/1");
    EXPECT_EQ(Row(21), "1/5/7/1/1/21/4000008/1");
    // With a lap on A's row the same drop is refused.
    m_Db.Exec("UPDATE dba.participant SET person=5, number=7, activity=1 WHERE autoid=11");
    // Puts back by hand what the first drop wrote, so that the second drop starts from the same
    // rows.
    m_Db.Exec("UPDATE dba.participant SET person=6, number=8, activity=2 WHERE autoid=21");
    one->GetAddLap(one->GetParticiPant(11), 1);
    const QString before11 = Row(11), before21 = Row(21);
    TestPrompter().Clear();
    w.tree.DropOn(P(1, 11), P(2, 21));
    // Counted since the window was made, so this also shows that the first drop didn't beep.
    EXPECT_EQ(w.beeps, 1);
    EXPECT_TRUE(TestPrompter().Texts().isEmpty());
    EXPECT_EQ(Row(11), before11);
    EXPECT_EQ(Row(21), before21);
}
