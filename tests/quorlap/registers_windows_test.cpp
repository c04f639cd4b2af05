/*
 * Runs the register windows for cars, clubs, licence classes, countries, rules, templates and
 * tracks against a real database. A table of cases fixes what each window shows and which SELECT
 * fills it, and a second table fixes who may delete. The remaining tests make edits through the
 * grid or the scripted input, save, and read the rows back with SQL, so they check what was stored
 * and not just what is on screen. Most windows open on the fixture's race administrator
 * connection; the delete test logs on a separate user for each case.
 */
#include "keldra/util/cmistring.h"
#include "quorlap/views/registerwindows.h"
#include "tests/quorlap/registers_support.h"

#include <QTemporaryFile>
#include <functional>

namespace {

// One register's expected appearance. The flags stand in the order of the SELECT columns, one for
// each, so a column added to or moved in the statement needs the same change in the list.
struct RegisterCase {
    const char* name;
    // Returns a window not yet handed to a main window; the caller either hands it over or deletes
    // it.
    std::function<TableEditDlg*(FakeMainWindow*, CKalveroDB*)> make;
    const char* windowName;
    int title;
    const char* select;
    std::vector<unsigned> flags;
    bool headerSort;
    bool newEnabled;
};

// Gives the constructors one common signature, so that different window classes fit the same
// table.
template <class T> TableEditDlg* Make(FakeMainWindow* m, CKalveroDB* db) {
    return new T(m, db);
}

// The grand-prix templates, as the main window opens them.
TableEditDlg* MakeTemplates(FakeMainWindow* m, CKalveroDB* db) {
    // The filter text ends up as the WHERE clause of the expected SELECT.
    return new TemplateEditDlg(m, db, "TYPE='GP'");
}

const std::vector<RegisterCase>& Registers() {
    static const std::vector<RegisterCase> cases = {
        {"cars",
         Make<CarDlg>,
         "CarDlg",
         130,
         "SELECT CAR.AUTOID,CAR.TRANSPONDER,CAR.NAME,CAR.NUMBER,CAR.ENGINE,CAR.CHASSIE,CAR.USED,CAR.GROUPING "
         "FROM DBA.CAR ORDER BY USED DESC,CAR.NUMBER",
         {0x22, 0x20, 0x10, 0x20, 0x10, 0x10, 0x40, 0x10},
         false,
         true},
        {"clubs",
         Make<ClubDlg>,
         "Club",
         604,
         "SELECT CLUB.ID,CLUB.COUNTRY,CLUB.NAME,CLUB.NOTICE,CLUB.EMAIL,CLUB.ADRESS,CLUB.ZIPCODE,CLUB.TOWN,"
         "CLUB.PHONE,CLUB.EDITED FROM DBA.CLUB ORDER BY COUNTRY,NAME",
         {0x22, 0x1000, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x404},
         true,
         true},
        {"licence classes",
         Make<RacingLicensDlg>,
         "Licens",
         247,
         "SELECT LICENS.ID,LICENS.NAME,LICENS.RULE FROM DBA.LICENS",
         {0x22, 0x10, 0x20},
         true,
         true},
        {"countries",
         Make<CountryDlg>,
         "Country",
         603,
         "SELECT COUNTRY.ID,COUNTRY.NAME,COUNTRY.ALPHA3,COUNTRY.EDITED FROM DBA.COUNTRY",
         {0x14, 0x10, 0x20, 0x404},
         true,
         true},
        {"rules",
         Make<RuleDlg>,
         "RuleDlg",
         829,
         "SELECT RULE.ID,RULE.NAME,RULE.SORTINGORDERPOINTS,RULE.POINTS,RULE.PRIORITYPOINTS,RULE.EDITED FROM "
         "DBA.RULE",
         {0x14, 0x10, 0x1000, 0x10, 0x10, 0x404},
         true,
         true},
        {"templates",
         MakeTemplates,
         "TemplateEditDlg",
         278,
         "SELECT TEMPLATE.TEMPLATE,TEMPLATE.HEAT,TEMPLATE.DRIVER,TEMPLATE.CAR,TEMPLATE.TYPE,TEMPLATE.\"1\","
         "TEMPLATE.\"2\",TEMPLATE.\"3\",TEMPLATE.\"4\",TEMPLATE.\"5\",TEMPLATE.\"6\",TEMPLATE.\"7\",TEMPLATE."
         "\"8\","
         "TEMPLATE.\"9\",TEMPLATE.\"10\",TEMPLATE.\"11\",TEMPLATE.\"12\",TEMPLATE.\"13\",TEMPLATE.\"14\","
         "TEMPLATE.\"15\",TEMPLATE.EDITED FROM DBA.TEMPLATE WHERE TYPE='GP' ORDER BY TYPE,TEMPLATE,CAR,HEAT",
         {0x24, 0x24, 0x24, 0x24, 0x14, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
          0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x14},
         false,
         false},
        {"tracks",
         Make<TrackTableEditDlg>,
         "TrackTableEditDlg",
         24704,
         "SELECT TRACKLICENS.TRACKLICENS,TRACKLICENS.TRACKNAME,TRACKLICENS.LENGTH,TRACKLICENS.MAXCARALLOWED,"
         "TRACKLICENS.USED,TRACKLICENS.NOTICE,TRACKLICENS.NOTICE2,TRACKLICENS.NOTICE3,TRACKLICENS.NOTICE4,"
         "TRACKLICENS.NOTICE5,TRACKLICENS.MINLAPTIME,TRACKLICENS.ADRESS,TRACKLICENS.ZIPCODE,TRACKLICENS.CITY,"
         "TRACKLICENS.RULE FROM DBA.TRACKLICENS ORDER BY TRACKNAME",
         {0x34, 0x14, 0x20, 0x20, 0xC0, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1000},
         false,
         false},
    };
    return cases;
}

class RegistersWindowTest : public RegisterTest {};

TEST_F(RegistersWindowTest, EachRegisterShowsItsTableAsDescribed) {
    for (const RegisterCase& c : Registers()) {
        SCOPED_TRACE(c.name);
        // Built with null pointers to show that the name is known without a connection. No grid
        // exists at this stage, and the test deletes the window itself because no main window has
        // taken it.
        TableEditDlg* probe = c.make(nullptr, nullptr);
        EXPECT_EQ(probe->GetWindowName(), c.windowName) << "a window made without connection tells its name";
        EXPECT_EQ(probe->GetTableGrid(), nullptr);
        delete probe;

        TableEditDlg* w = c.make(&m_Main, m_Conn);
        m_Main.AddAndCreatThisDialog(w);
        EXPECT_EQ(w->GetWindowName(), c.windowName);
        EXPECT_EQ(w->GetTitle(), CMiString::GetLangString(c.title));
        EXPECT_EQ(w->windowTitle(), CMiString::GetLangString(c.title));
        TableGrid* grid = w->GetTableGrid();
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->SelectSql(), c.select);
        std::vector<unsigned> flags;
        // Collected into a plain vector so that a mismatch prints both lists in full.
        for (const auto& d : grid->GetColumnDefs())
            flags.push_back(d.flags);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(w->GetGridCtrl()->GetHeaderSort(), c.headerSort);
        EXPECT_TRUE(w->GetButton(TableEditDlg::kChangeId)->isHidden());
        EXPECT_FALSE(w->RefreshTimer().isActive()) << "registers do not poll the change stamps";
        EXPECT_EQ(On(w, TableEditDlg::kNewId), c.newEnabled);
        EXPECT_FALSE(On(w, TableEditDlg::kDeleteId));
        // Looks through the statements recorded on the connection, which proves that the text from
        // SelectSql was really sent.
        EXPECT_TRUE(m_Conn->AnyContains(c.select)) << "the grid was filled by its own SELECT";
        // Ends this window before the next case opens its own.
        w->OnOK();
    }
}

enum class Who { Admin, RaceAdmin, Plain };

// Who is logged on and what is raced today, with the resulting right to delete.
struct DeleteCase {
    const char* name;
    std::function<TableEditDlg*(FakeMainWindow*, CKalveroDB*)> make;
    Who who;
    const char* todaysHeat; // status of an activity dated today; nullptr: none
    bool mayDelete;
};

// Cars can be deleted by an administrator, and only while no heat of today is prepared or running;
// a finished one does not hold it back. Tracks need an administrator too, while a race
// administrator is enough for clubs and templates.
TEST_F(RegistersWindowTest, DeleteFollowsTheUsersRightsAndForCarsTheDay) {
    // Cars and clubs need at least one row, because the test clicks row 1.
    m_Db.Exec("INSERT INTO car (name,number) VALUES ('A',1)");
    m_Db.Exec("INSERT INTO club (name) VALUES ('Kart Club')");
    const DeleteCase cases[] = {
        {"cars, administrator, quiet day", Make<CarDlg>, Who::Admin, nullptr, true},
        {"cars, administrator, a heat finished", Make<CarDlg>, Who::Admin, "Finished", true},
        {"cars, administrator, a heat prepared", Make<CarDlg>, Who::Admin, "Prepared", false},
        {"cars, administrator, a heat running", Make<CarDlg>, Who::Admin, "Running", false},
        {"cars, race administrator", Make<CarDlg>, Who::RaceAdmin, nullptr, false},
        {"clubs, race administrator", Make<ClubDlg>, Who::RaceAdmin, nullptr, true},
        {"clubs, ordinary user", Make<ClubDlg>, Who::Plain, nullptr, false},
        {"track, race administrator", Make<TrackTableEditDlg>, Who::RaceAdmin, nullptr, false},
        {"track, administrator", Make<TrackTableEditDlg>, Who::Admin, nullptr, true},
        {"templates, race administrator", MakeTemplates, Who::RaceAdmin, nullptr, true},
        {"templates, ordinary user", MakeTemplates, Who::Plain, nullptr, false},
    };
    int user = 0;
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the heat of the case before, so that a "Running" one cannot decide the result of
        // a later case.
        m_Db.Exec("DELETE FROM activity");
        if (c.todaysHeat)
            RaceRows{m_Db}.Activity("Heat", c.todaysHeat);
        // Rights belong to the logged-on user, so each case gets its own connection and main
        // window in place of the fixture's.
        auto* conn = new RecordingDB;
        FakeMainWindow main{std::unique_ptr<CKalveroDB>(conn)};
        if (c.who == Who::Admin)
            ASSERT_TRUE(conn->Open("ADMIN", "TORVE"));
        else
            ASSERT_TRUE(conn->Open(
                m_Db.CreateUser("DEL" + QString::number(++user), "pw", c.who == Who::RaceAdmin), "pw"));
        TableEditDlg* w = c.make(&main, conn);
        main.AddAndCreatThisDialog(w);
        // Marks the row, which enables Save for each of these users. Delete alone depends on the
        // rights.
        Click(w, 1, 0);
        EXPECT_TRUE(On(w, TableEditDlg::kSaveId));
        EXPECT_EQ(On(w, TableEditDlg::kDeleteId), c.mayDelete);
        // The window goes first, while the main window and the connection it was given still
        // exist.
        delete w;
    }
}

TEST_F(RegistersWindowTest, NewCountriesAndRulesTakeTheTypedTextAsItStands) {
    auto* countries = Open<CountryDlg>();
    // One plain text, one with a quote that must survive the SQL, and one of four letters that the
    // table refuses.
    m_Asker.answers = {QString("SWE"), QString("O'X"), QString("ABCD")};
    // The time is read from the database, so it is compared with EDITED on the same clock.
    // clock_timestamp gives the moment of the call and not the start of the transaction.
    const QString asked = V("SELECT clock_timestamp()::timestamp::text");
    countries->OnNew();
    EXPECT_EQ(V("SELECT id || '|' || name FROM country WHERE id='SWE'"), "SWE|SWE");
    EXPECT_EQ(V("SELECT count(*) FROM country WHERE id='SWE' AND edited >= '" + asked + "'"), "1");
    EXPECT_NE(RowOf(countries, "ID", "SWE"), -1) << "the grid was reloaded";
    countries->OnNew();
    EXPECT_EQ(V("SELECT name FROM country WHERE id='O''X'"), "O'X");
    TestPrompter().Clear();
    countries->OnNew();
    EXPECT_EQ(TestPrompter().Texts().size(), 1) << "the table's refusal is shown";
    // SWE and O'X are stored; the refused ABCD adds nothing.
    EXPECT_EQ(V("SELECT count(*) FROM country"), "2");
    EXPECT_EQ(m_Asker.prompts.value(0), CMiString::GetLangString(603));

    auto* rules = Open<RuleDlg>();
    // The table may already hold rules, so the later count is compared with this one.
    const QString before = V("SELECT count(*) FROM rule");
    m_Asker.answers = {QString("O'Brien"), std::nullopt};
    rules->OnNew();
    EXPECT_EQ(V("SELECT count(*) FROM rule WHERE name='O''Brien'"), "1");
    // Counted after the first insert has reloaded the grid, so the one further SELECT expected
    // below belongs to Cancel.
    const int selects = m_Conn->Count("SELECT RULE.ID");
    rules->OnNew();
    EXPECT_EQ(V("SELECT count(*) FROM rule"), QString::number(before.toInt() + 1))
        << "Cancel inserts nothing";
    EXPECT_EQ(m_Conn->Count("SELECT RULE.ID"), selects + 1) << "and still reloads";
}

TEST_F(RegistersWindowTest, LookupsShowNamesAndWriteTheirIds) {
    // Sort order 0 and 1 are the two values with a text; 2 is there to test a value that has none.
    m_Db.Exec("INSERT INTO rule (id,name,sortingorderpoints) VALUES (71,'Sprint',0),(72,'Endurance',1),"
              "(73,'Odd',2)");
    // Lets the role write to both tables, which the saves of tracks and templates rely on.
    m_Db.Exec("GRANT INSERT, UPDATE, DELETE ON tracklicens, template TO \"NORMALUSER\"");
    m_Db.Exec("UPDATE tracklicens SET rule=NULL");
    m_Db.Exec("INSERT INTO tracklicens (tracklicens,trackname,used,rule) VALUES ('B','B track',0,71)");

    auto* tracks = Open<TrackTableEditDlg>();
    const int a = RowOf(tracks, "TRACKLICENS", "TRACK");
    const int b = RowOf(tracks, "TRACKLICENS", "B");
    // RowOf gives -1 for a missing row, so the test stops here before that could be used as a row
    // number.
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_EQ(Cell(tracks, a, "RULE"), "Karting") << "no rule reads as Karting";
    EXPECT_EQ(Cell(tracks, b, "RULE"), "Sprint");
    // Karting stands for no rule, so choosing it for B must turn 71 into NULL. Choosing Endurance
    // for the other track must turn NULL into 72, the id behind the name.
    SetCell(tracks, b, "RULE", "Karting");
    SetCell(tracks, a, "RULE", "Endurance");
    // USED is exclusive: switching B on switches A off and marks it.
    Click(tracks, b, tracks->GetTableGrid()->GetColumnIndex("USED"));
    tracks->OnSave();
    // In SQL a text joined with NULL is NULL as a whole, so coalesce is needed to see the missing
    // rule next to the used value.
    EXPECT_EQ(V("SELECT coalesce(rule::text,'NULL') || ',' || used FROM tracklicens WHERE tracklicens='B'"),
              "NULL,1");
    EXPECT_EQ(V("SELECT rule || ',' || used FROM tracklicens WHERE tracklicens='TRACK'"), "72,0");

    auto* rules = Open<RuleDlg>();
    const QString asc = CMiString::GetLangString(830);
    const QString desc = CMiString::GetLangString(831);
    const int sprint = RowOf(rules, "NAME", "Sprint");
    const int endurance = RowOf(rules, "NAME", "Endurance");
    const int odd = RowOf(rules, "NAME", "Odd");
    EXPECT_EQ(Cell(rules, sprint, "SORTINGORDERPOINTS"), asc);
    EXPECT_EQ(Cell(rules, endurance, "SORTINGORDERPOINTS"), desc);
    EXPECT_EQ(Cell(rules, odd, "SORTINGORDERPOINTS"), "") << "a value outside the two shows empty";
    // Sprint goes from 0 to 1 and Odd from 2 to 0, while Endurance is not touched and must keep
    // its 1.
    SetCell(rules, sprint, "SORTINGORDERPOINTS", desc);
    SetCell(rules, odd, "SORTINGORDERPOINTS", asc);
    rules->OnSave();
    // The condition id>70 leaves out rules that were not added here.
    EXPECT_EQ(
        V("SELECT string_agg(name || '=' || sortingorderpoints, ',' ORDER BY id) FROM rule WHERE id>70"),
        "Sprint=1,Endurance=1,Odd=0");
}

TEST_F(RegistersWindowTest, TemplateNumbersAndTrackLapTimesAreWrittenAsTyped) {
    m_Db.Exec("GRANT INSERT, UPDATE, DELETE ON tracklicens, template TO \"NORMALUSER\"");
    // Existing templates are removed so that the row count is known. The row of type XX must be
    // kept out by the filter, which leaves the heading and one row.
    m_Db.Exec("DELETE FROM template; INSERT INTO template (template,heat,driver,car,type) VALUES "
              "(1,1,1,1,'GP'),(1,2,1,1,'XX')");
    auto* templates = Open<TemplateEditDlg>(QString("TYPE='GP'"));
    ASSERT_EQ(templates->GetGridCtrl()->GetRowCount(), 2) << "only the grand-prix template";
    // The quotes are part of the field name, because a column called 3 has to be quoted in SQL.
    SetCell(templates, 1, "\"3\"", "5");
    templates->OnSave();
    EXPECT_EQ(V("SELECT \"3\" FROM template WHERE type='GP'"), "5");

    m_Db.Exec("UPDATE tracklicens SET minlaptime=12.5");
    auto* tracks = Open<TrackTableEditDlg>();
    EXPECT_EQ(Cell(tracks, 1, "MINLAPTIME"), "12.5");
    SetCell(tracks, 1, "MINLAPTIME", "9.25");
    tracks->OnSave();
    // Compared in whole thousandths, 9.25 becoming 9250, so the result does not depend on how the
    // database prints fractions.
    EXPECT_EQ(V("SELECT round(1000*minlaptime)::int FROM tracklicens"), "9250");
    EXPECT_EQ(Cell(tracks, 1, "MINLAPTIME"), "9.25");

    TestPrompter().Clear();
    const int updates = m_Conn->Count("UPDATE");
    // A text that is not a number stops the whole save: one message appears, and the valid new
    // track name next to it is not written either.
    SetCell(tracks, 1, "MINLAPTIME", "fast");
    SetCell(tracks, 1, "TRACKNAME", "ignored");
    tracks->OnSave();
    EXPECT_EQ(TestPrompter().Texts().size(), 1);
    EXPECT_EQ(m_Conn->Count("UPDATE"), updates) << "nothing is written";
    EXPECT_EQ(V("SELECT round(1000*minlaptime)::int FROM tracklicens"), "9250");
}

TEST_F(RegistersWindowTest, ColumnWidthsComeBackOnTheSameColumns) {
    auto* first = Open<ClubDlg>();
    CKalveroGridCtrl* grid = first->GetGridCtrl();
    // Turned off so that automatic sizing does not replace the widths set below.
    first->GetTableGrid()->SetColumnAutoSize(false);
    const int name = first->GetTableGrid()->GetColumnIndex("NAME");
    const int town = first->GetTableGrid()->GetColumnIndex("TOWN");
    grid->SetColumnWidth(name, 211);
    grid->SetColumnWidth(town, 97);
    grid->SetColumnWidth(0, 23);
    // The widths must outlive the window: the second one is a new object and can only get them
    // from what the first left stored.
    first->OnOK();
    Deliver();
    auto* again = Open<ClubDlg>();
    // The column numbers found in the first window are used again, as both windows show the same
    // register with the same columns.
    EXPECT_EQ(again->GetGridCtrl()->GetColumnWidth(name), 211);
    EXPECT_EQ(again->GetGridCtrl()->GetColumnWidth(town), 97);
    EXPECT_EQ(again->GetGridCtrl()->GetColumnWidth(0), 23);
    // Grid column 0 is not a database field, so column 1 is the first field of the SELECT, the
    // club's id.
    EXPECT_EQ(again->GetGridCtrl()->GetColumnWidth(1), 0) << "the hidden id stays hidden";
}

} // namespace
