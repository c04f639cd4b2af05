/*
 * Tests the lap windows: their colours, rows, editing, saving and refilling. Heat puts the same
 * laps into the model and the lap table; the windows fill from the model, while a save writes to
 * the table through m_Conn, whose recorded statements the tests count. The two sides can therefore
 * be changed apart, and ReloadHeat brings the model back in line with the table. Time comes from
 * m_Now, so a refresh happens when Tick moves the clock and calls the timer handler, or when a
 * test forces it.
 */
#include "keldra/db/currentracerecord.h"
#include "keldra/model/activity.h"
#include "keldra/model/participant.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/format.h"
#include "keldra/util/raceclock.h"
#include "quorlap/views/laptablegrid.h"
#include "quorlap/views/passingdlg.h"
#include "tests/model/racebuilder.h"
#include "tests/quorlap/registers_support.h"

#include <QComboBox>
#include <QFile>
#include <ctime>

namespace {

// Statuses 0 to 5 each have a strong colour for an active driver and another for an inactive one.
// The values outside that range tried here, 7 and -1, share one dark colour with no white text.
TEST(RegistersLapColours, RowsFollowStatusAndActivity) {
    struct Case {
        int status;
        bool active;
        // A COLORREF holds blue, green and red from the high byte to the low one, so 0x0091FF is
        // red 255, green 145, blue 0.
        COLORREF background;
        bool white;
    } const cases[] = {
        {0, true, 0x00FF00, false},  {0, false, 0xB9FFB9, false}, {1, true, RGB(0, 0, 255), true},
        {1, false, 0xFF9696, false}, {2, true, 0x0091FF, true},   {2, false, 0x89D4FF, false},
        {3, true, 0x141414, true},   {3, false, 0x646464, false}, {4, true, 0x0000FF, true},
        {4, false, 0xB5B5FF, false}, {5, true, 0x00FFFF, false},  {5, false, 0xBEFFFF, false},
        {7, true, 0x000C00, false},  {7, false, 0x000C00, false}, {-1, true, 0x000C00, false},
    };
    for (const Case& c : cases) {
        const LapColours got = LapRowColours(c.status, c.active);
        EXPECT_EQ(got.background, c.background) << c.status << " " << c.active;
        EXPECT_EQ(got.whiteText, c.white) << c.status << " " << c.active;
    }
    // Green stays at 255 while red and blue are 255 minus the strength: 100 gives 155. The
    // strength is held to 0 to 255, so 300 counts as 255 and -5 as 0.
    struct Strength {
        int strength;
        COLORREF colour;
    } const strengths[] = {{300, RGB(0, 255, 0)},
                           {255, RGB(0, 255, 0)},
                           {100, RGB(155, 255, 155)},
                           {0, RGB(255, 255, 255)},
                           {-5, RGB(255, 255, 255)}};
    for (const Strength& s : strengths)
        EXPECT_EQ(LapStrengthColour(s.strength), s.colour) << s.strength;
}

// A heat in the database and in the model, its laps in both, and the passing windows over it.
class RegistersPassingTest : public RegisterTest {
protected:
    void SetUp() override {
        RegisterTest::SetUp();
        // Stamps seen by earlier tests' windows of the same names must not count here.
        CCurrentRaceRecord::DeleteUserRefresh();
        RaceClock::SetServerOffset(0);
        m_Now = std::time(nullptr);
        // The race clock stands still at m_Now until Tick moves it, so a slow run cannot bring on
        // a refresh by itself.
        RaceClock::SetLocalClock([this] { return m_Now; });
        m_HeatId = RaceRows{m_Db}.Activity("Heat", "Running");
    }
    void TearDown() override {
        RegisterTest::TearDown();
        // The clock set in SetUp refers to this fixture and must be replaced before the fixture is
        // gone.
        RaceClock::SetLocalClock({});
        RaceClock::SetServerOffset(0);
        CCurrentRaceRecord::DeleteUserRefresh();
    }
    // Two drivers, interleaved passings; the laps are stored too.
    Activity* Heat(const QString& status = "Running") {
        // The model takes the id of the stored heat, so that both sides mean the same activity.
        RaceBuilder race("NumberOfLaps", status, m_HeatId);
        m_First = race.Driver(1);
        m_Second = race.Driver(2);
        // The passings get the ids 1 to 5 in this order: the first driver has laps 1, 3 and 5, the
        // second 2 and 4. Lap 4 carries status 7. The expected strings and ReloadHeat rely on
        // these ids.
        race.Pass(m_First, 1000);
        race.Pass(m_Second, 2000);
        race.Pass(m_First, 31000);
        race.Pass(m_Second, 33000, 7);
        race.Pass(m_First, 61000);
        Activity* heat = m_Main.AddActivity(race.take());
        StoreLaps(heat);
        return heat;
    }
    // Laps already in the table are left as they are, so this can be called again with the whole
    // heat after one lap was added. Only id and status are written; the passing times live in the
    // model alone.
    void StoreLaps(const Activity* heat) {
        for (const auto& [id, lap] : heat->GetPassingMap())
            m_Db.Exec(QString("INSERT INTO lap (autoid,status) VALUES (%1,%2) ON CONFLICT DO NOTHING")
                          .arg(id)
                          .arg(lap->status));
    }
    // A lap that arrives later.
    Lap* Arrive(Activity* heat, ParticiPant* p, int id, int64_t ms) {
        // Puts the lap into the model and the table but leaves the LAP refresh stamp alone, so a
        // polling window has no sign of it until StampLap. The id is part of the edit time, which
        // gives each late lap its own: lap 9 gets the base plus 5009 seconds.
        Lap* lap = heat->GetAddLap(p, id);
        lap->passingTime = ms;
        lap->edited = MiCDateTime(RaceBuilder::RealTimeBase + 5000 + id);
        StoreLaps(heat);
        return lap;
    }
    void Tick(std::initializer_list<GridDlg*> windows) {
        // One second passes, then each window's timer handler is called directly instead of
        // waiting for the real timer.
        ++m_Now;
        for (GridDlg* w : windows)
            w->OnTimer(GridDlg::kRefreshTimerId);
    }
    void StampLap() {
        // Each call lies five seconds further ahead of the database clock, the first 5, the second
        // 10, so a new stamp differs from the one before even when the calls follow at once. It
        // only updates, so the LAP row must exist already.
        m_Db.Exec("UPDATE refresh SET refreshed=clock_timestamp()::timestamp + interval '" +
                  QString::number(++m_Stamps * 5) + " seconds' WHERE name='ROOT' AND type='LAP'");
    }
    static int Rows(GridDlg* w) { return w->GetGridCtrl()->GetRowCount(); }
    static void ChooseStatus(PassingDlg* w, int status) {
        // The index in the list is the status number itself. The button then gives that status to
        // the marked rows.
        w->GetStatusList()->setCurrentIndex(status);
        w->GetExtraButton(PassingDlg::kSetStatusId)->click();
    }
    QString Statuses() const {
        return V("SELECT string_agg(autoid || '=' || status, ',' ORDER BY autoid) FROM lap");
    }
    // The heat as a reload of the model after another program's saves reads it: the laps the
    // database holds now, with their hits, statuses and edit stamps; drivers and passing times
    // as Heat made them.
    void ReloadHeat() {
        // Builds a second model of the heat and puts it in place of the held one. The participants
        // of the old model go with it, so m_First and m_Second must not be used afterwards.
        RaceBuilder race("NumberOfLaps", "Running", m_HeatId);
        ParticiPant* drivers[] = {race.Driver(1), race.Driver(2)};
        std::unique_ptr<Activity> heat = race.take();
        // One text per lap, as id:hit:status:edited in whole seconds; lap 2 with nine hits and
        // status 3 starts "2:9:3:". A null hit is read as 0.
        const QString rows =
            V("SELECT string_agg(autoid || ':' || coalesce(hit,0) || ':' || status || ':' || "
              "floor(extract(epoch FROM edited))::bigint, ',' ORDER BY autoid) FROM lap");
        // Indexed by lap id, with an unused entry at 0, so only the laps 1 to 5 made by Heat can
        // be reloaded.
        const int64_t passing[] = {0, 1000, 2000, 31000, 33000, 61000};
        for (const QString& row : rows.split(',', Qt::SkipEmptyParts)) {
            const QStringList f = row.split(':');
            const int id = f[0].toInt();
            // Odd ids go to the first driver and even ones to the second, as Heat dealt them: id 3
            // gives 4 % 2 = 0, id 4 gives 5 % 2 = 1.
            Lap* lap = heat->GetAddLap(drivers[(id + 1) % 2], id);
            lap->passingTime = passing[id];
            lap->hit = f[1].toInt();
            lap->status = f[2].toInt();
            lap->edited = MiCDateTime(f[3].toLongLong());
        }
        for (auto& held : m_Main.activities)
            if (held->AutoId == m_HeatId)
                held = std::move(heat);
    }
    // Counts the lap updates recorded since the statements were last cleared, so clear them just
    // before the step to be measured.
    int LapUpdates() const {
        int updates = 0;
        for (const auto& s : m_Conn->statements)
            updates += s.sql.startsWith("UPDATE DBA.LAP") ? 1 : 0;
        return updates;
    }

    int64_t m_Now = 0;
    int m_Stamps = 0;
    int m_HeatId = 0;
    ParticiPant* m_First = nullptr;
    ParticiPant* m_Second = nullptr;
};

TEST_F(RegistersPassingTest, RowsShowTheLapsNewestFirstColouredByStatus) {
    Activity* heat = Heat();
    m_Main.running = {heat};
    auto* w = Open<CurrentPassingDlg>();
    // Five laps and the header row. With the newest lap on top, row r shows lap 6 - r.
    ASSERT_EQ(Rows(w), 6);
    EXPECT_EQ(w->windowTitle(), CMiString::GetLangString(629) + " Heat");
    const QStringList fields{"NUMBER", "AUTOID", "NAME", "PASSINGTIME", "DIFF", "TRANSPONDER"};
    auto row = [&](int r) {
        QStringList texts;
        for (const QString& f : fields)
            texts << Cell(w, r, f);
        return texts;
    };
    // DIFF counts from the first passing of the heat, at 1000, whoever made it: 61000 gives 60000,
    // and the second driver's 33000 gives 32000 although that driver's own first passing was at
    // 2000.
    EXPECT_EQ(row(1), (QStringList{"5", "5", "1 Driver1", "61000", TimeFormat(60000), "4000000001"}));
    EXPECT_EQ(row(2), (QStringList{"4", "4", "2 Driver2", "33000", TimeFormat(32000), "4000000002"}));
    EXPECT_EQ(row(5), (QStringList{"1", "1", "1 Driver1", "1000", TimeFormat(0), "4000000001"}));
    // Each driver's laps are numbered on their own.
    for (int r = 1; r < Rows(w); ++r) {
        const int id = Cell(w, r, "AUTOID").toInt();
        EXPECT_EQ(Cell(w, r, "LAP"), QString::number(heat->GetPassingMap().at(id)->lapInLap)) << id;
    }
    EXPECT_EQ(Cell(w, 1, "STATUS"), LapStatusNames()[0]);
    CKalveroGridCtrl* g = w->GetGridCtrl();
    const int strength = w->GetTableGrid()->GetColumnIndex("STRENGTH");
    EXPECT_EQ(g->GetItemBkColour(1, 1), 0x00FF00u);
    EXPECT_EQ(g->GetItemBkColour(2, 1), 0x000C00u) << "status 7";
    EXPECT_EQ(g->GetItemBkColour(2, strength), 0x000C00u) << "only counted laps show their strength";
    EXPECT_EQ(g->GetItemBkColour(1, strength), RGB(255, 255, 255)) << "strength 0";
    // Row 3 holds lap 3, one of the first driver's. The change reaches the colours with the
    // refresh.
    m_First->SetActive(false);
    w->ForceRefresh();
    EXPECT_EQ(g->GetItemBkColour(3, 1), 0xB9FFB9u) << "a lap of a driver no longer active";
}

TEST_F(RegistersPassingTest, EditingKeepsRowsAndSavesTheMarkedStatuses) {
    Activity* heat = Heat();
    m_Main.selectedParticipant = m_First;
    auto* w = Open<PassingDlg>();
    ASSERT_EQ(Rows(w), 4) << "the first driver's three laps";
    EXPECT_EQ(w->windowTitle(), CMiString::GetLangString(138) + " 1 Driver1");
    EXPECT_TRUE(w->GetButton(TableEditDlg::kChangeId)->isEnabled());
    EXPECT_FALSE(w->GetButton(TableEditDlg::kSaveId)->isEnabled());
    EXPECT_TRUE(w->GetButton(TableEditDlg::kDeleteId)->isHidden());

    w->GetButton(TableEditDlg::kChangeId)->click();
    EXPECT_FALSE(w->GetButton(TableEditDlg::kChangeId)->isEnabled());
    EXPECT_TRUE(w->GetButton(TableEditDlg::kNewId)->isEnabled()) << "cancel edit";
    // Lap 9 is in the model before the refresh, so only the edit in progress keeps it out of the
    // rows.
    Arrive(heat, m_First, 9, 91000);
    w->ForceRefresh();
    EXPECT_EQ(Rows(w), 4) << "a lap arriving while editing adds no row";
    EXPECT_EQ(Cell(w, 1, "AUTOID"), "5");

    // Rows 1 and 2 are the first driver's laps 5 and 3, the two that must come out with status 3
    // in the table.
    Click(w, 1, 0);
    Click(w, 2, 0);
    EXPECT_TRUE(w->GetButton(TableEditDlg::kSaveId)->isEnabled());
    ChooseStatus(w, 3);
    EXPECT_EQ(Cell(w, 1, "STATUS"), LapStatusNames()[3]);
    EXPECT_EQ(w->GetStatusList()->currentIndex(), 0);
    const QString stampBefore = V("SELECT refreshed FROM refresh WHERE name='ROOT' AND type='LAP'");
    // Cleared here so that only the statements of the save are counted.
    m_Conn->statements.clear();
    w->GetButton(TableEditDlg::kSaveId)->click();
    int updates = 0;
    for (const auto& s : m_Conn->statements)
        if (s.sql.startsWith("UPDATE DBA.LAP")) {
            ++updates;
            EXPECT_TRUE(s.sql.contains("\"status\"=$1,\"edited\"=clock_timestamp()")) << s.sql.toStdString();
            EXPECT_EQ(s.params.at(0).value_or(""), "3");
        }
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(Statuses(), "1=0,2=0,3=3,4=7,5=3,9=0");
    // The save must move the LAP stamp, since polling windows refill on a new stamp only.
    EXPECT_NE(V("SELECT refreshed FROM refresh WHERE name='ROOT' AND type='LAP'"), stampBefore);
    EXPECT_EQ(m_Main.reloadsAll, 1);
    Deliver();
    ASSERT_FALSE(m_Main.posted.empty());
    EXPECT_EQ(m_Main.posted.back().message, TableGrid::kReloadAllMessage);
    // The header and the laps 1, 3, 5 and 9.
    EXPECT_EQ(Rows(w), 5) << "viewing again: the new lap shows";
}

TEST_F(RegistersPassingTest, CancelEditWritesNothingAndLockedLapsStayReadOnly) {
    Heat();
    m_Main.selectedParticipant = m_First;
    auto* w = Open<PassingDlg>();
    w->OnChange();
    Click(w, 1, 0);
    ChooseStatus(w, 3);
    m_Conn->statements.clear();
    // While editing, the button for a new row cancels the edit: the typed status gives way to the
    // model's and the marks are removed.
    w->GetButton(TableEditDlg::kNewId)->click();
    EXPECT_EQ(m_Conn->Count("UPDATE"), 0);
    EXPECT_EQ(Cell(w, 1, "STATUS"), LapStatusNames()[0]);
    EXPECT_FALSE(w->GetTableGrid()->IsAnyRowMarked());

    m_First->GetActivity()->SetStatus("Locked");
    w->ForceRefresh();
    EXPECT_TRUE(w->IsReadOnly());
    EXPECT_FALSE(w->GetButton(TableEditDlg::kChangeId)->isEnabled());
    // Called directly, past the disabled button, to show that the handler itself starts no edit on
    // a locked heat.
    w->OnChange();
    Click(w, 1, 0);
    EXPECT_FALSE(w->GetTableGrid()->IsAnyRowMarked());
    EXPECT_FALSE(w->GetButton(TableEditDlg::kSaveId)->isEnabled());
}

TEST_F(RegistersPassingTest, EachStatusKeepsItsNumberWhenTwoNamesAreAlike) {
    QFile english(InstallFolder() + "/en.lang");
    ASSERT_TRUE(english.open(QIODevice::ReadOnly));
    QByteArray text = english.readAll();
    const QByteArray first = CMiString::GetLangString(624).toUtf8();
    // Gives text 625 the wording of 624 and moves the old entry to the number 99625, so the file
    // stays well formed. Were the line not found, nothing would be replaced and the check of the
    // two texts below would stop the test.
    text.replace(QByteArray("\r\n625,"), QByteArray("\r\n625,Same,\"") + first + "\"\r\n99625,");
    m_Dir.Write("same.lang", text);
    ASSERT_TRUE(CMiString::LoadFromFile(m_Dir.File("same.lang")));
    ASSERT_EQ(CMiString::GetLangString(625), CMiString::GetLangString(624));
    const QStringList names = LapStatusNames();
    // The name that repeats an earlier one gets its status number added, which makes all names
    // distinct again.
    EXPECT_EQ(names[1], CMiString::GetLangString(624) + " (1)");
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());

    Heat();
    m_Main.selectedParticipant = m_First;
    auto* w = Open<PassingDlg>();
    w->OnChange();
    // Row 3 is lap 1, the oldest of the first driver's three. Status 1 must be stored for it, not
    // status 0 with the like name.
    Click(w, 3, 0);
    ChooseStatus(w, 1);
    w->OnSave();
    EXPECT_EQ(Statuses(), "1=1,2=0,3=0,4=7,5=0");
}

TEST_F(RegistersPassingTest, WindowsRefillOnANewLapStampOnlyAndKeepTheirOwnLayouts) {
    // Every polled type has its stamp row, so no poll writes one of its own.
    for (const char* type : {"LAP", "U_ACTIVITY", "U_PARTICIPANT"})
        m_Conn->TimeToRefreshItem(type, nullptr);
    Activity* heat = Heat();
    m_Main.running = {heat};
    // With the heat selected and no participant, PassingDlg lists the laps of both drivers, so
    // both windows hold the same number of rows.
    m_Main.selectedId = heat->AutoId;
    auto* current = Open<CurrentPassingDlg>();
    auto* passings = Open<PassingDlg>();
    EXPECT_TRUE(current->RefreshTimer().isActive());
    EXPECT_TRUE(passings->RefreshTimer().isActive());
    // A first round lets both windows take in the present stamps before the new lap arrives.
    Tick({current, passings});
    Arrive(heat, m_Second, 11, 95000);
    Tick({current, passings});
    EXPECT_EQ(Rows(current), 6) << "no stamp, no refill";
    EXPECT_EQ(Rows(passings), 6);
    StampLap();
    Tick({current, passings});
    EXPECT_EQ(Rows(current), 7);
    EXPECT_EQ(Rows(passings), 7);
    // The stamp already used must not cause a second refill, so lap 12 stays out and the count
    // remains at 7.
    Arrive(heat, m_Second, 12, 125000);
    Tick({current, passings});
    EXPECT_EQ(Rows(current), 7);

    const int status = current->GetTableGrid()->GetColumnIndex("STATUS");
    // Automatic sizing is turned off so that the widths set next are kept.
    current->GetTableGrid()->SetColumnAutoSize(false);
    passings->GetTableGrid()->SetColumnAutoSize(false);
    current->GetGridCtrl()->SetColumnWidth(status, 77);
    passings->GetGridCtrl()->SetColumnWidth(status, 123);
    current->OnOK();
    passings->OnOK();
    // Closing is completed through the delivered messages, so the windows opened next are new ones
    // that read their stored layouts.
    Deliver();
    current = Open<CurrentPassingDlg>();
    passings = Open<PassingDlg>();
    EXPECT_EQ(current->GetGridCtrl()->GetColumnWidth(status), 77);
    EXPECT_EQ(passings->GetGridCtrl()->GetColumnWidth(status), 123);
}

TEST_F(RegistersPassingTest, ADroppedModelEmptiesTheWindows) {
    Activity* heat = Heat();
    m_Main.running = {heat};
    auto* w = Open<CurrentPassingDlg>();
    ASSERT_EQ(Rows(w), 6);
    // The list holds a plain pointer to the heat, so it is emptied before the model is dropped.
    m_Main.running.clear();
    m_Main.DropModel();
    EXPECT_EQ(Rows(w), 1);
    // A forced refresh with no model must leave just the header row as well.
    w->ForceRefresh();
    EXPECT_EQ(Rows(w), 1);
}

// While this PC edits a lap's status, another saves a column of that lap or of its neighbour
// and removes laps above it; the model reloads. Every row keeps its own lap and what was typed
// in it, each change is kept, and only the laps changed here are written. A save leaves its
// rows unmarked, so saving again before the model reloads writes nothing.
TEST_F(RegistersPassingTest, AnEditKeepsItsLapThroughAnotherPcsSaveAndIsWrittenOnce) {
    struct Case {
        const char* what;
        int edited;               // the lap this PC marks
        int typed;                // the status it chooses for it; -1: none
        const char* other;        // what the other PC saves
        std::vector<int> removed; // the laps the other PC removes
        bool reload;              // whether the model reloads before the save
        const char* statuses;     // after the save
        const char* hits;
        // The number of lap updates the first save may send.
        int updates;
    };
    const char* const kNoHits = "1=0,2=0,3=0,4=0,5=0";
    const Case cases[] = {
        {"nobody else", 2, 3, nullptr, {}, false, "1=0,2=3,3=0,4=7,5=0", kNoHits, 1},
        {"the same lap",
         2,
         3,
         "UPDATE lap SET hit=9, edited=clock_timestamp() WHERE autoid=2",
         {},
         true,
         "1=0,2=3,3=0,4=7,5=0",
         "1=0,2=9,3=0,4=0,5=0",
         1},
        {"the same lap, the laps above removed",
         2,
         3,
         "UPDATE lap SET hit=9, edited=clock_timestamp() WHERE autoid=2",
         {4, 5},
         true,
         "1=0,2=3,3=0",
         "1=0,2=9,3=0",
         1},
        {"the neighbour below, the laps above removed",
         3,
         3,
         "UPDATE lap SET hit=9, edited=clock_timestamp() WHERE autoid=1",
         {4, 5},
         true,
         "1=0,2=0,3=3",
         "1=9,2=0,3=0",
         1},
        {"marked only, its status set by the other PC before the reload",
         2,
         -1,
         "UPDATE lap SET status=5, edited=clock_timestamp() WHERE autoid=2",
         {},
         false,
         "1=0,2=5,3=0,4=7,5=0",
         kNoHits,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both sides start afresh for each case. A lap left in the table would make StoreLaps skip
        // its insert and keep the status of the case before.
        m_Db.Exec("DELETE FROM lap");
        m_Main.activities.clear();
        Heat();
        // Selected by id rather than by participant, because ReloadHeat replaces the participants.
        m_Main.selectedId = m_HeatId;
        auto* w = Open<PassingDlg>();
        w->OnChange();
        // All five laps are listed, newest first, so lap 2 is in row 4. With laps 4 and 5 removed
        // a fresh fill would put it in row 2, yet the row under edit has to stay at 4.
        const int row = RowOf(w, "AUTOID", QString::number(c.edited));
        ASSERT_GT(row, 0);
        Click(w, row, 0);
        // With nothing typed, the row must go on showing the status it had. In that case the other
        // PC stores 5, and a save that wrote every marked row would put the old 0 back over it.
        const QString shown = c.typed >= 0 ? LapStatusNames()[c.typed] : Cell(w, row, "STATUS");
        if (c.typed >= 0)
            ChooseStatus(w, c.typed);
        if (c.other)
            m_Db.Exec(c.other);
        for (int id : c.removed)
            m_Db.Exec(QString("DELETE FROM lap WHERE autoid=%1").arg(id));
        if (c.reload) {
            ReloadHeat();
            w->ForceRefresh();
        }
        EXPECT_EQ(RowOf(w, "AUTOID", QString::number(c.edited)), row) << "the row keeps its place";
        EXPECT_EQ(Cell(w, row, "STATUS"), shown);
        EXPECT_TRUE(w->GetTableGrid()->IsRowMarked(row));
        m_Conn->statements.clear();
        EXPECT_TRUE(w->GetTableGrid()->Update());
        EXPECT_EQ(LapUpdates(), c.updates);
        EXPECT_EQ(Statuses(), c.statuses);
        // The hits saved by the other PC must survive, which shows that the save writes the status
        // and not the whole lap.
        EXPECT_EQ(V("SELECT string_agg(autoid || '=' || coalesce(hit,0), ',' ORDER BY autoid) FROM lap"),
                  c.hits);
        // The model still holds the old statuses here, so a save that merely compared rows with
        // the model would write them again.
        m_Conn->statements.clear();
        w->GetTableGrid()->Update();
        EXPECT_EQ(LapUpdates(), 0) << "saved again before the model reloads";
        w->OnOK();
        Deliver();
    }
}

} // namespace
