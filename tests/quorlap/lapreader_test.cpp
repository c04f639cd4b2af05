/*
 * Sends laps from a lap server over a loopback connection to a timing program's link, then has
 * LapPacketReader empty the link's queue into the activity manager. The fixture loads a heat with
 * two drivers and connects both ends before each test. The tests then look at the laps held, the
 * statements sent to the database, the refresh stamps and what is left in the queue. The last test
 * goes the other way, with a reset packet from the link to the server.
 */
#include "keldra/net/clientopenconnection.h"
#include "keldra/net/greetingcheck.h"
#include "keldra/util/debuglog.h"
#include "quorlap/main/lappacketreader.h"
#include "quorlink/lapserver.h"
#include "tests/net/logcapture.h"
#include "tests/net/loopback.h"
#include "tests/quorlap/activitymanager_fixture.h"

namespace {
// The timing program's end of the link as far as packets go: it keeps what arrives.
class LinkEnd : public ClientOpenConnection {
public:
    explicit LinkEnd(long port) : ClientOpenConnection(FixedAddress, true) {
        SetIP("127.0.0.1");
        SetPort(int(port));
        Startup();
    }
    // The greeting is only looked at and stays in the queue, which is why SetUp clears it after
    // connecting.
    bool ValidateFirstPacket() override { return IsGreetingOfDatabase(m_InPackets.front(), "PASSING"); }
    void Tick() {
        HandlingState();
        // Until the link is up, one tick may take up to ten more steps, so the handshake needs few
        // polls; a linked connection takes a single step.
        for (int i = 0; i < 10 && GetState() < Linked; ++i)
            HandlingState();
    }
};

class CountingRequests : public LapClientRequests {
public:
    void ResetPassings() override { ++resets; }
    int resets = 0;
};

// A loaded running heat with two drivers, and the communication program's lap server with
// one timing program connected to it.
class LapReaderTest : public ManagerTest {
protected:
    // The rows must exist before Load, or the manager would not hold the heat. Port 0 lets the
    // system choose a free port, so the link can ask for the number only once the server listens.
    void SetUp() override {
        ManagerTest::SetUp();
        heat = Act("Heat", "Running");
        first = Part(heat, Person("A", "B"));
        second = Part(heat, Person("C", "D"));
        Load();
        server.SetPort(0);
        ASSERT_TRUE(server.Startup());
        ASSERT_TRUE(server.StartListen());
        link = std::make_unique<LinkEnd>(server.GetPort());
        ASSERT_TRUE(Run([&] { return link->GetConnected(); }));
        link->m_InPackets.clear(); // the greeting
    }
    bool Run(const std::function<bool()>& done) {
        // Both ends are driven from this one loop: each round lets the server handle its sockets,
        // then the link.
        return loopback::PollUntil(done, [&] {
            server.ListenServerNonBlockedHandler();
            link->Tick();
        });
    }
    LapPacketData Packet(int id, int activity, const QString& participant) const {
        LapPacketData lap;
        lap.lapAutoId = id;
        // The id sets the second: 5001 gives m_Now + 3601 and 5003 gives m_Now + 3603, so later
        // ids within a test carry later times.
        lap.realTime = MiCDateTime(m_Now + 3600 + id % 50, 123456); // after every stamp so far
        lap.edited = lap.realTime;
        lap.lapTime = 41234;
        lap.passingTime = 5000LL * id;
        // Activity 0 leaves the optional field unset, which makes a packet without an activity.
        if (activity)
            lap.activityAutoId = activity;
        lap.participantAutoId = participant;
        lap.status = 0;
        lap.hits = 4;
        lap.strength = 120;
        // Above 2147483647, so a transponder read as a signed 32-bit number would not come back
        // equal.
        lap.transponder = 4123456789u;
        return lap;
    }
    // Sends the laps through the server and waits until the link holds them all.
    void Send(const std::vector<LapPacketData>& laps) {
        for (const LapPacketData& lap : laps)
            server.SendLap(lap);
        // The whole queue is counted, so it must be empty before sending; a leftover packet would
        // end the wait too early.
        ASSERT_TRUE(Run([&] { return link->m_InPackets.size() >= laps.size(); }));
    }
    bool Read() {
        return LapPacketReader::ReadPackets(
            link->m_InPackets, &conn, [&](int a, int p, Lap* lap) { return manager.AddLap(a, p, lap); });
    }
    // The heat's map keeps ownership of the lap; an id it does not hold gives null.
    const Lap* Held(int lapId) const {
        const auto& map = Find(heat)->GetPassingMap();
        const auto found = map.find(lapId);
        return found == map.end() ? nullptr : found->second.get();
    }
    QString P(int id) const { return QString::number(id); }

    int heat = 0, first = 0, second = 0;
    LapServer server;
    std::unique_ptr<LinkEnd> link;
};
} // namespace

TEST_F(LapReaderTest, LapFromTheServerIsHeldWithoutReadingTheDatabase) {
    LapPacketData packet = Packet(1001, heat, P(first));
    // The communication program stores the lap and, once its packet went out, stamps "LAP" with its time.
    LapRow(1001, first, packet.passingTime, packet.lapTime);
    Send({packet});
    // Taken after the lap was stored and sent, so only statements made by the read itself can move
    // the mark.
    const int mark = Mark();
    EXPECT_TRUE(Read());
    EXPECT_EQ(Mark(), mark) << "no statement for a live lap";
    const Lap* lap = Held(1001);
    ASSERT_NE(lap, nullptr);
    EXPECT_EQ(lap->owner, Find(heat)->GetParticiPant(first));
    EXPECT_EQ(Find(heat)->GetParticiPant(first)->GetLapSize(), 1);
    EXPECT_EQ(lap->lapTime, 41234);
    EXPECT_EQ(lap->passingTime, 5005000);
    EXPECT_EQ(lap->realTime, packet.realTime);
    EXPECT_EQ(lap->transponder, 4123456789u);
    EXPECT_EQ(lap->hit, 4);
    EXPECT_EQ(lap->strength, 120);
    const auto& items = CCurrentRaceRecord::GetRefreshItems();
    EXPECT_EQ(items.at({QStringLiteral("ROOT"), QStringLiteral("LAP")}).refreshed, packet.realTime);
    // The database gets the same stamp the read has just set in memory. The following Load then
    // finds no newer laps, runs no lap query and keeps the one lap.
    m_Db.Exec("INSERT INTO refresh (name,type,granteduser,refreshed) SELECT 'ROOT','LAP',autoid,'" +
              packet.realTime.GetAsString() +
              "' FROM granteduser WHERE granteduser='KALVEROROOT' ON CONFLICT (name,granteduser,type) DO "
              "UPDATE SET refreshed=EXCLUDED.refreshed");
    const int reload = Mark();
    Load();
    EXPECT_EQ(Since(reload, kLapQuery), 0);
    EXPECT_EQ(Find(heat)->GetPassingMap().size(), 1u);
}

TEST_F(LapReaderTest, PacketsThatNameNoLoadedRaceAreFreedOrLoadedFirst) {
    // A heat started after the load, and a driver added to the loaded heat.
    const int late = Act("Late heat", "Running");
    const int lateDriver = Part(late, Person("E", "F"));
    const int third = Part(heat, Person("G", "H"));
    External("U_ACTIVITY");
    struct Case {
        const char* name;
        LapPacketData packet;
        bool added;
        int activityQueries; // full reloads that read activities
    };
    Tick();
    // The cases share one manager and run in order, so what one of them loads is still there for
    // the next.
    const Case cases[] = {
        {"no participant", Packet(2001, heat, "NULL"), false, 0},
        {"no activity", Packet(2002, 0, P(first)), false, 0},
        {"activity not loaded", Packet(2003, late, P(lateDriver)), true, 1},
        {"participant not loaded", Packet(2004, heat, P(third)), true, 0},
        {"participant of no heat", Packet(2005, heat, "999999"), false, 0},
    };
    for (const Case& c : cases) {
        Tick();
        Send({c.packet});
        const int mark = Mark();
        EXPECT_EQ(Read(), c.added) << c.name;
        EXPECT_EQ(Since(mark, kActivityQuery), c.activityQueries) << c.name;
        // A packet without an activity is checked against the running heat, which must not have
        // taken the lap.
        const Activity* target = Find(c.packet.activityAutoId.value_or(heat));
        ASSERT_NE(target, nullptr) << c.name;
        EXPECT_EQ(target->GetPassingMap().count(c.packet.lapAutoId), c.added ? 1u : 0u) << c.name;
        // Refused packets leave the queue too, so they are not tried again on the next read.
        EXPECT_TRUE(link->m_InPackets.empty()) << c.name;
    }
}

TEST_F(LapReaderTest, MalformedPacketsAreDroppedOneByOne) {
    LogCapture log;
    DebugLog::SetDebugLevel(DebugLevel::Entry);
    LapPacketData negative = Packet(3003, heat, P(second));
    negative.passingTime = -1500;
    std::string badTime = BuildLapPacket("PASSING", Packet(3001, heat, P(first)));
    // The tag is 13 characters long, so the replacement starts right at its value.
    badTime.replace(badTime.find("<LapRealTime>") + 13, 26, "garbage");
    std::string badEdited = BuildLapPacket("PASSING", Packet(3002, heat, P(first)));
    badEdited.replace(badEdited.find("<edited>") + 8, 26, "never");
    // The queue is filled by hand, as the server would not build such texts. The valid packet
    // comes last, so it is held only if each bad one before it was dropped without ending the
    // read. Its negative passing time is accepted.
    link->m_InPackets = {badTime, "<root><LapAutoId>1", badEdited, "plain text</root>\n",
                         BuildLapPacket("PASSING", negative)};
    EXPECT_TRUE(Read());
    DebugLog::SetDebugLevel(0);
    EXPECT_TRUE(link->m_InPackets.empty());
    EXPECT_EQ(Find(heat)->GetPassingMap().size(), 1u);
    ASSERT_NE(Held(3003), nullptr);
    EXPECT_EQ(Held(3003)->passingTime, -1500);
    const QStringList lines = log.Lines("debug.txt");
    EXPECT_EQ(lines.filter("Parameter root:lapRealTime =garbage is invalid").size(), 1);
    EXPECT_EQ(lines.filter("Parameter root:edited =never is invalid").size(), 1);
}

TEST_F(LapReaderTest, LapWithoutIdEndsTheRoundAndTheRestWaits) {
    Send({Packet(4001, heat, P(first)), Packet(0, heat, P(first)), Packet(4002, heat, P(second))});
    // False does not mean that nothing was added: 4001 is held, the packet with id 0 is used up,
    // and 4002 waits for the second read.
    EXPECT_FALSE(Read());
    EXPECT_NE(Held(4001), nullptr);
    EXPECT_EQ(Held(4002), nullptr);
    ASSERT_EQ(link->m_InPackets.size(), 1u);
    EXPECT_TRUE(Read());
    EXPECT_NE(Held(4002), nullptr);
}

TEST_F(LapReaderTest, ReaderIsMarkedOnceAfterTheLastPacketOfATick) {
    const CCurrentRaceRecord::RefreshItemKEY reader{QString::fromLatin1(ActivityManager::Reader),
                                                    QStringLiteral("LAP")};
    const auto readerStamp = [&] {
        const auto& items = CCurrentRaceRecord::GetRefreshItems();
        const auto found = items.find(reader);
        // A missing item counts as time zero, so the stamps can be compared before the reader was
        // ever marked.
        return found == items.end() ? MiCDateTime(0) : found->second.refreshed;
    };
    const MiCDateTime before = readerStamp();
    Send({Packet(5001, heat, P(first)), Packet(5002, heat, P(second)), Packet(5003, heat, P(first))});
    QList<bool> unchangedAtEachLap;
    EXPECT_TRUE(LapPacketReader::ReadPackets(link->m_InPackets, &conn, [&](int a, int p, Lap* lap) {
        // Sampled before each lap is added. The third sample comes after two laps went in and
        // still sees the old stamp, so the mark is set only after the last packet.
        unchangedAtEachLap << (readerStamp() == before);
        return manager.AddLap(a, p, lap);
    }));
    EXPECT_EQ(unchangedAtEachLap, (QList<bool>{true, true, true}));
    EXPECT_EQ(readerStamp(), Packet(5003, heat, P(first)).realTime);
    // The same lap again (a reload raced it): kept once.
    Send({Packet(5003, heat, P(first))});
    EXPECT_TRUE(Read());
    // The first driver has 5001 and 5003; with 5002 of the second driver the heat holds three.
    EXPECT_EQ(Find(heat)->GetParticiPant(first)->GetLapSize(), 2);
    EXPECT_EQ(Find(heat)->GetPassingMap().size(), 3u);
}

TEST_F(LapReaderTest, ResetPacketReachesTheCommunicationProgram) {
    EXPECT_EQ(LapPacketReader::ResetPacket(), "<?xml version=\"1.0\" ?>\n<root>RESETPASSSINGS</root>\n");
    link->AddPacketOut(LapPacketReader::ResetPacket());
    // The packet must have arrived before the loop below, which ends as soon as the server has
    // nothing to handle.
    ASSERT_TRUE(Run([&] { return server.HaveAnyConnectionPacketsIn(); }));
    CountingRequests requests;
    while (server.HandleClientPackets(requests)) {
    }
    EXPECT_EQ(requests.resets, 1);
}
