/*
 * Separates what a flush may do from what a poll does: FlushConnections writes queued bytes, while
 * accepting, reading and dropping are left to the poll. The first test sets up all of these at
 * once on real sockets, flushes, and then polls. The others put a HeldConnection straight into the
 * server's list, set how its sends behave through takes and broken, and compare wire, the bytes
 * that went out, with Waiting(), those still held.
 */
#include "keldra/net/listenserver.h"
#include "tests/net/heldconnection.h"
#include "tests/net/listenfixture.h"

#include <gtest/gtest.h>

using namespace loopback;

namespace {
// The number makes each packet distinct, so a lost, repeated or swapped one shows in a comparison
// of the joined text.
std::string Packet(int n, size_t size = 40) {
    return "<root>" + std::to_string(n) + std::string(size, '.') + "</root>\n";
}

class LatencyFlushTest : public ListeningServerTest {
protected:
    // Skips accepting, so no greeting comes before the test's packets. The reference outlives the
    // move because the object stays where it is on the heap, but it ends when the server drops or
    // clears the connection.
    HeldConnection& Held() {
        auto held = std::make_unique<HeldConnection>();
        HeldConnection& ref = *held;
        m_Server.Connections().push_back(std::move(held));
        return ref;
    }
};
} // namespace

TEST_F(LatencyFlushTest, FlushWritesWhatIsQueuedButNeverAcceptsReadsOrDrops) {
    for (int i = 0; i < 2; ++i)
        m_Clients.push_back(Connect(uint16_t(m_Server.GetPort())));
    ASSERT_TRUE(PollUntil([&] { return Count() == 2; }, [&] { m_Server.ListenServerNonBlockedHandler(); }));
    // ReadUntil does not poll, so the greetings must have gone out in the polls above. Taking them
    // now leaves the later read with the flushed packet alone.
    ASSERT_EQ(ReadUntil(m_Clients[0], kGreeting), kGreeting);
    ASSERT_EQ(ReadUntil(m_Clients[1], kGreeting), kGreeting);

    // A client waits to be accepted, one has sent a request, one has gone.
    m_Clients.push_back(Connect(uint16_t(m_Server.GetPort())));
    ASSERT_TRUE(SendAll(m_Clients[0], "<root>request</root>\n"));
    Close(m_Clients[1]);
    // The close and the request must both have reached the server's sockets, or the flush would
    // pass simply by having nothing to notice.
    ASSERT_TRUE(WaitForPeerClose(m_Server.Connections()[1]->GetSocket()));
    pollfd request{m_Server.Connections()[0]->GetSocket(), POLLIN, 0};
    ASSERT_EQ(poll(&request, 1, kPatienceMs), 1);

    for (auto& c : m_Server.Connections())
        c->AddPacketOut(Packet(1));
    m_Server.FlushConnections();
    // Writing to the closed peer can bring back a reset, so this second flush may meet a failed
    // connection and must still keep it.
    m_Server.FlushConnections();

    EXPECT_EQ(ReadUntil(m_Clients[0], Packet(1)), Packet(1));
    EXPECT_EQ(Count(), 2u);
    EXPECT_EQ(m_Server.Connections()[0]->m_InLength, 0u);
    EXPECT_FALSE(m_Server.HaveAnyConnectionPacketsIn());
    // The poll still does all of it: it reads the request, drops the one gone, greets the new one.
    std::string greeting;
    char buffer[256];
    ASSERT_TRUE(PollUntil(
        [&] {
            const ssize_t n = recv(m_Clients[2], buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                greeting.append(buffer, size_t(n));
            // The count is 2 before and after, one dropped and one accepted, so the greeting is
            // what proves that the new client was taken in.
            return greeting == kGreeting && Count() == 2 && m_Server.HaveAnyConnectionPacketsIn();
        },
        [&] { m_Server.ListenServerNonBlockedHandler(); }));
    EXPECT_EQ(m_Server.Connections()[0]->m_InPackets.front(), "<root>request</root>\n");
}

TEST_F(LatencyFlushTest, APeerThatTakesLittleOrNothingLosesNothingAndKeepsItsOrder) {
    // More than one send buffer's worth, so the queue refills it while the flush goes on.
    std::string all;
    std::vector<std::string> packets;
    for (int n = 0; all.size() < 3 * SocketPackets::kBufferSize; ++n) {
        packets.push_back(Packet(n, 999));
        all += packets.back();
    }
    for (const size_t takes : {size_t(0), size_t(7), size_t(4096), HeldConnection::kAll}) {
        SCOPED_TRACE(takes);
        // Destroys the connection of the round before, and with it the object its reference named.
        m_Server.Connections().clear();
        HeldConnection& held = Held();
        held.takes = 0;
        for (const std::string& packet : packets)
            held.AddPacketOut(packet);
        m_Server.FlushConnections();
        EXPECT_EQ(held.wire, "");
        EXPECT_EQ(held.Waiting(), all);

        // A poll while it takes nothing keeps it too: a full socket is no failure.
        EXPECT_TRUE(m_Server.ListenServerNonBlockedHandler());
        ASSERT_EQ(Count(), 1u);

        held.takes = takes;
        // Three flushes must empty the queue even at 7 bytes a send. One send per flush would move
        // just 21 bytes, so a flush has to go on sending while bytes are taken.
        for (int flush = 0; flush < 3 && held.wire.size() < all.size(); ++flush)
            m_Server.FlushConnections();
        EXPECT_EQ(held.wire, takes == 0 ? "" : all);
        // Holds for a partial send as well: what went out and what waits join up without gap or
        // repeat.
        EXPECT_EQ(held.wire + held.Waiting(), all);
    }
}

TEST_F(LatencyFlushTest, ASendThatFailsIsLeftToThePollWhichDropsTheConnection) {
    // The failing connection comes first in the list, so a flush that stopped at it would leave
    // the second one unserved.
    HeldConnection& broken = Held();
    HeldConnection& fine = Held();
    broken.broken = true;
    for (auto& c : m_Server.Connections())
        c->AddPacketOut(Packet(1));
    m_Server.FlushConnections();
    EXPECT_EQ(Count(), 2u);
    EXPECT_NE(broken.GetSocket(), kNoSocket);
    EXPECT_EQ(broken.Waiting(), Packet(1));
    EXPECT_EQ(fine.wire, Packet(1));

    EXPECT_TRUE(m_Server.ListenServerNonBlockedHandler());
    ASSERT_EQ(Count(), 1u);
    // Compares addresses to show which one stayed; the reference broken is dead by now.
    EXPECT_EQ(m_Server.Connections()[0].get(), &fine);
}
