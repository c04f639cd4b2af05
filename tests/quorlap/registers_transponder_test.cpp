/*
 * Checks how transponders are handed to the drivers of chosen heats, both through the register
 * window and by calling the assignment directly. Each test builds heats twice, as database rows
 * and as model objects, because selection works on the model while the results are read back with
 * SQL. Transponder rows are added before the window opens or the assignment runs. The expected
 * codes follow from seat order and from the order of the free transponders.
 */
#include "keldra/model/activity.h"
#include "keldra/model/participant.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/format.h"
#include "quorlap/views/transponderassign.h"
#include "quorlap/views/transponderdlg.h"
#include "tests/quorlap/registers_support.h"

#include <QListWidget>

namespace {

// A race of heats in the database and the same race in the model: a schema activity whose
// children are the heats; each heat may have a group below it.
class RegistersTransponderTest : public RegisterTest {
protected:
    void SetUp() override {
        RegisterTest::SetUp();
        m_Schema = RaceRows{m_Db}.Activity("Race");
        auto schema = std::make_unique<Activity>(m_Schema, "Race");
        // Lets GetSchemaActivity find the race; with the id left at 0 it would return null.
        m_Main.schemaId = m_Schema;
        m_SchemaModel = m_Main.AddActivity(std::move(schema));
    }
    // A heat with drivers of these kinds, stored and in the model.
    enum Kind { Needs, HasTransponder, Inactive, EmptySeat };
    // Stores the heat's seats and mirrors them in the model, in the order given. With a group,
    // each seat also gets a second participant row under the group, in the database but not in the
    // model.
    Activity* Heat(std::initializer_list<Kind> seats, bool withGroup = false) {
        const int id = RaceRows{m_Db}.Activity("Heat", "Prepared", m_Schema);
        auto heat = std::make_unique<Activity>(id, "Heat");
        heat->SetParentId(m_Schema);
        Activity* h = m_Main.AddActivity(std::move(heat));
        m_SchemaModel->WeAddChildHere(h);
        int group = 0;
        if (withGroup) {
            group = RaceRows{m_Db}.Activity("Group", "Prepared", id);
            auto g = std::make_unique<Activity>(group, "Group");
            g->SetParentId(id);
            h->WeAddChildHere(m_Main.AddActivity(std::move(g)));
        }
        for (Kind kind : seats) {
            // An empty seat has a NULL person in its row and person id 0 in the model.
            const QString person = kind == EmptySeat
                                       ? QString("NULL")
                                       : V("INSERT INTO person (name) VALUES ('P') RETURNING autoid");
            const QString transponder = kind == HasTransponder ? "77" : "NULL";
            const QString active = kind == Inactive ? "0" : "1";
            // Without a group the second id is 0 and is skipped, so two seats give two rows; with
            // a group they give four.
            for (int a : {id, group}) {
                if (!a)
                    continue;
                const int row =
                    V(QString("INSERT INTO participant (activity,person,active,transponder) VALUES "
                              "(%1,%2,%3,%4) RETURNING autoid")
                          .arg(a)
                          .arg(person, active, transponder))
                        .toInt();
                if (a != id)
                    continue;
                // The model participant carries the row's autoid, which ties the two copies
                // together.
                ParticiPant* p = h->GetAddParticiPant(row);
                p->GetPerson() = Person(kind == EmptySeat ? 0 : person.toInt(), "P");
                p->GetCar().transponder = kind == HasTransponder ? 77 : 0;
                p->SetActive(kind != Inactive);
            }
        }
        return h;
    }
    // A transponder is free when used is 1 and marked is 0: of "1,101,1,0" and "2,102,1,1" just
    // code 101 can be given out.
    void Transponders(std::initializer_list<const char*> rows) {
        // number, code, used, marked
        for (const char* r : rows)
            m_Db.Exec(QString("INSERT INTO transponder (number,transponder,used,marked) VALUES (%1)").arg(r));
    }
    static void Select(TransponderDlg* w, std::initializer_list<int> items) {
        for (int i : items)
            w->GetList()->item(i)->setSelected(true);
    }
    // Lists the codes in seat order. string_agg leaves out NULLs, so the dash keeps a seat without
    // a transponder visible in its place, as in "201,-,202".
    QString Codes(const Activity* a) const {
        return V(
            QString("SELECT string_agg(coalesce(transponder::text,'-'),',' ORDER BY autoid) FROM participant "
                    "WHERE activity=%1")
                .arg(a->AutoId));
    }
    int m_Schema = 0;
    Activity* m_SchemaModel = nullptr;
};

TEST_F(RegistersTransponderTest, NewRowsTakeTheNextNumberAndCode) {
    auto* w = Open<TransponderDlg>();
    w->OnNew();
    w->OnNew();
    EXPECT_EQ(V("SELECT string_agg(number || ':' || transponder || ':' || used, ',' ORDER BY number) FROM "
                "transponder"),
              "1:0:1,2:1:1");
    // The heading row counts too, so two new rows make three.
    EXPECT_EQ(w->GetGridCtrl()->GetRowCount(), 3);
}

TEST_F(RegistersTransponderTest, TheListShowsTheHeatsAndAsksForEachLoadOnce) {
    const Activity* a = Heat({Needs});
    const Activity* b = Heat({Needs});
    auto* w = Open<TransponderDlg>();
    ASSERT_EQ(w->GetList()->count(), 2);
    EXPECT_EQ(w->GetList()->item(1)->text(), QString::number(b->AutoId));
    EXPECT_FALSE(w->GetAssignButton()->isEnabled()) << "nothing chosen";
    Select(w, {1});
    w->GetList()->item(1)->setSelected(false);
    // Item 1 is chosen a second time here, yet its heat is requested once. The expected messages
    // follow the order of first choice, b and then a.
    Select(w, {1, 0});
    Deliver();
    std::vector<std::pair<int, int>> posted;
    for (const auto& p : m_Main.posted)
        posted.emplace_back(p.message, int(p.wParam));
    const std::vector<std::pair<int, int>> expected{{WM_USER + 2, b->AutoId}, {WM_USER + 2, a->AutoId}};
    EXPECT_EQ(posted, expected);
    EXPECT_TRUE(w->GetAssignButton()->isEnabled());
}

TEST_F(RegistersTransponderTest, TooFewFreeTranspondersWriteNothing) {
    Heat({Needs, Needs, Needs});
    Heat({Needs, Needs, Needs, Needs});
    Transponders({"1,101,1,0", "2,102,1,0", "3,103,1,0", "4,104,1,0", "5,105,1,0", "6,106,1,0"});
    auto* w = Open<TransponderDlg>();
    Select(w, {0, 1});
    // Taken just before the click, so statements from opening the window do not count.
    const int updates = m_Conn->Count("UPDATE");
    TestPrompter().Clear();
    w->GetAssignButton()->click();
    // The heats need 3 + 4 = 7 transponders and 6 are free, so the message names 1 missing, 7
    // needed and 6 free. Nothing is given out, not even to the first heat, which could have been
    // served in full.
    EXPECT_EQ(TestPrompter().Texts(),
              QStringList{CheckedFormat(CMiString::GetLangString(634), {"1", "7", "6"})});
    EXPECT_EQ(m_Conn->Count("UPDATE"), updates);
    EXPECT_EQ(V("SELECT count(*) FROM transponder WHERE marked=1"), "0");
}

TEST_F(RegistersTransponderTest, AssignServesOnlyThoseInNeedWithFreeTransponders) {
    // Of the first heat's seats, the first gets 103, the second keeps its 77, the inactive one
    // stays empty and the last gets 104.
    const Activity* a = Heat({Needs, HasTransponder, Inactive, Needs}, true);
    const Activity* b = Heat({EmptySeat, Needs});
    // Code 101 is not in use, 102 handed out already: 103, 104 and 105 are given in order.
    Transponders({"1,101,0,0", "2,102,1,1", "3,103,1,0", "4,104,1,0", "5,105,1,0", "6,106,1,0"});
    auto* w = Open<TransponderDlg>();
    Select(w, {0, 1});
    // Drops stamps left by the preparation, so the count at the end belongs to the assignment
    // alone.
    m_Db.Exec("DELETE FROM refresh WHERE type='U_PARTICIPANT'");
    TestPrompter().Clear();
    w->GetAssignButton()->click();
    EXPECT_EQ(Codes(a), "103,77,-,104");
    EXPECT_EQ(
        V(QString("SELECT string_agg(coalesce(transponder::text,'-'),',' ORDER BY autoid) FROM participant "
                  "WHERE activity IN (SELECT autoid FROM activity WHERE parent=%1)")
              .arg(a->AutoId)),
        "103,77,-,104")
        << "the group below the heat follows";
    EXPECT_EQ(Codes(b), "-,105") << "an empty seat gets none";
    EXPECT_EQ(V("SELECT string_agg(transponder::text, ',' ORDER BY number) FROM transponder WHERE marked=1"),
              "102,103,104,105");
    // Three drivers are served from the four free codes 103 to 106, which leaves one. The group's
    // copies of the same seats use up no further codes.
    EXPECT_EQ(TestPrompter().Texts(), QStringList{CheckedFormat(CMiString::GetLangString(635), {"3", "1"})});
    EXPECT_EQ(V("SELECT count(*) FROM refresh WHERE type='U_PARTICIPANT'"), "1");
    EXPECT_GT(m_Conn->Count("COMMIT"), 0);
}

TEST_F(RegistersTransponderTest, AnEmptySeatUsesNoTransponder) {
    const Activity* a = Heat({Needs, EmptySeat, Needs});
    Transponders({"1,201,1,0", "2,202,1,0"});
    // Calls the assignment without a window, with the free codes passed in order. Two codes are
    // enough for three seats because the empty one is not counted as a need.
    const auto outcome = TransponderAssignment::Run(m_Conn, {a}, {201, 202});
    EXPECT_FALSE(outcome.tooFew);
    EXPECT_EQ(outcome.served, 2);
    EXPECT_EQ(outcome.left, 0);
    EXPECT_EQ(Codes(a), "201,-,202");
}

TEST_F(RegistersTransponderTest, AFailureKeepsNothingAndTheConnectionWorks) {
    const Activity* a = Heat({Needs, Needs, Needs});
    Transponders({"1,301,1,0", "2,302,1,0", "3,303,1,0"});
    // Persons are inserted in seat order with rising ids, so the highest id is the last seat. The
    // refusal then comes after the first two seats have had their turn, which shows that earlier
    // updates are undone as well.
    const QString third = V(QString("SELECT max(person) FROM participant WHERE activity=%1").arg(a->AutoId));
    m_Db.Exec("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
              "RAISE EXCEPTION 'refused'; END $$");
    m_Db.Exec("CREATE TRIGGER refuse BEFORE UPDATE ON participant FOR EACH ROW WHEN (NEW.person = " + third +
              ") EXECUTE FUNCTION refuse()");
    m_Db.Exec("DELETE FROM refresh WHERE type='U_PARTICIPANT'");
    const auto outcome = TransponderAssignment::Run(m_Conn, {a}, {301, 302, 303});
    EXPECT_TRUE(outcome.failed);
    EXPECT_TRUE(outcome.message.contains("refused")) << outcome.message.toStdString();
    EXPECT_EQ(Codes(a), "-,-,-");
    EXPECT_EQ(V("SELECT count(*) FROM transponder WHERE marked=1"), "0");
    EXPECT_EQ(V("SELECT count(*) FROM refresh WHERE type='U_PARTICIPANT'"), "0") << "no stamp";
    // PostgreSQL rejects further statements in a failed transaction until it is rolled back, so a
    // plain SELECT that works proves the rollback was done.
    EXPECT_NO_THROW(m_Conn->ExecuteSQL("SELECT 1 FROM DBA.DUMMY"));
}

TEST_F(RegistersTransponderTest, MarkedRowsHoldAssignBackAndClearingFreesEveryTransponder) {
    Heat({Needs});
    Transponders({"1,401,1,1", "2,402,1,1", "3,403,0,1"});
    auto* w = Open<TransponderDlg>();
    Select(w, {0});
    // No transponder is free here, since two are handed out and the third is not in use. Assign is
    // enabled all the same: it depends on a chosen heat and on there being no unsaved edits, not
    // on the stock.
    EXPECT_TRUE(w->GetAssignButton()->isEnabled());
    Click(w, 1, 0);
    EXPECT_FALSE(w->GetAssignButton()->isEnabled()) << "edits are saved or dropped first";
    // Clicks the same cell again so that row 1 is not left marked when Clear starts.
    Click(w, 1, 0);
    w->GetClearButton()->click();
    EXPECT_FALSE(w->GetAssignButton()->isEnabled());
    EXPECT_TRUE(w->GetButton(TableEditDlg::kSaveId)->isEnabled());
    EXPECT_EQ(V("SELECT count(*) FROM transponder WHERE marked=1"), "3") << "nothing written before save";
    w->OnSave();
    EXPECT_EQ(V("SELECT count(*) FROM transponder WHERE marked=1"), "0");
    // Clearing resets marked and leaves used alone, also for 403, which is not in use.
    EXPECT_EQ(V("SELECT string_agg(used::text, ',' ORDER BY number) FROM transponder"), "1,1,0");
    EXPECT_TRUE(w->GetAssignButton()->isEnabled());
}

} // namespace
