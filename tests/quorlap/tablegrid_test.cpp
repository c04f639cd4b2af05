/*
 * Rows are put straight into the database, loaded into a TableGrid, changed by clicks and edits,
 * and then checked as cells, marks, recorded statements and stored values. The usual order is
 * AddColumn, InitGrid, ReFresh, an edit or click that marks its row, and Update, which saves
 * marked rows and reloads. Row 0 is the header and column 0 the mark cell, so data starts at row 1
 * and column 1. The tests with a rejected value or a lost connection check that nothing was stored
 * and that the marks remain for a retry.
 */
#include "keldra/grid/gridcellcombo.h"
#include "keldra/model/generatestartpos.h"
#include "keldra/util/profilehelpers.h"
#include "quorlap/views/windowcommands.h"
#include "tests/quorlap/tablegrid_support.h"

#include <QFontMetrics>
#include <functional>

namespace {
namespace F = TableColumnFlag;

// Columns of the car register used below: 1 AUTOID, 2 TRANSPONDER, 3 NAME, 4 NUMBER, 5 USED,
// 6 GROUPING.
class CarGridTest : public TableGridTest {
protected:
    std::unique_ptr<TableGrid> Cars(bool readOnly = false) { return Cars(m_Conn, m_Grid.get(), readOnly); }
    // The connection and grid control are parameters so that a test can imitate a second program
    // with its own pair. Used cars sort first and then by number, and the tests rely on that order
    // when they address rows.
    std::unique_ptr<TableGrid> Cars(CKalveroDB* db, CKalveroGridCtrl* grid, bool readOnly = false) {
        auto g = std::make_unique<TableGrid>(&m_Main, db, grid, "DBA.CAR", QString(),
                                             "ORDER BY USED DESC,CAR.NUMBER", readOnly);
        g->SetProfile(&m_Ini);
        // The last argument marks AUTOID as the key, which an UPDATE compares in its WHERE clause
        // and leaves out of its SET list.
        g->AddColumn("CarDlg", "CAR", "AUTOID", 200, F::Hidden | F::ReadOnly | F::Number, true);
        g->AddColumn("CarDlg", "CAR", "TRANSPONDER", 139, F::Number, false);
        g->AddColumn("CarDlg", "CAR", "NAME", 131, F::Text, false);
        g->AddColumn("CarDlg", "CAR", "NUMBER", 201, F::Number, false);
        g->AddColumn("CarDlg", "CAR", "USED", 172, F::CheckBox, false);
        g->AddColumn("CarDlg", "CAR", "GROUPING", 173, F::Text, false);
        g->InitGrid("CarDlg");
        return g;
    }
    // Returns the new key. The transponder is derived from the number, so car 7 gets 1007, and
    // grouping is not set.
    int Car(int number, const QString& name, int used = 1) {
        return V(QString(
                     "INSERT INTO car (name,number,used,transponder) VALUES ('%1',%2,%3,%4) RETURNING autoid")
                     .arg(name)
                     .arg(number)
                     .arg(used)
                     .arg(1000 + number))
            .toInt();
    }
    QString Text(int row, int col) const { return m_Grid->GetItemText(row, col); }
    // Goes through the same three steps as a user's edit. The first one marks the row; setting the
    // text alone would leave it unmarked, and Update() would pass it by.
    void Edit(TableGrid& g, int row, int col, const QString& text) {
        g.OnBeginEdit(row, col);
        g.GetGridCtrl()->SetItemText(row, col, text);
        g.OnEndEdit(row, col);
    }
};

TEST_F(CarGridTest, SelectIsBuiltFromTheColumnsAndTheGridHoldsExactlyTheRowsRead) {
    // No InitGrid() or ReFresh() is needed for this part, since the SELECT comes from the added
    // columns, in the order they were added, and from the ORDER BY text.
    auto full = std::make_unique<TableGrid>(&m_Main, m_Conn, m_Grid.get(), "DBA.CAR", QString(),
                                            "ORDER BY USED DESC,CAR.NUMBER", false);
    for (const char* field :
         {"AUTOID", "TRANSPONDER", "NAME", "NUMBER", "ENGINE", "CHASSIE", "USED", "GROUPING"})
        full->AddColumn("CarDlg", "CAR", field, 200, 0, QString(field) == "AUTOID");
    EXPECT_EQ(full->SelectSql(),
              "SELECT CAR.AUTOID,CAR.TRANSPONDER,CAR.NAME,CAR.NUMBER,CAR.ENGINE,CAR.CHASSIE,"
              "CAR.USED,CAR.GROUPING FROM DBA.CAR ORDER BY USED DESC,CAR.NUMBER");
    // Both grids work on m_Grid, so the first one goes before the second lays out its columns.
    full.reset();

    auto g = Cars();
    ASSERT_TRUE(g->ReFresh());
    // An empty table leaves the header row alone.
    EXPECT_EQ(m_Grid->GetRowCount(), 1);
    Car(7, "Seven");
    Car(3, "Three");
    Car(5, "Unused", 0);
    // The order is used cars by number, then unused ones: 3, 7 and last 5, although 5 lies between
    // the other two. Three cars and the header make four rows.
    ASSERT_TRUE(g->ReFresh());
    ASSERT_EQ(m_Grid->GetRowCount(), 4);
    EXPECT_EQ(Text(1, 3), "Three");
    EXPECT_EQ(Text(2, 3), "Seven");
    EXPECT_EQ(Text(3, 3), "Unused");
    EXPECT_GE(m_Grid->GetColumnWidth(3), QFontMetrics(m_Grid->font()).horizontalAdvance("Unused"))
        << "fitted to the widest text";
    // The row count has to come from the rows read. A separate count could differ from them if
    // another program saved in between.
    EXPECT_FALSE(m_Conn->AnyContains("COUNT("));
    EXPECT_EQ(m_Grid->GetColumnWidth(1), 0) << "a hidden column stays hidden";
}

TEST_F(CarGridTest, CellsShowLookupsCheckBoxesAndTheColoursOfEditableAndReadOnlyColumns) {
    // Ids and names run in opposite order, so the options "Ta", "Tb" show that the list is ordered
    // by name and not by id. Person B refers to club 999, which is not among the clubs read.
    m_Db.Exec("INSERT INTO club (id,name) VALUES (901,'Tb'),(902,'Ta')");
    m_Db.Exec("INSERT INTO person (name,club,sendme_email) VALUES ('A',901,1),('B',999,0)");
    TableGrid g(&m_Main, m_Conn, m_Grid.get(), "DBA.PERSON", QString(), "ORDER BY PERSON.NAME", false);
    g.SetProfile(&m_Ini);
    g.AddColumn("PersonDlg", "PERSON", "AUTOID", 200, F::ReadOnly | F::Number, true);
    g.AddColumn("PersonDlg", "PERSON", "CLUB", 131, F::Lookup, false,
                "SELECT ID,NAME FROM DBA.CLUB WHERE NAME LIKE 'T%'");
    g.AddColumn("PersonDlg", "PERSON", "SENDME_EMAIL", 172, F::CheckBox, false);
    g.InitGrid("PersonDlg");
    ASSERT_TRUE(g.ReFresh());
    ASSERT_EQ(m_Grid->GetRowCount(), 3);

    auto* a = dynamic_cast<CGridCellCombo*>(m_Grid->GetCell(1, 2));
    auto* b = dynamic_cast<CGridCellCombo*>(m_Grid->GetCell(2, 2));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->GetOptions(), QStringList({"Ta", "Tb"}));
    EXPECT_EQ(a->GetStyle(), CBS_DROPDOWNLIST);
    // Equal data pointers mean that the cells share one string list; a list built per cell would
    // have its own storage.
    EXPECT_EQ(a->GetOptions().constData(), b->GetOptions().constData()) << "one list for the column";
    EXPECT_EQ(Text(1, 2), "Tb");
    EXPECT_EQ(Text(2, 2), "") << "an id not in the map shows nothing";

    // A check box keeps its state twice, as an image for display and as item data 1 or 0, and the
    // two must agree.
    EXPECT_EQ(m_Grid->GetItemImage(1, 3), TableGrid::kImageOn);
    EXPECT_EQ(m_Grid->GetItemData(1, 3), 1);
    EXPECT_EQ(m_Grid->GetItemImage(2, 3), TableGrid::kImageOff);
    EXPECT_EQ(m_Grid->GetItemData(2, 3), 0);

    // Editable cells take their colours from the profile, while the read-only key column uses
    // fixed ones and also carries the read-only state.
    EXPECT_EQ(m_Grid->GetItemBkColour(1, 2), Get_BKColor(&m_Ini));
    EXPECT_EQ(m_Grid->GetItemFgColour(1, 2), Get_TextColor(&m_Ini));
    EXPECT_FALSE(m_Grid->GetItemState(1, 2) & GVIS_READONLY);
    EXPECT_EQ(m_Grid->GetItemBkColour(1, 1), TableGrid::kReadOnlyBk);
    EXPECT_EQ(m_Grid->GetItemFgColour(1, 1), TableGrid::kReadOnlyText);
    EXPECT_TRUE(m_Grid->GetItemState(1, 1) & GVIS_READONLY);

    // The index counts the mark column as 0, so the third column added is 3. An unknown field
    // gives -1.
    EXPECT_EQ(g.GetColumnIndex("SENDME_EMAIL"), 3);
    EXPECT_EQ(g.GetColumnIndex("NOPE"), -1);
}

TEST_F(CarGridTest, ClicksMarkRowsAndFlipCheckBoxes) {
    Car(1, "One", 0);
    Car(2, "Two", 0);
    auto g = Cars();
    ASSERT_TRUE(g->ReFresh());

    g->OnClickCell(1, 0);
    EXPECT_TRUE(g->IsRowMarked(1));
    g->OnClickCell(1, 0);
    EXPECT_FALSE(g->IsRowMarked(1)) << "the mark cell twice unmarks";

    // Starting an edit marks the row before any text changes. The mark lives in column 0, again as
    // item data and image together.
    g->OnBeginEdit(2, 3);
    EXPECT_EQ(m_Grid->GetItemData(2, 0), 1);
    EXPECT_EQ(m_Grid->GetItemImage(2, 0), TableGrid::kImageMarked);

    // One click on a check box both flips it and marks the row, as a flip without a mark would not
    // be saved.
    g->OnClickCell(1, 5);
    EXPECT_TRUE(g->IsRowMarked(1));
    EXPECT_EQ(m_Grid->GetItemImage(1, 5), TableGrid::kImageOn);
    g->OnClickCell(1, 5);
    EXPECT_EQ(m_Grid->GetItemImage(1, 5), TableGrid::kImageOff);

    g->UnmarkAllRows();
    // None of these may mark a row: a column header, the header of the mark column, the read-only
    // key cell and a row below zero.
    for (auto [row, col] : {std::pair{0, 3}, {0, 0}, {1, 1}, {-1, 3}}) {
        g->OnClickCell(row, col);
        EXPECT_EQ(g->CountMarkedRows(), 0) << row << "," << col;
    }
    // A read-only grid ignores even the mark cell, so no row can be chosen for saving or deleting.
    auto ro = Cars(true);
    ASSERT_TRUE(ro->ReFresh());
    ro->OnClickCell(1, 3);
    ro->OnClickCell(1, 0);
    EXPECT_FALSE(ro->IsAnyRowMarked());
    EXPECT_FALSE(ro->Insert());
    EXPECT_FALSE(ro->Delete());
}

TEST_F(CarGridTest, ExclusiveCheckBoxMovesAndBothRowsAreSaved) {
    // The rights of the track table come with the first administrator's upgrade.
    m_Db.Exec("GRANT SELECT, UPDATE ON tracklicens TO \"NORMALUSER\"");
    // Rows already in the table would shift the positions, and the clicks below count on A in row
    // 1 and B in row 2.
    m_Db.Exec("DELETE FROM tracklicens");
    m_Db.Exec(
        "INSERT INTO tracklicens (tracklicens,trackname,used) VALUES ('A','Track A',1),('B','Track B',0)");
    TableGrid g(&m_Main, m_Conn, m_Grid.get(), "DBA.TRACKLICENS", QString(), "ORDER BY TRACKLICENS", false);
    g.SetProfile(&m_Ini);
    g.AddColumn("TrackDlg", "TRACKLICENS", "TRACKLICENS", 200, F::Text | F::ReadOnly, true);
    g.AddColumn("TrackDlg", "TRACKLICENS", "USED", 172, F::CheckBox | F::Exclusive, false);
    g.InitGrid("TrackDlg");
    ASSERT_TRUE(g.ReFresh());
    // Turning B on turns A off, so two rows change and both need a mark. With B marked alone, A
    // would keep its 1 in the database and two tracks would be in use.
    g.OnClickCell(2, 2);
    EXPECT_TRUE(g.IsRowMarked(1));
    EXPECT_TRUE(g.IsRowMarked(2));
    EXPECT_EQ(m_Grid->GetItemData(1, 2), 0);
    EXPECT_EQ(m_Grid->GetItemData(2, 2), 1);
    // An ordinary check box would flip back to 0 here, leaving no row switched on.
    g.OnClickCell(2, 2);
    EXPECT_EQ(m_Grid->GetItemData(2, 2), 1) << "clicking the row that has it keeps it on";
    ASSERT_TRUE(g.Update()) << TestPrompter().Texts().join("|").toStdString();
    EXPECT_EQ(V("SELECT string_agg(tracklicens||used,',' ORDER BY tracklicens) FROM tracklicens"), "A0,B1");
}

TEST_F(CarGridTest, SaveWritesEachValueAsTypedOrParsedAndNoTypedTextReachesTheStatement) {
    struct Case {
        const char* what;
        int col;
        QString typed;
        QString stored; // SQL of the stored value
        QString expected;
    };
    // Pasted between quotes, this text would end the literal and run a DELETE. Bound as a value,
    // it is stored as an ordinary name.
    const QString nasty = "x'); DELETE FROM dba.car; --";
    const Case cases[] = {
        {"empty text is NULL", 3, "", "coalesce(name,'<null>')", "<null>"},
        {"number column", 4, "12", "number::text", "12"},
        {"text column", 6, "12", "grouping", "12"},
        {"quote", 3, "O'Brien", "name", "O'Brien"},
        {"statement typed in", 3, nasty, "name", nasty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_Db.Exec("DELETE FROM car");
        const int id = Car(1, "Kart");
        // A second car shows whether a save reaches beyond its own row; the count must still be 2
        // afterwards.
        Car(2, "Other");
        auto g = Cars();
        ASSERT_TRUE(g->ReFresh());
        // Drops the statements of the load, so the check below sees those of the save and its
        // reload.
        m_Conn->statements.clear();
        Edit(*g, 1, c.col, c.typed);
        ASSERT_TRUE(g->Update());
        EXPECT_EQ(V("SELECT " + c.stored + " FROM car WHERE autoid=" + QString::number(id)), c.expected);
        EXPECT_EQ(V("SELECT count(*) FROM car"), "2");
        // Empty text is skipped because every string contains it.
        for (const auto& s : m_Conn->statements)
            if (!c.typed.isEmpty() && s.sql.startsWith("UPDATE"))
                EXPECT_FALSE(s.sql.contains(c.typed)) << s.sql.toStdString();
        EXPECT_FALSE(g->IsAnyRowMarked()) << "the reload clears the marks";
    }
}

TEST_F(CarGridTest, TwoProgramsSavingOneRowKeepEachOthersCellsAndTheLaterSaveWinsACell) {
    // The second program has its own user, connection and grid control, so the two share nothing
    // but the stored row and the ini file.
    CKalveroDB other;
    ASSERT_TRUE(other.Open(m_Db.CreateUser("OTHERPC", "pw", true), "pw"));
    CKalveroGridCtrl otherGrid(&m_Ini, nullptr);
    struct Change {
        int col;
        QString text; // empty: a click on the check box
    };
    struct Case {
        const char* what;
        Change first, second;
        QString stored; // name|number|used|grouping
    } const cases[] = {
        {"different cells", {3, "Renamed"}, {4, "12"}, "Renamed|12|1|G"},
        {"a check box and a text", {5, ""}, {6, "H"}, "Kart|1|0|H"},
        {"the same cell", {3, "First"}, {3, "Second"}, "Second|1|1|G"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_Db.Exec("DELETE FROM car");
        const int id = Car(1, "Kart");
        // concat_ws leaves out NULL values, so grouping needs a value for the comparison to have
        // all four parts.
        m_Db.Exec("UPDATE car SET grouping = 'G'");
        // Both windows are open on the row before either saves.
        auto mine = Cars();
        auto theirs = Cars(&other, &otherGrid);
        ASSERT_TRUE(mine->ReFresh());
        ASSERT_TRUE(theirs->ReFresh());
        // Both kinds of change act on row 1, the only car. An empty text means a click, which
        // flips USED from 1 to 0.
        const auto change = [this](TableGrid& g, const Change& ch) {
            if (ch.text.isEmpty())
                g.OnClickCell(1, ch.col);
            else
                Edit(g, 1, ch.col, ch.text);
        };
        change(*mine, c.first);
        ASSERT_TRUE(mine->Update());
        // This grid still shows the row as it was before the first save. In the first case its
        // name cell reads "Kart", yet the save must write number 12 alone, or it would put "Kart"
        // back over "Renamed".
        change(*theirs, c.second);
        ASSERT_TRUE(theirs->Update());
        EXPECT_EQ(V("SELECT concat_ws('|', name, number, used, grouping) FROM car WHERE autoid=" +
                    QString::number(id)),
                  c.stored);
    }
}

// A row is tied to the key and values it was loaded with. Neither its present position nor the
// text in its key cell may decide which record is written.
TEST_F(CarGridTest, ARowMovedOrWithItsKeyTypedOverIsStillWrittenAloneAndAsChanged) {
    struct Case {
        const char* what;
        std::function<void(CKalveroGridCtrl&, int a)> move;
    } const cases[] = {
        {"a row taken out above", [](CKalveroGridCtrl& g, int) { g.DeleteRow(1); }},
        {"a blank row put in above", [](CKalveroGridCtrl& g, int) { g.InsertRow(QString(), 1); }},
        {"its key cell typed over with another row's key",
         [](CKalveroGridCtrl& g, int a) { g.SetItemText(2, 1, QString::number(a)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_Db.Exec("DELETE FROM car");
        // A is used and B is not, so A loads into row 1 and B into row 2.
        const int a = Car(1, "A", 1);
        Car(2, "B", 0);
        auto g = Cars();
        ASSERT_TRUE(g->ReFresh());
        ASSERT_EQ(Text(2, 3), "B");
        // The whole record as text, so a change to any column of A shows up.
        const QString rowA = V("SELECT row_to_json(c)::text FROM car c WHERE name='A'");
        // In the third case row 2 now displays A's key. A save that read the cell would update A
        // instead of B.
        c.move(*m_Grid, a);
        // B is found by name, as it is now in row 1 after the deletion, row 3 after the insertion
        // and row 2 after the key change.
        int b = 1;
        while (b < m_Grid->GetRowCount() && Text(b, 3) != "B")
            ++b;
        g->OnClickCell(b, 5);
        m_Conn->statements.clear();
        ASSERT_TRUE(g->Update());
        EXPECT_EQ(V("SELECT used FROM car WHERE name='B'"), "1");
        EXPECT_EQ(V("SELECT row_to_json(c)::text FROM car c WHERE name='A'"), rowA);
        // Only the clicked cell counts as changed. Comparing B with values loaded for another row
        // would add name and number to the list.
        EXPECT_EQ(m_Conn->UpdateTargets(), std::vector<QStringList>{{"used"}});
    }
}

TEST_F(CarGridTest, CheckBoxesAndLookupsAreWrittenAsTheirValues) {
    m_Db.Exec("INSERT INTO person (name,latestclass,club) VALUES ('P',NULL,NULL)");
    // Maps the text shown to the value stored. It is handed to the column directly, in place of a
    // SELECT that would fill it.
    auto map = std::make_unique<TableLookupMap>(TableLookupMap{{"Zero", "0"}, {"Nine", "9"}});
    TableGrid g(&m_Main, m_Conn, m_Grid.get(), "DBA.PERSON", QString(), QString(), false);
    g.SetProfile(&m_Ini);
    g.AddColumn("PersonDlg", "PERSON", "AUTOID", 200, F::ReadOnly | F::Number, true);
    g.AddColumn("PersonDlg", "PERSON", "LATESTCLASS", 131, F::Lookup, false, QString(), std::move(map));
    g.AddColumn("PersonDlg", "PERSON", "SENDME_EMAIL", 172, F::CheckBox, false);
    g.InitGrid("PersonDlg");
    struct Case {
        QString name;
        QString stored;
    } const cases[] = {{"Zero", "0"}, {"Nine", "9"}, {"Unknown", "<null>"}};
    // Each round reloads, changes and saves the same person. "Unknown" has no entry in the map and
    // is stored as NULL, replacing the "9" of the round before.
    for (const Case& c : cases) {
        ASSERT_TRUE(g.ReFresh());
        g.OnClickCell(1, 3); // flips the check box and marks the row
        m_Grid->SetItemText(1, 2, c.name);
        ASSERT_TRUE(g.Update());
        EXPECT_EQ(V("SELECT coalesce(latestclass,'<null>') FROM person"), c.stored) << c.name.toStdString();
    }
    EXPECT_EQ(V("SELECT sendme_email FROM person"), "0") << "1 -> 0 -> 1 -> 0";
}

TEST_F(CarGridTest, NotANumberNamesColumnAndRowAndWritesNothing) {
    Car(1, "One");
    Car(2, "Two");
    auto g = Cars();
    ASSERT_TRUE(g->ReFresh());
    // Row 1 holds a valid change and comes before the bad number in row 2. It must not be written
    // either, so the values of all marked rows are checked before the first UPDATE goes out.
    Edit(*g, 1, 3, "Changed");
    Edit(*g, 2, 4, "12a");
    m_Conn->statements.clear();
    EXPECT_FALSE(g->Update());
    EXPECT_EQ(m_Conn->Count("UPDATE"), 0);
    EXPECT_EQ(V("SELECT count(*) FROM car WHERE name='Changed'"), "0");
    // Both marks stay, so the user can correct the number and save again.
    EXPECT_EQ(g->CountMarkedRows(), 2);
    ASSERT_EQ(TestPrompter().Texts().size(), 1);
    // NUMBER was added with text 201, so the message carries that column's heading, and "2" is the
    // row.
    EXPECT_TRUE(TestPrompter().Texts()[0].contains(CMiString::GetLangString(201)));
    EXPECT_TRUE(TestPrompter().Texts()[0].contains("2"));
}

TEST_F(CarGridTest, SetHoldsOnlyWritableColumnsAndEditedOnlyForStampedTables) {
    Car(1, "One");
    auto g = Cars();
    ASSERT_TRUE(g->ReFresh());
    // A marked row whose cells are as they were loaded is not written.
    g->MarkAllRows();
    // Marks alone do not cause a write: a marked row is compared with its loaded values, and this
    // one has no differences.
    m_Conn->statements.clear();
    ASSERT_TRUE(g->Update());
    EXPECT_EQ(m_Conn->Count("UPDATE"), 0);
    // Every cell changed: every writable column, and no other.
    Edit(*g, 1, 2, "77");
    Edit(*g, 1, 3, "Two");
    Edit(*g, 1, 4, "2");
    g->OnClickCell(1, 5);
    Edit(*g, 1, 6, "G");
    m_Conn->statements.clear();
    ASSERT_TRUE(g->Update());
    ASSERT_EQ(m_Conn->Count("UPDATE"), 1);
    QString update;
    for (const auto& s : m_Conn->statements)
        if (s.sql.startsWith("UPDATE"))
            update = s.sql;
    // Placeholders follow the column order and the key comes last, so five changed columns take $1
    // to $5 and the key is $6. AUTOID appears in the WHERE clause only.
    EXPECT_TRUE(
        update.startsWith("UPDATE DBA.CAR SET \"transponder\"=$1,\"name\"=$2,\"number\"=$3,\"used\"=$4,"
                          "\"grouping\"=$5 WHERE CAR.AUTOID=$6"))
        << update.toStdString();
    EXPECT_FALSE(update.contains("edited", Qt::CaseInsensitive));
    // Tables in this list get the EDITED column set on a save and those in the next do not. Naming
    // the column for a table without it would make the UPDATE fail.
    for (const char* t : {"PARTICIPANT", "COUNTRY", "PERSON", "CLUB", "LAP", "RULE"})
        EXPECT_TRUE(TableHasEdited(t)) << t;
    for (const char* t : {"CAR", "TRANSPONDER", "LICENS", "ACTIVITY", "TRACKLICENS"})
        EXPECT_FALSE(TableHasEdited(t)) << t;
}

TEST_F(CarGridTest, CarSaveStampsNothingButAsksTheMainWindowToReload) {
    Car(1, "One");
    auto g = Cars();
    ASSERT_TRUE(g->ReFresh());
    Edit(*g, 1, 3, "Renamed");
    ASSERT_TRUE(g->Update());
    // The save posts its message, so it waits in the queue until the events are sent.
    Deliver();
    // No change is recorded in the refresh table for a car; the one posted message is what
    // triggers the reload.
    EXPECT_EQ(V("SELECT count(*) FROM refresh"), "0");
    ASSERT_EQ(m_Main.posted.size(), 1u);
    EXPECT_EQ(m_Main.posted[0].message, 1030);
    EXPECT_EQ(m_Main.posted[0].wParam, 0u);
    EXPECT_EQ(m_Main.posted[0].lParam, 0);
}

// The main window's loaded activities, as its refresh condition names them.
class LoadedMain : public FakeMainWindow {
public:
    using FakeMainWindow::FakeMainWindow;
    QString condition;
    // Answers for flags 4 alone and ignores the vector. Any other value gets an empty condition.
    QString BuildActivityRefreshCondition(int flags, std::vector<Activity*>*) override {
        return flags == 4 ? condition : QString();
    }
};

TEST_F(TableGridTest, PersonSaveTouchesParticipantsOfLoadedActivitiesOnlyThenStamps) {
    RaceRows rows{m_Db};
    const int loaded = rows.Activity("Loaded");
    const int other = rows.Activity("Other");
    const int person = V("INSERT INTO person (name) VALUES ('Ann') RETURNING autoid").toInt();
    // Ann takes part in both activities, and both records start with a stamp from 2000 so that a
    // new one can be told apart.
    m_Db.Exec(QString("INSERT INTO participant (activity,person,edited) VALUES (%1,%3,'2000-01-01'),"
                      "(%2,%3,'2000-01-01')")
                  .arg(loaded)
                  .arg(other)
                  .arg(person));
    // Declared ahead of the grid, which keeps using it, so that it is destroyed after the grid.
    // The connection still belongs to m_Main.
    LoadedMain main;
    // Lists the first activity and leaves out the second, which limits whose participants may be
    // touched.
    main.condition = " ACTIVITY.AUTOID IN (0," + QString::number(loaded) + ")";
    TableGrid g(&main, m_Conn, m_Grid.get(), "DBA.PERSON", QString(), QString(), false);
    g.SetProfile(&m_Ini);
    g.AddColumn("PersonDlg", "PERSON", "AUTOID", 200, F::ReadOnly | F::Number, true);
    g.AddColumn("PersonDlg", "PERSON", "NAME", 131, F::Text, false);
    g.InitGrid("PersonDlg");
    ASSERT_TRUE(g.ReFresh());
    g.OnBeginEdit(1, 2);
    m_Grid->SetItemText(1, 2, "Anna");
    ASSERT_TRUE(g.Update());
    EXPECT_EQ(V("SELECT name FROM person"), "Anna");
    // A stamp later than 2001 must have been set by the save. The loaded activity gives true and
    // the other one false, though the person is the same.
    EXPECT_EQ(V("SELECT string_agg(activity::text||':'||(edited>'2001-01-01')::text,',' ORDER BY activity) "
                "FROM participant"),
              QString("%1:true,%2:false").arg(loaded).arg(other));
    EXPECT_NE(V("SELECT count(*) FROM refresh WHERE type='U_PARTICIPANT'"), "0");
    EXPECT_NE(V("SELECT edited FROM person"), "") << "the text stamp of a person";
}

TEST_F(CarGridTest, FailureAtTheSecondRowWritesNothingAndLeavesTheConnectionUsable) {
    for (int i = 1; i <= 3; ++i)
        Car(i, "Car" + QString::number(i));
    auto g = Cars();
    ASSERT_TRUE(g->ReFresh());
    // Row 1 is valid and comes first, so its change has to be absent after the failure in row 2;
    // row 3 shows that nothing is saved past it.
    Edit(*g, 1, 3, "New1");
    Edit(*g, 2, 2, "99999999999999999999"); // past bigint
    Edit(*g, 3, 3, "New3");
    EXPECT_FALSE(g->Update());
    EXPECT_EQ(V("SELECT count(*) FROM car WHERE name LIKE 'New%'"), "0");
    EXPECT_EQ(g->CountMarkedRows(), 3);
    EXPECT_EQ(TestPrompter().Texts().size(), 1);
    // A failed transaction left open would make PostgreSQL refuse each later statement, including
    // the reload below.
    EXPECT_FALSE(m_Conn->InTransaction());
    EXPECT_TRUE(g->ReFresh()) << "the connection still answers";
}

TEST_F(CarGridTest, LostConnectionMidSaveWritesNothingAndARetryWritesEachRowOnce) {
    for (int i = 1; i <= 3; ++i)
        Car(i, "Car" + QString::number(i));
    auto g = Cars();
    ASSERT_TRUE(g->ReFresh());
    for (int row = 1; row <= 3; ++row)
        Edit(*g, row, 4, QString::number(10 + row));
    int updates = 0;
    // The hook runs just before a statement is sent. The first UPDATE has therefore gone through
    // when the second finds its server process ended, and the server drops the uncommitted first
    // change.
    m_Conn->before = [&](const QString& sql) {
        if (sql.startsWith("UPDATE") && ++updates == 2)
            m_Db.Terminate(m_Conn->BackendPid());
    };
    EXPECT_FALSE(g->Update());
    // The hook refers to a local counter and the connection outlives this function, so it is
    // removed.
    m_Conn->before = nullptr;
    // The cars had numbers 1 to 3 and were edited to 11 to 13, so any number above 10 would be a
    // change that got through.
    EXPECT_EQ(V("SELECT count(*) FROM car WHERE number>10"), "0");
    EXPECT_EQ(g->CountMarkedRows(), 3);
    m_Conn->statements.clear();
    // The marks and typed values are still there, so calling Update() again is enough. The test
    // itself does not reopen the connection.
    ASSERT_TRUE(g->Update());
    EXPECT_EQ(m_Conn->Count("UPDATE"), 3);
    EXPECT_EQ(V("SELECT string_agg(number::text,',' ORDER BY number) FROM car"), "11,12,13");
}

TEST_F(CarGridTest, LookupWithoutMapFailsBeforeAnyStatement) {
    Car(1, "One");
    TableGrid g(&m_Main, m_Conn, m_Grid.get(), "DBA.CAR", QString(), QString(), false);
    g.SetProfile(&m_Ini);
    g.AddColumn("CarDlg", "CAR", "AUTOID", 200, F::ReadOnly, true);
    // The column has neither a SELECT nor a map, so its texts cannot be turned into values. Both
    // loading and saving give up before they reach the database.
    g.AddColumn("CarDlg", "CAR", "GROUPING", 173, F::Lookup, false);
    g.InitGrid("CarDlg");
    m_Conn->statements.clear();
    EXPECT_FALSE(g.ReFresh());
    EXPECT_FALSE(g.Update());
    EXPECT_TRUE(m_Conn->statements.empty());
}

TEST_F(TableGridTest, DeleteRemovesMarkedRowsInOneTransactionOrNoneWhenOneIsRefused) {
    RaceRows rows{m_Db};
    const int heat = rows.Activity("Heat");
    for (const char* name : {"A", "B", "C", "D"})
        m_Db.Exec(QString("INSERT INTO person (name) VALUES ('%1')").arg(name));
    TableGrid g(&m_Main, m_Conn, m_Grid.get(), "DBA.PERSON", QString(), "ORDER BY NAME", false);
    g.SetProfile(&m_Ini);
    g.AddColumn("PersonDlg", "PERSON", "AUTOID", 200, F::ReadOnly | F::Number, true);
    g.AddColumn("PersonDlg", "PERSON", "NAME", 131, F::Text, false);
    g.InitGrid("PersonDlg");
    ASSERT_TRUE(g.ReFresh());
    // Rows sort by name, so these clicks mark A, B and C and leave D.
    for (int row : {1, 2, 3})
        g.OnClickCell(row, 0);
    m_Conn->statements.clear();
    ASSERT_TRUE(g.Delete());
    // Each row gets its own DELETE with the key as a bound value, and a single BEGIN covers the
    // three.
    EXPECT_EQ(m_Conn->Count("DELETE FROM DBA.PERSON WHERE PERSON.AUTOID=$1"), 3);
    EXPECT_EQ(m_Conn->Count("BEGIN"), 1);
    EXPECT_EQ(V("SELECT string_agg(name,',') FROM person"), "D");

    m_Db.Exec("INSERT INTO person (name) VALUES ('E')");
    // A participant refers to E, so the database refuses to delete that person.
    m_Db.Exec(QString("INSERT INTO participant (activity,person) SELECT %1,autoid FROM person WHERE name='E'")
                  .arg(heat));
    ASSERT_TRUE(g.ReFresh());
    g.MarkAllRows();
    EXPECT_FALSE(g.Delete());
    // D has no participant, yet it must stay as well, because one refusal undoes the whole delete.
    EXPECT_EQ(V("SELECT string_agg(name,',' ORDER BY name) FROM person"), "D,E");
    EXPECT_FALSE(m_Conn->InTransaction());
}

TEST_F(CarGridTest, InsertAddsARowOfDefaultsUnmarked) {
    auto g = Cars();
    ASSERT_TRUE(g->ReFresh());
    m_Conn->statements.clear();
    ASSERT_TRUE(g->Insert());
    // The statement names the key alone and the database fills in everything else. The new row has
    // nothing to save and so carries no mark.
    EXPECT_EQ(m_Conn->Count("INSERT INTO DBA.CAR (AUTOID) VALUES (DEFAULT)"), 1);
    EXPECT_EQ(m_Grid->GetRowCount(), 2);
    EXPECT_FALSE(g->IsAnyRowMarked());

    // Without a key column the grid could not address the new row later, so Insert() returns
    // false.
    TableGrid keyless(&m_Main, m_Conn, m_Grid.get(), "DBA.CAR", QString(), QString(), false);
    keyless.AddColumn("CarDlg", "CAR", "NAME", 131, F::Text, false);
    EXPECT_FALSE(keyless.Insert());
}

TEST_F(TableGridTest, StartPositionRulesGoBothWays) {
    GenerateStartPosGrid g(&m_Main, m_Conn, m_Grid.get());
    g.SetProfile(&m_Ini);
    // These seven become columns 1 to 7, which puts LOCKED in 8 and DEBUTANTLAST in 9. Columns are
    // addressed by these numbers below.
    for (const char* field : {"ACTIVITY", "ACTIVITYSOURCE", "STARTPOSMIN", "STARTPOSMAX", "STARTPOSBETWEEN",
                              "RESULTMIN", "RESULTPOSBETWEEN"})
        g.AddColumn("RuleDlg", "GENERATESTARTPOS", field, 200, TableColumnFlag::Number, false);
    g.AddColumn("RuleDlg", "GENERATESTARTPOS", "LOCKED", 172, TableColumnFlag::CheckBox, false);
    g.AddColumn("RuleDlg", "GENERATESTARTPOS", "DEBUTANTLAST", 173, TableColumnFlag::CheckBox, false);
    g.InitGrid("RuleDlg");
    std::vector<GenerateStartPos> rules;
    for (int i = 1; i <= 5; ++i) {
        // Rule 3 gets 0 and the others 101, 102, 104 and 105. The 0 is what makes a rule new, and
        // a new rule has to be marked so that it is picked up on reading back.
        GenerateStartPos r(i == 3 ? 0 : 100 + i);
        r.activitySource = 10 * i;
        // Odd rules are locked, so row 1 shows a set check box and row 2 an empty one.
        r.locked = i % 2 == 1;
        rules.push_back(r);
    }
    ASSERT_TRUE(g.SetStartPosArray(rules));
    ASSERT_EQ(m_Grid->GetRowCount(), 6);
    EXPECT_TRUE(g.IsRowMarked(3)) << "a new rule shows marked";
    EXPECT_EQ(g.CountMarkedRows(), 1);
    EXPECT_EQ(m_Grid->GetItemText(2, 2), "20");
    EXPECT_EQ(m_Grid->GetItemImage(1, 8), TableGrid::kImageOn);
    EXPECT_EQ(m_Grid->GetItemImage(2, 8), TableGrid::kImageOff);

    g.UnmarkAllRows();
    m_Grid->SetItemText(2, 2, "77");
    g.MarkRow(2, true);
    std::vector<GenerateStartPos> copy = rules;
    // Only marked rows are read back. Row 2 belongs to a rule the vector already holds, so that
    // rule is changed in place and the size stays 5.
    ASSERT_TRUE(g.GetGenerateStartPos(copy));
    EXPECT_EQ(copy[1].activitySource, 77);
    EXPECT_EQ(copy.size(), 5u);
    // This vector holds rule 1 alone. The marked rule is missing from it and is added at the end,
    // giving 2 rules; unmarked rows are not added.
    std::vector<GenerateStartPos> shorter(rules.begin(), rules.begin() + 1);
    ASSERT_TRUE(g.GetGenerateStartPos(shorter));
    ASSERT_EQ(shorter.size(), 2u) << "appended";
    EXPECT_EQ(shorter[1].activitySource, 77);

    for (const QString bad : {"x", "", "3a", "1.5"}) {
        // Column 4 is STARTPOSMAX, a whole number that may not be empty. Column 2 still reads 77,
        // so a source of 20 afterwards shows that a failed read changes nothing in the vector.
        m_Grid->SetItemText(2, 4, bad);
        std::vector<GenerateStartPos> kept = rules;
        EXPECT_FALSE(g.GetGenerateStartPos(kept)) << bad.toStdString();
        EXPECT_EQ(kept[1].activitySource, 20);
    }

    g.UnmarkAllRows();
    g.MarkRow(2, true);
    g.MarkRow(3, true);
    // The sources were 10, 20, 30, 40 and 50, and dropping rows 2 and 3 leaves 10, 40 and 50. The
    // bad text still in row 2 does not stop the erasing.
    ASSERT_TRUE(g.EraseMarkedRows(rules));
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0].activitySource, 10);
    EXPECT_EQ(rules[1].activitySource, 40);
    EXPECT_EQ(rules[2].activitySource, 50);
}

TEST_F(CarGridTest, LayoutRecordsFollowTheirColumns) {
    Car(1, "One");
    {
        auto g = Cars();
        // Records count data columns from 0 and grid columns count from 1, so NAME is record 2 and
        // column 3. The mark column takes the record after the six data columns, which is 6.
        EXPECT_EQ(g->ColumnOfRecord(2), 3);
        EXPECT_EQ(g->RecordOfColumn(3), 2);
        EXPECT_EQ(g->ColumnOfRecord(6), 0) << "the mark record";
        EXPECT_EQ(g->RecordOfColumn(0), 6);
        // Widths are set by hand here, so fitting to the text is turned off first.
        g->SetColumnAutoSize(false);
        m_Grid->SetColumnWidth(3, 123);
        m_Grid->SetColumnWidth(0, 31);
        g->SaveSettings("CarDlg");
    }
    m_Ini.WriteProfileInt("CarDlg", "ColumnAutoSize", 0);
    auto g = Cars();
    g->SetColumnAutoSize(false);
    EXPECT_EQ(m_Grid->GetColumnWidth(3), 123);
    EXPECT_EQ(m_Grid->GetColumnWidth(0), 31);
    // The command's offset is a record number: 2 leads to column 3. Taking it for a grid column
    // would hide TRANSPONDER instead. Hiding means width 0, and NUMBER beside it stays visible.
    g->OnGridCommand(WindowCommand::GridFirstColumn + 2);
    EXPECT_EQ(m_Grid->GetColumnWidth(3), 0) << "NAME's toggle hides NAME";
    EXPECT_GT(m_Grid->GetColumnWidth(4), 0);
}
TEST_F(TableGridTest, EachTableStampsItsOwnChangeType) {
    const int heat = RaceRows{m_Db}.Activity("Heat");
    // The grid's connection logs on as an ordinary database user, which needs these rights before
    // it can save the tables below.
    m_Db.Exec("GRANT SELECT, UPDATE ON activity, participant, lap, transponder TO \"NORMALUSER\"");
    m_Db.Exec(QString("INSERT INTO participant (activity) VALUES (%1)").arg(heat));
    m_Db.Exec("INSERT INTO lap (autoid) VALUES (1)");
    m_Db.Exec("INSERT INTO transponder (number,transponder) VALUES (1,11)");
    struct Case {
        const char* table;
        const char* key;
        const char* field;
        const char* stamp;
    } const cases[] = {
        {"PARTICIPANT", "AUTOID", "STARTPOS", "U_PARTICIPANT"},
        {"LAP", "AUTOID", "STATUS", "LAP"},
        {"ACTIVITY", "AUTOID", "MAXPARTICIPANT", "U_ACTIVITY"},
        {"TRANSPONDER", "NUMBER", "USED", "U_TRANSPONDER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // Emptied for each table, so a stamp from the round before cannot satisfy the check.
        m_Db.Exec("DELETE FROM refresh");
        TableGrid g(&m_Main, m_Conn, m_Grid.get(), QString("DBA.") + c.table, QString(), QString(), false);
        g.SetProfile(&m_Ini);
        g.AddColumn("T", c.table, c.key, 200, F::ReadOnly | F::Number, true);
        g.AddColumn("T", c.table, c.field, 201, F::Number, false);
        g.InitGrid("T");
        ASSERT_TRUE(g.ReFresh());
        g.OnBeginEdit(1, 2);
        m_Grid->SetItemText(1, 2, "3");
        ASSERT_TRUE(g.Update()) << TestPrompter().Texts().join("|").toStdString();
        // Joins the different types found, so a second type would show up next to the expected
        // one, and no stamp at all would give no match.
        EXPECT_EQ(V("SELECT string_agg(DISTINCT type,',') FROM refresh"), c.stamp);
    }
}
} // namespace
