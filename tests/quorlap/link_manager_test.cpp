// The main window with its activity manager and its link to a real lap server.
#include "keldra/db/currentracerecord.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/raceclock.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/main/lappacketreader.h"
#include "quorlap/service/datetoshow.h"
#include "quorlink/lapserver.h"
#include "tests/db/racerows.h"
#include "tests/net/loopback.h"
#include "tests/quorlap/shell_support.h"

#include <arpa/inet.h>
#include <ctime>

namespace {
// The main window with the manager behind it; the other parts' hooks only record.
class ManagedKalveroDlg : public CKalveroDlg {
public:
    // The dialog takes ownership of the connection and gets no parent; a raw pointer kept by the
    // caller stays usable just as long as the window lives.
    explicit ManagedKalveroDlg(std::unique_ptr<CKalveroDB> db) : CKalveroDlg(nullptr, std::move(db)) {}
    QStringList hooks;

protected:
    // Neither override calls the base class, so a refresh of the race or the tree leaves a word in
    // hooks and touches no widget.
    void ResfreshRace() override { hooks << "race"; }
    void RefreshTree() override { hooks << "tree"; }
};

class CountingRequests : public LapClientRequests {
public:
    // Called from HandleClientPackets when a client asks for a reset, so the count tells how many
    // such requests crossed the link.
    void ResetPassings() override { ++resets; }
    int resets = 0;
};

// Each test starts with a logged-on window, a connected link and one running heat with one active
// driver already in the model. Both ends of the link are advanced by hand through Tick, and conn
// records the SQL that the window's own connection runs.
class LinkManagerTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        RaceRows{m_Db}.RootUser();
        CCurrentRaceRecord::DeleteUserRefresh();
        DateToShow::Instance().Clear();
        // The change stamps are read once per second of this clock: each step is a second.
        now = std::time(nullptr);
        // The function reads the member at each call, so a plain ++now in a test is enough to move
        // the clock one second on.
        RaceClock::SetLocalClock([this] { return now; });
        // The server's day when the test starts stays the shown day, midnight or not.
        const QString today = m_Db.Value("SELECT current_date");
        // Kept as a SQL literal so that rows dated later in the test get the same day even if the
        // database passes midnight meanwhile.
        day = "DATE '" + today + "'";
        ASSERT_TRUE(noon.SetAsDateTime(today + " 12:00:00", MiCDateTime::DateAndTime));
        // Like the local clock this returns the member, which lets a test move the server's day by
        // assigning noon.
        DateToShow::Instance().SetServerClock([this] { return noon; });
        DateToShow::Instance().SetDate(noon);
        heat = rows.Activity("Heat", "Running");
        OfTheDay(heat);
        const QString person =
            m_Db.Value("INSERT INTO person (name,lastname) VALUES ('A','B') RETURNING autoid");
        driver =
            m_Db.Value(QStringLiteral("INSERT INTO participant (activity,person,active) VALUES (%1,%2,1) "
                                      "RETURNING autoid")
                           .arg(heat)
                           .arg(person))
                .toInt();
        // The server starts before setting 30 is written, because the port is known only once it
        // listens.
        StartServer();
        SetDbSetting(30, QString::number(port));
        auto db = std::make_unique<CountingDB>();
        // The window owns the connection from the next line on; conn is a view of it and must not
        // be used after window.reset().
        conn = db.get();
        window = std::make_unique<ManagedKalveroDlg>(std::move(db));
        window->OnInitDialog();
        window->GetLink().SetSearchAddresses(std::set<uint32_t>{ntohl(inet_addr("127.0.0.1"))});
        // Installed before the log-on, so the first connect may already have raised the count;
        // tests compare with a value taken earlier instead of with zero.
        window->SetCommandHandler(KalveroCmd::Refresh, [this] { ++refreshes; });
        LogOnAs(*window, m_Db.CreateUser("LINKED", "pw", true), "pw");
        ASSERT_TRUE(window->GetDB()->IsOpen());
        ASSERT_TRUE(TickUntil([&] { return window->GetLink().GetConnected(); }));
        // Loads the day's list into the model. The tests and Held look the heat up there, hence
        // the check that follows.
        window->GetAllActivity(0, nullptr);
        ASSERT_NE(window->pFindActivity(heat, false), nullptr);
    }
    // The database is closed while the window still exists, and the window goes before the clocks
    // are put back, since their functions read members of this fixture.
    void TearDown() override {
        if (window->GetDB()->IsOpen())
            window->CloseDbDirect();
        window.reset();
        DateToShow::Instance().SetServerClock({});
        // The held noon was taken away on the line before, so the shown date is read from the
        // default clock and not left on the test's day.
        DateToShow::Instance().SetDate(DateToShow::Instance().ServerTime());
        DateToShow::Instance().Clear();
        CCurrentRaceRecord::DeleteUserRefresh();
        RaceClock::SetLocalClock({});
        RaceClock::SetServerOffset(0);
        ShellTest::TearDown();
    }
    // Dates the activity on the test's day and shows it with the day.
    void OfTheDay(int id) const { rows.Set(id, "date=" + day + ",relday=" + day + " - DATE '2000-01-01'"); }
    // On the first call port is 0 and the system picks a free one, which is stored. A later call
    // asks for that same port, so a link still set to it finds the restarted server.
    void StartServer() {
        server = std::make_unique<LapServer>(m_Db.Name());
        server->SetPort(port);
        ASSERT_TRUE(server->Startup());
        ASSERT_TRUE(server->StartListen());
        port = server->GetPort();
    }
    // The server goes first, so what it has ready to send can be picked up by the window in the
    // same round. It is null while a test has taken it down.
    void Tick() {
        if (server)
            server->ListenServerNonBlockedHandler();
        window->OnTimer(KalveroTimer::Link);
    }
    bool TickUntil(const std::function<bool()>& done) {
        return loopback::PollUntil(done, [this] { Tick(); });
    }
    // An id gives its own passing time: lap 1001 passes at 1001000 and lap 1002 at 1002000, so two
    // laps do not collide. The LL makes the product 64 bits wide.
    LapPacketData Packet(int id) const {
        LapPacketData lap;
        lap.lapAutoId = id;
        lap.realTime = MiCDateTime();
        lap.edited = lap.realTime;
        lap.lapTime = 41234;
        lap.passingTime = 1000LL * id;
        lap.activityAutoId = heat;
        lap.participantAutoId = QString::number(driver);
        return lap;
    }
    // Gives null for a lap that is not in the passing map, but needs the heat itself to be in the
    // model. The map keeps ownership, so don't hold the pointer across a reload.
    const Lap* Held(int lapId) const {
        const Activity* a = window->pFindActivity(heat, false);
        const auto found = a->GetPassingMap().find(lapId);
        return found == a->GetPassingMap().end() ? nullptr : found->second.get();
    }
    // Counts the statements from index from onwards that contain text; with the text left out each
    // of them counts. Tests take the list's size as a mark first and so see only what ran after
    // it.
    int Statements(int from, const QString& text = QString()) const {
        int n = 0;
        for (int i = from; i < conn->statements.size(); ++i)
            n += conn->statements[i].contains(text) ? 1 : 0;
        return n;
    }

    RaceRows rows{m_Db};
    QString day; // the test's day as SQL
    MiCDateTime noon{0};
    int heat = 0, driver = 0;
    int64_t now = 0;
    long port = 0;
    int refreshes = 0;
    std::unique_ptr<LapServer> server;
    CountingDB* conn = nullptr;
    std::unique_ptr<ManagedKalveroDlg> window;
};
} // namespace

TEST_F(LinkManagerTest, LapsOfTheServerReachTheModelAndTheResetReachesTheServer) {
    const int mark = int(conn->statements.size());
    server->SendLap(Packet(1001));
    server->SendLap(Packet(1002));
    // The laps are sent in order over one connection, so waiting for the second also covers the
    // first.
    ASSERT_TRUE(TickUntil([&] { return Held(1002) != nullptr; }));
    EXPECT_NE(Held(1001), nullptr);
    EXPECT_EQ(Held(1001)->lapTime, 41234);
    // No lap was selected from the database, so both can only have come in as packets.
    EXPECT_EQ(Statements(mark, "FROM DBA.LAP"), 0);

    window->GetLink().SendReset();
    CountingRequests requests;
    // The condition empties the server's packet queue on each round, while TickUntil keeps the
    // window's end moving so that the reset gets sent.
    ASSERT_TRUE(TickUntil([&] {
        while (server->HandleClientPackets(requests)) {
        }
        return requests.resets > 0;
    }));
    EXPECT_EQ(requests.resets, 1);
}

TEST_F(LinkManagerTest, WhileTheLinkIsDownNoChangeIsPolledAndLapsStoredMeanwhileAreReadAfter) {
    server.reset();
    // Destroying the server closes its end, but the link notices that only when it is ticked.
    ASSERT_TRUE(TickUntil([&] { return !window->GetLink().GetConnected(); }));
    // The communication program stores a lap that the link never announces.
    m_Db.Exec(QStringLiteral("INSERT INTO lap (autoid,laptime,passingtime,realtime,participant,status) "
                             "VALUES (2001,30000,5000,clock_timestamp(),%1,0)")
                  .arg(driver));
    // The stamp lies a minute ahead, so it is newer than what the window has read so far. The
    // conflict clause covers a stamp row that exists already.
    m_Db.Exec("INSERT INTO refresh (name,type,granteduser,refreshed) SELECT 'ROOT','LAP',autoid,"
              "clock_timestamp()::timestamp + interval '1 minute' FROM granteduser WHERE granteduser="
              "'KALVEROROOT' ON CONFLICT (name,granteduser,type) DO UPDATE SET refreshed=EXCLUDED.refreshed");
    const int mark = int(conn->statements.size());
    window->OnTimer(KalveroTimer::Poll);
    // Not even the change stamps are read: the poll ends before its first statement.
    EXPECT_EQ(Statements(mark), 0);

    const int before = refreshes;
    StartServer();
    ASSERT_TRUE(TickUntil([&] { return window->GetLink().GetConnected(); }));
    EXPECT_EQ(refreshes, before + 1);
    // Without this step the stamps read earlier in the same second would still count as fresh, and
    // the new lap would be missed.
    ++now;
    window->GetAllActivity(0, nullptr); // what the views' refresh asks for
    EXPECT_NE(Held(2001), nullptr);
}

TEST_F(LinkManagerTest, PrivateMessagesReloadThroughTheManager) {
    // Added after the model was loaded, so at this point the heat exists in the database only.
    const int other = rows.Activity("Other", "Finished");
    OfTheDay(other);
    m_Db.Exec("INSERT INTO refresh (name,type,granteduser,refreshed) SELECT 'ROOT','U_ACTIVITY',autoid,"
              "clock_timestamp()::timestamp + interval '1 hour' FROM granteduser WHERE granteduser="
              "'KALVEROROOT' ON CONFLICT (name,granteduser,type) DO UPDATE SET refreshed=EXCLUDED.refreshed");
    ++now;
    // Posting just queues the message; the reload happens inside ProcessPosted.
    window->PostMessage(KalveroMsg::ReloadAllActivities);
    ProcessPosted();
    ASSERT_NE(window->pFindActivity(other, false), nullptr);
    const QString person = m_Db.Value("INSERT INTO person (name) VALUES ('C') RETURNING autoid");
    m_Db.Exec(
        QStringLiteral("INSERT INTO participant (activity,person) VALUES (%1,%2)").arg(other).arg(person));
    // No stamp announces the new participant. The message carries the activity's id, and handling
    // it must be enough to read that heat again.
    window->PostMessage(KalveroMsg::RefreshActivity, other);
    ProcessPosted();
    EXPECT_EQ(window->pFindActivity(other, false)->GetParticipants().size(), 1u);
}

TEST_F(LinkManagerTest, NestedEventLoopDuringALoadRunsNoSecondLoad) {
    window->PostMessage(KalveroMsg::ReloadEverything);
    int nested = -1;
    // Runs before each statement of the window's connection. At the activity list query, in the
    // middle of the load, it fires both timers, posts another reload and spins the event loop, as
    // a nested loop in the program would.
    conn->before = [&](const QString& sql) {
        // Only the first list query is measured. The start value -1 also separates a hook that was
        // not reached from a measured 0.
        if (nested >= 0 || !sql.contains("FROM DBA.ACTIVITY LEFT OUTER JOIN"))
            return;
        const int mark = int(conn->statements.size());
        window->OnTimer(KalveroTimer::Poll);
        window->OnTimer(KalveroTimer::Link);
        window->PostMessage(KalveroMsg::ReloadAllActivities);
        QCoreApplication::processEvents();
        nested = int(conn->statements.size()) - mark;
    };
    ProcessPosted();
    EXPECT_EQ(nested, 0);
    // The hook refers to local variables, so it is taken off before the reload posted from inside
    // the load is let through.
    conn->before = nullptr;
    ProcessPosted();
    ProcessPosted();
    EXPECT_NE(window->pFindActivity(heat, false), nullptr);
    // One participant and not two: the second load must not add the driver again.
    EXPECT_EQ(window->pFindActivity(heat, false)->GetParticipants().size(), 1u);
}

TEST_F(LinkManagerTest, ClosingWhileAHeatRunsAsksFirst) {
    // The answer is queued first because close() asks at once and takes it from here.
    boxes->answers.push_back(MessageBox::IDNO);
    window->close();
    ASSERT_EQ(boxes->boxes.size(), 1u);
    EXPECT_EQ(boxes->boxes[0].text, CMiString::GetLangString(335));
    EXPECT_TRUE(window->GetDB()->IsOpen());
}

TEST_F(LinkManagerTest, PastMidnightTheModelIsDroppedAndLoadedAgain) {
    rows.Set(heat, "status='Finished',edited=clock_timestamp()");
    // Held to compare identity: the same pointer later means that the heat was not loaded anew.
    const Activity* before = window->pFindActivity(heat, false);
    const MiCDateTime today = noon;
    // 24 * 3600 is 86400 seconds, which puts the server clock at noon of the next day.
    noon = MiCDateTime(noon.GetSeconds() + 24 * 3600);
    m_Db.Exec("INSERT INTO refresh (name,type,granteduser,refreshed) SELECT 'ROOT','U_ACTIVITY',autoid,"
              "clock_timestamp()::timestamp + interval '1 hour' FROM granteduser WHERE granteduser="
              "'KALVEROROOT' ON CONFLICT (name,granteduser,type) DO UPDATE SET refreshed=EXCLUDED.refreshed");
    ++now;
    // This call notices the new day but only posts a message, so callers still holding activities
    // keep valid pointers until it is handled.
    window->GetAllActivity(0, nullptr);
    EXPECT_EQ(window->pFindActivity(heat, false), before) << "the day changes once the message is handled";
    // The database's own day has not moved: the new day's list still holds this heat.
    noon = today;
    const int mark = int(conn->statements.size());
    ProcessPosted();
    EXPECT_EQ(Statements(mark, "FROM DBA.ACTIVITY LEFT OUTER JOIN"), 1);
    // The day change stamps these three types itself, hence the count of 3. U_ACTIVITY is left out
    // of the query because the test wrote that stamp.
    EXPECT_EQ(
        m_Db.Value("SELECT count(*) FROM refresh WHERE name='ROOT' AND type IN ('U_PARTICIPANT','LAP',"
                   "'I_D_GENERATESTARTPOS') AND refreshed > clock_timestamp()::timestamp - interval '5 s'"),
        "3");
    ASSERT_NE(window->pFindActivity(heat, false), nullptr);
    const int after = int(conn->statements.size());
    ProcessPosted();
    // Handling further messages writes no more stamps, so one change of day does not set off
    // another.
    EXPECT_EQ(Statements(after, "INSERT INTO DBA.REFRESH") + Statements(after, "UPDATE DBA.REFRESH"), 0);
}

TEST_F(LinkManagerTest, DeletedHeatLeavesTheModelAndTheDatabaseAtLogOff) {
    // Flag 32 marks the heat as deleted while its row still exists. The next list read takes it
    // out of the model, and after CloseDb the row is gone as well.
    rows.Set(heat, "flags=32,edited=clock_timestamp()");
    m_Db.Exec("INSERT INTO refresh (name,type,granteduser,refreshed) SELECT 'ROOT','U_ACTIVITY',autoid,"
              "clock_timestamp()::timestamp + interval '1 hour' FROM granteduser WHERE granteduser="
              "'KALVEROROOT' ON CONFLICT (name,granteduser,type) DO UPDATE SET refreshed=EXCLUDED.refreshed");
    ++now;
    window->GetAllActivity(0, nullptr);
    EXPECT_EQ(window->pFindActivity(heat, false), nullptr);
    window->CloseDb();
    EXPECT_EQ(m_Db.Value(QStringLiteral("SELECT count(*) FROM activity WHERE autoid=%1").arg(heat)), "0");
}
