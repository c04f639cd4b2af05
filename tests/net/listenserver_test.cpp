/*
 * Runs a real listening server against loopback clients in the test's own thread. Since the tests
 * move the server by polling it, a wait is a PollUntil whose step polls and whose condition looks
 * at the server or at a client socket. Packets are queued on the server's connection objects and
 * read back at the client end while polling goes on. Several tests pair m_Clients[i] with
 * Connections()[i], which rests on the order of accepting and shifts once an earlier connection is
 * dropped. Time comes from m_Now, so a stall is reached by setting a number.
 */
#include "keldra/net/listenserver.h"
#include "tests/net/listenfixture.h"
#include "tests/net/logcapture.h"

#include <gtest/gtest.h>

using namespace loopback;

namespace {
// The closing tag with its newline is the marker that ends a packet, so text sent without it stays
// incomplete at the server.
std::string Packet(const std::string& body) {
    return "<root>" + body + "</root>\n";
}

class ListenServerTest : public ListeningServerTest {
protected:
    // False when the server is not listening; a poll that drops a connection still gives true.
    bool Poll() { return m_Server.ListenServerNonBlockedHandler(); }
    // Connects n more clients and waits until the server holds them.
    void AddClients(size_t n, int receiveBuffer = 0) {
        // Counted from what the server holds now, so the helper also works after drops. A failed
        // assertion in here leaves just this helper, not the calling test.
        const size_t wanted = Count() + n;
        for (size_t i = 0; i < n; ++i) {
            // The kernel completes the connect from the listen backlog, so this blocking call
            // returns before the server has polled.
            m_Clients.push_back(Connect(uint16_t(m_Server.GetPort()), kLocal, receiveBuffer));
            ASSERT_GE(m_Clients.back(), 0);
        }
        ASSERT_TRUE(PollUntil([&] { return Count() == wanted; }, [&] { Poll(); }));
    }
    // Queues for the clients held at this moment; one that is accepted later does not get the
    // packet.
    void Broadcast(const std::string& packet) {
        for (auto& c : m_Server.Connections())
            c->AddPacketOut(packet);
    }
    // Polls the server while the client reads, until the client has seen wanted.
    std::string ReadThroughServer(int client, const std::string& wanted) {
        std::string text;
        char buffer[65536];
        // The result is ignored on purpose: after a timeout the caller gets the partial text, and
        // its comparison shows what did arrive. The text may also run on past wanted.
        PollUntil([&] { return text.find(wanted) != std::string::npos; },
                  [&] {
                      Poll();
                      // Must not block, because the bytes waited for may need another poll from
                      // this same thread.
                      const ssize_t n = recv(client, buffer, sizeof(buffer), MSG_DONTWAIT);
                      if (n > 0)
                          text.append(buffer, size_t(n));
                  });
        return text;
    }
};
} // namespace

TEST(ListenServer, PortOutOfRangeOpensNothing) {
    GreetingServer server;
    // Cut to 16 bits, 70000 would become 4464, a valid port, so the range has to be checked on the
    // full number.
    server.SetPort(70000);
    EXPECT_FALSE(server.StartListen());
    EXPECT_EQ(server.GetListeningSocket(), kNoSocket);
    EXPECT_FALSE(server.LocalServerRunning());
    EXPECT_FALSE(server.ListenServerNonBlockedHandler());
}

TEST_F(ListenServerTest, PortZeroTakesTheSystemsChoiceAndRestartsOnIt) {
    const long port = m_Server.GetPort();
    EXPECT_GT(port, 0);
    EXPECT_TRUE(m_Server.LocalServerRunning());
    AddClients(1);
    // Bound again at every log-on, while earlier clients are still connected.
    m_Server.StopListen();
    EXPECT_FALSE(m_Server.LocalServerRunning());
    EXPECT_FALSE(Poll());
    m_Server.SetPort(port);
    // The first client's connection still uses this port, so the bind depends on the listener
    // setting SO_REUSEADDR.
    ASSERT_TRUE(m_Server.StartListen());
    EXPECT_EQ(m_Server.GetPort(), port);
    AddClients(1);
    // One client from before the restart and one after it: stopping the listener must not drop
    // connections.
    EXPECT_EQ(Count(), 2u);
}

TEST_F(ListenServerTest, EveryClientIsGreetedBeforeLaterPackets) {
    AddClients(3);
    Broadcast(Packet("lap 1"));
    Broadcast(Packet("lap 2"));
    // Exact equality also rules out a repeated greeting or lap. Polls made for one client serve
    // the others too, whose bytes wait in their sockets.
    for (int client : m_Clients)
        EXPECT_EQ(ReadThroughServer(client, Packet("lap 2")), kGreeting + Packet("lap 1") + Packet("lap 2"));
    EXPECT_FALSE(m_Server.HaveAnyConnectionPacketsOut());
}

TEST_F(ListenServerTest, ClientPacketsAreCutWhenTheirMarkerArrives) {
    AddClients(2);
    // Two whole packets and the start of a third: two must be cut off and the rest kept until its
    // marker comes.
    ASSERT_TRUE(SendAll(m_Clients[1], Packet("a") + Packet("b") + "<root>c"));
    auto& in = m_Server.Connections()[1]->m_InPackets;
    ASSERT_TRUE(PollUntil([&] { return in.size() == 2; }, [&] { Poll(); }));
    EXPECT_EQ(in[0], Packet("a"));
    EXPECT_EQ(in[1], Packet("b"));
    EXPECT_TRUE(m_Server.HaveAnyConnectionPacketsIn());
    ASSERT_TRUE(SendAll(m_Clients[1], "</root>\n"));
    ASSERT_TRUE(PollUntil([&] { return in.size() == 3; }, [&] { Poll(); }));
    EXPECT_EQ(in[2], Packet("c"));
    EXPECT_TRUE(m_Server.Connections()[0]->m_InPackets.empty());
}

TEST_F(ListenServerTest, PeerThatClosesIsDropped) {
    AddClients(2);
    // Close also sets the entry to -1, so TearDown passes over it.
    Close(m_Clients[0]);
    ASSERT_TRUE(PollUntil([&] { return Count() == 1; }, [&] { Poll(); }));
    Broadcast(Packet("still here"));
    EXPECT_EQ(ReadThroughServer(m_Clients[1], Packet("still here")), kGreeting + Packet("still here"));
}

// However a peer ends its side, the connection goes with what was queued for it, and so does its
// handle.
TEST_F(ListenServerTest, PeerThatEndsItsSideIsDroppedWithItsQueueAndHandle) {
    struct Case {
        const char* what;
        void (*end)(int&);
    };
    const Case cases[] = {
        {"closes", [](int& s) { Close(s); }},
        {"half-closes", [](int& s) { shutdown(s, SHUT_WR); }},
        {"resets", [](int& s) { Abort(s); }},
    };
    AddClients(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both ends of a connection belong to this process, so a client adds two handles, and both
        // must be gone at the end of the round.
        const int handles = OpenHandles();
        AddClients(1, 4096);
        // Each packet is 6 + 2000 + 8 = 2014 bytes, about 400 KB in all, far more than the
        // client's small receive buffer is meant to hold.
        for (int i = 0; i < 200; ++i)
            m_Server.Connections().back()->AddPacketOut(Packet(std::string(2000, 'p')));
        c.end(m_Clients.back());
        ASSERT_TRUE(PollUntil([&] { return Count() == 1; }, [&] { Poll(); }));
        EXPECT_FALSE(m_Server.HaveAnyConnectionPacketsOut());
        // Needed for the half-closed client, whose handle is still open; after the other two
        // endings it is -1 and nothing happens.
        Close(m_Clients.back());
        EXPECT_EQ(OpenHandles(), handles);
    }
    Broadcast(Packet("still here"));
    EXPECT_EQ(ReadThroughServer(m_Clients[0], Packet("still here")), kGreeting + Packet("still here"));
}

TEST_F(ListenServerTest, PeerVanishingMidPacketLeavesNoPacketAndOthersGoOn) {
    AddClients(2);
    ASSERT_TRUE(SendAll(m_Clients[0], "<root>half a pack"));
    // The server must have read the fragment before the reset, or there would be no partial packet
    // to discard.
    ASSERT_TRUE(PollUntil([&] { return m_Server.Connections()[0]->m_InLength > 0; }, [&] { Poll(); }));
    Abort(m_Clients[0]);
    ASSERT_TRUE(PollUntil([&] { return Count() == 1; }, [&] { Poll(); }));
    EXPECT_FALSE(m_Server.HaveAnyConnectionPacketsIn());
    ASSERT_TRUE(SendAll(m_Clients[1], Packet("whole")));
    ASSERT_TRUE(PollUntil([&] { return m_Server.HaveAnyConnectionPacketsIn(); }, [&] { Poll(); }));
    // The surviving client has moved from index 1 to index 0.
    EXPECT_EQ(m_Server.Connections()[0]->m_InPackets.front(), Packet("whole"));
}

TEST_F(ListenServerTest, OneFailedConnectionIsDroppedPerPoll) {
    AddClients(3);
    // Closing a socket with unread data sends a reset, so the greetings are read first to get an
    // orderly end.
    ReadThroughServer(m_Clients[0], kGreeting);
    ReadThroughServer(m_Clients[1], kGreeting);
    Close(m_Clients[0]);
    Close(m_Clients[1]);
    // Both ends must have arrived before the first poll; otherwise a count of 2 could just mean
    // that the second close was not yet visible.
    ASSERT_TRUE(WaitForPeerClose(m_Server.Connections()[0]->GetSocket()));
    ASSERT_TRUE(WaitForPeerClose(m_Server.Connections()[1]->GetSocket()));
    EXPECT_TRUE(Poll());
    EXPECT_EQ(Count(), 2u);
    EXPECT_TRUE(Poll());
    EXPECT_EQ(Count(), 1u);
}

TEST_F(ListenServerTest, SendingToVanishedClientDoesNotRaiseSigpipe) {
    DefaultSigpipe guard;
    AddClients(2);
    Abort(m_Clients[0]);
    for (int i = 0; i < 50; ++i)
        Broadcast(Packet(std::string(2000, 'p')));
    ASSERT_TRUE(PollUntil([&] { return Count() == 1; }, [&] { Poll(); }));
    // Looks for the greeting instead of comparing everything, as the number of identical packets
    // read by then depends on timing.
    EXPECT_NE(ReadThroughServer(m_Clients[1], Packet(std::string(2000, 'p'))).find(kGreeting),
              std::string::npos);
}

TEST_F(ListenServerTest, ClientFillingTheBufferWithoutMarkerIsDropped) {
    LogCapture log;
    AddClients(2);
    const std::string junk(SocketPackets::kBufferSize, 'x');
    size_t sent = 0;
    ASSERT_TRUE(PollUntil([&] { return Count() == 1; },
                          [&] {
                              if (sent < junk.size()) {
                                  // A blocking send could wait for room that only a poll from this
                                  // thread makes, so partial sends are counted in sent.
                                  const ssize_t n = send(m_Clients[0], junk.data() + sent, junk.size() - sent,
                                                         MSG_DONTWAIT);
                                  if (n > 0)
                                      sent += size_t(n);
                              }
                              Poll();
                          }));
    ASSERT_EQ(log.Lines().size(), 1);
    EXPECT_TRUE(log.Lines()[0].contains("bytes without end of packet")) << log.Lines()[0].toStdString();
    EXPECT_TRUE(log.Lines()[0].contains("File=socket"));
    ASSERT_TRUE(SendAll(m_Clients[1], Packet("fine")));
    ASSERT_TRUE(PollUntil([&] { return m_Server.HaveAnyConnectionPacketsIn(); }, [&] { Poll(); }));
}

TEST_F(ListenServerTest, ClientWithTooManyWaitingPacketsIsDropped) {
    LogCapture log;
    AddClients(2, 4096);
    const std::string big = Packet(std::string(1000, 'q'));
    // Refers into the connection that the poll below destroys, so it must not be used after that.
    auto& slow = *m_Server.Connections()[0];
    for (size_t i = 0; i < ListenServerOpenConnection::kMaxQueuedPackets + 200; ++i)
        slow.AddPacketOut(big);
    m_Server.Connections()[1]->AddPacketOut(Packet("other"));
    EXPECT_TRUE(Poll());
    EXPECT_EQ(Count(), 1u);
    EXPECT_TRUE(log.Lines().filter("packets waiting").size() == 1);
    EXPECT_EQ(ReadThroughServer(m_Clients[1], Packet("other")), kGreeting + Packet("other"));
}

TEST_F(ListenServerTest, StalledClientIsDroppedButAnIdleOneIsNot) {
    LogCapture log;
    AddClients(2, 4096);
    int small = 4096;
    setsockopt(m_Server.Connections()[0]->GetSocket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    ReadThroughServer(m_Clients[1], kGreeting);

    // Hours without traffic are fine when nothing waits.
    m_Server.m_Now += 3600 * 1000;
    Poll();
    EXPECT_EQ(Count(), 2u);

    // The first client never reads. Its stall counts from the last poll that handed bytes
    // to its socket; a poll in which the kernel still takes a few bytes starts it again.
    const std::string big = Packet(std::string(1000, 'r'));
    // About 2 MB, enough to outlast the shrunken buffers. The number must stay within
    // kMaxQueuedPackets, or the client would be dropped for its queue and not for its stall.
    for (int i = 0; i < 2000; ++i)
        m_Server.Connections()[0]->AddPacketOut(big);
    ListenServerOpenConnection* stalled = m_Server.Connections()[0].get();
    int64_t lastSent = m_Server.m_Now;
    // Polls at the given time; true when the stalled client was served some bytes.
    auto pollAt = [&](int64_t now) {
        m_Server.m_Now = now;
        // Progress can show in either figure, so both are compared.
        const auto before = std::make_pair(stalled->m_OutSent, stalled->m_OutPackets.size());
        Poll();
        // The stalled connection may be gone now, so its pointer must not be read past this point.
        if (Count() < 2)
            return false;
        const bool sent = std::make_pair(stalled->m_OutSent, stalled->m_OutPackets.size()) != before;
        if (sent)
            lastSent = now;
        return sent;
    };
    // Fill the kernel's buffers without moving the clock.
    for (int i = 0; i < 100000 && pollAt(m_Server.m_Now);)
        ++i;
    ASSERT_EQ(Count(), 2u);
    ASSERT_TRUE(m_Server.HaveAnyConnectionPacketsOut());
    bool dropped = false;
    // With lastSent at 3600000 the polls come at 3630000, which must keep the client, and 3630001,
    // which must drop it. If either still moves bytes, lastSent follows and the pair is tried
    // again.
    for (int tries = 0; tries < 1000 && !dropped; ++tries) {
        if (pollAt(lastSent + ListenServerOpenConnection::kStallMs))
            continue;
        EXPECT_EQ(Count(), 2u); // 30 s exactly is not yet too long
        if (pollAt(lastSent + ListenServerOpenConnection::kStallMs + 1))
            continue;
        // No bytes moved, which alone does not prove a drop; the count after the loop does.
        dropped = true;
    }
    EXPECT_TRUE(dropped);
    EXPECT_EQ(Count(), 1u);
    EXPECT_TRUE(log.Lines().filter("nothing taken for 30 s").size() == 1);
}
