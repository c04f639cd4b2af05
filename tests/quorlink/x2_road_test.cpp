#include "quorlink/logview.h"
#include "quorlink/mainframe.h"
#include "keldra/widgets/signalclose.h"
#include "quorlink/x2client.h"
#include "quorlink/x2simulatedserver.h"
#include "tests/quorlink/commlog.h"
#include "tests/quorlink/framefixture.h"
#include "tests/quorlink/signaldefaults.h"
#include "tests/quorlink/waitfor.h"

#include <QSet>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
constexpr x2::Time kMinute = 60'000'000;

// The program's window on the X2 link with the simulated timing server, whose clock the test
// moves on, against a fresh database with a running heat.
class X2RoadTest : public FrameFixture<> {
protected:
    X2RoadTest() {
        m_Profile.WriteProfileString("System", "szTCPIP_RS232", "MylapsX2");
        m_Profile.WriteProfileString("MyLapsX2", "IP", "10.1.2.3");
        m_Profile.WriteProfileString("MyLapsX2", "User", "anna");
        m_Profile.WriteProfileString("MyLapsX2", "Password", "secret");
        m_Heat = m_Db.Value("INSERT INTO dba.activity (name, status, who_to_finish, when_to_finish, "
                            "who_to_calculate_result, start, date) VALUES ('Heat', 'Running', 'Lap', '1000', "
                            "'NumberOfLaps', clock_timestamp()::timestamp, current_date) RETURNING autoid");
        Build();
    }
    // A new window with a new simulated server.
    void Build() {
        m_Frame.reset();
        auto server = std::make_unique<x2::SimulatedServer>([this] { return m_Now; });
        m_Server = server.get();
        FrameOptions options = Options();
        options.x2Sdk = std::move(server);
        m_Frame = std::make_unique<CMainFrame>(std::move(options));
    }
    ~X2RoadTest() override { m_Frame.reset(); }

    CMainFrame& Frame() { return *m_Frame; }
    QString LogText() { return Frame().GetLog().Text(); }
    // Timer 8 until the server has handed over everything it made up to now.
    void Pump() {
        for (int i = 0; i < 5; ++i)
            Frame().OnTimer(FrameTimer::X2);
    }
    std::string Laps() {
        return m_Db
            .Column("SELECT concat_ws('|', transponder, passingtime) FROM dba.lap ORDER BY passingtime, "
                    "transponder")
            .join(' ')
            .toStdString();
    }
    // The laps the server's passings in (from, to] become.
    std::string ServerLaps(x2::Time from, x2::Time to) const {
        QStringList laps;
        for (const x2::Passing& p : m_Server->History())
            if (p.utcTime > from && p.utcTime <= to)
                laps << QStringLiteral("%1|%2")
                            .arg(p.transponderId - x2::SimulatedServer::FirstTransponderId + 1)
                            .arg(p.utcTime / 1000);
        std::sort(laps.begin(), laps.end(), [](const QString& a, const QString& b) {
            const auto at = [](const QString& s) { return s.section('|', 1).toLongLong(); };
            return at(a) != at(b) ? at(a) < at(b)
                                  : a.section('|', 0, 0).toInt() < b.section('|', 0, 0).toInt();
        });
        return laps.join(' ').toStdString();
    }
    std::string Duplicates() {
        return m_Db
            .Value("SELECT count(*) FROM (SELECT 1 FROM dba.lap GROUP BY transponder, passingtime "
                   "HAVING count(*) > 1) d")
            .toStdString();
    }

    CommLogCapture m_Log;
    QString m_Heat;
    x2::Time m_Now = 1'765'540'800'000'000; // a morning in December, UTC
    x2::SimulatedServer* m_Server = nullptr;
    std::unique_ptr<CMainFrame> m_Frame;
};
} // namespace

TEST_F(X2RoadTest, LivePassingsBecomeLapsAndAResendStoresNothingTwice) {
    const x2::Time connected = m_Now;
    Frame().OnTimer(FrameTimer::LogOn);
    ASSERT_TRUE(Frame().Db().IsOpen()) << LogText().toStdString();
    Pump();
    ASSERT_TRUE(Frame().LinkOpen()) << LogText().toStdString();
    // The account of the profile's section was used.
    EXPECT_TRUE(LogText().contains("User anna (simulated server) connected to 10.1.2.3"))
        << LogText().toStdString();

    // Three minutes of racing: every live passing becomes a lap of the heat, nothing of the past.
    m_Now += 3 * kMinute;
    Pump();
    const std::string live = ServerLaps(connected, m_Now);
    ASSERT_GE(std::count(live.begin(), live.end(), ' ') + 1, 8 * 3);
    EXPECT_EQ(Laps(), live) << LogText().toStdString();
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM dba.lap l LEFT JOIN dba.participant p ON p.autoid = "
                         "l.participant WHERE p.activity IS DISTINCT FROM " +
                         m_Heat),
              "0");
    EXPECT_EQ(m_Db.Value("SELECT count(DISTINCT participant) FROM dba.lap"), "8");

    // History and live from ten minutes back: the stored passings come again and are dropped, the
    // race goes on.
    m_Asker.QueueResend({1000, 10, 30});
    Frame().OnCommand(X2Command::ResendContinue);
    Pump();
    EXPECT_EQ(Laps(), live);
    EXPECT_TRUE(
        LogText().contains("Request passings from 10 minutes ago and 0 minutes later (history only)"));
    EXPECT_TRUE(LogText().contains("Passing already registered"));
    m_Now += kMinute;
    Pump();
    EXPECT_EQ(Laps(), ServerLaps(connected, m_Now));
    EXPECT_EQ(Duplicates(), "0");

    // History only, of a window that ended ten minutes ago: the link warns that it is in resend
    // mode, the live passings meanwhile are dropped, and still nothing is stored twice.
    const std::string before = Laps();
    m_Asker.QueueResend({1000, 20, 10});
    Frame().OnCommand(X2Command::Resend);
    Pump();
    EXPECT_TRUE(Frame().X2().IsHistoryOnly());
    Frame().OnTimer(FrameTimer::LinkStatus);
    EXPECT_TRUE(LogText().contains("Warning we are in resend mode. Port/Close Port/Open to go back.\r\n"));
    m_Now += kMinute;
    Pump();
    EXPECT_EQ(Laps(), before);
    EXPECT_EQ(Duplicates(), "0");

    // Closing and opening the port goes back to live passings.
    Frame().OnCommand(FrameCommand::PortOpen);
    EXPECT_FALSE(Frame().LinkOpen());
    const x2::Time reopened = m_Now;
    Frame().OnCommand(FrameCommand::PortOpen);
    Pump();
    EXPECT_FALSE(Frame().X2().IsHistoryOnly());
    m_Now += kMinute;
    Pump();
    EXPECT_EQ(Laps(), before + ' ' + ServerLaps(reopened, m_Now));
    EXPECT_EQ(Duplicates(), "0");
}

// Passings that the server made after the last delivery are taken as the link closes. With no
// heat to store them in they wait in the window's queue, which the pump hands nothing more to;
// the signal's close writes every one to the error log.
TEST_F(X2RoadTest, ASignalTakesThePassingsTheServerStillHolds) {
    SignalDefaults defaults;
    m_Db.Exec("UPDATE dba.activity SET status = 'Prepared' WHERE autoid = " + m_Heat);
    for (const int signal : SignalDefaults::kSignals) {
        SCOPED_TRACE(strsignal(signal));
        Build();
        WaitLoggedOff();
        const x2::Time connected = m_Now;
        Frame().OnTimer(FrameTimer::LogOn);
        ASSERT_TRUE(Frame().Db().IsOpen()) << LogText().toStdString();
        InsertionSettings settings = Frame().Inserter().Settings();
        settings.bufferPassings = true;
        Frame().Inserter().SetSettings(settings);
        Pump();
        m_Now += 2 * kMinute;
        Pump();
        ASSERT_FALSE(Frame().Passings().empty());
        SignalClose closer([this] { Frame().CloseBySignal(); });
        Frame().show();
        m_Now += 2 * kMinute;
        kill(getpid(), signal);
        ASSERT_TRUE(WaitFor([this] { return !Frame().isVisible(); })) << LogText().toStdString();
        const QString log = m_Log.Text();
        int made = 0, loggedOnce = 0;
        for (const x2::Passing& p : m_Server->History()) {
            if (p.utcTime <= connected || p.utcTime > m_Now)
                continue;
            ++made;
            loggedOnce += log.count(QStringLiteral("Transponder = %1 Passingtime =%2 ")
                                        .arg(p.transponderId - x2::SimulatedServer::FirstTransponderId + 1)
                                        .arg(p.utcTime / 1000)) == 1;
        }
        EXPECT_GE(made, 8 * 3);
        EXPECT_EQ(loggedOnce, made);
        EXPECT_EQ(m_Db.Value("SELECT count(*) FROM dba.lap"), "0");
    }
}

TEST_F(X2RoadTest, NewAccountIsStoredInTheProfileAndUsedAtTheNextPortOpen) {
    Frame().OnTimer(FrameTimer::LogOn);
    Pump();
    ASSERT_TRUE(Frame().LinkOpen());
    Frame().OnCommand(FrameCommand::PortOpen);
    ASSERT_FALSE(Frame().LinkOpen());

    m_Asker.Queue("bo");
    Frame().OnCommand(X2Command::SetUser);
    m_Asker.Queue("192.168.001.010");
    Frame().OnCommand(X2Command::SetIp);
    EXPECT_EQ(m_Asker.m_Asked, (QStringList{"X2 SetUser=anna", "X2 SetIp=10.1.2.3"}));
    EXPECT_EQ(m_Profile.GetProfileString("MyLapsX2", "User"), "bo");
    EXPECT_EQ(m_Profile.GetProfileString("MyLapsX2", "IP"), "192.168.1.10");
    EXPECT_EQ(m_Profile.GetProfileString("MyLapsX2", "Password"), "secret");
    // The settings wait for the port.
    Pump();
    EXPECT_FALSE(Frame().LinkOpen());

    Frame().OnCommand(FrameCommand::PortOpen);
    Pump();
    EXPECT_TRUE(Frame().LinkOpen());
    EXPECT_TRUE(LogText().contains("User bo (simulated server) connected to 192.168.1.10"))
        << LogText().toStdString();
}

TEST_F(X2RoadTest, ResendWithoutAHeatStoresNoLapOfNoHeatTwice) {
    m_Db.Exec("DELETE FROM dba.activity");
    const x2::Time connected = m_Now;
    Frame().OnTimer(FrameTimer::LogOn);
    Pump();
    ASSERT_TRUE(Frame().LinkOpen());
    m_Now += 2 * kMinute;
    Pump();
    const std::string live = ServerLaps(connected, m_Now);
    EXPECT_EQ(Laps(), live);

    // The stored passings come again with those of the five minutes before the connection.
    m_Asker.QueueResend({1000, 7, 0});
    Frame().OnCommand(X2Command::ResendContinue);
    Pump();
    EXPECT_EQ(Laps(), ServerLaps(m_Now - 7 * kMinute, m_Now));
    EXPECT_EQ(Duplicates(), "0");
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM dba.lap WHERE participant IS NOT NULL"), "0");
}

TEST_F(X2RoadTest, LogOnAfterALostConnectionKeepsTheLinkAndStoresWhatCameMeanwhileOnce) {
    const x2::Time connected = m_Now;
    Frame().OnTimer(FrameTimer::LogOn);
    Pump();
    ASSERT_TRUE(Frame().LinkOpen());
    m_Now += kMinute;
    Pump();
    // The keep-alive lost the connection; the race goes on until the log-on timer brings it back.
    Frame().Db().UserClose();
    m_Now += kMinute;
    Pump();
    Frame().OnTimer(FrameTimer::LogOn);
    ASSERT_TRUE(Frame().Db().IsOpen());
    EXPECT_TRUE(Frame().LinkOpen());
    Pump();
    EXPECT_EQ(LogText().count("connected to 10.1.2.3"), 1) << "the link was not made again";
    EXPECT_EQ(Laps(), ServerLaps(connected, m_Now)) << LogText().toStdString();
    EXPECT_EQ(Duplicates(), "0");
}
