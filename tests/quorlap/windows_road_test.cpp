/*
 * Takes a heat from start to finish through the main window's poll, with SQL on the test's own
 * connection playing the other program. Rows go in through m_Db, External stamps their types in
 * the refresh table, and Poll moves the clock and lets the window take the changes up. The window
 * works over a second connection that records its statements, so its writes can be told apart from
 * those of the test. Commands that would open windows are recorded by number instead.
 */
#include "keldra/db/currentracerecord.h"
#include "keldra/util/raceclock.h"
#include "quorlap/main/activitymanager.h"
#include "quorlap/main/activitytreewidget.h"
#include "quorlap/main/kalverodlgids.h"
#include "tests/db/racerows.h"
#include "tests/quorlap/shell_support.h"

#include <QCoreApplication>
#include <QEvent>
#include <ctime>
#include <gtest/gtest.h>

namespace {

// The whole main window over its own model and connection; only the windows of a heat are
// recorded, since they are not the point here.
class RoadWindow : public CKalveroDlg {
public:
    explicit RoadWindow(std::unique_ptr<CKalveroDB> db) : CKalveroDlg(nullptr, std::move(db)) {}
};

class WindowsHeatEndRoad : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        rows.RootUser();
        CCurrentRaceRecord::DeleteUserRefresh();
        m_Now = std::time(nullptr);
        // The lambda reads m_Now at every call, so raising the field moves the clock of the whole
        // program. It holds a pointer to this fixture and must be replaced before the fixture
        // goes.
        RaceClock::SetLocalClock([this] { return m_Now; });
        SetDbSetting(30, "1");
        auto connection = std::make_unique<CountingDB>();
        // The raw pointer is taken before the move, since the window owns the connection from then
        // on. It dangles once the window is reset.
        conn = connection.get();
        window = std::make_unique<RoadWindow>(std::move(connection));
        window->OnInitDialog();
        for (int command : {3050, 3051, 3052, 3053, 3040})
            window->SetCommandHandler(command, [this, command] { opened << command; });
        LogOnAs(*window, m_Db.CreateUser("ROAD", "pw", true), "pw");
        ASSERT_TRUE(window->GetDB()->IsOpen());
        // These settings are written over the window's own connection, which is why the open
        // connection is asserted first.
        for (const auto& [id, value] : {std::pair{11, 0}, {13, 1}, {14, 0}, {25, 0}, {41, 0}})
            SetValueGeneralSettings(id, value, window->GetDB());
    }
    void TearDown() override {
        // The window goes first, while the clock it may ask is still in place. No event loop runs
        // here, so objects left to deleteLater are destroyed by sending their deferred events by
        // hand.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        RaceClock::SetLocalClock({});
        CCurrentRaceRecord::DeleteUserRefresh();
        ShellTest::TearDown();
    }
    // A change stamped by another program, later than any before it.
    void External(const char* type) {
        // The stamp lies m_Stamps minutes ahead: the first call gives one minute, the second two,
        // so stamps made in quick succession still differ and rise. A type stamped before has its
        // row updated instead of doubled. Without a KALVEROROOT user the SELECT yields no row and
        // nothing is stamped, with no error.
        m_Db.Exec(
            QStringLiteral("INSERT INTO refresh (name,type,granteduser,refreshed) SELECT 'ROOT','%1',"
                           "autoid,clock_timestamp()::timestamp + interval '%2 minutes' FROM granteduser "
                           "WHERE granteduser='KALVEROROOT' ON CONFLICT (name,granteduser,type) DO UPDATE "
                           "SET refreshed=EXCLUDED.refreshed")
                .arg(QLatin1String(type))
                .arg(++m_Stamps));
    }
    void Poll() {
        ++m_Now;
        window->Manager().RefreshPoll();
    }
    // Counts from statement number mark onwards, so a caller takes the size of the list before the
    // action it wants to measure. The comparison is case-sensitive.
    int Writes(int mark) const {
        int n = 0;
        for (int i = mark; i < conn->statements.size(); ++i)
            n += conn->statements[i].startsWith("UPDATE DBA.PARTICIPANT") ? 1 : 0;
        return n;
    }
    // Gives "place:points" for the drivers in the order they were inserted, with a dash for a
    // null, so three drivers without results read "-:- -:- -:-".
    QString Places(int heat) const {
        return m_Db.Value(
            QStringLiteral("SELECT string_agg(coalesce(resultpos::text,'-')||':'||coalesce(point::text,"
                           "'-'),' ' ORDER BY autoid) FROM participant WHERE activity=%1")
                .arg(heat));
    }

    RaceRows rows{m_Db};
    CountingDB* conn = nullptr;
    std::unique_ptr<RoadWindow> window;
    QList<int> opened;
    int64_t m_Now = 0;
    int m_Stamps = 0;
};

} // namespace

TEST_F(WindowsHeatEndRoad, TheFirstPollAfterAnotherProgramFinishedTheHeatWritesItsPlacesOnce) {
    const int heat =
        m_Db.Value("INSERT INTO activity (name,status,flags,date,relday,start,who_to_calculate_result,"
                   "when_to_finish,who_to_finish) VALUES ('Heat','Running',0,current_date,"
                   "current_date - DATE '2000-01-01',clock_timestamp()::timestamp,'NumberOfLaps','2',"
                   "'Lap') RETURNING autoid")
            .toInt();
    // The points for places one to three; they return as 10, 8 and 6 in the expected result.
    m_Db.Exec(QStringLiteral("INSERT INTO activity_rule (activity,points) VALUES (%1,'10,8,6')").arg(heat));
    int lap = 0;
    // Passing times are 30000 per round plus 100 per driver: driver 1 passes at 30100 and 60100,
    // driver 3 at 30300 and 60300. The finishing order is therefore the insertion order that
    // Places reads.
    for (int driver = 1; driver <= 3; ++driver) {
        const int person = m_Db.Value(QStringLiteral("INSERT INTO person (name,lastname) VALUES ('D%1','L') "
                                                     "RETURNING autoid")
                                          .arg(driver))
                               .toInt();
        const int seat =
            m_Db.Value(QStringLiteral("INSERT INTO participant (activity,person,startpos,active) "
                                      "VALUES (%1,%2,%3,1) RETURNING autoid")
                           .arg(heat)
                           .arg(person)
                           .arg(driver))
                .toInt();
        // Driver 1 passes first on both laps.
        for (int round = 1; round <= 2; ++round)
            m_Db.Exec(
                QStringLiteral("INSERT INTO lap (autoid,laptime,passingtime,realtime,participant,transponder,"
                               "hit,strength,status) VALUES (%1,30000,%2,clock_timestamp()::timestamp,%3,1,"
                               "3,99,0)")
                    .arg(++lap)
                    .arg(30000LL * round + driver * 100)
                    .arg(seat));
    }
    for (const char* type : {"U_ACTIVITY", "U_PARTICIPANT", "LAP"})
        External(type);
    // This poll brings the inserted heat into the window's model, which the lookup below confirms.
    Poll();
    ASSERT_NE(window->pFindActivity(heat, false), nullptr);
    // The start put the heat on the list of heats awaited.
    window->AwaitedHeats() = {heat};
    Poll();
    EXPECT_EQ(Places(heat), "-:- -:- -:-") << "still running: nothing yet";

    // The communication program finishes it.
    m_Db.Exec(QStringLiteral("UPDATE participant SET finished=1 WHERE activity=%1").arg(heat));
    m_Db.Exec(QStringLiteral("UPDATE activity SET status='Finished',stopp=clock_timestamp()::timestamp,"
                             "edited=clock_timestamp()::timestamp WHERE autoid=%1")
                  .arg(heat));
    // Both types are stamped before the one poll, so the finished drivers and the finished heat
    // are there for it together.
    External("U_PARTICIPANT");
    External("U_ACTIVITY");
    Poll();
    EXPECT_EQ(Places(heat), "1:10 2:8 3:6");
    // The heat was inserted with flags 0, so bit 4 was set along with the places.
    EXPECT_EQ(m_Db.Value(QStringLiteral("SELECT flags & 4 FROM activity WHERE autoid=%1").arg(heat)), "4");
    EXPECT_EQ(opened, QList<int>{3052});
    EXPECT_TRUE(window->AwaitedHeats().empty());

    // Neither the next poll nor the result tool writes it again.
    const int mark = int(conn->statements.size());
    Poll();
    // The heat is selected first so that command 809 has it to work on.
    ASSERT_TRUE(window->GetTree()->SelectActivity(heat));
    window->OnCommand(809);
    EXPECT_EQ(Writes(mark), 0);
    EXPECT_EQ(Places(heat), "1:10 2:8 3:6");
}
