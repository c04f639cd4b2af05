/*
 * Runs the decoder client against a fake decoder on the loopback address, both in one thread, by
 * stepping the two ends in turn and collecting the log lines and packets that the client hands
 * out. The client's time comes from a counter that stands still until a test moves it, so time
 * limits and retry pacing are reached without real waiting. A status signal has to come first on a
 * link; the tests cover what follows with it, without it, and after the link is lost.
 */
#include "keldra/util/inifile.h"
#include "quorlink/tcpdecoderclient.h"
#include "tests/quorlink/fakedecoder.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

namespace {
// A client whose clock the test moves, on a fixed loopback address.
class TestClient : public TcpDecoderClient {
public:
    explicit TestClient(IniFile& profile) : TcpDecoderClient(profile) {}
    // In milliseconds, and moved only by the tests: however slow the machine, no limit measured
    // with NowMs() runs out by itself.
    int64_t m_Now = 1'000'000;

protected:
    int64_t NowMs() const override { return m_Now; }
};

class TcpDecoderClientTest : public ::testing::Test {
protected:
    TcpDecoderClientTest() : m_Profile(m_Dir.File("Quorlink.INI")), m_Client(m_Profile) {
        m_Client.SetMode(ClientOpenConnection::FixedAddress);
        m_Client.SetIP("127.0.0.1");
        m_Client.SetPort(m_Decoder.Port());
        m_Client.Startup();
    }
    // Polls until the condition holds; the decoder takes the client as soon as it knocks.
    bool PollUntil(const std::function<bool()>& done) {
        return loopback::PollUntil(done, [this] { Step(); });
    }
    // One tick of both ends: the decoder takes a waiting connection first, then the client polls
    // and its output is added to m_Log and m_Packets.
    void Step() {
        m_Decoder.TryAccept();
        m_Client.Poll([this](const QString& line) { m_Log << line; },
                      [this](const std::string& packet) { m_Packets.push_back(packet); });
    }

    // The order of these members matters: the profile needs the folder's path and the client needs
    // the profile, and destruction in reverse order removes the client before either.
    TempDir m_Dir;
    IniFile m_Profile;
    FakeDecoder m_Decoder;
    TestClient m_Client;
    QStringList m_Log;
    std::vector<std::string> m_Packets;
};
} // namespace

TEST_F(TcpDecoderClientTest, DecoderLinesArriveOneByOneAfterItsStatusSignal) {
    ASSERT_TRUE(PollUntil([this] { return m_Decoder.Connected(); }));
    // The text breaks off inside the second record. Two packets are complete, the status signal
    // and the first record; the rest, "@\t20\t2", must be held until the next send brings its line
    // end.
    m_Decoder.Send(FakeDecoder::StatusSignal() + "@\t20\t1\t4711\t3045.2\t12\t7\t2\txE0DE\r\n@\t20\t2");
    ASSERT_TRUE(PollUntil([this] { return m_Packets.size() >= 2; }));
    m_Decoder.Send("\t4712\t3046.0\t12\t7\t2\txE0DE\r\n");
    ASSERT_TRUE(PollUntil([this] { return m_Packets.size() >= 3; }));
    EXPECT_EQ(m_Packets[0], FakeDecoder::StatusSignal());
    EXPECT_EQ(m_Packets[1], "@\t20\t1\t4711\t3045.2\t12\t7\t2\txE0DE\r\n");
    EXPECT_EQ(m_Packets[2], "@\t20\t2\t4712\t3046.0\t12\t7\t2\txE0DE\r\n");
    const QString connected =
        QStringLiteral("TCP connected to IP=127.0.0.1 Port=%1\r\n").arg(m_Decoder.Port());
    EXPECT_EQ(m_Log, QStringList{connected}); // once per change, not on every tick
}

TEST_F(TcpDecoderClientTest, LostDecoderIsReportedAndFoundAgain) {
    ASSERT_TRUE(PollUntil([this] { return m_Decoder.Connected(); }));
    m_Decoder.Send(FakeDecoder::StatusSignal());
    ASSERT_TRUE(PollUntil([this] { return m_Client.GetConnected(); }));
    m_Decoder.Drop();
    ASSERT_TRUE(PollUntil([this] { return !m_Client.GetConnected(); }));
    // Attempts are paced by the client's clock: it runs on as the owner's 100 ms timer ticks.
    ASSERT_TRUE(PollUntil([this] {
        // Each check of the condition moves the clock on by 100 ms, so the pause before a new
        // attempt passes in a few rounds of polling.
        m_Client.m_Now += 100;
        return m_Decoder.Connected();
    }));
    m_Decoder.Send(FakeDecoder::StatusSignal());
    ASSERT_TRUE(PollUntil([this] { return m_Client.GetConnected(); }));
    const QString port = QString::number(m_Decoder.Port());
    EXPECT_EQ(m_Log, (QStringList{"TCP connected to IP=127.0.0.1 Port=" + port + "\r\n",
                                  "TCP disconnected from IP=127.0.0.1 Port=" + port + "\r\n",
                                  "TCP connected to IP=127.0.0.1 Port=" + port + "\r\n"}));
    // The address of a decoder that was reached is kept for the next search.
    m_Client.DisConnect();
    EXPECT_EQ(m_Profile.GetProfileString("System", "IP"), "127.0.0.1");
}

TEST_F(TcpDecoderClientTest, ServerThatIsNoDecoderIsDroppedAndItsTextIgnored) {
    ASSERT_TRUE(PollUntil([this] { return m_Decoder.Connected(); }));
    m_Decoder.Send("@\t20\t1\t4711\t3045.2\t12\t7\t2\txE0DE\r\n");
    // The link is dropped at once: the first line is no status signal.
    ASSERT_TRUE(PollUntil([this] { return m_Decoder.ClientClosed(); }));
    EXPECT_TRUE(m_Packets.empty());
    EXPECT_TRUE(m_Log.isEmpty());
    EXPECT_EQ(m_Profile.GetProfileString("System", "IP", "none"), "none");
}

TEST_F(TcpDecoderClientTest, SilentServerIsDroppedAfterTenSeconds) {
    // Both ends must have the link before the clock moves, or the silence would not be counted
    // from a link that stands.
    ASSERT_TRUE(PollUntil(
        [this] { return m_Decoder.Connected() && m_Client.GetState() == ClientOpenConnection::Linked; }));
    // Exactly 10'000 ms of silence is still allowed. The next 1'001 ms make it 11'001 ms, which is
    // past the limit.
    m_Client.m_Now += 10'000;
    Step();
    EXPECT_FALSE(m_Decoder.ClientClosed());
    m_Client.m_Now += 1'001;
    ASSERT_TRUE(PollUntil([this] { return m_Decoder.ClientClosed(); }));
    EXPECT_FALSE(m_Client.GetConnected());
}

TEST(TcpDecoderClientProfile, StoredAddressIsReadInPlainDecimal) {
    TempDir dir;
    IniFile profile(dir.File("Quorlink.INI"));
    EXPECT_EQ(TcpDecoderClient(profile).GetIP(), TcpDecoderClient::DefaultIp);
    // The leading zero must not turn the last part into octal, where 010 would be 8 instead of 10.
    profile.WriteProfileString("System", "IP", "192.168.1.010");
    EXPECT_EQ(TcpDecoderClient(profile).GetIP(), "192.168.1.10");
}
