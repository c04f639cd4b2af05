/*
 * Tests the main window's participant grid: loading a heat by SQL, editing result and start
 * positions, saving, deleting and inserting. An edit changes the grid alone, shifts the other
 * holders of the places between and marks the touched rows; Update then writes to the database and
 * reloads. The fixture keeps a heat of eight both in the database and in the model, whose rule
 * supplies the points. The last test covers two commands that work on the activity selected in the
 * tree.
 */
#include "keldra/model/rule.h"
#include "quorlap/main/kalverodlgmaingrid.h"
#include "quorlap/main/participantcommands.h"
#include "tests/quorlap/tablegrid_support.h"

namespace {
// Points by place, counted from 0: place 1 earns kPoints[0], which is 20, and place 8 earns 8.
const std::vector<int> kPoints{20, 17, 15, 13, 11, 10, 9, 8};

// A heat of eight in the database and in the main window's model, with a points rule. Row r
// of the grid holds result position r and start position 9-r.
class MainGridTest : public TableGridTest {
protected:
    void SetUp() override {
        TableGridTest::SetUp();
        RaceRows rows{m_Db};
        m_Heat = rows.Activity("Heat", "Finished");
        auto heat = std::make_unique<Activity>(m_Heat, "Heat");
        heat->SetStatus("Finished");
        heat->SetWhoToCalculateResult("Point");
        heat->SetRefreshPPFlag(true);
        heat->SetRefreshLapFlag(true);
        auto rule = std::make_unique<Rule>();
        rule->points = kPoints;
        heat->SetRule(std::move(rule));
        // Place 1 gets start position 8 and 20 points, place 8 gets start position 1 and 8 points.
        // As the rows go in by place, m_Ids[0] is the winner and autoid order equals the original
        // result order.
        for (int place = 1; place <= 8; ++place) {
            const int person =
                V(QString("INSERT INTO person (name) VALUES ('D%1') RETURNING autoid").arg(place)).toInt();
            const int id =
                V(QString("INSERT INTO participant (activity,person,active,resultpos,startpos,point,disq,"
                          "notstarted) VALUES (%1,%2,1,%3,%4,%5,0,0) RETURNING autoid")
                      .arg(m_Heat)
                      .arg(person)
                      .arg(place)
                      .arg(9 - place)
                      .arg(kPoints[size_t(place) - 1]))
                    .toInt();
            m_Ids.push_back(id);
            ParticiPant* p = heat->GetAddParticiPant(id);
            p->GetPerson() = Person(person, QString("D%1").arg(place));
            p->SetActive(true);
        }
        m_Main.AddActivity(std::move(heat));
        m_Grid->SetEditable(true);
        m_View = std::make_unique<CKalveroDlgMainGrid>(&m_Main, m_Conn, m_Grid.get());
        m_View->SetProfile(&m_Ini);
        m_View->SetColumns("CKalveroDlg");
        m_View->Init();
        m_View->SetActivity(m_Heat);
        // Looked up by name once the columns are set, so the tests don't depend on the column
        // layout.
        m_Result = m_View->GetColumnIndex("RESULTPOS");
        m_Start = m_View->GetColumnIndex("STARTPOS");
        m_Point = m_View->GetColumnIndex("POINT");
    }
    void TearDown() override {
        // The view holds plain pointers to the grid and the main window, so it is destroyed before
        // the base fixture cleans up.
        m_View.reset();
        TableGridTest::TearDown();
    }
    // Joins a column's texts from row 1 on, as row 0 is the header.
    QString Column(int col) const {
        QStringList texts;
        for (int row = 1; row < m_Grid->GetRowCount(); ++row)
            texts << m_Grid->GetItemText(row, col);
        return texts.join(',');
    }
    // Lists the marked rows, which show what an edit touched; Delete acts on the same marks.
    QString Marked() const {
        QStringList rows;
        for (int row = 1; row < m_Grid->GetRowCount(); ++row)
            if (m_View->IsRowMarked(row))
                rows << QString::number(row);
        return rows.join(',');
    }
    // Plays a user's edit. OnBeginEdit has to come before the text is replaced, while the old
    // value is still in the cell: a refused edit puts it back and a move counts from it.
    void Edit(int row, int col, const QString& text) {
        m_View->OnBeginEdit(row, col);
        m_Grid->SetItemText(row, col, text);
        m_View->OnEndEdit(row, col);
    }

    int m_Heat = 0;
    std::vector<int> m_Ids;
    std::unique_ptr<CKalveroDlgMainGrid> m_View;
    int m_Result = 0, m_Start = 0, m_Point = 0;
};

TEST_F(MainGridTest, ShowsTheActiveParticipantsOfTheHeatInResultOrder) {
    // Would tie for place 1, but ACTIVE=1 keeps it out, as does the join, since it has no person.
    m_Db.Exec(QString("INSERT INTO participant (activity,active,resultpos) VALUES (%1,0,1)").arg(m_Heat));
    m_View->SetColumns("CKalveroDlg"); // again: the lists are replaced, not doubled
    m_View->SetActivity(m_Heat);
    ASSERT_EQ(m_View->GetColumnDefs().size(), 22u);
    // The whole statement is compared, so a change to the columns or the order shows up here. A
    // place of NULL or 0 sorts as 1000000, after the real ones; ties go by start position and then
    // autoid.
    EXPECT_EQ(
        m_View->SelectSql(),
        "SELECT PARTICIPANT.AUTOID,PERSON.NAME,PERSON.LASTNAME,PERSON.TFN,PERSON.EMAIL,PARTICIPANT.NUMBER,"
        "LICENS.NAME,PERSON.AUTOID,PARTICIPANT.STARTPOS,PARTICIPANT.RESULTPOS,PARTICIPANT.POINT,"
        "PARTICIPANT.PENALTYPOINT,PARTICIPANT.DISQ,PARTICIPANT.NOTSTARTED,PARTICIPANT.VARNING,"
        "PARTICIPANT.PENALTYPASSINGTIME,PARTICIPANT.PENALTYTIME,PARTICIPANT.PENALTYLAP,PARTICIPANT.ABANDON,"
        "PARTICIPANT.FINISHED,PARTICIPANT.TRANSPONDER,PARTICIPANT.EDITED FROM DBA.PARTICIPANT JOIN "
        "DBA.PERSON "
        "ON PERSON.AUTOID=PARTICIPANT.PERSON LEFT OUTER JOIN DBA.LICENS ON LICENS.ID=PERSON.LICENS WHERE "
        "ACTIVE=1 AND ACTIVITY =" +
            QString::number(m_Heat) +
            " ORDER BY CASE WHEN RESULTPOS IS NULL OR RESULTPOS=0 THEN 1000000 ELSE RESULTPOS END,"
            "STARTPOS NULLS FIRST,PARTICIPANT.AUTOID");
    EXPECT_EQ(m_Grid->GetFixedColumnCount(), 2);
    EXPECT_EQ(Column(m_Result), "1,2,3,4,5,6,7,8");
    EXPECT_EQ(Column(2), "D1,D2,D3,D4,D5,D6,D7,D8");
    // Points follow from the place through the rule, so they can't be typed, while the place can.
    EXPECT_EQ(m_Grid->GetItemBkColour(1, m_Point), TableGrid::kReadOnlyBk);
    EXPECT_TRUE(m_Grid->GetItemState(1, m_Point) & GVIS_READONLY);
    EXPECT_FALSE(m_Grid->GetItemState(1, m_Result) & GVIS_READONLY);
}

TEST_F(MainGridTest, MovingAResultShiftsThePlacesBetweenWithTheirPointsAndSavesThem) {
    // Row 5 moves from place 5 to 2, so the holders of 2, 3 and 4 go to 3, 4 and 5. Points go with
    // the new place: row 5 gets 17, row 2 drops to 15. The rows keep their order on screen until
    // Update reloads.
    Edit(5, m_Result, "2");
    EXPECT_EQ(Column(m_Result), "1,3,4,5,2,6,7,8");
    EXPECT_EQ(Column(m_Point), "20,15,13,11,17,10,9,8");
    EXPECT_EQ(Marked(), "2,3,4,5");
    ASSERT_TRUE(m_View->Update());
    // Ordered by autoid, thus by the old places, so the fifth entry is the moved driver: "2:17".
    EXPECT_EQ(V(QString("SELECT string_agg(resultpos||':'||point,',' ORDER BY autoid) FROM participant "
                        "WHERE activity=%1")
                    .arg(m_Heat)),
              "1:20,3:15,4:13,5:11,2:17,6:10,7:9,8:8");
    EXPECT_EQ(Column(m_Result), "1,2,3,4,5,6,7,8") << "reloaded in result order";
}

TEST_F(MainGridTest, MovingAStartPositionShiftsTheRowsHoldingThePlaces) {
    // Row 3 holds start position 6; 6 -> 3 moves the holders of 5, 4 and 3 (rows 4, 5, 6) one down.
    Edit(3, m_Start, "3");
    // Rows 4, 5 and 6 now hold 6, 5 and 4; the start position freed by row 3 goes to row 4.
    EXPECT_EQ(Column(m_Start), "8,7,3,6,5,4,2,1");
    EXPECT_EQ(Marked(), "3,4,5,6");
    EXPECT_EQ(Column(m_Point), "20,17,15,13,11,10,9,8") << "start positions leave the points alone";
}

TEST_F(MainGridTest, ValuesOutsideTheHeatRestoreTheOldValue) {
    // The heat has places 1 to 8, so 0, -1 and 9 fall outside; 5 is the value already there, and
    // "x" is no number. Only the last brings up a message.
    for (const QString typed : {"0", "-1", "9", "5", "x"}) {
        SCOPED_TRACE(typed.toStdString());
        TestPrompter().Clear();
        Edit(5, m_Result, typed);
        EXPECT_EQ(Column(m_Result), "1,2,3,4,5,6,7,8");
        EXPECT_EQ(Column(m_Point), "20,17,15,13,11,10,9,8");
        EXPECT_EQ(Marked(), "5") << "only the edited row";
        EXPECT_EQ(TestPrompter().Texts().size(), typed == "x" ? 1u : 0u);
        // Otherwise the mark on row 5 would carry over and hide a case that sets none.
        m_View->UnmarkAllRows();
    }
}

TEST_F(MainGridTest, ADisqualifiedHolderInTheRangeReloadsTheGrid) {
    for (const char* flag : {"disq", "notstarted"}) {
        SCOPED_TRACE(flag);
        m_Db.Exec(QString("UPDATE participant SET disq=0,notstarted=0"));
        // Place 3 lies within the range 2 to 5 that the edit below has to shift. With its holder
        // out of the ranking the move is dropped, and the reload also clears the marks.
        m_Db.Exec(QString("UPDATE participant SET %1=1 WHERE resultpos=3").arg(flag));
        m_View->ReFresh();
        Edit(5, m_Result, "2");
        EXPECT_EQ(Column(m_Result), "1,2,3,4,5,6,7,8");
        EXPECT_EQ(Marked(), "");
    }
}

TEST_F(MainGridTest, AnEditedRowWithoutAPlaceChangesAlone) {
    // Without a place the row sorts last, so it is still row 8 after the refresh.
    m_Db.Exec(QString("UPDATE participant SET resultpos=NULL WHERE autoid=%1").arg(m_Ids[7]));
    m_View->ReFresh();
    Edit(8, m_Result, "3");
    // There is no old place to shift from, so the holder of 3 stays and place 3 now appears twice.
    // The edited row gets the 15 points of that place.
    EXPECT_EQ(Column(m_Result), "1,2,3,4,5,6,7,3");
    EXPECT_EQ(m_Grid->GetItemText(8, m_Point), "15");
    EXPECT_EQ(Marked(), "8");
}

TEST_F(MainGridTest, DeleteRemovesTheParticipantsEverywhereOrNoneWhenOneHasLaps) {
    Activity* heat = m_Main.pFindActivity(m_Heat, false);
    m_View->MarkRow(8, true);
    ASSERT_TRUE(m_View->Delete());
    EXPECT_EQ(V(QString("SELECT count(*) FROM participant WHERE activity=%1").arg(m_Heat)), "7");
    EXPECT_EQ(heat->GetNumberOfParticipantInRace(), 7u) << "the loaded heat forgets the row";
    for (const char* type : {"U_PARTICIPANT", "U_ACTIVITY"})
        EXPECT_NE(V(QString("SELECT count(*) FROM refresh WHERE type='%1'").arg(type)), "0") << type;

    // Gives the winner a lap, which is what blocks the deletion below.
    m_Db.Exec(QString("INSERT INTO lap (autoid,participant) SELECT coalesce(max(autoid),0)+1,%1 FROM lap")
                  .arg(m_Ids[0]));
    m_View->MarkRow(1, true);
    // Row 2 has no laps and could go by itself; it has to stay because row 1 can't be deleted.
    m_View->MarkRow(2, true);
    TestPrompter().Clear();
    EXPECT_FALSE(m_View->Delete());
    EXPECT_EQ(V(QString("SELECT count(*) FROM participant WHERE activity=%1").arg(m_Heat)), "7");
    EXPECT_EQ(TestPrompter().Texts().size(), 1u);
    EXPECT_EQ(heat->GetNumberOfParticipantInRace(), 7u);
}

TEST_F(MainGridTest, InsertAddsADriverToTheShownHeatAndADroppedModelEmptiesTheGrid) {
    int asked = 0;
    // Stands in for the dialog: it records the heat it was asked for and adds a row without a
    // person.
    m_View->addDriver = [&](int id) {
        asked = id;
        m_Db.Exec(QString("INSERT INTO participant (activity,active,resultpos) VALUES (%1,1,9)").arg(id));
    };
    ASSERT_TRUE(m_View->Insert());
    EXPECT_EQ(asked, m_Heat);
    // The header and the eight drivers, as before.
    EXPECT_EQ(m_Grid->GetRowCount(), 9) << "a row without a person is not joined";

    m_Main.DropModel();
    m_View->Clear();
    EXPECT_EQ(m_Grid->GetRowCount(), 1);
    asked = 0;
    // With the model gone there is no heat to add to, so the hook must not be called; asked was
    // reset to 0 to show that.
    EXPECT_FALSE(m_View->Insert());
    EXPECT_EQ(asked, 0);
}
TEST_F(MainGridTest, CarAndDriverCommandsActOnTheTreesSelection) {
    const int car = V("INSERT INTO car (name,number,used) VALUES ('K',1,1) RETURNING autoid").toInt();
    m_Db.Exec(QString("UPDATE participant SET car=%1 WHERE autoid=%2").arg(car).arg(m_Ids[0]));
    Activity* heat = m_Main.pFindActivity(m_Heat, false);
    heat->SetStatus("Prepared");
    int opened = 0;
    // Nothing is selected in the tree yet, so both commands must leave the database and the hook
    // alone.
    AddCarAtStartCommand(&m_Main, m_Conn);
    AddParticipantCommand(&m_Main, m_Conn, [&](int id) { opened = id; });
    EXPECT_EQ(V(QString("SELECT count(car) FROM participant WHERE activity=%1").arg(m_Heat)), "1")
        << "none selected";
    EXPECT_EQ(opened, 0);
    m_Main.selectedId = m_Heat;
    AddCarAtStartCommand(&m_Main, m_Conn);
    AddParticipantCommand(&m_Main, m_Conn, [&](int id) { opened = id; });
    // count(car) skips NULLs, so "0" means that the command took the car off the winner's row in
    // this prepared heat.
    EXPECT_EQ(V(QString("SELECT count(car) FROM participant WHERE activity=%1").arg(m_Heat)), "0");
    EXPECT_EQ(opened, m_Heat);
}
} // namespace
