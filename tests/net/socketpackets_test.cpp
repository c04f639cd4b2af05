/*
 * Tests the packet buffers without any socket: the tests play the network by writing into the
 * receive buffer and by setting m_OutSent. Incoming bytes are cut at the end marker by
 * ReadBufToPackets, which queues whole packets in m_InPackets and moves the unfinished rest to the
 * front. Outgoing packets wait in m_OutPackets until SendPackets copies them to the send buffer.
 * That buffer takes new packets after ClearSendBufferWhenSent has found all of it sent.
 */
#include "keldra/net/socketpackets.h"
#include "tests/net/logcapture.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {
// Bytes as a receive step would leave them.
void Receive(SocketPackets& p, const std::string& bytes) {
    // Guards the copy below: a failed assertion leaves this helper before memcpy could write past
    // the buffer.
    ASSERT_LE(p.m_InLength + bytes.size(), SocketPackets::kBufferSize);
    std::memcpy(p.ReceiveBuffer() + p.m_InLength, bytes.data(), bytes.size());
    p.m_InLength += uint32_t(bytes.size());
}

// The closing tag together with the line feed is the default end marker, and it stays part of the
// packet that is handed out.
std::string Packet(const std::string& body) {
    return "<root>" + body + "</root>\n";
}

class LinePackets : public SocketPackets {
public:
    const char* getEndOffPacket() const override { return "\n"; }
};
} // namespace

TEST(SocketPackets, JoinedAndSplitPacketsComeOutWholeAndInOrder) {
    SocketPackets p;
    Receive(p, Packet("one") + Packet("two") + "<root>thr");
    p.ReadBufToPackets();
    ASSERT_EQ(p.m_InPackets.size(), 2u);
    EXPECT_EQ(p.m_InPackets[0], Packet("one"));
    EXPECT_EQ(p.m_InPackets[1], Packet("two"));
    EXPECT_EQ(std::string(p.ReceiveBuffer()), "<root>thr"); // the rest starts the next packet

    // The marker itself arrives in three pieces, so the packet may not come out before the line
    // feed. The last piece also brings the first 8 bytes of the next packet.
    for (const char* part : {"ee</ro", "ot>", "\n<root>fo"}) {
        EXPECT_EQ(p.m_InPackets.size(), 2u);
        Receive(p, part);
        p.ReadBufToPackets();
    }
    ASSERT_EQ(p.m_InPackets.size(), 3u);
    EXPECT_EQ(p.m_InPackets[2], Packet("three"));
    EXPECT_EQ(p.m_InLength, 8u);
    EXPECT_EQ(std::string(p.ReceiveBuffer()), "<root>fo");
    EXPECT_EQ(p.ReceiveBuffer()[8], '\0');
}

TEST(SocketPackets, ZeroByteDoesNotHideLaterPackets) {
    SocketPackets p;
    // The explicit length keeps the zero byte in the string: 6 for the opening tag, 3 for the
    // content and 8 for the marker make 17.
    Receive(p, std::string("<root>a\0b</root>\n", 17) + Packet("next"));
    p.ReadBufToPackets();
    ASSERT_EQ(p.m_InPackets.size(), 2u);
    EXPECT_EQ(p.m_InPackets[0].size(), 17u);
    EXPECT_EQ(p.m_InPackets[1], Packet("next"));
    EXPECT_EQ(p.m_InLength, 0u);
}

TEST(SocketPackets, SubclassFramesByItsOwnMarker) {
    LinePackets p;
    Receive(p, "#1\n#2\n#3");
    p.ReadBufToPackets();
    ASSERT_EQ(p.m_InPackets.size(), 2u);
    EXPECT_EQ(p.m_InPackets[1], "#2\n");
}

TEST(SocketPackets, FullBufferWithoutMarkerIsStuck) {
    SocketPackets p;
    // One byte short of full, more input could still complete the packet, so this is not stuck
    // yet.
    Receive(p, std::string(SocketPackets::kBufferSize - 1, 'x'));
    p.ReadBufToPackets();
    EXPECT_FALSE(p.ReceiveBufferStuck());
    Receive(p, "y");
    p.ReadBufToPackets();
    EXPECT_TRUE(p.ReceiveBufferStuck());

    SocketPackets exact; // a packet that fills the buffer exactly is no fault
    // The marker has 8 characters, so the sum is exactly kBufferSize.
    Receive(exact, std::string(SocketPackets::kBufferSize - 8, 'x') + "</root>\n");
    exact.ReadBufToPackets();
    EXPECT_FALSE(exact.ReceiveBufferStuck());
    EXPECT_EQ(exact.m_InPackets.size(), 1u);
}

TEST(SocketPackets, FillTakesWholePacketsUpToTheBufferSize) {
    // 60000 + 40000 fills the buffer to exactly 100000. One character more and the second packet
    // waits whole in the queue; packets are not split between fills.
    struct Case {
        size_t extra;           // characters added to the last packet
        uint32_t firstFillSize; // what the first fill holds
        size_t leftInQueue;
    } cases[] = {{0, 100000, 0}, {1, 60000, 1}};
    for (const Case& c : cases) {
        SocketPackets p;
        p.AddPacketOut(std::string(60000, 'a'));
        p.AddPacketOut(std::string(40000 + c.extra, 'b'));
        p.SendPackets();
        EXPECT_EQ(p.SendLength(), c.firstFillSize) << c.extra;
        EXPECT_EQ(p.m_OutPackets.size(), c.leftInQueue) << c.extra;
        // Even a completely full buffer must be followed by a terminating zero.
        EXPECT_EQ(std::strlen(p.SendBuffer()), c.firstFillSize) << c.extra;
    }
}

TEST(SocketPackets, SendBufferRefillsOnlyWhenSentCompletely) {
    SocketPackets p;
    p.AddPacketOut(Packet("one"));
    p.SendPackets();
    p.AddPacketOut(Packet("two"));
    // With 5 bytes sent the buffer is still in use, so neither of the next two calls may change it
    // and the second packet stays queued.
    p.m_OutSent = 5; // part of the first fill went out
    p.ClearSendBufferWhenSent();
    p.SendPackets();
    EXPECT_EQ(std::string(p.SendBuffer()), Packet("one"));
    EXPECT_EQ(p.m_OutPackets.size(), 1u);

    p.m_OutSent = p.SendLength();
    p.ClearSendBufferWhenSent();
    EXPECT_EQ(p.SendLength(), 0u);
    EXPECT_EQ(p.m_OutSent, 0u);
    p.SendPackets();
    EXPECT_EQ(std::string(p.SendBuffer()), Packet("two"));
}

TEST(SocketPackets, OversizedPacketIsLoggedAndDropped) {
    LogCapture log;
    SocketPackets p;
    // A packet one byte over the size could not fit into any fill and would block the queue, so
    // the same SendPackets call drops it and goes on to the next.
    p.AddPacketOut(std::string(SocketPackets::kBufferSize + 1, 'z'));
    p.AddPacketOut(Packet("after"));
    p.SendPackets();
    EXPECT_EQ(std::string(p.SendBuffer()), Packet("after"));
    EXPECT_TRUE(p.m_OutPackets.empty());
    const QStringList lines = log.Lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains("File=socket")) << lines[0].toStdString();
}
