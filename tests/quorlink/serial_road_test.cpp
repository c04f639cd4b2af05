#include "quorlink/decoderprotocol.h"
#include "quorlink/logview.h"
#include "quorlink/mainframe.h"
#include "quorlink/serialport.h"
#include "keldra/widgets/signalclose.h"
#include "quorlink/simformat.h"
#include "tests/quorlink/commlog.h"
#include "tests/quorlink/fakedecoder.h"
#include "tests/quorlink/framefixture.h"
#include "tests/quorlink/pty.h"
#include "tests/quorlink/sentpassings.h"
#include "tests/quorlink/signaldefaults.h"
#include "tests/quorlink/waitfor.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
// The program's window with a decoder on the serial link: the port opens the terminal end of a
// pseudo-terminal pair, the test plays the decoder at the other end.
class SerialRoadTest : public FrameFixture<> {
protected:
    SerialRoadTest() { UseSerialDecoder(m_Pty.Path()); }
    ~SerialRoadTest() override { m_Frame.reset(); }

    void UseDecoder(const QString& type) { m_Profile.WriteProfileString("System", "System", type); }

    CMainFrame& Frame() {
        if (!m_Frame)
            m_Frame = std::make_unique<CMainFrame>(Options());
        return *m_Frame;
    }
    QString LogText() { return Frame().GetLog().Text(); }

    // Log-on as the timer does it; the serial link opens with it.
    void LogOn() {
        Frame().OnTimer(FrameTimer::LogOn);
        ASSERT_TRUE(Frame().Db().IsOpen()) << LogText().toStdString();
        ASSERT_TRUE(Frame().LinkOpen()) << LogText().toStdString();
        ASSERT_NE(Frame().SerialPortControl(), nullptr);
    }
    QStringList Laps() {
        return m_Db.Column("SELECT concat_ws('|', transponder, passingtime, strength, hit) FROM dba.lap "
                           "ORDER BY autoid");
    }

    CommLogCapture m_Log;
    Pty m_Pty;
    std::unique_ptr<CMainFrame> m_Frame;
};
} // namespace

TEST_F(SerialRoadTest, DecoderRecordsAtTheFarEndBecomeLapsInEveryDialect) {
    struct Case {
        const char* type;
        QByteArray records;
        QStringList laps;
    };
    const Case cases[] = {
        {"AMB130_2",
         "#\t20\t200\t34\txE0DE\r\n@\t20\t1\t4711\t3045.200\t12\t7\t2\txE0DE\r\n"
         "@\t20\t2\t4712\t3046.005\t13\t8\t2\txE0DE\r\n",
         {"4711|3045200|12|7", "4712|3046005|13|8"}},
        // Hits before strength.
        {"szAMB130",
         "$0000\r\n"
         "$0000"
         "001267"
         "002E7750"
         "1F"
         "05\r\n"
         "$0000"
         "001268"
         "002E7B38"
         "20"
         "06\r\n",
         {"4711|3045200|5|31", "4712|3046200|6|32"}},
        {"szAMB20",
         "@00123456\r\n"
         "@42"
         "084500"
         "12"
         "07\r\n"
         "@43"
         "084501"
         "05"
         "07\r\n",
         {"42|31500120|0|0", "43|31501050|0|0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        m_Db.Exec("DELETE FROM dba.lap");
        m_Frame.reset();
        UseDecoder(c.type);
        LogOn();
        // A record split across two reads is joined before it is parsed.
        const qsizetype cut = c.records.size() - 9;
        m_Pty.Write(c.records.left(cut));
        WaitFor([] { return false; }, 100);
        m_Pty.Write(c.records.mid(cut));
        ASSERT_TRUE(WaitFor([&] { return Laps().size() == c.laps.size(); })) << LogText().toStdString();
        EXPECT_EQ(Laps(), c.laps);
        EXPECT_TRUE(Frame().Passings().empty());
        // A status record makes no car of number 0.
        EXPECT_EQ(m_Db.Value("SELECT count(*) FROM dba.car WHERE transponder = 0"), "0");
    }
}

// Records still in the line when a signal comes are read as the port closes, not purged with it.
TEST_F(SerialRoadTest, ASignalStoresWhatTheLineStillHolds) {
    SignalDefaults defaults;
    UseDecoder("AMB130_2");
    // Waits without handling events, so the window thread reads nothing meanwhile.
    const auto until = [](const auto& done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < kPatienceMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    };
    int round = 0;
    for (const int signal : SignalDefaults::kSignals) {
        SCOPED_TRACE(strsignal(signal));
        // More than the port reads at once.
        const SentPassings sent{7000 + 100 * round++, 40};
        m_Frame.reset();
        WaitLoggedOff();
        LogOn();
        SignalClose closer([this] { Frame().CloseBySignal(); });
        Frame().show();
        // The port's reader takes the status signal and waits for the window thread; what comes
        // after stays in the line.
        m_Pty.Write(QByteArray::fromStdString(FakeDecoder::StatusSignal()));
        ASSERT_TRUE(
            until([this] { return Frame().SerialPortControl()->CommEvent() == CommEvents::Receive; }));
        const QByteArray records = QByteArray::fromStdString(sent.Records(0, sent.count));
        ASSERT_GT(records.size(), SerialPort::ReadChunk);
        m_Pty.Write(records);
        ASSERT_TRUE(until([&] { return m_Pty.Unread() == records.size(); })) << m_Pty.Unread();
        kill(getpid(), signal);
        ASSERT_TRUE(WaitFor([this] { return !Frame().isVisible(); })) << LogText().toStdString();
        EXPECT_EQ(sent.Tally(m_Db, m_Log.Text()), std::make_tuple(sent.count, 0, 0))
            << LogText().toStdString();
    }
}

TEST_F(SerialRoadTest, DecoderCommandsLeaveThePortWithTheExactBytes) {
    UseDecoder("AMB130_2");
    LogOn();
    // The decoder says who it is; its number goes into every command.
    m_Pty.Write("#\t17\t200\t34\txE0DE\r\n");
    ASSERT_TRUE(WaitFor([this] { return Frame().Protocol()->GetDecoderNumber() == 17; }));

    struct Case {
        int command;
        QByteArray bytes;
    };
    const Case cases[] = {
        {DecoderCommand::GetIp, "\x01?\t17\t0\t67\t1\t\t\r\n"},
        {DecoderCommand::GetGateway, "\x01?\t17\t0\t70\t1\t\t\r\n"},
        {DecoderCommand::ResendRecord, "\x01?\t17\t0\t1\t0\t0\t\r\n"},
    };
    for (const Case& c : cases) {
        Frame().OnCommand(c.command);
        EXPECT_EQ(m_Pty.Read(c.bytes.size()), c.bytes) << c.command;
    }
    // A timing program's reset request reaches the decoder too.
    Frame().ResetPassings();
    const QByteArray reset = "\x01?\t17\t0\t12\t0\t\t\r\n";
    EXPECT_EQ(m_Pty.Read(reset.size()), reset);
    // Nothing else was sent.
    EXPECT_EQ(m_Pty.Read(1, 100), QByteArray());
}

TEST_F(SerialRoadTest, SimulatedPassingsGoOutAsDecoderRecordsOrStraightIntoTheDatabase) {
    UseDecoder("szAMB130");
    m_Profile.WriteProfileInt("System", "Simulate", 1);
    LogOn();
    const Passing passing(0, 4711, 3045200, 5, 31, 0);
    Frame().GetSimulation().SimulatedPassing(passing, false);
    const QByteArray record = FormatAmb130Record(passing, false);
    EXPECT_EQ(m_Pty.Read(record.size()), record);
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM dba.lap"), "0");

    // Without the simulate flag the passing skips the decoder and is stored at once.
    Frame().OnCommand(FrameCommand::PortOpen); // closes the link
    Frame().OnCommand(FrameCommand::Simulate);
    EXPECT_EQ(m_Profile.GetProfileInt("System", "Simulate", 1), 0);
    Frame().GetSimulation().SimulatedPassing(passing, false);
    EXPECT_EQ(Laps(), QStringList{"4711|3045200|5|31"});
    EXPECT_EQ(m_Pty.Read(1, 100), QByteArray());
}

TEST_F(SerialRoadTest, ClosingTheWindowWhileTheDecoderSendsLosesNoStoredLap) {
    UseDecoder("AMB130_2");
    LogOn();
    SimulatedDecoderClock clock;
    QByteArray records;
    for (int i = 0; i < 50; ++i)
        records += FormatAmb130_2Record(Passing(0, uint32_t(100 + i % 5), 1000 * i, 50, 50, 0), false, clock);
    m_Pty.Write(records);
    ASSERT_TRUE(WaitFor([this] { return !Laps().isEmpty(); }));
    Frame().close();
    EXPECT_FALSE(Frame().LinkOpen());
    // Whatever was read in before the close was stored or logged, nothing was stored twice.
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM (SELECT passingtime FROM dba.lap GROUP BY passingtime "
                         "HAVING count(*) > 1) d"),
              "0");
}

TEST_F(SerialRoadTest, LineEventsAreShownAndCancelClosesThePort) {
    UseDecoder("AMB130_2");
    LogOn();
    SerialPort& port = *Frame().SerialPortControl();
    port.InjectLineEvents(LineEvents::Cts);
    ASSERT_TRUE(WaitFor([this] { return Frame().StatusText() == "Change in CTS Detected"; }));

    // OK ignores a line error: the port stays open and records still become laps.
    TestPrompter().QueueAnswer(MessageBox::IDOK);
    port.InjectLineEvents(LineEvents::Break);
    ASSERT_TRUE(WaitFor([] { return !TestPrompter().Texts().isEmpty(); }));
    EXPECT_EQ(TestPrompter().Texts(), QStringList{"Break Received\rOK to ignore, Cancel to quit"});
    m_Pty.Write("@\t20\t1\t4711\t3045.200\t12\t7\t2\txE0DE\r\n");
    ASSERT_TRUE(WaitFor([this] { return Laps().size() == 1; })) << LogText().toStdString();
    EXPECT_TRUE(Frame().LinkOpen());

    // Cancel closes it.
    TestPrompter().QueueAnswer(MessageBox::IDCANCEL);
    port.InjectLineEvents(LineEvents::Err);
    ASSERT_TRUE(WaitFor([this] { return !Frame().LinkOpen(); }));
    EXPECT_EQ(TestPrompter().Texts().last(), "Overrun Error\rOK to ignore, Cancel to quit");
    EXPECT_TRUE(m_Log.Text().contains("Overrun Error")) << m_Log.Text().toStdString();
}

TEST_F(SerialRoadTest, LostDeviceClosesTheLink) {
    UseDecoder("AMB130_2");
    LogOn();
    m_Pty.CloseMaster();
    ASSERT_TRUE(WaitFor([this] { return !Frame().LinkOpen(); })) << m_Log.Text().toStdString();
    EXPECT_FALSE(Frame().SerialPortControl()->PortOpen());
}

TEST_F(SerialRoadTest, AGarbledSignalFieldKeepsThePassingAGarbledTimeOrTransponderDropsIt) {
    UseDecoder("szAMB130");
    LogOn();
    m_Pty.Write("$0000001267002E7750xF05\r\n"   // hits garbled: stored with 0 hits
                "$0000001268002E7B381F0g\r\n"   // strength garbled: stored with 0 strength
                "$0000001269002E7G381F05\r\n"   // time garbled: dropped
                "$000000Z26A002E7B381F05\r\n"   // transponder garbled: dropped
                "$000000126B002E7F201F05\r\n"); // a good record after them
    ASSERT_TRUE(WaitFor([&] { return Laps().size() == 3; })) << LogText().toStdString();
    EXPECT_EQ(Laps(), QStringList({"4711|3045200|5|0", "4712|3046200|0|31", "4715|3047200|5|31"}));
    const QString log = m_Log.Text();
    for (const char* field : {"xF", "0g", "002E7G38", "00Z26A"})
        EXPECT_TRUE(log.contains(QStringLiteral("----%1--- is notot valid Hex").arg(field))) << field;
}

TEST_F(SerialRoadTest, LogOnAfterALostConnectionKeepsThePortAndTheRecordItHasHalfRead) {
    LogOn();
    const QByteArray record = "@\t20\t1\t4711\t3045.200\t12\t7\t2\txE0DE\r\n";
    m_Pty.Write(record.left(15));
    ASSERT_TRUE(WaitFor([this] { return !Frame().Protocol()->Buffer().isEmpty(); }));
    // The keep-alive lost the connection; the log-on timer brings it back.
    Frame().Db().UserClose();
    Frame().OnTimer(FrameTimer::LogOn);
    ASSERT_TRUE(Frame().Db().IsOpen());
    m_Pty.Write(record.mid(15));
    ASSERT_TRUE(WaitFor([this] { return Laps().size() == 1; })) << LogText().toStdString();
    EXPECT_EQ(Laps(), QStringList{"4711|3045200|12|7"});
}
