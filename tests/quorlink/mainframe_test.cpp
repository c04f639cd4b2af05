/*
 * Runs the main window as a whole against a live database, a decoder on loopback and, in some
 * tests, the socket of a timing program, and checks what comes out at the far ends. A decoder
 * record travels over the link into the insertion, becomes a row of dba.lap and goes out as a
 * packet on the lap port. Tests call OnTimer and OnCommand directly to choose the moment of a
 * tick, while WaitFor lets the window's own timers and sockets work in between. Frame() builds the
 * window on first use, so tests with their own options or profile entries set them before that.
 */
#include "keldra/util/generalsettings.h"
#include "quorlink/decoderprotocol.h"
#include "quorlink/lappackets.h"
#include "quorlink/logview.h"
#include "quorlink/mainframe.h"
#include "quorlink/simformat.h"
#include "quorlink/simulationdlg.h"
#include "tests/db/testwindows.h"
#include "tests/quorlink/fakedecoder.h"
#include "tests/quorlink/framefixture.h"
#include "tests/quorlink/waitfor.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// The program's window with a decoder on loopback.
class FrameTest : public FrameFixture<> {
protected:
    FrameTest() { UseTcpDecoder(); }

    // The window is built on the first call and then kept, so decoderPort counts only on that
    // call; later calls return the same window whatever they pass. Zero stands for the fake
    // decoder's port. After m_Frame.reset() the next call builds a new window on the same fixture,
    // which is how a restart is played.
    CMainFrame& Frame(int decoderPort = 0) {
        if (!m_Frame)
            m_Frame = std::make_unique<CMainFrame>(Options(decoderPort ? decoderPort : m_Decoder.Port()));
        return *m_Frame;
    }
    QString LogText() { return Frame().GetLog().Text(); }
    // Log-on as the timer does it, then the decoder's greeting once the link knocks.
    void LogOnWithDecoder() {
        // Calling the handler spares the 5 s period of the log-on timer. The accept has to come
        // before the send, because the status signal needs a connection to travel on.
        Frame().OnTimer(FrameTimer::LogOn);
        ASSERT_TRUE(Frame().Db().IsOpen()) << LogText().toStdString();
        ASSERT_TRUE(WaitFor([this] { return m_Decoder.TryAccept(); }));
        m_Decoder.Send(FakeDecoder::StatusSignal());
        ASSERT_TRUE(WaitFor([this] { return Frame().LinkOpen(); }));
    }

    // The server goes away; a passing that arrives meanwhile is stored once it is back. The
    // actions are queued one at each attempt of the insertion's reconnect wait, so they run
    // inside it, and the server comes back after the last of them.
    bool InsertThroughAReconnectWait(std::vector<std::function<void()>> duringWait) {
        // The record sent at the end gives the insertion work that meets the ended backend and so
        // begins the wait. The lap table must be empty beforehand, because success is judged by a
        // count of exactly one.
        WindowsGuard guard;
        auto windows = ScopedTestWindows::Install();
        bool back = false;
        // With two caller actions the list now has three entries: attempts 1 and 2 run the
        // caller's and attempt 3 lets the server back, so the wait cannot end before the caller's
        // actions have had their turn.
        duringWait.push_back([&] {
            m_Db.AllowConnections(true);
            back = true;
        });
        // Steps must count from 1, hence the index step - 1; attempts past the end of the list
        // queue nothing. The zero timer hands the action to the event loop instead of running it
        // inside the callback, so it arrives as a timer tick or a menu command would.
        windows->onStep = [&](int step) {
            if (step <= int(duringWait.size()))
                QTimer::singleShot(0, duringWait[size_t(step - 1)]);
        };
        // New connections are refused before the backend is ended. The other way round the
        // insertion could reconnect at its first attempt, and there would be no wait for the
        // actions to run in.
        m_Db.AllowConnections(false);
        m_Db.Terminate(Frame().Db().BackendPid());
        m_Decoder.Send("@\t20\t1\t4711\t100.000\t100\t50\t2\txE0DE\r\n");
        return WaitFor([&] { return back && m_Db.Value("SELECT count(*) FROM dba.lap") == "1"; });
    }

    // Members are destroyed in reverse order, so the window goes first, while the decoder and the
    // fixture's own members still exist. Variables local to a test die before the window, which is
    // why tests that lend it a clock reset m_Frame themselves.
    FakeDecoder m_Decoder;
    std::unique_ptr<CMainFrame> m_Frame;
};
} // namespace

TEST_F(FrameTest, LogsOnServesTheLapPortAndOpensTheDecoderLink) {
    EXPECT_TRUE(Frame().Timers().IsActive(FrameTimer::LogOn));
    EXPECT_EQ(Frame().Timers().Interval(FrameTimer::LogOn), 5000);
    EXPECT_EQ(Frame().Timers().Interval(FrameTimer::LinkStatus), 10000);
    EXPECT_TRUE(Frame().windowTitle().startsWith("Quorlink "));
    LogOnWithDecoder();
    EXPECT_TRUE(Frame().Db().bIsUser("ZENDOR"));
    EXPECT_TRUE(LogText().startsWith("Connected to database\r\n"));
    EXPECT_FALSE(Frame().Timers().IsActive(FrameTimer::LogOn));
    EXPECT_EQ(Frame().Timers().Interval(FrameTimer::KeepAlive), 20000);
    EXPECT_EQ(Frame().Timers().Interval(FrameTimer::LapServer), 200);
    EXPECT_EQ(Frame().Timers().Interval(FrameTimer::TcpDecoder), 100);
    EXPECT_TRUE(Frame().GetLapServer().LocalServerRunning());
    EXPECT_TRUE(LogText().contains(
        QStringLiteral("TCP connected to IP=127.0.0.1 Port=%1\r\n").arg(m_Decoder.Port())));
    ASSERT_TRUE(WaitFor([this] { return LogText().contains("Received status signal from decoder=20\r\n"); }));

    // A timing program that connects is greeted with the database's name.
    const int client = loopback::Connect(uint16_t(Frame().GetLapServer().GetPort()));
    ASSERT_GE(client, 0);
    std::string greeting;
    // The reads are gathered until the closing tag, since the greeting may come in pieces.
    // Comparing the whole text also shows that nothing was sent ahead of it.
    ASSERT_TRUE(WaitFor([&] {
        greeting += loopback::ReadFor(client, 1);
        return greeting.find("</root>\n") != std::string::npos;
    }));
    EXPECT_EQ(greeting, BuildGreetingPacket(m_Db.Name()));
    ::close(client);
}

TEST_F(FrameTest, SecondQuorlinkOfTheDatabaseIsRefusedForGood) {
    // This session must be open before the window's tick and stay open to the end, as it is what
    // the window runs into. The log-on timer then stops for good, whereas a refused connection
    // keeps the 5 s period and a log-on that fails half-way is tried again after 15 s.
    CKalveroDB other;
    ASSERT_TRUE(other.OpenZendor());
    Frame().OnTimer(FrameTimer::LogOn);
    EXPECT_EQ(TestPrompter().Texts(), QStringList{"Quorlink is already logged on"});
    EXPECT_FALSE(Frame().Db().IsOpen());
    EXPECT_FALSE(Frame().Timers().IsActive(FrameTimer::LogOn));
    EXPECT_FALSE(Frame().Timers().IsActive(FrameTimer::KeepAlive));
    EXPECT_FALSE(Frame().GetLapServer().LocalServerRunning());
}

TEST_F(FrameTest, RefusedLogOnIsShownAndTriedAgain) {
    m_Db.AllowConnections(false);
    Frame().OnTimer(FrameTimer::LogOn);
    EXPECT_FALSE(Frame().Db().IsOpen());
    EXPECT_EQ(Frame().Timers().Interval(FrameTimer::LogOn), 5000); // a refusal keeps the period
    EXPECT_FALSE(LogText().isEmpty());                             // and is shown
    m_Db.AllowConnections(true);
    Frame().OnTimer(FrameTimer::LogOn);
    EXPECT_TRUE(Frame().Db().IsOpen());
    EXPECT_TRUE(LogText().endsWith("Connected to database\r\n"));
}

TEST_F(FrameTest, LogOnThatStopsHalfWayClosesAndTriesAgain) {
    // The connection itself succeeds and a later step of the log-on fails, so the window has to
    // close what it already opened and must not start the keep-alive. The log-on period goes from
    // 5000 to 15000 ms.
    m_Db.Exec("UPDATE tracklicens SET used = 0");
    Frame().OnTimer(FrameTimer::LogOn);
    EXPECT_FALSE(Frame().Db().IsOpen());
    EXPECT_TRUE(LogText().endsWith("Can't get lap time and granted user from tracklicens\r\n"))
        << LogText().toStdString();
    EXPECT_EQ(Frame().Timers().Interval(FrameTimer::LogOn), 15000);
    EXPECT_FALSE(Frame().Timers().IsActive(FrameTimer::KeepAlive));
    m_Db.Exec("UPDATE tracklicens SET used = 1");
    Frame().OnTimer(FrameTimer::LogOn);
    EXPECT_TRUE(Frame().Db().IsOpen());
    EXPECT_TRUE(Frame().Timers().IsActive(FrameTimer::KeepAlive));
}

TEST_F(FrameTest, KeepAliveNoticesALostServerAndLogsOnAgainWhenItReturns) {
    WindowsGuard guard;
    auto windows = ScopedTestWindows::Install();
    Frame().OnTimer(FrameTimer::LogOn);
    ASSERT_TRUE(Frame().Db().IsOpen());

    // A server that comes back at once: the statement is run again, nothing else happens.
    m_Db.Terminate(Frame().Db().BackendPid());
    Frame().OnTimer(FrameTimer::KeepAlive);
    EXPECT_TRUE(Frame().Db().IsOpen());
    EXPECT_FALSE(LogText().contains("Connection to database closed"));

    // One that stays away until the wait is cancelled.
    windows->cancelAfterMs = 300;
    m_Db.AllowConnections(false);
    m_Db.Terminate(Frame().Db().BackendPid());
    Frame().OnTimer(FrameTimer::KeepAlive);
    EXPECT_FALSE(Frame().Db().IsOpen());
    EXPECT_TRUE(LogText().endsWith("Connection to database closed\r\n")) << LogText().toStdString();
    EXPECT_EQ(Frame().Timers().Interval(FrameTimer::LogOn), 15000);
    EXPECT_FALSE(Frame().Timers().IsActive(FrameTimer::KeepAlive));

    m_Db.AllowConnections(true);
    Frame().OnTimer(FrameTimer::LogOn);
    EXPECT_TRUE(Frame().Db().IsOpen());
    EXPECT_TRUE(LogText().endsWith("Connected to database\r\n"));
}

TEST_F(FrameTest, TimersThatComeDuringTheInsertionsReconnectWaitLeaveTheDatabaseToIt) {
    LogOnWithDecoder();
    bool keepAliveRan = false, refreshRan = false;
    const auto keepAlive = [&] {
        Frame().OnTimer(FrameTimer::KeepAlive);
        keepAliveRan = true;
    };
    const auto refresh = [&] {
        // The refresh tick stamps only what changed; without a raised flag it would have no reason
        // to use the database and the test would show nothing.
        Frame().Inserter().Flags().lapInserted = true;
        Frame().OnTimer(FrameTimer::Refresh);
        refreshRan = true;
    };
    ASSERT_TRUE(InsertThroughAReconnectWait({keepAlive, refresh})) << LogText().toStdString();
    // Proves that both ticks ran inside the wait; the checks below would hold just as well if they
    // had never come.
    ASSERT_TRUE(keepAliveRan && refreshRan);
    // Neither took the closed connection for a lost server, nor failed on it.
    EXPECT_TRUE(Frame().Db().IsOpen());
    EXPECT_TRUE(Frame().Timers().IsActive(FrameTimer::KeepAlive));
    EXPECT_FALSE(Frame().Timers().IsActive(FrameTimer::LogOn));
    EXPECT_FALSE(LogText().contains("Connection to database closed")) << LogText().toStdString();
    EXPECT_FALSE(LogText().contains("Not connected")) << LogText().toStdString();
}

TEST_F(FrameTest, CommandsThatComeDuringTheInsertionsReconnectWaitLeaveTheDatabaseToIt) {
    LogOnWithDecoder();
    const bool buffering = Frame().IsCommandChecked(FrameCommand::BufferPassings);
    const QString rate = m_Db.Value("SELECT value FROM generalsetting WHERE autoid = 31");
    bool commandsRan = false;
    const auto commands = [&] {
        // The menu entry is disabled during the wait, but the loop below calls OnCommand directly,
        // so the handlers have to turn the commands down themselves. The queued 250 is ready for
        // the listener rate: were the question asked, m_Asked would show it and row 31 could
        // change.
        EXPECT_FALSE(Frame().IsCommandEnabled(FrameCommand::BufferPassings));
        m_Asker.Queue(QStringLiteral("250"));
        for (const int command : {int(FrameCommand::BufferPassings), int(FrameCommand::NewParticipantActive),
                                  int(FrameCommand::ListenerRate), int(FrameCommand::Simulate)})
            Frame().OnCommand(command);
        commandsRan = true;
    };
    ASSERT_TRUE(InsertThroughAReconnectWait({commands})) << LogText().toStdString();
    ASSERT_TRUE(commandsRan);
    // The wait kept the connection to itself: no setting was written half-way, no question asked.
    EXPECT_TRUE(Frame().Db().IsOpen());
    EXPECT_EQ(Frame().IsCommandChecked(FrameCommand::BufferPassings), buffering);
    EXPECT_EQ(m_Db.Value("SELECT value FROM generalsetting WHERE autoid = 31"), rate);
    EXPECT_TRUE(m_Asker.m_Asked.isEmpty()) << m_Asker.m_Asked.join('|').toStdString();
    EXPECT_FALSE(LogText().contains("Connection to database closed")) << LogText().toStdString();
    EXPECT_FALSE(LogText().contains("Not connected")) << LogText().toStdString();

    // Once the server is back the same command does its work.
    EXPECT_TRUE(Frame().IsCommandEnabled(FrameCommand::BufferPassings));
    Frame().OnCommand(FrameCommand::BufferPassings);
    EXPECT_NE(Frame().IsCommandChecked(FrameCommand::BufferPassings), buffering);
}

TEST_F(FrameTest, LogOnAgainOpensTheLinkOnlyWhenItWasClosedOrChangedInTheMenus) {
    LogOnWithDecoder();
    // The keep-alive lost the connection; the log-on timer brings it back.
    const auto logOnAgain = [this] {
        Frame().Db().UserClose();
        Frame().OnTimer(FrameTimer::LogOn);
        ASSERT_TRUE(Frame().Db().IsOpen());
    };
    // The address of the protocol object serves as the identity of the link: the same pointer
    // after a log-on means the link was kept, another one that it was made anew.
    const DecoderProtocol* protocol = Frame().Protocol();
    logOnAgain();
    EXPECT_EQ(Frame().Protocol(), protocol) << "a link that serves is kept";
    EXPECT_TRUE(Frame().LinkOpen());

    // Once the menu has changed the decoder type, a working link is no longer reason enough to
    // keep it: the next log-on has to bring a protocol of the new type.
    Frame().OnCommand(FrameCommand::DecoderAmb130);
    logOnAgain();
    ASSERT_NE(Frame().Protocol(), protocol);
    EXPECT_EQ(Frame().Protocol()->Name(), "szAMB130");

    Frame().CloseLink();
    protocol = Frame().Protocol();
    logOnAgain();
    EXPECT_NE(Frame().Protocol(), protocol);
    EXPECT_TRUE(Frame().Timers().IsActive(FrameTimer::TcpDecoder));
}

TEST_F(FrameTest, ListenerRateZeroStartsNoLapServer) {
    // Zero is a setting and not a failure: the log-on succeeds, but neither the lap server nor its
    // timer starts. The row has to be changed before the tick that reads it.
    m_Db.Exec("UPDATE generalsetting SET value = '0' WHERE autoid = 31");
    Frame().OnTimer(FrameTimer::LogOn);
    ASSERT_TRUE(Frame().Db().IsOpen());
    EXPECT_FALSE(Frame().GetLapServer().LocalServerRunning());
    EXPECT_FALSE(Frame().Timers().IsActive(FrameTimer::LapServer));
}

TEST_F(FrameTest, SilentDecoderIsShownDisconnectedAndItsLinkDropped) {
    Frame().OnTimer(FrameTimer::LogOn);
    ASSERT_TRUE(Frame().Db().IsOpen());
    ASSERT_TRUE(WaitFor([this] { return m_Decoder.TryAccept(); }));
    EXPECT_EQ(Frame().LogColour(), QColor(255, 50, 50));
    // A link-status tick counts as 10 s in the text, however little time has really passed. Two
    // silent ticks give 10 and then 20, and the first tick after a sign of life starts again at 10
    // under Connected.
    Frame().OnTimer(FrameTimer::LinkStatus);
    EXPECT_EQ(Frame().StatusText(), " DISCONNECTED 10 seconds");
    EXPECT_TRUE(LogText().endsWith(" DISCONNECTED 10 seconds\r\n"));
    // The first silent tick drops the link so that it is made again.
    ASSERT_TRUE(WaitFor([this] { return m_Decoder.ClientClosed(); }));
    m_Decoder.Forget();
    Frame().OnTimer(FrameTimer::LinkStatus);
    EXPECT_EQ(Frame().StatusText(), " DISCONNECTED 20 seconds");
    ASSERT_TRUE(WaitFor([this] { return m_Decoder.TryAccept(); }));
    m_Decoder.Send(FakeDecoder::StatusSignal());
    ASSERT_TRUE(WaitFor([this] { return Frame().LinkOpen(); }));
    ASSERT_TRUE(WaitFor([this] { return Frame().Protocol()->IsAlive(); }));
    Frame().OnTimer(FrameTimer::LinkStatus);
    EXPECT_EQ(Frame().StatusText(), "Connected 10 seconds");
    EXPECT_EQ(Frame().LogColour(), QColor(100, 255, 100));
}

TEST_F(FrameTest, ALinkHeldPastItsGapIsReadBeforeItIsJudged) {
    std::chrono::steady_clock::time_point now{};
    FrameOptions options = Options(m_Decoder.Port());
    // The link is judged by this clock, so adding 11 s to now makes its last sign of life look old
    // at once, while hardly any real time passes.
    options.decoderClock = [&] { return now; };
    m_Frame = std::make_unique<CMainFrame>(std::move(options));
    LogOnWithDecoder();
    Frame().OnTimer(FrameTimer::LinkStatus);
    ASSERT_EQ(Frame().StatusText(), "Connected 10 seconds");
    // The program is held past the gap while the decoder goes on: its passing and signs of life
    // wait unread on the line when the link is judged.
    now += std::chrono::seconds(11);
    m_Decoder.Send(FakeDecoder::StatusSignal() + "@\t20\t1\t4711\t3045.2\t12\t7\t2\txE0DE\r\n" +
                   FakeDecoder::StatusSignal());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    // Only sleeps here: WaitFor would let the window's timers run, and they could empty the line
    // before the tick under test. The loop ends when the bytes have arrived but are still unread.
    while (!m_Decoder.AllReceived() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(m_Decoder.AllReceived());
    Frame().OnTimer(FrameTimer::LinkStatus);
    EXPECT_EQ(Frame().StatusText(), "Connected 20 seconds");
    EXPECT_FALSE(m_Decoder.ClientClosed());
    EXPECT_TRUE(WaitFor([this] { return m_Db.Value("SELECT count(*) FROM dba.lap") == "1"; }))
        << LogText().toStdString();
    EXPECT_FALSE(LogText().contains("DISCONNECTED"));
    m_Frame.reset(); // before the clock it reads
}

TEST_F(FrameTest, DecoderRecordsWithoutAHeatAreStoredAsLapsOfNoHeat) {
    LogOnWithDecoder();
    // The first record carries decoder 20, transponder 4711, 3045.2 s, strength 12 and hit 7.
    // Times are stored in milliseconds, so 3045.2 becomes 3045200. With no heat the participant
    // stays NULL and the status is 6, where the laps of a driver in a heat get 0.
    m_Decoder.Send("@\t20\t1\t4711\t3045.2\t12\t7\t2\txE0DE\r\n@\t20\t2\t4712\t3046.0\t13\t8\t2\txE0DE\r\n");
    ASSERT_TRUE(WaitFor([this] { return m_Db.Value("SELECT count(*) FROM dba.lap") == "2"; }));
    EXPECT_EQ(
        m_Db.Column("SELECT concat_ws('|', coalesce(participant::text, 'NULL'), transponder, passingtime, "
                    "strength, hit, status) FROM dba.lap ORDER BY autoid"),
        (QStringList{"NULL|4711|3045200|12|7|6", "NULL|4712|3046000|13|8|6"}));
    EXPECT_TRUE(Frame().Passings().empty());
}

TEST_F(FrameTest, ResetRequestOfATimingProgramClearsTheDecodersPassings) {
    LogOnWithDecoder();
    const int client = loopback::Connect(uint16_t(Frame().GetLapServer().GetPort()));
    ASSERT_GE(client, 0);
    // The request comes in on the lap port and its effect goes out on the decoder link, so the
    // test stands at both ends and needs the link open first.
    ASSERT_TRUE(loopback::SendAll(client, "<?xml version=\"1.0\" ?>\n<root>RESETPASSSINGS</root>\n"));
    std::string got;
    ASSERT_TRUE(WaitFor([&] {
        got += m_Decoder.Read(1);
        return got.find("\x01?\t20\t0\t12\t0\t\t\r\n") != std::string::npos;
    })) << got;
    ::close(client);
}

TEST_F(FrameTest, ClosingWithQueuedPassingsAndCancelKeepsTheWindowAndTheQueue) {
    Frame().Passings().emplace_back(1, 4711, 1000, 10, 10, 0);
    TestPrompter().QueueAnswer(MessageBox::IDCANCEL);
    // A QCloseEvent starts out accepted, so a false isAccepted proves that the window refused the
    // close. The queued cancel answers the first question only; the second close gets the
    // prompter's own answer, which lets it go on and empties the queue.
    QCloseEvent cancelled;
    QCoreApplication::sendEvent(&Frame(), &cancelled);
    EXPECT_FALSE(cancelled.isAccepted());
    EXPECT_EQ(Frame().Passings().size(), 1u);
    QCloseEvent ok;
    QCoreApplication::sendEvent(&Frame(), &ok);
    EXPECT_TRUE(ok.isAccepted());
    EXPECT_TRUE(Frame().Passings().empty());
}

TEST_F(FrameTest, MenuSettingsAreKeptInTheProfile) {
    Frame().OnCommand(FrameCommand::Log);
    Frame().OnCommand(FrameCommand::DecoderAmb20);
    Frame().OnCommand(FrameCommand::LinkX2);
    Frame().OnCommand(FrameCommand::StaticIp);
    // The defaults passed to GetProfileInt are the opposite of the expected values, 0 against 1
    // and 1 against 0, so a key that was never written fails the test.
    EXPECT_EQ(m_Profile.GetProfileInt("System", "Log", 0), 1);
    EXPECT_EQ(m_Profile.GetProfileString("System", "System"), "szAMB20");
    EXPECT_EQ(m_Profile.GetProfileString("System", "szTCPIP_RS232"), "MylapsX2");
    EXPECT_EQ(m_Profile.GetProfileInt("System", "TCPStaticIp", 1), 0);
    EXPECT_TRUE(Frame().IsCommandChecked(FrameCommand::DecoderAmb20));
    EXPECT_FALSE(Frame().IsCommandChecked(FrameCommand::DecoderAmb130_2));
    EXPECT_TRUE(Frame().IsCommandChecked(FrameCommand::LinkX2));
}

TEST_F(FrameTest, DecoderPassingsBecomeLapsLapPacketsAndAFinishedHeat) {
    // Stamps belong to the user the upgrade's seed rows bring.
    m_Db.Exec("INSERT INTO granteduser (granteduser) VALUES ('KALVEROROOT')");
    // A heat of two laps with one driver; the first passing counts as a lap (setting 7).
    const QString heat = m_Db.Value("INSERT INTO dba.activity (name, status, who_to_finish, when_to_finish, "
                                    "who_to_calculate_result, start, "
                                    "date) VALUES ('Heat', 'Running', 'Lap', '2', 'NumberOfLaps', "
                                    "clock_timestamp()::timestamp - interval "
                                    "'1 minute', current_date) RETURNING autoid");
    const QString car =
        m_Db.Value("INSERT INTO dba.car (name, number, transponder, used) VALUES ('Kart', 7, 4711, 1) "
                   "RETURNING autoid");
    const QString person = m_Db.Value("INSERT INTO dba.person (name) VALUES ('Driver') RETURNING autoid");
    const QString participant =
        m_Db.Value("INSERT INTO dba.participant (activity, person, car, startpos, active, finished, disq, "
                   "abandon, penaltylap) "
                   "VALUES (" +
                   heat + ", " + person + ", " + car + ", 1, 1, 0, 0, 0, 0) RETURNING autoid");
    LogOnWithDecoder();

    // A timing program, greeted before anything else.
    const int client = loopback::Connect(uint16_t(Frame().GetLapServer().GetPort()));
    ASSERT_GE(client, 0);
    std::string received;
    // Counts closing tags over everything received so far, so a packet split between two reads
    // counts once it is complete and none counts twice. The greeting is packet 1, the two laps are
    // 2 and 3.
    const auto packets = [&] {
        received += loopback::ReadFor(client, 1);
        size_t count = 0;
        for (size_t at = received.find("</root>\n"); at != std::string::npos;
             at = received.find("</root>\n", at + 1))
            ++count;
        return count;
    };
    // The greeting shows that the lap server has taken the client on, so the packets of the coming
    // laps can reach it.
    ASSERT_TRUE(WaitFor([&] { return packets() == 1; }));

    const QString since = m_Db.Value("SELECT clock_timestamp()::timestamp");
    m_Decoder.Send("@\t20\t1\t4711\t100.000\t100\t50\t2\txE0DE\r\n"
                   "@\t20\t2\t4711\t130.500\t100\t50\t2\txE0DE\r\n");
    ASSERT_TRUE(WaitFor([&] { return packets() == 3; })) << LogText().toStdString();
    // The first lap has none before it and gets lap time 0; the second gets 130500 - 100000 =
    // 30500 ms. Transponder 4711 leads from the record to the kart and so to the participant.
    EXPECT_EQ(
        m_Db.Column(
            "SELECT concat_ws('|', participant, transponder, passingtime, laptime, status) FROM dba.lap "
            "ORDER BY autoid"),
        (QStringList{participant + "|4711|100000|0|0", participant + "|4711|130500|30500|0"}));
    EXPECT_EQ(m_Db.Value("SELECT finished FROM dba.participant WHERE autoid = " + participant), "1");
    EXPECT_EQ(m_Db.Value("SELECT status FROM dba.activity WHERE autoid = " + heat), "Finished");
    EXPECT_NE(received.find("<transponder>4711</transponder>"), std::string::npos);
    EXPECT_NE(received.find("<LapTime>30500</LapTime>"), std::string::npos);
    EXPECT_TRUE(Frame().Passings().empty());

    // The refresh timer stamps what changed, one type per tick, and stops.
    ASSERT_TRUE(WaitFor([&] {
        Frame().OnTimer(FrameTimer::Refresh);
        return !Frame().Timers().IsActive(FrameTimer::Refresh);
    }));
    // With one type per tick each stamp has its own time, so sorting by refreshed gives the order
    // of stamping: the laps, then the participant, then the heat.
    EXPECT_EQ(m_Db.Column("SELECT type FROM dba.refresh WHERE name = 'ROOT' AND refreshed >= '" + since +
                          "' ORDER BY refreshed"),
              (QStringList{"LAP", "U_PARTICIPANT", "U_ACTIVITY"}));
    ::close(client);
}

TEST_F(FrameTest, SimulatedDecoderClockPastThe32BitLimitLosesNoLap) {
    m_Db.Exec(
        "INSERT INTO dba.activity (name, status, who_to_finish, when_to_finish, who_to_calculate_result, "
        "start, date) VALUES ('Heat', 'Running', 'Lap', '100', 'NumberOfLaps', clock_timestamp()::timestamp, "
        "current_date)");
    LogOnWithDecoder();
    // A minute of simulated laps: the decoder clock passes 2^31 after 20 s.
    SimulatedDecoderClock clock;
    std::string records;
    // Six records, at 0, 12, 24, 36, 48 and 60 s. The first two lie below 2^31 and the other four
    // above it, so a clock kept in 32 signed bits would turn negative at the third, and that
    // passing would look older than the one before.
    for (int64_t t = 0; t <= 60000; t += 12000)
        records += FormatAmb130_2Record(Passing(0, 3, t, 50, 50, 0), false, clock).toStdString();
    m_Decoder.Send(records);
    ASSERT_TRUE(WaitFor([this] { return m_Db.Value("SELECT count(*) FROM dba.lap") == "6"; }))
        << LogText().toStdString();
    const QStringList times = m_Db.Column("SELECT passingtime FROM dba.lap ORDER BY autoid");
    for (int i = 0; i < times.size(); ++i)
        EXPECT_EQ(times[i].toLongLong(), SimulatedDecoderClock::Start + 12000 * i);
    // The first lap has lap time 0 and is left out. The others come to 12000, also the one from 12
    // s to 24 s that crosses the limit.
    EXPECT_EQ(m_Db.Column("SELECT DISTINCT laptime FROM dba.lap WHERE laptime > 0"), QStringList{"12000"});
    EXPECT_FALSE(LogText().contains("already registered"));
}

TEST_F(FrameTest, X2LinkConnectsThroughItsTimer) {
    m_Profile.WriteProfileString("System", "szTCPIP_RS232", "MylapsX2");
    Frame().OnTimer(FrameTimer::LogOn);
    ASSERT_TRUE(Frame().Db().IsOpen());
    EXPECT_EQ(Frame().Timers().Interval(FrameTimer::X2), 100);
    EXPECT_FALSE(Frame().Timers().IsActive(FrameTimer::TcpDecoder));
    ASSERT_TRUE(WaitFor([this] { return Frame().LinkOpen(); }));
    Frame().OnTimer(FrameTimer::LinkStatus);
    EXPECT_EQ(Frame().StatusText(), "Connected 10 seconds");
    EXPECT_EQ(Frame().LogColour(), QColor(100, 255, 100));
    Frame().OnCommand(FrameCommand::PortOpen); // closes the open link
    EXPECT_FALSE(Frame().LinkOpen());
    EXPECT_FALSE(Frame().Timers().IsActive(FrameTimer::X2));
}

TEST_F(FrameTest, SimulatedDecoderOnTheNetworkFeedsTheInsertion) {
    m_Profile.WriteProfileInt("System", "Simulate", 1);
    // The simulated decoder listens on the port it is told, which no other test takes meanwhile.
    uint16_t port = 0;
    int held = loopback::ReservePortForListener(port);
    const auto release = qScopeGuard([&held] { loopback::Close(held); });
    // This must be the first call of Frame(), or the port would be ignored. The window runs the
    // simulated decoder on that port and also connects to it as a client; the fake decoder takes
    // no part.
    Frame(port).OnTimer(FrameTimer::LogOn);
    ASSERT_TRUE(Frame().Db().IsOpen());
    ASSERT_TRUE(Frame().GetSimulation().ServerRunning());
    EXPECT_EQ(Frame().GetSimulation().ServerPort(), port);
    ASSERT_TRUE(WaitFor([this] { return Frame().LinkOpen(); })); // its greeting holds a '#'
    Frame().GetSimulation().SimulatedPassing(Passing(0, 77, 5'000'000, 60, 40, 0), false);
    ASSERT_TRUE(WaitFor([this] { return m_Db.Value("SELECT count(*) FROM dba.lap") == "1"; }))
        << LogText().toStdString();
    EXPECT_EQ(m_Db.Value("SELECT concat_ws('|', transponder, strength, hit) FROM dba.lap"), "77|60|40");
    Frame().CloseLink();
    EXPECT_FALSE(Frame().GetSimulation().ServerRunning());
    EXPECT_TRUE(LogText().endsWith("Simulating TCP server stopped\r\n"));
}

TEST_F(FrameTest, SimulatedLapsCarryOnAfterARestartAndAnOlderClockIsShownOnce) {
    const QString heat = m_Db.Value(
        "INSERT INTO dba.activity (name, status, who_to_finish, when_to_finish, who_to_calculate_result, "
        "start, date) VALUES ('Heat 7', 'Running', 'Lap', '100', 'NumberOfLaps', "
        "clock_timestamp()::timestamp, "
        "current_date) RETURNING autoid");
    m_Profile.WriteProfileInt("System", "Simulate", 1);
    // Plays one start of the program, since Frame() builds a new window at first and again after
    // m_Frame.reset(). AnyPort has to differ from 0, which Frame() takes to mean the fake
    // decoder's port.
    const auto run = [&] {
        Frame(FrameOptions::AnyPort).OnTimer(FrameTimer::LogOn);
        ASSERT_TRUE(Frame().Db().IsOpen());
        ASSERT_TRUE(WaitFor([this] { return Frame().LinkOpen(); }));
    };
    const auto pass = [&](int64_t simulationMs, const char* laps) {
        Frame().GetSimulation().SimulatedPassing(Passing(0, 77, simulationMs, 60, 40, 0), false);
        ASSERT_TRUE(WaitFor([&] { return m_Db.Value("SELECT count(*) FROM dba.lap") == laps; }))
            << LogText().toStdString();
    };
    const int64_t t0 = 5'000'000;
    run();
    pass(t0, "1");
    pass(t0 + 30'000, "2");
    m_Frame.reset(); // Quorlink ends
    run();
    // The window that took the second lap is gone, so the time of this lap rests on what the
    // database kept: 61000 - 30000 = 31000 ms. The simulated clock must also have the same start
    // in both runs.
    pass(t0 + 61'000, "3");
    EXPECT_EQ(m_Db.Column("SELECT concat_ws('|', passingtime, laptime) FROM dba.lap ORDER BY autoid"),
              (QStringList{QString::number(SimulatedDecoderClock::Start + t0) + "|0",
                           QString::number(SimulatedDecoderClock::Start + t0 + 30'000) + "|30000",
                           QString::number(SimulatedDecoderClock::Start + t0 + 61'000) + "|31000"}));
    EXPECT_EQ(Frame().WarningText(), "");

    // A clock that went back: its passings are refused, and the window says so once.
    const QString once =
        "Transponder 77: passings 600.000 s older than its last lap stored in Heat 7 are refused as repeats "
        "until the heat is ended or restarted. A decoder whose clock started again sends such passings.";
    // The last lap lies at t0 + 61 s, and these passings are 600 s and 590 s older. Both are
    // logged as refused, 1 and then 2 in the count, but the warning keeps the 600.000 s of the
    // first, which shows that the second did not write it anew.
    for (int64_t t : {t0 + 61'000 - 600'000, t0 + 61'000 - 590'000}) {
        Frame().GetSimulation().SimulatedPassing(Passing(0, 77, t, 60, 40, 0), false);
        ASSERT_TRUE(WaitFor([&] {
            return LogText().count("Passing already registered") == (t == t0 + 61'000 - 600'000 ? 1 : 2);
        })) << LogText().toStdString();
    }
    EXPECT_EQ(Frame().WarningText(), once);
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM dba.lap"), "3");
    // The heat restarted by a timing program starts afresh, and so does the warning.
    Frame().ResetPassings();
    EXPECT_EQ(Frame().WarningText(), "");
}

TEST_F(FrameTest, SimulatedDecoderStaysLinkedThroughThePausesOfItsCarsInEveryDialect) {
    m_Profile.WriteProfileInt("System", "Simulate", 1);
    IniFile cars(m_Dir.File("QUORLAP.INI"));
    // The cars drive only when the test says so: no timer of the dialog runs out.
    SimulationPeriods never;
    never.newJitterMs = never.pauseMs = never.statusMs = kNeverMs;
    // Link-check periods of 10 s with a sign of life every 5 s; the cars drive a lap in some and
    // pause for two periods in a row.
    const bool driving[] = {true, true, false, false, true, false, false, true};
    for (const char* type : {"AMB130_2", "szAMB130", "szAMB20"}) {
        SCOPED_TRACE(type);
        m_Frame.reset();
        m_Db.Exec("DELETE FROM dba.lap");
        m_Profile.WriteProfileString("System", "System", type);
        std::chrono::steady_clock::time_point now{};
        int signs = 0; // the protocol reads its clock once for each status signal it takes
        FrameOptions options = Options(FrameOptions::AnyPort);
        // Makes signs a count of the status signals taken in, which the loop below can wait for.
        // This holds only while the protocol reads the clock just once for each signal; further
        // reads would end the wait too early.
        options.decoderClock = [&] {
            ++signs;
            return now;
        };
        m_Frame = std::make_unique<CMainFrame>(std::move(options));
        Frame().OnTimer(FrameTimer::LogOn);
        ASSERT_TRUE(Frame().GetSimulation().ServerRunning());
        ASSERT_TRUE(WaitFor([this] { return Frame().LinkOpen(); }));
        // The dialog's clock and the link's clock are separate variables moved by the same 5 s, so
        // the simulation and the link check agree on the time that has passed.
        QDateTime simulated(QDate(2026, 5, 1), QTime(10, 0));
        SimulationDlg dlg(
            Frame().GetSimulation(), cars, nullptr, [&] { return simulated; }, never);

        int laps = 0;
        for (const bool drive : driving) {
            const int before = signs;
            for (int tick = 0; tick < 2; ++tick) {
                now += std::chrono::seconds(5);
                simulated = simulated.addSecs(5);
                dlg.OnTimer(SimulationDlg::TimerStatus);
            }
            if (drive) {
                dlg.CarLap(1);
                ++laps;
            }
            // Both signals of the period must be taken in before the link is judged. In a pause no
            // passing comes, so they alone keep the link connected.
            ASSERT_TRUE(WaitFor([&] { return signs >= before + 2; }))
                << Frame().GetLog().Text().toStdString();
            Frame().OnTimer(FrameTimer::LinkStatus);
            EXPECT_TRUE(Frame().StatusText().startsWith("Connected ")) << Frame().StatusText().toStdString();
        }
        ASSERT_TRUE(WaitFor([&] { return m_Db.Value("SELECT count(*) FROM dba.lap").toInt() == laps; }))
            << Frame().GetLog().Text().toStdString();
        EXPECT_FALSE(Frame().GetLog().Text().contains("DISCONNECTED"));
        EXPECT_FALSE(Frame().GetLog().Text().contains("Lost connection to decoder"));
        // Eight ticks of 10 s without a break give 80; a disconnect in between would have started
        // the count again.
        EXPECT_EQ(Frame().StatusText(), QStringLiteral("Connected %1 seconds").arg(10 * std::size(driving)));
        m_Frame.reset(); // before the clock it reads
    }
}
