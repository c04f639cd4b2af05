/*
 * Drives the client side of the lap link against small servers on loopback addresses. TestClient
 * makes the clock, the search results and the counts of attempts and greetings visible to the
 * test, and RawServer accepts connections without any protocol. Most tests run both ends on one
 * thread: the client moves one state at a time through HandlingState, or several through Tick, and
 * the server is polled in between, so neither side may block. Tests about waiting times switch to
 * a clock that moves only when they move it. The last test uses blocking calls and gives its
 * server a thread.
 */
#include "keldra/net/clientopenconnection.h"
#include "keldra/net/greetingcheck.h"
#include "tests/net/logcapture.h"
#include "tests/net/loopback.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>

using namespace loopback;

namespace {
std::string Greeting(const std::string& database) {
    return "<?xml version=\"1.0\" ?>\n<root>\n\tZENDOR\n\t<DBN>" + database + "</DBN>\n</root>\n";
}

// A client of the lap link: keeps a server only when it greets with "PASSING".
class TestClient : public ClientOpenConnection {
public:
    TestClient(enumMode mode, bool validate) : ClientOpenConnection(mode, validate) {}
    bool ValidateFirstPacket() override {
        ++m_Validations;
        // Only looks at the first packet and leaves it in the queue, where the owner finds it
        // later.
        return IsGreetingOfDatabase(m_InPackets.front(), QStringLiteral("PASSING"));
    }
    // Counts the connection attempts: every step that leaves state 5 made one.
    bool HandlingState() override {
        const int before = GetState();
        const bool result = ClientOpenConnection::HandlingState();
        m_Attempts += before == Connect && GetState() != Connect;
        return result;
    }
    // Polls as the owner's timer does: up to ten more steps while not linked.
    bool Tick() {
        // Stops stepping as soon as the link is up and returns the result of the last step only,
        // so a test that counts failed steps calls HandlingState itself.
        bool result = HandlingState();
        for (int i = 0; i < 10 && GetState() < Linked; ++i)
            result = HandlingState();
        return result;
    }

    int m_Validations = 0;
    int m_Attempts = 0;
    // Used only while m_RealClock is false, and then time stands still until a test adds to it.
    int64_t m_Now = 1000000;
    bool m_RealClock = true;
    std::set<uint32_t> m_Search; // what each search pass finds

protected:
    int64_t NowMs() const override { return m_RealClock ? ClientOpenConnection::NowMs() : m_Now; }
    void FillCandidates(std::set<uint32_t>& candidates) override { candidates = m_Search; }
};

// Starts the client towards a server on this machine.
void StartOnLocalPort(TestClient& client, uint16_t port) {
    client.SetIP("127.0.0.1");
    client.SetPort(port);
    client.Startup();
}

// A raw server on one loopback address that accepts whoever comes.
struct RawServer {
    // Owns the listening socket and the accepted ones. A test that closes an accepted socket
    // itself sets its entry to -1, so that the destructor does not close a number that may belong
    // to another socket by then.
    int listening = -1;
    std::vector<int> accepted;
    // With port 0 the chosen port is written back, so that the client, or a second server on
    // another address, can use the same one.
    RawServer(uint32_t address, uint16_t& port) { listening = Listen(address, port); }
    ~RawServer() {
        for (int& s : accepted)
            Close(s);
        Close(listening);
    }
    bool AcceptPending() {
        // Waits 0 ms, so the call returns at once when nobody has connected and can be made after
        // each client step.
        pollfd p{listening, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            return false;
        accepted.push_back(accept4(listening, nullptr, nullptr, SOCK_CLOEXEC));
        return true;
    }
    int Last() const { return accepted.empty() ? -1 : accepted.back(); }
};

// Steps the client and accepts on the server until pred holds.
bool Drive(TestClient& client, RawServer& server, const std::function<bool()>& pred,
           int timeoutMs = kPatienceMs) {
    // Client and server take turns on this thread. With a stopped clock, pred or the test has to
    // move the time, or a wait in the client would not end.
    return PollUntil(
        pred,
        [&] {
            client.Tick();
            server.AcceptPending();
        },
        timeoutMs);
}
} // namespace

TEST(ClientOpenConnection, StartupOnlyFromIdle) {
    TestClient client(ClientOpenConnection::FixedAddress, false);
    EXPECT_TRUE(client.HandlingState());
    EXPECT_EQ(client.GetState(), ClientOpenConnection::Idle);
    EXPECT_TRUE(client.Startup());
    EXPECT_FALSE(client.Startup());
    EXPECT_EQ(client.GetState(), ClientOpenConnection::Start);
}

// Forty steps of 100 ms cover four seconds on the client's clock, in which at least two attempts
// must fail before a server appears.
TEST(ClientOpenConnection, FixedAddressRetriesARefusingServerUntilItListens) {
    uint16_t port = 0;
    int reserved = ReserveRefusedPort(port);
    TestClient client(ClientOpenConnection::FixedAddress, false);
    client.m_RealClock = false;
    StartOnLocalPort(client, port);
    int failures = 0;
    for (int i = 0; i < 40; ++i) {
        failures += client.HandlingState() ? 0 : 1;
        client.m_Now += 100;
    }
    EXPECT_GE(failures, 2);
    EXPECT_FALSE(client.GetConnected());
    EXPECT_EQ(client.GetConnectTimeout(), std::chrono::seconds(3));

    // The port was held only so that connects are refused, and it has to be released before the
    // server can listen on it. Another process may take it in between, which the message below
    // points out.
    Close(reserved);
    RawServer server(kLocal, port);
    ASSERT_GE(server.listening, 0) << "port taken meanwhile";
    ASSERT_TRUE(Drive(client, server, [&] {
        // Moves the clock while waiting, because the client pauses between its tries and the real
        // clock is off.
        client.m_Now += 100;
        return client.GetConnected();
    }));
    EXPECT_EQ(client.GetIP(), "127.0.0.1");
}

namespace {
// Addresses 127.0.0.first .. 127.0.0.last, where nothing listens on the tests' ports.
std::set<uint32_t> Loopbacks(uint32_t first, uint32_t last) {
    std::set<uint32_t> addresses;
    // For a up to 255 the sum is the address 127.0.0.a; Loopbacks(2, 40) gives 39 of them.
    for (uint32_t a = first; a <= last; ++a)
        addresses.insert(0x7F000000 + a);
    return addresses;
}
} // namespace

// Nobody listens: the client keeps trying, but never more than ten times a second, and the address
// that served waits up to two seconds between its tries.
TEST(ClientOpenConnection, AttemptsWithoutAServerStayFewPerSecond) {
    const struct {
        const char* what;
        ClientOpenConnection::enumMode mode;
        std::set<uint32_t> search;
        int perSecond;      // at most, in any second
        int lastTenSeconds; // at most, once the waits have grown
    } cases[] = {
        {"fixed address", ClientOpenConnection::FixedAddress, {}, 5, 6},
        {"search of refusing addresses", ClientOpenConnection::SearchSubnets, Loopbacks(2, 40), 10, 100},
    };
    uint16_t port = 0;
    int reserved = ReserveRefusedPort(port);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestClient client(c.mode, true);
        client.m_RealClock = false;
        client.m_Search = c.search;
        StartOnLocalPort(client, port);
        std::vector<int> perSecond;
        // Polled far more often than the owner's timer would.
        for (int second = 0; second < 30; ++second) {
            const int before = client.m_Attempts;
            // 100 ticks of 10 ms make exactly one second on the client's clock, so the difference
            // in attempts is a rate per second.
            for (int tick = 0; tick < 100; ++tick) {
                client.Tick();
                client.m_Now += 10;
            }
            perSecond.push_back(client.m_Attempts - before);
        }
        EXPECT_FALSE(client.GetConnected());
        // Without this, a client that never tries at all would meet both upper limits.
        EXPECT_GE(client.m_Attempts, 1);
        EXPECT_LE(*std::max_element(perSecond.begin(), perSecond.end()), c.perSecond);
        // Seconds 20 to 29. With two seconds between tries the fixed address makes about five
        // attempts there, within the limit of 6.
        EXPECT_LE(std::accumulate(perSecond.end() - 10, perSecond.end(), 0), c.lastTenSeconds);
    }
    Close(reserved);
}

// The server that served goes away and comes back while the client searches a large subnet: the
// client links to it again within a few seconds of its return, not after a whole pass.
TEST(ClientOpenConnection, AServerThatServedIsLinkedAgainWithinSecondsOfItsReturn) {
    const struct {
        const char* what;
        ClientOpenConnection::enumMode mode;
    } cases[] = {
        {"fixed address", ClientOpenConnection::FixedAddress},
        {"search", ClientOpenConnection::SearchSubnets},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Lies just outside the searched range of 2 to 250, so a search pass cannot find it by
        // itself: the client must come back to the address that served. At ten attempts a second
        // the 249 others would take about 25 seconds.
        constexpr uint32_t kServed = 0x7F0000FB; // 127.0.0.251
        uint16_t port = 0;
        auto server = std::make_unique<RawServer>(kServed, port);
        ASSERT_GE(server->listening, 0);
        TestClient client(c.mode, false);
        client.m_RealClock = false;
        // Every other address of the subnet refuses; a pass over them takes many seconds.
        client.m_Search = Loopbacks(2, 250);
        client.SetIP("127.0.0.251");
        client.SetPort(port);
        client.Startup();
        // Ticks of the owner's 100 ms timer on the client's clock.
        const auto tick = [&] {
            client.Tick();
            client.m_Now += 100;
            if (server)
                server->AcceptPending();
        };
        ASSERT_TRUE(PollUntil([&] { return client.GetConnected(); }, tick));

        server.reset(); // the link and the listener go
        const int64_t away = client.m_Now;
        // Keeps the client trying for 20 seconds without the server, long enough for its waits to
        // grow.
        ASSERT_TRUE(PollUntil([&] { return client.m_Now - away >= 20000; }, tick));
        EXPECT_FALSE(client.GetConnected());
        server = std::make_unique<RawServer>(kServed, port);
        ASSERT_GE(server->listening, 0) << "port taken meanwhile";
        const int64_t back = client.m_Now;
        // Also ends after 60 seconds on the client's clock, so a client that does not come back
        // fails the checks below instead of using up the real waiting time.
        ASSERT_TRUE(PollUntil([&] { return client.GetConnected() || client.m_Now - back > 60000; }, tick));
        EXPECT_TRUE(client.GetConnected());
        // The longest wait between two tries plus one second, ten ticks, for the connect itself.
        EXPECT_LE(client.m_Now - back, ClientOpenConnection::kRetryCeilingMs + 1000);
        EXPECT_EQ(client.GetIP(), "127.0.0.251");
    }
}

TEST(ClientOpenConnection, LinkedClientExchangesPacketsAndReconnectsAfterPeerClose) {
    uint16_t port = 0;
    RawServer server(kLocal, port);
    TestClient client(ClientOpenConnection::FixedAddress, false);
    StartOnLocalPort(client, port);
    ASSERT_TRUE(Drive(client, server, [&] { return client.GetConnected() && server.Last() >= 0; }));

    client.AddPacketOut("<root>up</root>\n");
    // One whole packet and the beginning of another: the first must be delivered, while the rest
    // waits for its end.
    ASSERT_TRUE(SendAll(server.Last(), "<root>down</root>\n<root>half"));
    std::string atServer;
    ASSERT_TRUE(PollUntil([&] { return !client.m_InPackets.empty() && atServer == "<root>up</root>\n"; },
                          [&] {
                              client.Tick();
                              // TCP may deliver the text in pieces, so what arrives is collected
                              // until it is complete.
                              atServer += ReadFor(server.Last(), 1);
                          }));
    EXPECT_EQ(client.m_InPackets.front(), "<root>down</root>\n");

    // The server vanishes in the middle of a packet: the client links again by itself.
    int first = server.Last();
    Abort(first);
    // The socket was closed through the copy, so the stored number must not be closed again.
    server.accepted.back() = -1;
    // The second accepted connection is the proof of a new link, as GetConnected alone may still
    // report the old one until the client notices the loss.
    ASSERT_TRUE(Drive(client, server, [&] { return server.accepted.size() == 2 && client.GetConnected(); }));
    // The packet that was complete before the break stays in the queue.
    EXPECT_EQ(client.m_InPackets.size(), 1u);
    EXPECT_EQ(client.m_InLength, 0u); // the half packet went with the old link
}

TEST(ClientOpenConnection, DisConnectReconnectsToTheSameAddress) {
    uint16_t port = 0;
    RawServer server(kLocal, port);
    // The search finds no addresses here, since m_Search is empty, so the client can return only
    // by means of the address it already had.
    TestClient client(ClientOpenConnection::SearchSubnets, false);
    StartOnLocalPort(client, port);
    ASSERT_TRUE(Drive(client, server, [&] { return client.GetConnected(); }));
    client.DisConnect();
    EXPECT_FALSE(client.GetConnected());
    EXPECT_EQ(client.GetState(), ClientOpenConnection::Reset);
    ASSERT_TRUE(Drive(client, server, [&] { return client.GetConnected() && server.accepted.size() == 2; }));
    EXPECT_EQ(client.GetIP(), "127.0.0.1");
}

TEST(ClientOpenConnection, SearchKeepsOnlyTheServerThatGreetsWithItsDatabase) {
    // Three loopback addresses on one port: nobody, a server of another database, ours.
    uint16_t port = 0;
    RawServer other(0x7F000003, port);
    // Takes the port that the first server was given, because the client searches all addresses on
    // a single port.
    RawServer ours(0x7F000004, port);
    ASSERT_GE(ours.listening, 0);
    TestClient client(ClientOpenConnection::SearchSubnets, true);
    // The client's clock stands still while a connect is under way: no connect runs out of its
    // first pass's time, however long the run takes to see it through.
    client.m_RealClock = false;
    client.m_Search = {0x7F000002, 0x7F000003, 0x7F000004};
    client.SetPort(port);
    client.Startup();
    bool greetedOther = false, greetedOurs = false;
    ASSERT_TRUE(PollUntil([&] { return client.GetConnected(); },
                          [&] {
                              client.Tick();
                              if (client.GetState() != ClientOpenConnection::WaitConnect)
                                  client.m_Now += 10;
                              if (other.AcceptPending())
                                  greetedOther = SendAll(other.Last(), Greeting("OTHERDB"));
                              if (ours.AcceptPending())
                                  greetedOurs = SendAll(ours.Last(), Greeting("PASSING"));
                          }));
    EXPECT_TRUE(greetedOther);
    EXPECT_TRUE(greetedOurs);
    EXPECT_EQ(client.GetIP(), "127.0.0.4");
    // One greeting from each server: the first was turned down, the second accepted.
    EXPECT_EQ(client.m_Validations, 2);
    EXPECT_EQ(client.m_InPackets.front(), Greeting("PASSING")); // left for the owner
    EXPECT_TRUE(client.Candidates().empty());
    // 80 ms is the limit of the first pass, so the server was found without starting a second one.
    EXPECT_EQ(client.GetConnectTimeout(), std::chrono::milliseconds(80));
}

TEST(ClientOpenConnection, ServerThatNeverGreetsIsDroppedAfterTenWholeSeconds) {
    uint16_t port = 0;
    RawServer server(kLocal, port);
    TestClient client(ClientOpenConnection::FixedAddress, true);
    client.m_RealClock = false;
    StartOnLocalPort(client, port);
    // At this point the TCP link is up, but no greeting has been accepted; GetConnected would
    // still be false.
    ASSERT_TRUE(Drive(client, server, [&] { return client.GetInternalConnected() && server.Last() >= 0; }));
    // The waiting time is compared in whole seconds: 10999 ms count as 10 and are allowed, one
    // more makes 11 and the server is dropped.
    client.m_Now += 10999;
    EXPECT_TRUE(client.HandlingState());
    EXPECT_TRUE(client.GetInternalConnected());
    client.m_Now += 1;
    EXPECT_FALSE(client.HandlingState());
    EXPECT_EQ(client.GetState(), ClientOpenConnection::NextAddress);
    EXPECT_FALSE(client.GetConnected());
    EXPECT_EQ(client.m_Validations, 0);
}

TEST(ClientOpenConnection, NothingIsSentBeforeTheGreetingIsAccepted) {
    uint16_t port = 0;
    RawServer server(kLocal, port);
    TestClient client(ClientOpenConnection::FixedAddress, true);
    client.m_RealClock = false; // the wait for the greeting never runs out
    client.SetIP("127.0.0.1");
    client.SetPort(port);
    // Queued before the client has even started, so it is waiting throughout the time without a
    // greeting.
    client.AddPacketOut("<root>RESETPASSSINGS</root>\n");
    client.Startup();
    ASSERT_TRUE(Drive(client, server, [&] { return client.GetInternalConnected() && server.Last() >= 0; }));
    for (int i = 0; i < 5; ++i)
        client.Tick();
    // The server listens for another 20 ms after the extra ticks and must have received nothing.
    EXPECT_EQ(ReadFor(server.Last(), 20), "");
    ASSERT_TRUE(SendAll(server.Last(), Greeting("PASSING")));
    std::string atServer;
    ASSERT_TRUE(PollUntil([&] { return atServer.find("</root>\n") != std::string::npos; },
                          [&] {
                              client.Tick();
                              atServer += ReadFor(server.Last(), 1);
                          }));
    // The queued packet is neither lost nor sent twice once the greeting is accepted.
    EXPECT_EQ(atServer, "<root>RESETPASSSINGS</root>\n");
}

TEST(ClientOpenConnection, SearchWithoutCandidatesLengthensTheTimeoutEachPass) {
    TestClient client(ClientOpenConnection::SearchSubnets, true);
    client.SetPort(1);
    client.Startup();
    std::vector<long> timeouts;
    for (int pass = 0; pass < 6; ++pass) {
        // With no candidates a pass is just two steps and makes no connection, so the port does
        // not matter.
        EXPECT_FALSE(client.HandlingState()); // 1 -> 3
        timeouts.push_back(long(client.GetConnectTimeout().count()));
        EXPECT_TRUE(client.HandlingState()); // 3 -> 1
        EXPECT_EQ(client.GetState(), ClientOpenConnection::Start);
    }
    // In microseconds: 80 ms doubles up to 640 ms, then grows once by 1000 ms to 1640 ms and stays
    // there.
    EXPECT_EQ(timeouts, (std::vector<long>{80000, 160000, 320000, 640000, 1640000, 1640000}));
}

TEST(ClientOpenConnection, ServerFillingTheBufferWithoutMarkerIsDropped) {
    LogCapture log;
    uint16_t port = 0;
    RawServer server(kLocal, port);
    TestClient client(ClientOpenConnection::FixedAddress, false);
    StartOnLocalPort(client, port);
    ASSERT_TRUE(Drive(client, server, [&] { return client.GetConnected() && server.Last() >= 0; }));
    // Exactly as many bytes as the receive buffer holds, with no end of packet among them, so the
    // client can neither deliver nor keep reading.
    const std::string junk(SocketPackets::kBufferSize, 'j');
    size_t sent = 0;
    ASSERT_TRUE(PollUntil([&] { return !client.GetConnected(); },
                          [&] {
                              if (sent < junk.size()) {
                                  // Must not block: the client reads on this same thread, so a
                                  // send that waited for room would wait for good. A partial send
                                  // goes on from the count in sent at the next turn.
                                  const ssize_t n = send(server.Last(), junk.data() + sent,
                                                         junk.size() - sent, MSG_DONTWAIT);
                                  if (n > 0)
                                      sent += size_t(n);
                              }
                              client.Tick();
                          }));
    ASSERT_EQ(log.Lines().filter("bytes without end of packet").size(), 1);
    // Dropping the server is not final; the client links to it again.
    ASSERT_TRUE(Drive(client, server, [&] { return client.GetConnected() && server.accepted.size() == 2; }));
}

TEST(ClientOpenConnection, WritingToAClosedServerDoesNotRaiseSigpipe) {
    // With the default action for SIGPIPE, a signal raised by the write would end the whole test
    // process.
    DefaultSigpipe guard;
    uint16_t port = 0;
    RawServer server(kLocal, port);
    TestClient client(ClientOpenConnection::FixedAddress, false);
    StartOnLocalPort(client, port);
    ASSERT_TRUE(Drive(client, server, [&] { return client.GetConnected() && server.Last() >= 0; }));
    int s = server.Last();
    Abort(s);
    server.accepted.back() = -1;
    // About 100 kB are queued after the server is gone and before the client takes another step,
    // so it still has data to write when it meets the broken link.
    for (int i = 0; i < 20; ++i)
        client.AddPacketOut("<root>" + std::string(5000, 'w') + "</root>\n");
    ASSERT_TRUE(PollUntil([&] { return !client.GetConnected(); }, [&] { client.Tick(); }));
}

TEST(ConnectedClient, BlockedRequestAndReplyEndingWithSemicolon) {
    uint16_t port = 0;
    int listening = Listen(kLocal, port);
    std::string request;
    // The client's calls below block, so the server cannot take turns with it and needs its own
    // thread.
    std::thread server([&] {
        int s = Accept(listening);
        request = ReadUntil(s, "?");
        SendAll(s, "12;");
        ReadFor(s, kPatienceMs); // until the client hangs up
        Close(s);
    });
    TestClient client(ClientOpenConnection::FixedAddress, false);
    client.SetIP("127.0.0.1");
    client.SetPort(port);
    ASSERT_TRUE(client.BlockedConnect());
    EXPECT_TRUE(client.GetConnected());
    QString reply;
    // 3001 characters can arrive in several pieces; the server reads until the closing question
    // mark.
    const QString message = QString(3000, 'm') + "?";
    EXPECT_TRUE(client.SendReceiveBlockedMessage(message, reply));
    EXPECT_EQ(reply, "12;");
    // Has to come before the join: the server thread waits for the client to hang up and would
    // otherwise sit out its full patience.
    client.DisConnect();
    server.join();
    // The server thread writes request, so it may be read only after the join.
    EXPECT_EQ(request, message.toStdString());
    Close(listening);
}
