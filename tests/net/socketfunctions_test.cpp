/*
 * Runs the socket helpers against real loopback TCP connections inside the test process, plus
 * address formatting, host lookup and subnet search, which need no peer. Most connection tests
 * take both ends from LinkedPair, which listens, starts a connect, waits for it and then accepts.
 * Step makes one non-blocking pass over a socket, and PollUntil repeats such passes until a
 * condition holds, so a single thread can drive both ends. The one-shot calls block instead, so
 * their tests put the server in a thread and join it before reading what it stored. A handle equal
 * to kNoSocket is the sign that a socket is closed.
 */
#include "keldra/net/socketfunctions.h"
#include "tests/net/logcapture.h"
#include "tests/net/loopback.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <netinet/tcp.h>
#include <thread>

using namespace loopback;

namespace {
// A client socket connected through ConnectSocket/WaitConnected, and the server's end of it.
struct LinkedPair {
    // All handles start as kNoSocket, because the accept loop uses that value to tell that no
    // connection has arrived yet.
    SocketHandle listening = kNoSocket;
    SocketHandle client = kNoSocket;
    SocketHandle server = kNoSocket;
    // Set by WaitConnected and later handed to NonBlockedHandler through Step, so it follows the
    // client's state for the whole test.
    bool open = false;

    LinkedPair() {
        sockaddr_in bound{};
        // Port 0 lets the system pick a free port. The chosen one comes back in bound in network
        // byte order, hence the ntohs before it is passed to ConnectSocket.
        EXPECT_TRUE(ListenSocket(0, listening, bound));
        sockaddr_in address{};
        EXPECT_EQ(ConnectSocket("127.0.0.1", ntohs(bound.sin_port), client, address), 1);
        // The kernel completes the handshake for a listening socket before anyone accepts, so
        // waiting here in the same thread does not deadlock.
        EXPECT_TRUE(WaitConnected(client, open, std::chrono::milliseconds(kPatienceMs)));
        sockaddr_in peer{};
        // The handle is polled, not the return value: AcceptConnection also returns true when
        // nothing is pending.
        PollUntil([&] { return server != kNoSocket; }, [&] { AcceptConnection(listening, server, peer); });
    }
    // A test may have closed an end already, or the handler may have cleared it. CloseSocket takes
    // kNoSocket and reports success for it.
    ~LinkedPair() {
        CloseSocket(client);
        CloseSocket(server);
        CloseSocket(listening);
    }
};

// One pass of receiving and sending. The caller keeps sent between passes, so a message that went
// out in part continues where it stopped; in grows by whatever this pass received, even when the
// pass reports failure.
bool Step(SocketHandle& s, bool& open, std::string& in, const std::string& out, uint32_t& sent) {
    // One byte more than the 1000 offered to the handler, so the text stays zero-terminated when a
    // pass fills it.
    char buffer[1001] = {};
    uint32_t length = 0;
    const bool ok = NonBlockedHandler(s, open, buffer, length, 1000, out.data(), sent, uint32_t(out.size()));
    in.append(buffer, length);
    return ok;
}
} // namespace

TEST(SocketFunctions, IpIsDottedDecimalMostSignificantFirst) {
    // The argument is in host order: 0x7F is 127 and becomes the first number. Below, C0 A8 01 FF
    // gives 192, 168, 1 and 255.
    EXPECT_EQ(Ip(0x7F000001), "127.0.0.1");
    EXPECT_EQ(Ip(0xC0A801FF), "192.168.1.255");
    SocketHandle none = kNoSocket;
    EXPECT_TRUE(CloseSocket(none));
    EXPECT_EQ(none, kNoSocket);
}

TEST(SocketFunctions, ResolveHostReadsOnlyPlainDecimal) {
    // A DNS label holds at most 63 characters, so a single label of 200 cannot be a real host.
    const std::string longName(200, 'a');
    struct Case {
        const char* host;
        uint32_t hostOrder; // 0: not found
    } cases[] = {
        {"127.0.0.1", 0x7F000001},
        {"010.000.000.001", 0x0A000001},
        {"255.255.255.255", 0xFFFFFFFF},
        {"localhost", 0x7F000001},
        {"10.1", 0},
        {"0x7f.0.0.1", 0},
        {"", 0},
        {longName.c_str(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ntohl(ResolveHost(c.host)), c.hostOrder) << c.host;
    EXPECT_EQ(ResolveHost(nullptr), 0u);
}

TEST(SocketFunctions, ConnectToUnknownHostFailsWithText) {
    SocketHandle s = kNoSocket;
    sockaddr_in address{};
    const std::string longName(200, 'b');
    // A return of 0 means no connect was started. The overlong name is left out of the error text,
    // while the shorter one below is quoted in it.
    EXPECT_EQ(ConnectSocket(longName.c_str(), 80, s, address), 0);
    EXPECT_EQ(GetConnectSocketErrorText(), "ConnectSocket: Can't find server specified");
    // The top-level domain invalid is reserved and has no hosts, so the lookup fails on any
    // network.
    EXPECT_EQ(ConnectSocket("nohost.invalid", 80, s, address), 0);
    EXPECT_EQ(GetConnectSocketErrorText(), "ConnectSocket: Can't find server: nohost.invalid");
    EXPECT_EQ(s, kNoSocket);
    EXPECT_EQ(ConnectSocket("127.0.0.1", 0, s, address), 0);
}

TEST(SocketFunctions, RefusedConnectClosesAndClearsOpen) {
    uint16_t port = 0;
    // The reservation is held until the checks are over, so that no other program can start
    // listening on the port meanwhile.
    int reserved = ReserveRefusedPort(port);
    SocketHandle s = kNoSocket;
    sockaddr_in address{};
    // Starts as true so that the clearing by WaitConnected can be seen.
    bool open = true;
    // A loopback refusal may show up at once in ConnectSocket or only while waiting. Both ways
    // must leave the handle at kNoSocket.
    if (ConnectSocket("127.0.0.1", port, s, address) == 1) {
        EXPECT_FALSE(WaitConnected(s, open, std::chrono::seconds(2)));
        EXPECT_FALSE(open);
    }
    EXPECT_EQ(s, kNoSocket);
    Close(reserved);
}

TEST(SocketFunctions, ListenAcceptAndExchange) {
    SocketHandle listening = kNoSocket;
    sockaddr_in bound{};
    ASSERT_TRUE(ListenSocket(0, listening, bound));
    const uint16_t port = ntohs(bound.sin_port);
    EXPECT_NE(port, 0);

    // An arbitrary value that is not kNoSocket, to show that AcceptConnection overwrites the
    // handle even when nobody is connecting.
    SocketHandle accepted = 12345;
    sockaddr_in peer{};
    EXPECT_TRUE(AcceptConnection(listening, accepted, peer)); // nothing pending
    EXPECT_EQ(accepted, kNoSocket);

    // The pair brings its own listener; the one above serves just the check without a pending
    // connection.
    LinkedPair pair;
    uint32_t address = 0;
    uint16_t peerPort = 0, localPort = 0;
    ASSERT_TRUE(GetLocalSocketIpPort(pair.client, address, localPort));
    // This call overwrites address, so the check below is on the peer address. The port the server
    // sees for its peer must be the client's own local port.
    ASSERT_TRUE(GetPeerSocketIpPort(pair.server, address, peerPort));
    EXPECT_EQ(address, kLocal);
    EXPECT_EQ(peerPort, localPort);

    std::string atServer, atClient;
    uint32_t sentByClient = 0, sentByServer = 0;
    bool serverOpen = true;
    const std::string hello = "hello from client", reply = "reply from server";
    // Both directions run at once. The sent counters live outside the lambda, since starting from
    // zero on each pass would repeat the messages and the comparison for equality would fail.
    ASSERT_TRUE(PollUntil([&] { return atServer == hello && atClient == reply; },
                          [&] {
                              Step(pair.client, pair.open, atClient, hello, sentByClient);
                              Step(pair.server, serverOpen, atServer, reply, sentByServer);
                          }));
    CloseSocket(listening);
}

// The data arrives ahead of the end of the stream, so the handler has to deliver it before it
// closes the client. An orderly end is no failure: each Step returns true, and the end shows in
// the handle and in open.
TEST(SocketFunctions, PeerClosingWithDataPendingEndsInOrder) {
    LinkedPair pair;
    ASSERT_TRUE(SendAll(pair.server, "last words"));
    CloseSocket(pair.server);
    std::string in;
    uint32_t sent = 0;
    ASSERT_TRUE(PollUntil([&] { return pair.client == kNoSocket; },
                          [&] { EXPECT_TRUE(Step(pair.client, pair.open, in, "", sent)); }));
    EXPECT_EQ(in, "last words");
    EXPECT_FALSE(pair.open);
}

TEST(SocketFunctions, SendingToVanishedPeerDoesNotRaiseSigpipe) {
    // The default action of SIGPIPE ends the process, so reaching the checks at the end is itself
    // part of what is tested.
    DefaultSigpipe guard;
    LinkedPair pair;
    Abort(pair.server);
    std::string in;
    const std::string out(50000, 'x');
    bool failedHard = false;
    PollUntil([&] { return pair.client == kNoSocket; },
              [&] {
                  // Back to zero on each pass, so there is something left to send however much the
                  // previous pass wrote.
                  uint32_t sent = 0;
                  // Step stands on the left of the || on purpose. With failedHard first, one
                  // failure would short-circuit the later passes and the socket would no longer be
                  // served.
                  failedHard = !Step(pair.client, pair.open, in, out, sent) || failedHard;
              });
    EXPECT_EQ(pair.client, kNoSocket);
    EXPECT_FALSE(pair.open);
    EXPECT_TRUE(failedHard);
}

namespace {
// One search: its interfaces, the number of addresses expected, the lowest and highest of them,
// and the log lines it adds when a process meets it for the first time. first and last are not
// looked at when count is 0.
struct SubnetCase {
    const char* name;
    std::vector<InterfaceAddress> interfaces;
    size_t count;
    uint32_t first, last;
    int logLines;
};
// For /24, 0xC0A80117 masked with 0xFFFFFF00 gives 0xC0A80100, and all 256 addresses count, both
// ends included. Loopback yields its own address alone despite the wide mask, without a notice.
// With two /16 subnets the first gives 65536 candidates and the second adds none, which costs one
// line.
const SubnetCase kSubnetCases[] = {
    {"/24", {{0xC0A80117, 0xFFFFFF00, true}}, 256, 0xC0A80100, 0xC0A801FF, 0},
    {"down", {{0xC0A80217, 0xFFFFFF00, false}}, 0, 0, 0, 0},
    {"loopback alone", {{0x7F000001, 0xFF000000, true}}, 1, 0x7F000001, 0x7F000001, 0},
    {"/8", {{0x0A000005, 0xFF000000, true}}, 0, 0, 0, 1},
    {"/0", {{0x0B000005, 0x00000000, true}}, 0, 0, 0, 1},
    {"/32", {{0xC0A80305, 0xFFFFFFFF, true}}, 1, 0xC0A80305, 0xC0A80305, 0},
    {"two /16",
     {{0xAC110002, 0xFFFF0000, true}, {0xAC120002, 0xFFFF0000, true}},
     65536,
     0xAC110000,
     0xAC11FFFF,
     1},
};

// The log lines each case's search adds, then those of a second pass over all of them, and how
// often each skipped subnet is named.
QString SubnetNotices() {
    LogCapture log;
    QString counted = QStringLiteral("lines");
    for (const SubnetCase& c : kSubnetCases) {
        const qsizetype before = log.Lines().size();
        std::set<uint32_t> candidates;
        AddSubnetAddresses(c.interfaces, candidates);
        counted += QStringLiteral(" %1").arg(log.Lines().size() - before);
    }
    const qsizetype before = log.Lines().size();
    for (const SubnetCase& c : kSubnetCases) {
        std::set<uint32_t> again;
        AddSubnetAddresses(c.interfaces, again);
    }
    // The filters look at the lines of both passes, so a count of 1 shows that the repeat did not
    // name the subnet again. The text has to match the expectation built in the test below word
    // for word.
    return counted + QStringLiteral(" again %1 wide8 %2 wide0 %3")
                         .arg(log.Lines().size() - before)
                         .arg(log.Lines().filter("10.0.0.5/8").size())
                         .arg(log.Lines().filter("11.0.0.5/0").size());
}
} // namespace

TEST(SocketFunctions, SubnetSearchBoundsItsCandidates) {
    // A skipped subnet and the bound are noticed once a process, whichever search meets them
    // first, so the notices are counted in a process of their own before any search of this one.
    // The search refills its set on every pass: a second pass over the same interfaces adds none.
    QString expected = QStringLiteral("lines");
    for (const SubnetCase& c : kSubnetCases)
        expected += QStringLiteral(" %1").arg(c.logLines);
    expected += QStringLiteral(" again 0 wide8 1 wide0 1");
    // This style starts the test program afresh for the child. A plain fork would inherit the
    // notices already given by searches in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The text is matched as a regular expression against the child's standard error; it has just
    // letters, digits and blanks, so it stands for itself.
    EXPECT_EXIT((std::cerr << SubnetNotices().toStdString() << std::endl, std::exit(0)),
                ::testing::ExitedWithCode(0), expected.toStdString());

    // The second pass runs when the notices have been given, and must find the same candidates as
    // the first.
    for (int pass = 1; pass <= 2; ++pass) {
        for (const SubnetCase& c : kSubnetCases) {
            SCOPED_TRACE(testing::Message() << c.name << ", pass " << pass);
            std::set<uint32_t> candidates;
            AddSubnetAddresses(c.interfaces, candidates);
            EXPECT_EQ(candidates.size(), c.count);
            // An empty set has no first or last element to read. The set is sorted, so begin and
            // rbegin are the lowest and highest address.
            if (!candidates.empty()) {
                EXPECT_EQ(*candidates.begin(), c.first);
                EXPECT_EQ(*candidates.rbegin(), c.last);
            }
        }
    }
}

TEST(SocketFunctions, LocalInterfacesIncludeLoopback) {
    std::set<uint32_t> candidates;
    EXPECT_TRUE(GetIpForNetwork(candidates));
    EXPECT_TRUE(candidates.count(kLocal));
    EXPECT_LE(candidates.size(), kMaxSearchCandidates);
    const std::string local = GetLocalIP();
    // Searching backwards from position 0 can match at the very start only, which makes this a
    // test for the prefix.
    EXPECT_EQ(local.rfind("127.", 0), std::string::npos) << local;
}

TEST(SocketFunctions, OneShotSendsTheWholeMessage) {
    uint16_t port = 0;
    int listening = Listen(kLocal, port);
    std::string received;
    std::thread server([&] {
        int s = Accept(listening);
        received = ReadFor(s, kPatienceMs); // up to the sender's close
        Close(s);
    });
    std::string message;
    // Running numbers make the text differ along its length, so a lost, repeated or swapped block
    // would show. The loop may overshoot, and resize cuts to exactly 5000.
    for (int i = 0; message.size() < 5000; ++i)
        message += std::to_string(i) + ",";
    message.resize(5000);
    EXPECT_TRUE(SendBlockedMessageToIpPort("127.0.0.1", port, message));
    // The thread writes received, so it must have finished before the comparison reads it.
    server.join();
    EXPECT_EQ(received, message);
    Close(listening);
}

TEST(SocketFunctions, OneShotCollectsReplyUntilClose) {
    uint16_t port = 0;
    int listening = Listen(kLocal, port);
    std::string request;
    std::thread server([&] {
        int s = Accept(listening);
        request = ReadUntil(s, "\n");
        SendAll(s, "part one;");
        // The pause separates the two parts, so a call that returned after the first read would
        // miss the second. The close is what ends the reply.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        SendAll(s, "part two;");
        Close(s);
    });
    std::stringstream reply;
    EXPECT_TRUE(SendReceiveBlockedMessageToIpPort("127.0.0.1", port, "question\n", reply));
    server.join();
    EXPECT_EQ(request, "question\n");
    EXPECT_EQ(reply.str(), "part one;part two;");
    Close(listening);
}

TEST(SocketFunctions, OneShotToRefusedPortFails) {
    uint16_t port = 0;
    int reserved = ReserveRefusedPort(port);
    std::stringstream reply;
    EXPECT_FALSE(SendBlockedMessageToIpPort("127.0.0.1", port, "x"));
    EXPECT_FALSE(SendReceiveBlockedMessageToIpPort("127.0.0.1", port, "x", reply));
    // A long message must report the refusal just like the one-byte message above.
    EXPECT_FALSE(SendBlockedMessageToIpPort("127.0.0.1", port, std::string(100000, 'y')));
    Close(reserved);
}

TEST(SocketFunctions, AcceptedLinkSendsEachBatchWithoutWaitingForTheLastAck) {
    LinkedPair pair;
    ASSERT_NE(pair.server, kNoSocket);
    int noDelay = 0;
    socklen_t length = sizeof(noDelay);
    ASSERT_EQ(getsockopt(pair.server, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    // Any nonzero value means the option is on. With it set, small writes go out at once instead
    // of being held back until earlier data is acknowledged.
    EXPECT_NE(noDelay, 0);
}
