/*
 * Tests the panel that edits one participant's penalties, flags, number, transponder and car. The
 * fixture builds the same race twice, as database rows and as the main window's model, with
 * matching ids. A test changes the model, calls Fill for Ann's row in heat 1, works the controls,
 * calls Save and reads the rows back with SQL. Fill has to come after a status or mode change,
 * because the panel takes its shape from the model at that point. Messages to the user are
 * collected by TestPrompter, and the SQL that was sent by the connection's statement list.
 */
#include "keldra/util/cmistring.h"
#include "quorlap/main/participanteditdlg.h"
#include "tests/quorlap/tablegrid_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

namespace {
// A race of two heats; Ann rides both (number 5 in the race row too), Bo rides heat 2 with
// number 7 and transponder 4711.
class PanelTest : public TableGridTest {
protected:
    void SetUp() override {
        TableGridTest::SetUp();
        RaceRows rows{m_Db};
        m_Race = rows.Activity("Race", "Running");
        m_Heat1 = rows.Activity("Heat 1", "Running", m_Race);
        m_Heat2 = rows.Activity("Heat 2", "Running", m_Race);
        m_Ann = V("INSERT INTO person (name) VALUES ('Ann') RETURNING autoid").toInt();
        m_Bo = V("INSERT INTO person (name) VALUES ('Bo') RETURNING autoid").toInt();
        m_Car = V("INSERT INTO car (name,number,used) VALUES ('Own',1,1) RETURNING autoid").toInt();
        m_Free = V("INSERT INTO car (name,number,used) VALUES ('Free',2,1) RETURNING autoid").toInt();
        m_Taken = V("INSERT INTO car (name,number,used) VALUES ('Taken',3,1) RETURNING autoid").toInt();
        // The insert order matters: tests that aggregate by autoid expect Ann's rows as race, heat
        // 1, heat 2. For the same reason the race is inserted before its heats.
        m_AnnRace = Row(m_Race, m_Ann, 5, 0, 0);
        m_AnnHeat1 = Row(m_Heat1, m_Ann, 5, 0, m_Car);
        m_AnnHeat2 = Row(m_Heat2, m_Ann, 5, 0, 0);
        m_BoHeat2 = Row(m_Heat2, m_Bo, 7, 4711, 0);
        // Bo has the car "Taken" in heat 1, which keeps it out of the cars offered to Ann there.
        m_BoHeat1 = Row(m_Heat1, m_Bo, 8, 0, m_Taken);

        // The model repeats the rows above under the same ids, since the panel is given ids and
        // the tests compare its effect in the database.
        auto race = Make(m_Race, "Race");
        auto h1 = Make(m_Heat1, "Heat 1");
        auto h2 = Make(m_Heat2, "Heat 2");
        // The children are linked by plain pointer while the unique_ptrs still own them; moving
        // those into the main window later leaves the addresses valid.
        for (Activity* h : {h1.get(), h2.get()}) {
            h->SetParentId(m_Race);
            race->WeAddChildHere(h);
        }
        Seat(*race, m_AnnRace, m_Ann, 5, 0, 0);
        // Only this seat is kept, as the tests change Ann's penalties in heat 1 alone.
        m_Ann1 = Seat(*h1, m_AnnHeat1, m_Ann, 5, 0, m_Car);
        Seat(*h2, m_AnnHeat2, m_Ann, 5, 0, 0);
        Seat(*h2, m_BoHeat2, m_Bo, 7, 4711, 0);
        Seat(*h1, m_BoHeat1, m_Bo, 8, 0, m_Taken);
        // Ownership passes to the main window; the pointers that come back serve to change status
        // and mode later.
        m_RaceA = m_Main.AddActivity(std::move(race));
        m_H1 = m_Main.AddActivity(std::move(h1));
        m_H2 = m_Main.AddActivity(std::move(h2));
        m_Panel = std::make_unique<ParticipantEditDlg>(&m_Main, m_Conn);
    }
    void TearDown() override {
        // The panel was given the address of m_Main and the connection, so it goes before the base
        // fixture takes its part down.
        m_Panel.reset();
        TableGridTest::TearDown();
    }
    // Inserts an active participant without penalties and returns its autoid. A transponder or car
    // of 0 becomes NULL in the row, whereas Seat puts the plain 0 into the model.
    int Row(int activity, int person, int number, long long transponder, int car) {
        return V(QString(
                     "INSERT INTO participant (activity,person,number,transponder,car,active,penaltypoint,"
                     "penaltytime,penaltylap,penaltypassingtime,disq,varning,abandon,notstarted) VALUES "
                     "(%1,%2,%3,%4,%5,1,0,0,0,0,0,0,0,0) RETURNING autoid")
                     .arg(activity)
                     .arg(person)
                     .arg(number)
                     .arg(transponder ? QString::number(transponder) : "NULL")
                     .arg(car ? QString::number(car) : "NULL"))
            .toInt();
    }
    // Starts each activity as running and counted by laps, the mode in which the panel shows laps
    // and time but no points. Tests that need another mode or status set it before Fill.
    static std::unique_ptr<Activity> Make(int id, const QString& name) {
        auto a = std::make_unique<Activity>(id, name);
        a->SetStatus("Running");
        a->SetWhoToCalculateResult("NumberOfLaps");
        a->SetRefreshPPFlag(true);
        a->SetRefreshLapFlag(true);
        return a;
    }
    // In the model the number and transponder sit on the participant's car, while in the database
    // they are columns of the participant row. The returned pointer belongs to the activity.
    static ParticiPant* Seat(Activity& a, int id, int person, int number, uint32_t transponder, int car) {
        ParticiPant* p = a.GetAddParticiPant(id);
        p->GetPerson() = Person(person, "P");
        p->GetCar() = Car(car, "C");
        p->GetCar().number = number;
        p->GetCar().transponder = transponder;
        p->SetActive(true);
        return p;
    }
    // Reads an SQL expression over one participant row as text. NULL comes back as "<null>", so it
    // can't be mistaken for an empty string; when columns are joined with ||, a single NULL makes
    // the whole result "<null>".
    QString Field(int participant, const QString& expression) const {
        return V("SELECT coalesce((" + expression +
                 ")::text,'<null>') FROM participant WHERE autoid=" + QString::number(participant));
    }

    int m_Race = 0, m_Heat1 = 0, m_Heat2 = 0, m_Ann = 0, m_Bo = 0, m_Car = 0, m_Free = 0, m_Taken = 0;
    int m_AnnRace = 0, m_AnnHeat1 = 0, m_AnnHeat2 = 0, m_BoHeat2 = 0, m_BoHeat1 = 0;
    // Not owned here: these point into the main window's activities and are valid only as long as
    // those live.
    Activity *m_RaceA = nullptr, *m_H1 = nullptr, *m_H2 = nullptr;
    ParticiPant* m_Ann1 = nullptr;
    std::unique_ptr<ParticipantEditDlg> m_Panel;
};

TEST_F(PanelTest, PenaltyPanelsAndTimeFollowTheResultMode) {
    // Two different values, so that the text shown tells which field the panel took: lap counting
    // shows the passing time 2500, the other modes the penalty time 1500. In "Position" the time
    // panel is hidden but its edit is still filled.
    m_Ann1->SetPenaltyTime(1500);
    m_Ann1->SetPenaltyPassingTime(2500);
    struct Case {
        const char* mode;
        bool points, laps, time;
        QString shownTime;
        int caption;
    } const cases[] = {
        {"NumberOfLaps", false, true, true, "2500", 637},
        {"DiffTime", false, false, true, "1500", 175},
        {"BestLap", false, false, true, "1500", 175},
        {"Position", false, false, false, "1500", 175},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        m_H1->SetWhoToCalculateResult(c.mode);
        m_Panel->Fill(m_Heat1, m_AnnHeat1);
        // isHidden reflects the panel's own choice; isVisible would be false throughout, because
        // the dialog is never shown.
        EXPECT_EQ(!m_Panel->PenaltyPoints().frame->isHidden(), c.points);
        EXPECT_EQ(!m_Panel->PenaltyLaps().frame->isHidden(), c.laps);
        EXPECT_EQ(!m_Panel->PenaltyTime().frame->isHidden(), c.time);
        EXPECT_EQ(m_Panel->PenaltyTime().edit->text(), c.shownTime);
        EXPECT_EQ(m_Panel->PenaltyTime().frame->title(), CMiString::GetLangString(c.caption));
        // Fill sets the edits by program, which must not count as a change to save.
        EXPECT_FALSE(m_Panel->SaveButton()->isEnabled());
    }
}

TEST_F(PanelTest, LockedAndPreparedHeatsShapeTheControls) {
    // Only the model's status changes; the row in the database stays "Running", so the controls
    // follow the model.
    m_H1->SetStatus("Locked");
    m_Panel->Fill(m_Heat1, m_AnnHeat1);
    EXPECT_FALSE(m_Panel->Disqualified()->isEnabled());
    EXPECT_FALSE(m_Panel->Warning()->isEnabled());
    EXPECT_FALSE(m_Panel->Cars()->isEnabled());

    m_H1->SetStatus("Prepared");
    m_Panel->Fill(m_Heat1, m_AnnHeat1);
    EXPECT_TRUE(m_Panel->Disqualified()->isEnabled());
    ASSERT_TRUE(m_Panel->Cars()->isEnabled());
    std::vector<int> offered;
    for (const Car& c : m_Panel->OfferedCars())
        offered.push_back(c.AutoId);
    EXPECT_EQ(offered, (std::vector<int>{m_Car, m_Free})) << "its own car and the unused ones";
    // The combo has one entry ahead of the offered cars, so Ann's own car, first in the list,
    // stands at index 1 and the free one at index 2.
    EXPECT_EQ(m_Panel->Cars()->currentIndex(), 1);

    m_Panel->Clear();
    EXPECT_FALSE(m_Panel->NumberEdit()->isEnabled());
    EXPECT_TRUE(m_Panel->NumberEdit()->text().isEmpty());
}

TEST_F(PanelTest, SteppersChecksAndCodesReactAsTheAdministratorTypes) {
    m_Panel->Fill(m_Heat1, m_AnnHeat1);
    for (int i = 0; i < 3; ++i)
        m_Panel->PenaltyTime().plus->click();
    // One click is worth 1000, so three clicks from 0 give 3000.
    EXPECT_EQ(m_Panel->PenaltyTime().edit->text(), "3000");
    EXPECT_TRUE(m_Panel->SaveButton()->isEnabled());
    m_Panel->PenaltyTime().edit->setText("500");
    // 500 is less than one step, so minus would go below 0 and is switched off; at exactly 1000
    // one step down is still allowed.
    EXPECT_FALSE(m_Panel->PenaltyTime().minus->isEnabled());
    m_Panel->PenaltyTime().edit->setText("1000");
    EXPECT_TRUE(m_Panel->PenaltyTime().minus->isEnabled());
    EXPECT_FALSE(m_Panel->PenaltyPoints().minus->isEnabled());
    m_Panel->PenaltyLaps().minus->click();
    EXPECT_EQ(m_Panel->PenaltyLaps().edit->text(), "-1") << "laps may go below 0";

    m_Panel->TransponderEdit()->setText("123");
    // A code that matches nothing clears the transponder typed just before, so "123" doesn't
    // survive beside a code it has nothing to do with.
    m_Panel->ShortCodeEdit()->setText("999");
    EXPECT_TRUE(m_Panel->TransponderEdit()->text().isEmpty()) << "an unknown short code";

    m_Panel->NotStarted()->setChecked(true);
    EXPECT_TRUE(m_Panel->Abandon()->isChecked());

    // Ticking disqualified fills in the penalty points from general setting 5, which is read at
    // that moment: it is set here after Fill.
    m_Conn->SetValueGeneralSettings(5, "6");
    m_Panel->Disqualified()->setChecked(true);
    EXPECT_EQ(m_Panel->PenaltyPoints().edit->text(), "6");

    m_Panel->Cars()->setCurrentIndex(0);
    EXPECT_TRUE(m_Panel->UndoCar()->isHidden());
}

TEST_F(PanelTest, SaveWritesPenaltiesAndTheNumberAndTransponderThroughTheRace) {
    m_Panel->Fill(m_Heat1, m_AnnHeat1);
    m_Panel->PenaltyPoints().edit->setText("3");
    m_Panel->PenaltyLaps().edit->setText("2");
    // The mode is lap counting, so 4000 ends up in penaltypassingtime and penaltytime stays 0.
    m_Panel->PenaltyTime().edit->setText("4000");
    m_Panel->Warning()->setChecked(true);
    m_Panel->NumberEdit()->setText("9");
    m_Panel->TransponderEdit()->setText("5150");
    ASSERT_TRUE(m_Panel->Save());
    EXPECT_EQ(Field(m_AnnHeat1,
                    "penaltypoint||','||penaltylap||','||penaltypassingtime||','||penaltytime||','||varning"),
              "3,2,4000,0,1");
    // Number and transponder belong to the driver in the whole race, so the save made in heat 1
    // also reaches the race row and heat 2; the penalties are checked on the heat 1 row.
    for (int row : {m_AnnRace, m_AnnHeat1, m_AnnHeat2})
        EXPECT_EQ(Field(row, "number||':'||transponder"), "9:5150") << row;
    EXPECT_EQ(Field(m_BoHeat2, "number"), "7");
    EXPECT_NE(V("SELECT count(*) FROM refresh WHERE type='U_PARTICIPANT'"), "0");
    EXPECT_FALSE(m_Panel->SaveButton()->isEnabled());

    // Empty, 0 and a negative number all mean no number and are stored as NULL. The transponder is
    // tried with empty and 0 only, so "-3" is swapped for "0" there. Looking at heat 2 shows that
    // the NULL spreads as well.
    for (const QString empty : {"", "0", "-3"}) {
        m_Panel->Fill(m_Heat1, m_AnnHeat1);
        m_Panel->NumberEdit()->setText(empty);
        m_Panel->TransponderEdit()->setText(empty == "-3" ? "0" : empty);
        ASSERT_TRUE(m_Panel->Save());
        EXPECT_EQ(Field(m_AnnHeat2, "number"), "<null>") << empty.toStdString();
        EXPECT_EQ(Field(m_AnnHeat2, "transponder"), "<null>") << empty.toStdString();
    }
}

TEST_F(PanelTest, ANumberOrTransponderOfAnotherDriverInTheRaceIsRefusedButThePenaltiesAreWritten) {
    struct Case {
        QString number, transponder;
        // Both values are Bo's in heat 2, not in the edited heat 1, where he has number 8 and no
        // transponder. The clash is thus looked for across the race.
        int text;
    } const cases[] = {{"7", "", 653}, {"", "4711", 664}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TestPrompter().Clear();
        m_Panel->Fill(m_Heat1, m_AnnHeat1);
        // Each case tests one clash at a time: the transponder case keeps Ann's own number 5.
        m_Panel->NumberEdit()->setText(c.number.isEmpty() ? "5" : c.number);
        m_Panel->TransponderEdit()->setText(c.transponder);
        // The message id doubles as the lap penalty, so 653 and 664 prove that the row was written
        // in this very pass.
        m_Panel->PenaltyLaps().edit->setText(QString::number(c.text));
        // Save still succeeds: the refusal costs a message and the number or transponder, not the
        // penalties.
        ASSERT_TRUE(m_Panel->Save());
        ASSERT_EQ(TestPrompter().Texts().size(), 1u);
        EXPECT_EQ(TestPrompter().Texts()[0], CMiString::GetLangString(c.text));
        EXPECT_EQ(Field(m_AnnHeat1, "number"), "5");
        EXPECT_EQ(Field(m_AnnHeat1, "penaltylap"), QString::number(c.text));
    }
}

TEST_F(PanelTest, NothingIsWrittenForATypedNonNumberALockedHeatOrAFailedStep) {
    m_Panel->Fill(m_Heat1, m_AnnHeat1);
    m_Panel->PenaltyLaps().edit->setText("2");
    // A number that can't be read stops the save before anything is written, so the valid lap
    // penalty is held back too.
    m_Panel->NumberEdit()->setText("x");
    EXPECT_FALSE(m_Panel->Save());
    EXPECT_EQ(TestPrompter().Texts().size(), 1u);
    EXPECT_EQ(Field(m_AnnHeat1, "penaltylap"), "0");

    // A prepared heat is needed for this step, since there the car can be changed.
    m_H1->SetStatus("Prepared");
    m_Panel->Fill(m_Heat1, m_AnnHeat1);
    m_Panel->PenaltyLaps().edit->setText("2");
    m_Panel->Cars()->setCurrentIndex(2); // the free car, deleted meanwhile
    m_Db.Exec("DELETE FROM car WHERE autoid=" + QString::number(m_Free));
    EXPECT_FALSE(m_Panel->Save());
    EXPECT_EQ(Field(m_AnnHeat1, "penaltylap"), "0") << "the failed car undoes the penalties";
    EXPECT_EQ(Field(m_AnnHeat1, "car"), QString::number(m_Car));
    // A transaction left open after the failure would take in whatever the connection runs next.
    EXPECT_FALSE(m_Conn->InTransaction());

    m_H1->SetStatus("Locked");
    m_Panel->Fill(m_Heat1, m_AnnHeat1);
    m_Panel->PenaltyLaps().edit->setText("2");
    // Fill may have used the connection as well; emptying the list makes the count below cover
    // this save alone.
    m_Conn->statements.clear();
    EXPECT_FALSE(m_Panel->Save());
    EXPECT_EQ(m_Conn->Count("UPDATE"), 0);
}

TEST_F(PanelTest, ResultsToGenerateAgainAreFlaggedUpward) {
    struct Case {
        const char* heat;
        const char* race;
        const char* flags; // race,heat 1 after the save
    } const cases[] = {
        {"Finished", "Finished", "0,0"},
        {"Finished", "Running", "4,0"},
        {"Running", "Running", "4,4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.heat) + "/" + c.race);
        // An earlier case may have cleared the flags, so each one starts again from 4 everywhere.
        m_Db.Exec("UPDATE activity SET flags=4");
        m_H1->SetStatus(c.heat);
        m_H2->SetStatus(c.heat);
        m_RaceA->SetStatus(c.race);
        m_Panel->Fill(m_Heat1, m_AnnHeat1);
        m_Panel->PenaltyLaps().edit->setText("1");
        ASSERT_TRUE(m_Panel->Save());
        EXPECT_EQ(
            V(QString(
                  "SELECT string_agg(flags::text,',' ORDER BY autoid) FROM activity WHERE autoid IN (%1,%2)")
                  .arg(m_Race)
                  .arg(m_Heat1)),
            c.flags);
    }
}
TEST_F(PanelTest, FlagsAndActiveStateGoToThePersonsRowsAndTheMainWindowRefreshes) {
    // Counts the refreshes that Save asks of the main window.
    struct Main : FakeMainWindow {
        using FakeMainWindow::FakeMainWindow;
        int refreshed = 0;
        void RefreshActivities(TableItem*, bool) override { ++refreshed; }
    };
    Main main;
    // The panel looks activities up in the window it is given, so they have to move over from the
    // fixture's window before Fill.
    for (auto& a : m_Main.activities)
        main.activities.push_back(std::move(a));
    m_Main.activities.clear();
    ParticipantEditDlg panel(&main, m_Conn);
    panel.Fill(m_Heat1, m_AnnHeat1);
    panel.PenaltyPoints().edit->setText("-2");
    panel.NotStarted()->setChecked(true);
    panel.Active()->setChecked(false);
    panel.Disqualified()->setChecked(true);
    m_Conn->statements.clear();
    ASSERT_TRUE(panel.Save());
    // Only not started was ticked, yet abandon is written too, as the one sets the other.
    EXPECT_EQ(Field(m_AnnHeat1, "penaltypoint||','||notstarted||','||abandon||','||disq"), "0,1,1,1");
    EXPECT_EQ(
        V(QString("SELECT string_agg(active::text,',' ORDER BY autoid) FROM participant WHERE person=%1")
              .arg(m_Ann)),
        "1,0,1")
        << "the person in this heat and those below it";
    ASSERT_EQ(TestPrompter().Texts().size(), 1u);
    EXPECT_EQ(TestPrompter().Texts()[0], CMiString::GetLangString(665));
    EXPECT_EQ(main.refreshed, 1);

    // Saves again without touching a control; the statement list is emptied in between so that
    // only this second save is examined.
    panel.Fill(m_Heat1, m_AnnHeat1);
    m_Conn->statements.clear();
    ASSERT_TRUE(panel.Save());
    for (const auto& st : m_Conn->statements)
        EXPECT_FALSE(st.sql.contains("NOTSTARTED")) << "unchanged: not written";
    // Destroys the moved activities, so m_RaceA, m_H1, m_H2 and m_Ann1 must not be used after
    // this.
    main.activities.clear();
}
} // namespace
