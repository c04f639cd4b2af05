#include "quorlink/logview.h"
#include "quorlink/mainframe.h"
#include "tests/quorlink/fakedecoder.h"
#include "tests/quorlink/framefixture.h"
#include "tests/quorlink/waitfor.h"

#include <gtest/gtest.h>

namespace {
using namespace std::chrono_literals;

constexpr uint32_t kDecoderAddress = 0x7F0000FB; // 127.0.0.251

// Quorlink searching a subnet for its decoder, which it found at 127.0.0.251 before; every other
// address of the subnet refuses. The link's and the decoder's clocks are the test's.
class DecoderRelinkTest : public FrameFixture<> {
protected:
    DecoderRelinkTest() {
        UseTcpDecoder(QStringLiteral("127.0.0.251"), false);
        m_Decoder = std::make_unique<FakeDecoder>(kDecoderAddress);
        m_Port = uint16_t(m_Decoder->Port());
        FrameOptions options = Options(m_Port);
        options.decoderClock = [this] { return m_Now; };
        options.linkClock = [this] { return m_Now; };
        std::set<uint32_t> subnet;
        for (uint32_t a = 2; a <= 250; ++a)
            subnet.insert(0x7F000000 + a);
        options.decoderSearch = subnet;
        m_Frame = std::make_unique<CMainFrame>(std::move(options));
    }
    ~DecoderRelinkTest() override {
        m_Frame.reset(); // before the clock it reads
    }

    // One tick of the decoder timer, 100 ms on the clocks; a decoder that is there takes the link
    // and greets it, and shows it is alive.
    void Tick() {
        m_Now += 100ms;
        m_Frame->OnTimer(FrameTimer::TcpDecoder);
        if (m_Decoder && !m_Decoder->Connected() && m_Decoder->TryAccept())
            m_Decoder->Send(FakeDecoder::StatusSignal());
        else if (m_Decoder && m_Decoder->Connected())
            m_Decoder->Send(FakeDecoder::StatusSignal());
    }
    // Ticks until pred holds or the clocks have run on for the time given; the time that took.
    std::chrono::milliseconds TickUntil(const std::function<bool()>& pred, std::chrono::milliseconds most) {
        const auto from = m_Now;
        while (!pred() && m_Now - from < most)
            Tick();
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_Now - from);
    }
    static std::string Record(int sequence, int64_t seconds) {
        return "@\t20\t" + std::to_string(sequence) + "\t4711\t" + std::to_string(seconds) +
               ".000\t100\t50\t2\txE0DE\r\n";
    }
    QString Laps() const { return m_Db.Value("SELECT count(*) FROM dba.lap"); }
    QString Log() const { return m_Frame->GetLog().Text(); }

    std::chrono::steady_clock::time_point m_Now{};
    std::unique_ptr<FakeDecoder> m_Decoder;
    uint16_t m_Port = 0;
    std::unique_ptr<CMainFrame> m_Frame;
};
} // namespace

TEST_F(DecoderRelinkTest, ADecoderBackFromAnOutageGetsItsNextPassingsStoredWithinSeconds) {
    ASSERT_TRUE(m_Decoder->Listening());
    m_Frame->OnTimer(FrameTimer::LogOn);
    ASSERT_TRUE(m_Frame->Db().IsOpen()) << Log().toStdString();
    TickUntil([this] { return m_Frame->LinkOpen(); }, 10s);
    ASSERT_TRUE(m_Frame->LinkOpen()) << Log().toStdString();
    m_Decoder->Send(Record(1, 100));
    ASSERT_TRUE(WaitFor([this] { return Laps() == "1"; })) << Log().toStdString();

    // The decoder goes away, and is away longer than any wait of the link.
    m_Decoder.reset();
    TickUntil([] { return false; }, 20s);
    EXPECT_FALSE(m_Frame->LinkOpen());

    m_Decoder = std::make_unique<FakeDecoder>(kDecoderAddress, m_Port);
    ASSERT_TRUE(m_Decoder->Listening()) << "port taken meanwhile";
    const auto took = TickUntil([this] { return m_Frame->LinkOpen(); }, 60s);
    EXPECT_TRUE(m_Frame->LinkOpen()) << Log().toStdString();
    EXPECT_LE(took, 3s);
    m_Decoder->Send(Record(2, 130) + Record(3, 160));
    EXPECT_TRUE(WaitFor([this] { return Laps() == "3"; })) << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("TCP connected to IP=127.0.0.251 Port=%1").arg(m_Port)));
}
