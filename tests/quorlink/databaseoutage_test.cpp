#include "quorlink/decoderprotocol.h"
#include "quorlink/logview.h"
#include "quorlink/mainframe.h"
#include "tests/db/testwindows.h"
#include "tests/quorlink/fakedecoder.h"
#include "tests/quorlink/framefixture.h"
#include "tests/quorlink/waitfor.h"
#include "tests/support/patience.h"

#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
constexpr int kKart = 4711;

// Quorlink on a server of its own that the test stops for longer than the keep-alive period, with
// a decoder on the network that goes on sending meanwhile.
class DatabaseOutageTest : public FrameFixture<PrivateDbTest> {
protected:
    DatabaseOutageTest() {
        UseTcpDecoder();
        // One kart in a long heat: every passing after the first is a 30-second lap.
        const QString heat = m_Db.Value(
            "INSERT INTO dba.activity (name, status, who_to_finish, when_to_finish, who_to_calculate_result, "
            "start, date) VALUES ('Heat', 'Running', 'Lap', '100', 'NumberOfLaps', "
            "clock_timestamp()::timestamp - interval '1 minute', current_date) RETURNING autoid");
        const QString car = m_Db.Value(
            QStringLiteral("INSERT INTO dba.car (name, number, transponder, used) VALUES ('Kart', 7, %1, 1) "
                           "RETURNING autoid")
                .arg(kKart));
        const QString person = m_Db.Value("INSERT INTO dba.person (name) VALUES ('Driver') RETURNING autoid");
        m_Db.Exec("INSERT INTO dba.participant (activity, person, car, startpos, active, finished, disq, "
                  "abandon, penaltylap) VALUES (" +
                  heat + ", " + person + ", " + car + ", 1, 1, 0, 0, 0, 0)");
    }
    ~DatabaseOutageTest() override { m_Frame.reset(); }

    static std::string Record(int lap) {
        return "@\t20\t" + std::to_string(lap) + "\t" + std::to_string(kKart) + "\t" +
               std::to_string(100 + 30 * lap) + ".000\t100\t50\t2\txE0DE\r\n";
    }
    QString Log() const { return m_Frame->GetLog().Text(); }
    QString Laps() const { return m_Db.Value("SELECT count(*) FROM dba.lap"); }
    // Runs the command of the test's server to its end without running the frame's timers: a
    // tick while the server goes away would wait inside its reconnect for a server that the test
    // cannot bring back from within that wait.
    static bool Ran(std::unique_ptr<QProcess> process) {
        return process->waitForFinished(kNeverMs) && process->exitStatus() == QProcess::NormalExit &&
               process->exitCode() == 0;
    }

    FakeDecoder m_Decoder;
    std::unique_ptr<CMainFrame> m_Frame;
};
} // namespace

TEST_F(DatabaseOutageTest, PassingsOfAnOutagePastTheKeepAliveAreStoredOnceWithTheirLapTimes) {
    WindowsGuard guard;
    auto windows = ScopedTestWindows::Install();
    m_Frame = std::make_unique<CMainFrame>(Options(m_Decoder.Port()));
    m_Frame->OnTimer(FrameTimer::LogOn);
    ASSERT_TRUE(m_Frame->Db().IsOpen()) << Log().toStdString();
    ASSERT_TRUE(WaitFor([this] { return m_Decoder.TryAccept(); }));
    // The decoder shows it is alive, as it does all the time, so the link check never drops it.
    QTimer signs;
    QObject::connect(&signs, &QTimer::timeout, [this] { m_Decoder.Send(FakeDecoder::StatusSignal()); });
    signs.start(500);
    m_Decoder.Send(FakeDecoder::StatusSignal() + Record(0));
    ASSERT_TRUE(WaitFor([this] { return Laps() == "1"; })) << Log().toStdString();

    // The server stops; the keep-alive finds the connection gone, gives up waiting for it and
    // leaves it to the log-on timer.
    ASSERT_TRUE(Ran(m_Cluster.Halt()));
    windows->cancelAfterSteps = windows->steps + 1;
    m_Frame->OnTimer(FrameTimer::KeepAlive);
    ASSERT_FALSE(m_Frame->Db().IsOpen());
    ASSERT_TRUE(m_Frame->Timers().IsActive(FrameTimer::LogOn));
    const DecoderProtocol* protocol = m_Frame->Protocol();

    // Laps driven while the server is away wait in the queue.
    m_Decoder.Send(Record(1) + Record(2));
    ASSERT_TRUE(WaitFor([this] { return m_Frame->Passings().size() == 2; })) << Log().toStdString();
    ASSERT_TRUE(Ran(m_Cluster.Resume()));
    // Two more are on their way when the log-on timer fires.
    m_Decoder.Send(Record(3) + Record(4));
    m_Frame->OnTimer(FrameTimer::LogOn);
    ASSERT_TRUE(m_Frame->Db().IsOpen()) << Log().toStdString();
    EXPECT_EQ(m_Frame->Protocol(), protocol);

    ASSERT_TRUE(WaitFor([this] { return Laps() == "5" && m_Frame->Passings().empty(); }))
        << Laps().toStdString() << " laps\n"
        << Log().toStdString();
    EXPECT_EQ(m_Db.Column("SELECT passingtime || ':' || laptime FROM dba.lap ORDER BY autoid"),
              (QStringList{"100000:0", "130000:30000", "160000:30000", "190000:30000", "220000:30000"}));
    EXPECT_TRUE(m_Frame->LinkOpen());
    EXPECT_TRUE(m_Frame->Timers().IsActive(FrameTimer::KeepAlive));
}
