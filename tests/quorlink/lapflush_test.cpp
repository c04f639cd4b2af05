/*
 * Drives the whole path of a lap: a fake decoder sends a record over TCP, the frame's decoder
 * timer stores it, and a client on the lap server's port reads the packet. The lap server's own
 * timer is set to an interval that never elapses during a test, so a packet can only arrive
 * because storing the lap sent it. Each test first logs on with a client, then sends records and
 * waits in the frame's event loop. One test adds a connection that takes no bytes, to show that it
 * delays neither storage nor the other client.
 */
#include "quorlink/lappackets.h"
#include "quorlink/logview.h"
#include "quorlink/mainframe.h"
#include "tests/net/heldconnection.h"
#include "tests/quorlink/fakedecoder.h"
#include "tests/quorlink/framefixture.h"
#include "tests/quorlink/waitfor.h"

#include <gtest/gtest.h>

namespace {
const std::string kEnd = "</root>\n";

// Counts end tags, so a packet whose tail has not arrived yet is not counted.
size_t Packets(const std::string& text) {
    size_t count = 0;
    for (size_t at = text.find(kEnd); at != std::string::npos; at = text.find(kEnd, at + 1))
        ++count;
    return count;
}

// Successive records lie 30 apart in time: sequence 1 carries 130.000, sequence 2 carries 160.000.
// The transponder is the same in each, which the first test looks for in the packet.
std::string Record(int sequence) {
    return "@\t20\t" + std::to_string(sequence) + "\t4711\t" + std::to_string(100 + 30 * sequence) +
           ".000\t100\t50\t2\txE0DE\r\n";
}

// The frame with a lap server whose own timer never ticks while a test runs: the test polls it
// once to accept its client, and whatever comes after that came with the laps.
class LatencyLapFlush : public FrameFixture<> {
protected:
    LatencyLapFlush() {
        // Written before the frame exists; LogOnWithClient checks after logging on that the timer
        // really got this interval.
        m_Db.Exec(QStringLiteral("UPDATE generalsetting SET value = '%1' WHERE autoid = 31").arg(kNeverMs));
        UseTcpDecoder();
        m_Frame = std::make_unique<CMainFrame>(Options(m_Decoder.Port()));
    }
    ~LatencyLapFlush() override { loopback::Close(m_Client); }

    QString Log() const { return m_Frame->GetLog().Text(); }
    void LogOnWithClient() {
        m_Frame->OnTimer(FrameTimer::LogOn);
        ASSERT_TRUE(m_Frame->Db().IsOpen()) << Log().toStdString();
        ASSERT_EQ(m_Frame->Timers().Interval(FrameTimer::LapServer), kNeverMs);
        ASSERT_TRUE(WaitFor([this] { return m_Decoder.TryAccept(); }));
        m_Decoder.Send(FakeDecoder::StatusSignal());
        ASSERT_TRUE(WaitFor([this] { return m_Frame->LinkOpen(); }));
        m_Client = loopback::Connect(uint16_t(m_Frame->GetLapServer().GetPort()));
        ASSERT_GE(m_Client, 0);
        // The handler is called by hand because nothing else would accept the client while the
        // timer stands still.
        ASSERT_TRUE(loopback::PollUntil([this] { return !m_Frame->GetLapServer().Connections().empty(); },
                                        [this] { m_Frame->OnTimer(FrameTimer::LapServer); }));
        // Reading the greeting here keeps it out of m_Received, which then holds lap packets only.
        ASSERT_EQ(loopback::ReadUntil(m_Client, kEnd), BuildGreetingPacket(m_Db.Name()));
    }
    // Runs the frame's event loop (its decoder timer stores the laps) while the client reads.
    bool ClientGets(size_t laps) {
        // The text adds up over calls, so the argument is the total since logging on: after
        // ClientGets(5), ClientGets(6) waits for one more lap.
        return WaitFor([&] {
            m_Received += loopback::ReadFor(m_Client, 1);
            return Packets(m_Received) >= laps;
        });
    }
    size_t StoredLaps() const { return m_Db.Value("SELECT count(*) FROM dba.lap").toUInt(); }

    FakeDecoder m_Decoder;
    std::unique_ptr<CMainFrame> m_Frame;
    int m_Client = -1;
    std::string m_Received;
};
} // namespace

TEST_F(LatencyLapFlush, AStoredLapReachesTheClientWithoutTheLapServersTick) {
    LogOnWithClient();
    m_Decoder.Send(Record(1));
    ASSERT_TRUE(ClientGets(1)) << Log().toStdString();
    // ClientGets is content with more packets than asked for; this rules out a lap sent twice.
    EXPECT_EQ(Packets(m_Received), 1u);
    EXPECT_NE(m_Received.find("<transponder>4711</transponder>"), std::string::npos) << m_Received;
    EXPECT_NE(m_Received.find("<LapAutoId>" + m_Db.Value("SELECT autoid FROM dba.lap").toStdString() +
                              "</LapAutoId>"),
              std::string::npos)
        << m_Received;
}

TEST_F(LatencyLapFlush, AClientThatTakesNothingHoldsBackNeitherTheInsertionNorTheOthersAndLosesNothing) {
    LogOnWithClient();
    auto held = std::make_unique<HeldConnection>();
    // The server takes ownership below, so this reference lasts only as long as the server keeps
    // the connection.
    HeldConnection& full = *held;
    full.takes = 0;
    m_Frame->GetLapServer().Connections().push_back(std::move(held));

    constexpr int kLaps = 5;
    for (int sequence = 1; sequence <= kLaps; ++sequence)
        m_Decoder.Send(Record(sequence));
    ASSERT_TRUE(ClientGets(kLaps)) << Log().toStdString();
    EXPECT_EQ(StoredLaps(), size_t(kLaps));
    EXPECT_TRUE(m_Frame->Passings().empty());
    // Each flush tried it and left it be.
    EXPECT_GT(full.sends, 0);
    ASSERT_EQ(m_Frame->GetLapServer().Connections().size(), 2u);
    EXPECT_EQ(full.wire, "");
    // This connection was put into the list directly and got no greeting, so its unsent bytes must
    // equal the client's text exactly.
    EXPECT_EQ(full.Waiting(), m_Received);

    // Once it takes again, the next lap brings everything, in order.
    full.takes = HeldConnection::kAll;
    m_Decoder.Send(Record(kLaps + 1));
    ASSERT_TRUE(ClientGets(kLaps + 1)) << Log().toStdString();
    EXPECT_EQ(full.wire, m_Received);
    EXPECT_EQ(full.Waiting(), "");
}
