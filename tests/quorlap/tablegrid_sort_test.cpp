// The registers' rows keep what they were filled with wherever a header sort moves them, so a
// save writes the user's change to the row it was made in, and nothing the user left alone.
#include "keldra/util/cmistring.h"
#include "quorlap/views/registerwindows.h"
#include "quorlap/views/transponderdlg.h"
#include "tests/quorlap/registers_support.h"

#include <functional>

namespace {

struct SortCase {
    const char* name;
    std::function<TableEditDlg*(FakeMainWindow*, CKalveroDB*)> make;
    const char* rows;  // statements that leave exactly the rows A and B in the table
    const char* table; // for reading a row back
    const char* find;  // the column that tells A from B
    const char* a;     // its text in A's row and in B's
    const char* b;
    const char* sortBy;     // the header clicked
    const char* field;      // the cell the user changes in B's row
    const char* typed;      // nullptr: the cell is a check box and is clicked
    const char* expected;   // B's value of that field after the save
    const char* findColumn; // the column of the table that holds find's text
};

template <class T> TableEditDlg* Make(FakeMainWindow* m, CKalveroDB* db) {
    return new T(m, db);
}

// In each case B's change sets the cell to what A holds, so a save that compared B's cells with
// A's loaded values would find the change gone.
const SortCase kRegisters[] = {
    {"transponders", Make<TransponderDlg>,
     "DELETE FROM transponder;"
     "INSERT INTO transponder (number,transponder,used) VALUES (1,1001,1),(2,1002,0)",
     "transponder", "NUMBER", "1", "2", "NUMBER", "USED", nullptr, "1", "number"},
    {"clubs", Make<ClubDlg>,
     "DELETE FROM club;"
     "INSERT INTO country (id,name) VALUES ('AAA','Aland'),('BBB','Bland') ON CONFLICT DO NOTHING;"
     "INSERT INTO club (country,name) VALUES ('AAA','Alpha'),('BBB','Beta')",
     "club", "NAME", "Alpha", "Beta", "NAME", "COUNTRY", "Aland", "AAA", "name"},
    {"licence classes", Make<RacingLicensDlg>,
     "DELETE FROM licens;"
     "INSERT INTO licens (name,rule) VALUES ('Alpha',1),('Beta',2)",
     "licens", "NAME", "Alpha", "Beta", "NAME", "RULE", "1", "1", "name"},
    {"countries", Make<CountryDlg>,
     "DELETE FROM country;"
     "INSERT INTO country (id,name,alpha3) VALUES ('AAA','Alpha',1),('BBB','Beta',2)",
     "country", "NAME", "Alpha", "Beta", "NAME", "ALPHA3", "1", "1", "name"},
    {"points rules", Make<RuleDlg>,
     "DELETE FROM rule;"
     "INSERT INTO rule (name,sortingorderpoints) VALUES ('Alpha',1),('Beta',0)",
     "rule", "NAME", "Alpha", "Beta", "NAME", "SORTINGORDERPOINTS", "", "1", "name"},
};

class TableGridSortTest : public RegisterTest {
protected:
    QString Row(const SortCase& c, const char* which) {
        return V(QStringLiteral("SELECT row_to_json(t)::text FROM %1 t WHERE %2='%3'")
                     .arg(c.table, c.findColumn, which));
    }
};

TEST_F(TableGridSortTest, AChangeAfterAHeaderSortIsSavedToItsOwnRowAlone) {
    for (const SortCase& c : kRegisters) {
        SCOPED_TRACE(c.name);
        m_Db.Exec(c.rows);
        TableEditDlg* w = c.make(&m_Main, m_Conn);
        m_Main.AddAndCreatThisDialog(w);
        ASSERT_TRUE(w->GetGridCtrl()->GetHeaderSort());
        const int loadedA = RowOf(w, c.find, c.a);
        ASSERT_GT(loadedA, 0);
        ASSERT_GT(RowOf(w, c.find, c.b), 0);
        // The header is clicked until B stands where A was loaded.
        const int sortColumn = w->GetTableGrid()->GetColumnIndex(c.sortBy);
        for (int click = 0; click < 2 && RowOf(w, c.find, c.b) != loadedA; ++click)
            w->GetGridCtrl()->HeaderSort(sortColumn);
        const int b = RowOf(w, c.find, c.b);
        ASSERT_EQ(b, loadedA);
        const QString rowA = Row(c, c.a);
        if (c.typed)
            // The rules' lookup shows the name of its stored value.
            SetCell(w, b, c.field, *c.typed ? QString(c.typed) : CMiString::GetLangString(831));
        else
            Click(w, b, w->GetTableGrid()->GetColumnIndex(c.field));
        m_Conn->statements.clear();
        w->OnSave();
        EXPECT_EQ(V(QStringLiteral("SELECT %1 FROM %2 WHERE %3='%4'")
                        .arg(QString(c.field).toLower(), c.table, c.findColumn, c.b)),
                  c.expected);
        EXPECT_EQ(Row(c, c.a), rowA) << "A's row is left alone";
        EXPECT_EQ(m_Conn->UpdateTargets(), std::vector<QStringList>{{QString(c.field).toLower()}});
        EXPECT_TRUE(TestPrompter().Texts().isEmpty()) << TestPrompter().Texts().join('\n').toStdString();
        w->DestroyWindow();
    }
}

} // namespace

namespace {

TEST_F(TableGridSortTest, ATrackSavedWithItsLapTimeUntouchedLeavesTheLapTimeAlone) {
    // Stored as 12.500 and shown as 12.5: only what the user typed differs from what was filled.
    m_Db.Exec("GRANT INSERT, UPDATE, DELETE ON tracklicens TO \"NORMALUSER\"");
    m_Db.Exec("UPDATE tracklicens SET minlaptime=12.5");
    auto* w = Open<TrackTableEditDlg>();
    const int row = RowOf(w, "TRACKLICENS", "TRACK");
    ASSERT_GT(row, 0);
    EXPECT_EQ(Cell(w, row, "MINLAPTIME"), "12.5");
    SetCell(w, row, "NOTICE", "Wet");
    m_Conn->statements.clear();
    w->OnSave();
    EXPECT_EQ(m_Conn->UpdateTargets(), std::vector<QStringList>{{"notice"}});
    EXPECT_EQ(V("SELECT notice || ',' || minlaptime FROM tracklicens WHERE tracklicens='TRACK'"),
              "Wet,12.500");
}

} // namespace
