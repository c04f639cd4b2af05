#include "keldra/net/clientopenconnection.h"
#include "keldra/net/greetingcheck.h"
#include "quorlink/lapserver.h"
#include "tests/net/heldconnection.h"
#include "tests/net/logcapture.h"
#include "tests/net/loopback.h"

#include <gtest/gtest.h>
#include <numeric>
#include <tinyxml.h>

using namespace loopback;

namespace {
// The timing program's side of the link, as far as these tests need it.
class TimingClient : public ClientOpenConnection {
public:
    TimingClient(const QString& database, long port)
        : ClientOpenConnection(FixedAddress, true), m_Database(database) {
        SetIP("127.0.0.1");
        SetPort(int(port));
        Startup();
    }
    bool ValidateFirstPacket() override { return IsGreetingOfDatabase(m_InPackets.front(), m_Database); }
    void Tick() {
        HandlingState();
        for (int i = 0; i < 10 && GetState() < Linked; ++i)
            HandlingState();
        if (GetConnected())
            while (!m_InPackets.empty()) {
                m_Received.push_back(m_InPackets.front());
                m_InPackets.pop_front();
            }
    }
    // The LapAutoId of every lap packet received.
    std::vector<int> LapIds() const {
        std::vector<int> ids;
        for (const std::string& p : m_Received) {
            TiXmlDocument d;
            d.Parse(p.c_str());
            const TiXmlElement* id =
                d.RootElement() ? d.RootElement()->FirstChildElement("LapAutoId") : nullptr;
            if (id && id->GetText())
                ids.push_back(std::stoi(id->GetText()));
        }
        return ids;
    }

    QString m_Database;
    std::vector<std::string> m_Received;
};

class ClockedLapServer : public LapServer {
public:
    int64_t m_Now = 0;
    // When set, the send buffer of each connection accepted from then on, fixed before
    // anything is sent on it.
    int m_SendBufferBytes = 0;

    bool GotConnection() override {
        if (m_SendBufferBytes > 0)
            setsockopt(m_ConnectedSocket, SOL_SOCKET, SO_SNDBUF, &m_SendBufferBytes,
                       sizeof(m_SendBufferBytes));
        return LapServer::GotConnection();
    }

protected:
    int64_t NowMs() const override { return m_Now; }
};

// Bytes a connection still has to hand to its socket.
size_t BytesWaiting(const ListenServerOpenConnection& c) {
    size_t bytes = c.SendLength() - std::min(c.m_OutSent, c.SendLength());
    for (const std::string& p : c.m_OutPackets)
        bytes += p.size();
    return bytes;
}

class RecordingRequests : public LapClientRequests {
public:
    void ResetPassings() override { ++m_Resets; }
    int m_Resets = 0;
};

LapPacketData Lap(int id) {
    LapPacketData lap;
    lap.lapAutoId = id;
    lap.realTime = MiCDateTime(1765000000 + id, 0);
    lap.edited = lap.realTime;
    lap.lapTime = 30000 + id;
    lap.passingTime = int64_t(id) * 1000;
    lap.activityAutoId = 7;
    lap.participantAutoId = QString::number(100 + id % 3);
    lap.transponder = 1000 + uint32_t(id % 3);
    return lap;
}

class LapServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Server.SetPort(0);
        ASSERT_TRUE(m_Server.Startup());
        ASSERT_TRUE(m_Server.StartListen());
    }
    // Polls the server and every client until pred holds.
    bool Run(const std::function<bool()>& pred, std::vector<TimingClient*> clients) {
        return PollUntil(pred, [&] {
            m_Server.ListenServerNonBlockedHandler();
            for (TimingClient* c : clients)
                c->Tick();
        });
    }
    ClockedLapServer m_Server;
};
} // namespace

TEST_F(LapServerTest, ClientsGetTheGreetingThenEveryLapInOrder) {
    TimingClient a("PASSING", m_Server.GetPort()), b("PASSING", m_Server.GetPort());
    ASSERT_TRUE(Run([&] { return a.GetConnected() && b.GetConnected(); }, {&a, &b}));
    LapPacketSink& sink = m_Server;
    for (int id = 1; id <= 5; ++id)
        sink.SendLap(Lap(id));
    ASSERT_TRUE(Run([&] { return a.LapIds().size() == 5 && b.LapIds().size() == 5; }, {&a, &b}));
    EXPECT_EQ(a.m_Received, b.m_Received);
    EXPECT_EQ(a.m_Received.front(), BuildGreetingPacket("PASSING"));
    EXPECT_EQ(a.m_Received[3], BuildLapPacket("PASSING", Lap(3)));
    EXPECT_EQ(a.LapIds(), (std::vector<int>{1, 2, 3, 4, 5}));

    // A client that comes later starts with the greeting and gets no earlier lap.
    TimingClient late("PASSING", m_Server.GetPort());
    ASSERT_TRUE(Run([&] { return late.GetConnected(); }, {&a, &b, &late}));
    sink.SendLap(Lap(6));
    ASSERT_TRUE(Run([&] { return late.LapIds().size() == 1 && a.LapIds().size() == 6; }, {&a, &b, &late}));
    EXPECT_EQ(late.m_Received.front(), BuildGreetingPacket("PASSING"));
    EXPECT_EQ(late.LapIds(), std::vector<int>{6});
}

TEST_F(LapServerTest, ClientOfAnotherDatabaseDropsTheLink) {
    m_Server.SetDatabaseName("TRACK2");
    TimingClient ours("PASSING", m_Server.GetPort());
    for (int i = 0; i < 300 && ours.m_Received.empty(); ++i) {
        m_Server.ListenServerNonBlockedHandler();
        ours.Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(ours.GetConnected());
    EXPECT_TRUE(ours.m_Received.empty());
    // The name is read for each new connection: once it is ours the client stays.
    m_Server.SetDatabaseName("PASSING");
    ASSERT_TRUE(Run([&] { return ours.GetConnected(); }, {&ours}));
}

TEST_F(LapServerTest, ResetRequestsAreHandledOnePerCall) {
    RecordingRequests requests;
    uint16_t port = uint16_t(m_Server.GetPort());
    int client = Connect(port);
    ASSERT_GE(client, 0);
    const std::string reset = "<?xml version=\"1.0\" ?>\n<root>RESETPASSSINGS</root>\n";
    const std::string almost = "<?xml version=\"1.0\" ?>\n<root>RESETPASSSING</root>\n";
    ASSERT_TRUE(SendAll(client, reset + almost + "not xml</root>\n" + reset));
    ASSERT_TRUE(PollUntil(
        [&] {
            return m_Server.HaveAnyConnectionPacketsIn() &&
                   m_Server.Connections()[0]->m_InPackets.size() == 4;
        },
        [&] { m_Server.ListenServerNonBlockedHandler(); }));
    std::vector<int> resetsAfterEachCall;
    while (m_Server.HandleClientPackets(requests))
        resetsAfterEachCall.push_back(requests.m_Resets);
    EXPECT_EQ(resetsAfterEachCall, (std::vector<int>{1, 1, 1, 2}));
    EXPECT_FALSE(m_Server.HaveAnyConnectionPacketsIn());
    Close(client);
}

TEST_F(LapServerTest, LapsAreNotKeptWithoutClients) {
    m_Server.SendLap(Lap(1));
    TimingClient a("PASSING", m_Server.GetPort());
    ASSERT_TRUE(Run([&] { return a.GetConnected(); }, {&a}));
    m_Server.SendLap(Lap(2));
    ASSERT_TRUE(Run([&] { return a.LapIds().size() == 1; }, {&a}));
    EXPECT_EQ(a.LapIds(), std::vector<int>{2});
}

// Two minutes of racing at five laps a second, with one client that never reads. Both of
// its buffers are small and fixed before anything is sent, and its stall is counted from
// the last poll in which the server could still send to it, so how much the kernel
// buffers does not matter.
TEST_F(LapServerTest, ClientThatNeverReadsIsDroppedAndOthersGetEveryLap) {
    LogCapture log;
    TimingClient a("PASSING", m_Server.GetPort()), b("PASSING", m_Server.GetPort());
    ASSERT_TRUE(Run([&] { return a.GetConnected() && b.GetConnected(); }, {&a, &b}));
    m_Server.m_SendBufferBytes = 4096;
    int stuck = Connect(uint16_t(m_Server.GetPort()), kLocal, 4096);
    ASSERT_TRUE(Run([&] { return m_Server.Connections().size() == 3; }, {&a, &b}));

    constexpr int kLaps = 120 * 5;
    constexpr int64_t kStep = 200;
    int64_t lastSent = 0; // the last poll that handed bytes to the socket or left none waiting
    size_t waitingAtStall = 0;
    size_t mostWaiting = 0;
    int64_t droppedAt = -1;
    int64_t lastSentAtDrop = -1;
    for (int id = 1; id <= kLaps; ++id) {
        m_Server.m_Now += kStep;
        m_Server.SendLap(Lap(id));
        const bool open = m_Server.Connections().size() == 3;
        const size_t before = open ? BytesWaiting(*m_Server.Connections()[2]) : 0;
        m_Server.ListenServerNonBlockedHandler();
        a.Tick();
        b.Tick();
        if (m_Server.Connections().size() == 3) {
            const ListenServerOpenConnection& c = *m_Server.Connections()[2];
            const size_t after = BytesWaiting(c);
            if (after == 0 || after < before) {
                lastSent = m_Server.m_Now;
                waitingAtStall = c.m_OutPackets.size();
            }
            mostWaiting = std::max(mostWaiting, c.m_OutPackets.size());
        } else if (open && droppedAt < 0) {
            droppedAt = m_Server.m_Now;
            lastSentAtDrop = lastSent;
        }
    }
    ASSERT_TRUE(
        Run([&] { return int(a.LapIds().size()) == kLaps && int(b.LapIds().size()) == kLaps; }, {&a, &b}));
    std::vector<int> all(kLaps);
    for (int i = 0; i < kLaps; ++i)
        all[size_t(i)] = i + 1;
    EXPECT_EQ(a.LapIds(), all);
    EXPECT_EQ(b.LapIds(), all);
    ASSERT_GT(droppedAt, 0);
    // Dropped at the first poll more than thirty seconds after the server last could send.
    EXPECT_GT(droppedAt - lastSentAtDrop, ListenServerOpenConnection::kStallMs);
    EXPECT_LE(droppedAt - lastSentAtDrop, ListenServerOpenConnection::kStallMs + kStep);
    // The queue grew by no more than the laps of those thirty seconds.
    EXPECT_LE(mostWaiting, waitingAtStall + size_t(ListenServerOpenConnection::kStallMs / kStep) + 1);
    EXPECT_EQ(log.Lines().filter("nothing taken for 30 s").size(), 1);
    Close(stuck);
}

// A peer that sends without pause, in small packets or in large ones, is dropped as soon as
// more waits from it than the server handles; the queue never grows past the cap, and a
// timing program beside it gets every lap.
TEST_F(LapServerTest, ClientThatFloodsIsDroppedAndOthersGetEveryLap) {
    struct Case {
        const char* what;
        std::string packet;
    };
    const Case cases[] = {
        {"many small packets", "</root>\n"},
        {"few large packets", std::string(5000, 'x') + "</root>\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        LogCapture log;
        TimingClient a("PASSING", m_Server.GetPort());
        int flooder = Connect(uint16_t(m_Server.GetPort()));
        ASSERT_GE(flooder, 0);
        ASSERT_TRUE(Run([&] { return a.GetConnected() && m_Server.Connections().size() == 2; }, {&a}));
        std::string flood;
        while (flood.size() < 16384)
            flood += k.packet;
        RecordingRequests requests;
        int laps = 0;
        size_t mostPackets = 0, mostBytes = 0;
        ASSERT_TRUE(PollUntil([&] { return m_Server.Connections().size() == 1; },
                              [&] {
                                  m_Server.SendLap(Lap(++laps));
                                  send(flooder, flood.data(), flood.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                                  m_Server.ListenServerNonBlockedHandler();
                                  m_Server.HandleClientPackets(requests);
                                  for (const auto& c : m_Server.Connections()) {
                                      size_t bytes = 0;
                                      for (const std::string& p : c->m_InPackets)
                                          bytes += p.size();
                                      mostPackets = std::max(mostPackets, c->m_InPackets.size());
                                      mostBytes = std::max(mostBytes, bytes);
                                  }
                                  a.Tick();
                              }));
        m_Server.SendLap(Lap(++laps));
        ASSERT_TRUE(Run([&] { return int(a.LapIds().size()) == laps; }, {&a}));
        std::vector<int> all(static_cast<size_t>(laps));
        std::iota(all.begin(), all.end(), 1);
        EXPECT_EQ(a.LapIds(), all);
        EXPECT_LE(mostPackets, ListenServerOpenConnection::kMaxInPackets);
        EXPECT_LE(mostBytes, ListenServerOpenConnection::kMaxInBytes);
        EXPECT_EQ(log.Lines().filter("waiting to be handled").size(), 1);
        EXPECT_EQ(requests.m_Resets, 0);
        Close(flooder);
        // The next case starts with no client.
        m_Server.Connections().clear();
    }
}

// Up to each cap a client is kept; one more packet or byte and it is dropped. Laps wait for a client
// that takes nothing while its send buffer is still out; requests wait for the program to handle
// them.
TEST_F(LapServerTest, ClientIsKeptUpToEachCapAndDroppedOneBeyond) {
    using C = ListenServerOpenConnection;
    struct Case {
        const char* what;
        std::string wait; // "laps" or "requests"
        size_t count;     // laps, or requests of that size
        size_t size;      // bytes of each request
        size_t lastSize;  // bytes of the last request
        bool dropped;
        const char* logged;
    };
    const size_t kBig = C::kMaxInBytes / 20;
    const Case cases[] = {
        {"laps: the cap", "laps", C::kMaxQueuedPackets, 0, 0, false, ""},
        {"laps: one more", "laps", C::kMaxQueuedPackets + 1, 0, 0, true, "packets waiting"},
        {"requests: the cap", "requests", C::kMaxInPackets, 8, 8, false, ""},
        {"requests: one more", "requests", C::kMaxInPackets + 1, 8, 8, true, "waiting to be handled"},
        {"request bytes: the cap", "requests", 20, kBig, kBig, false, ""},
        {"request bytes: one more", "requests", 20, kBig, kBig + 1, true, "waiting to be handled"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        LogCapture log;
        m_Server.Connections().clear();
        if (k.wait == "laps") {
            auto held = std::make_unique<HeldConnection>();
            held->takes = 0;
            m_Server.Connections().push_back(std::move(held));
            m_Server.SendLap(Lap(0));
            m_Server.ListenServerNonBlockedHandler(); // the first lap fills the send buffer
            ASSERT_EQ(m_Server.Connections().size(), 1u);
            for (size_t id = 1; id <= k.count; ++id)
                m_Server.SendLap(Lap(int(id)));
            ASSERT_EQ(m_Server.Connections()[0]->m_OutPackets.size(), k.count);
            m_Server.ListenServerNonBlockedHandler();
        } else {
            int client = Connect(uint16_t(m_Server.GetPort()));
            ASSERT_GE(client, 0);
            ASSERT_TRUE(PollUntil([&] { return m_Server.Connections().size() == 1; },
                                  [&] { m_Server.ListenServerNonBlockedHandler(); }));
            std::string requests;
            for (size_t i = 0; i < k.count; ++i)
                requests += std::string((i + 1 == k.count ? k.lastSize : k.size) - 8, 'x') + "</root>\n";
            ASSERT_TRUE(SendAll(client, requests));
            const auto& in = m_Server.Connections()[0]->m_InPackets;
            ASSERT_TRUE(PollUntil([&] { return m_Server.Connections().empty() || in.size() == k.count; },
                                  [&] { m_Server.ListenServerNonBlockedHandler(); }));
            Close(client);
        }
        EXPECT_EQ(m_Server.Connections().empty(), k.dropped);
        EXPECT_EQ(log.Lines().filter("dropped").size(), k.dropped ? 1 : 0)
            << log.Lines().join('\n').toStdString();
        if (k.dropped) {
            EXPECT_EQ(log.Lines().filter(k.logged).size(), 1);
        }
    }
    m_Server.Connections().clear();
}
