/*
 * Tests the dialog that enters a new driver into a running race. The fixture holds a race with one
 * heat in both database and model; each test opens the dialog for the heat, types a name and calls
 * OnOK. A success writes one person and a participant row for the race and for the heat, both with
 * the chosen car. A refusal or a failed insert must leave no person behind and tell the user once.
 */
#include "keldra/util/cmistring.h"
#include "quorlap/main/adddriverdlg.h"
#include "tests/quorlap/tablegrid_support.h"

#include <QComboBox>
#include <QLineEdit>

namespace {
// A race (group) with one heat in the database and the model; car 1 of grouping B is in it.
class AddDriverTest : public TableGridTest {
protected:
    void SetUp() override {
        TableGridTest::SetUp();
        RaceRows rows{m_Db};
        m_Race = rows.Activity("Race", "Running");
        m_Heat = rows.Activity("Heat", "Running", m_Race);
        m_InRace = Car(1, "B");
        // The row has a car but no person. It makes car 1 taken and B the grouping in use, and it
        // exists in the database only, not in the model.
        m_Db.Exec(QString("INSERT INTO participant (activity,car,active) VALUES (%1,%2,1)")
                      .arg(m_Heat)
                      .arg(m_InRace));
        auto race = std::make_unique<Activity>(m_Race, "Race");
        auto heat = std::make_unique<Activity>(m_Heat, "Heat");
        for (Activity* a : {race.get(), heat.get()}) {
            a->SetStatus("Running");
            a->SetRefreshPPFlag(true);
            a->SetRefreshLapFlag(true);
        }
        heat->SetParentId(m_Race);
        ASSERT_TRUE(race->WeAddChildHere(heat.get()));
        m_Main.AddActivity(std::move(race));
        m_Main.AddActivity(std::move(heat));
    }
    // Inserts a car whose name comes from its number, so 3 gives "K3", and returns its autoid.
    // With used at 0 the dialog doesn't offer it.
    int Car(int number, const QString& grouping, int used = 1) {
        return V(QString(
                     "INSERT INTO car (name,number,used,grouping) VALUES ('K%1',%1,%2,'%3') RETURNING autoid")
                     .arg(number)
                     .arg(used)
                     .arg(grouping))
            .toInt();
    }
    int m_Race = 0, m_Heat = 0, m_InRace = 0;
};

TEST_F(AddDriverTest, OffersTheFreeCarsOfTheRacesGroupFirstAndAddsTheDriverWithTheChosenOne) {
    // The car of the other grouping has the lower number and id, so neither of these orders could
    // put the B car first by chance.
    const int otherGroup = Car(2, "A");
    const int sameGroup = Car(3, "B");
    Car(4, "B", 0); // not in use
    AddDriverDlg dlg(&m_Main, m_Heat, m_Conn);
    // One entry for no car plus cars 2 and 3; car 1 is taken and car 4 not in use. The extra entry
    // shifts the list by one, so index 1 is FreeCars()[0].
    ASSERT_EQ(dlg.CarCombo()->count(), 3);
    EXPECT_EQ(dlg.CarCombo()->itemText(0), CMiString::GetLangString(393));
    EXPECT_EQ(dlg.CarCombo()->currentIndex(), 1);
    EXPECT_EQ(dlg.FreeCars()[0].AutoId, sameGroup);
    EXPECT_EQ(dlg.FreeCars()[1].AutoId, otherGroup);

    dlg.NameEdit()->setText("anna berg");
    ASSERT_TRUE(dlg.OnOK());
    const QString person = V("SELECT autoid FROM person WHERE name='Anna Berg'");
    ASSERT_FALSE(person.isEmpty());
    EXPECT_EQ(
        V("SELECT string_agg(activity||':'||coalesce(car::text,'-'),',' ORDER BY activity) FROM participant "
          "WHERE person=" +
          person),
        QString("%1:%2,%3:%2").arg(m_Race).arg(sameGroup).arg(m_Heat));
    EXPECT_NE(V("SELECT count(*) FROM refresh WHERE type='U_PARTICIPANT'"), "0");
}

TEST_F(AddDriverTest, WithoutFreeCarsTheDriverComesWithoutACar) {
    AddDriverDlg dlg(&m_Main, m_Heat, m_Conn);
    ASSERT_EQ(dlg.CarCombo()->count(), 1);
    dlg.NameEdit()->setText("Bo");
    ASSERT_TRUE(dlg.OnOK());
    // Two rows, the race's and the heat's, both without a car.
    EXPECT_EQ(V("SELECT count(*) FROM participant p JOIN person ON person.autoid=p.person "
                "WHERE person.name='Bo' AND p.car IS NULL"),
              "2");
}

TEST_F(AddDriverTest, AnApostropheInTheNameIsStored) {
    AddDriverDlg dlg(&m_Main, m_Heat, m_Conn);
    dlg.NameEdit()->setText("d'angelo");
    ASSERT_TRUE(dlg.OnOK());
    // The letter after the apostrophe gets a capital as well, and the quote must not end the SQL
    // string.
    EXPECT_EQ(V("SELECT string_agg(name,',') FROM person"), "D'Angelo");
}

TEST_F(AddDriverTest, ANameAlreadyInTheRaceIsRefused) {
    Activity* heat = m_Main.pFindActivity(m_Heat, false);
    // Cid is put into the model only, so the refusal can't come from the database, where the count
    // below finds no such person.
    ParticiPant* p = heat->GetAddParticiPant(77);
    p->GetPerson() = Person(5, "Cid");
    AddDriverDlg dlg(&m_Main, m_Heat, m_Conn);
    dlg.NameEdit()->setText("cid");
    EXPECT_FALSE(dlg.OnOK());
    ASSERT_EQ(TestPrompter().Texts().size(), 1u);
    EXPECT_EQ(TestPrompter().Texts()[0], CMiString::GetLangString(178));
    EXPECT_EQ(V("SELECT count(*) FROM person WHERE name='Cid'"), "0");
}

TEST_F(AddDriverTest, TheNewPersonIsTheOneInsertedEvenWhenAnotherOfTheSameNameFollows) {
    // Runs ahead of each statement and slips in a second Dan just before the first participant
    // insert. Code that then looked the person up by name or highest id could pick the wrong one.
    m_Conn->before = [&](const QString& sql) {
        if (sql.startsWith("INSERT INTO DBA.PARTICIPANT", Qt::CaseInsensitive) ||
            sql.startsWith("INSERT INTO PARTICIPANT", Qt::CaseInsensitive)) {
            m_Db.Exec("INSERT INTO person (name) VALUES ('Dan')");
            // The race and the heat each get an insert; without this a third Dan would follow.
            m_Conn->before = nullptr;
        }
    };
    AddDriverDlg dlg(&m_Main, m_Heat, m_Conn);
    dlg.NameEdit()->setText("dan");
    ASSERT_TRUE(dlg.OnOK());
    EXPECT_EQ(V("SELECT count(*) FROM person WHERE name='Dan'"), "2");
    // The dialog's person was inserted first and so has the lower id. The NULL test leaves out the
    // fixture's row, which has only a car.
    EXPECT_EQ(
        V("SELECT min(autoid) FROM person WHERE name='Dan'"),
        V(QString("SELECT person FROM participant WHERE activity=%1 AND person IS NOT NULL").arg(m_Heat)));
}

TEST_F(AddDriverTest, AFailingParticipantInsertLeavesNoPerson) {
    // The heat is gone from the database meanwhile: its participant row is refused.
    m_Db.Exec(QString("DELETE FROM participant WHERE activity=%1").arg(m_Heat));
    // The model still has the heat, so the dialog opens as usual and the failure comes only when
    // writing.
    m_Db.Exec(QString("DELETE FROM activity WHERE autoid=%1").arg(m_Heat));
    AddDriverDlg dlg(&m_Main, m_Heat, m_Conn);
    dlg.NameEdit()->setText("Eva");
    EXPECT_FALSE(dlg.OnOK());
    EXPECT_EQ(dlg.result(), 0);
    // The person is inserted before the participant rows, so it has to be undone with them.
    EXPECT_EQ(V("SELECT count(*) FROM person WHERE name='Eva'"), "0");
    EXPECT_EQ(TestPrompter().Texts().size(), 1u);
    EXPECT_FALSE(m_Conn->InTransaction());
}
} // namespace
