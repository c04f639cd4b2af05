/*
 * Drives the program's client end of the lap link against a real lap server on the loopback
 * address, first on its own and then inside the main window. A connection counts as a link only
 * after the server's greeting has named the right database; otherwise the client goes on
 * searching. The tests advance both ends by hand, server first, until a condition holds. Port and
 * search addresses must be set before the link starts, and in the window a wait dialog stands for
 * as long as the link is down.
 */
#include "keldra/net/socketfunctions.h"
#include "keldra/util/paths.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlink/lapserver.h"
#include "tests/net/loopback.h"
#include "tests/quorlap/shell_support.h"

#include <arpa/inet.h>
#include <unistd.h>

namespace {

TEST(LinkClientGreeting, AcceptsOnlyTheGreetingOfOurDatabase) {
    struct Case {
        const char* packet;
        const char* ours;
        bool accepted;
    };
    // The name in DBN must equal ours, and the text before it must be exactly ZENDOR in a closed
    // root element. A greeting without DBN passes only when we are PASSING, so TRACK2 refuses it.
    // An empty DBN element is not the same as a missing one and is refused even for PASSING.
    const Case cases[] = {
        {"<root>ZENDOR<DBN>PASSING</DBN></root>\n", "PASSING", true},
        {"<root>ZENDOR<DBN>OTHER</DBN></root>\n", "PASSING", false},
        {"<root>ZENDOR</root>\n", "PASSING", true}, // our name is the setting's default
        {"<root>ZENDOR</root>\n", "TRACK2", false},
        {"<root>ZENDOR<DBN>TRACK2</DBN></root>\n", "TRACK2", true},
        {"<root>ZENDORX<DBN>PASSING</DBN></root>\n", "PASSING", false},
        {"<root>ZENDOR<DBN/></root>\n", "PASSING", false},
        {"<root><DBN>PASSING</DBN></root>\n", "PASSING", false},
        {"<root>ZENDOR<DBN>PASSING</DBN>\n", "PASSING", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KalveroListenClient::IsAcceptedGreeting(c.packet, c.ours), c.accepted)
            << c.packet << " " << c.ours;
}

// inet_addr returns network byte order, while the search set holds addresses in host order.
uint32_t HostOrder(const char* ip) {
    return ntohl(inet_addr(ip));
}

// A lap server of the communication program on a free port, polled by the test.
struct Server {
    // Port 0 asks for any free port, which GetPort then tells. A constructor can't use the fatal
    // assertions, so the outcome is kept in listening for the test to check.
    explicit Server(const QString& name, long port = 0) : lap(name) {
        lap.SetPort(port);
        lap.Startup();
        listening = lap.StartListen();
    }
    LapServer lap;
    bool listening = false;
};

TEST(LinkClient, RefusedGreetingMovesOnToTheNextAddress) {
    // Fixes our own database name, so that the server called OTHER is refused and the later one
    // called PASSING is kept.
    SetValueGeneralSettings(67, QStringLiteral("PASSING"), nullptr);
    auto other = std::make_unique<Server>("OTHER");
    ASSERT_TRUE(other->listening);
    const long port = other->lap.GetPort();
    // The link runs here without a window and without a database.
    KalveroListenClient link(nullptr, nullptr);
    EXPECT_EQ(link.GetIP(), "127.0.0.1") << "the default address without a remembered one";
    link.SetPort(int(port));
    link.SetSearchAddresses(std::set<uint32_t>{HostOrder("127.0.0.1")});
    link.Startup();
    // Refused: the remembered address is given up for the search list.
    EXPECT_TRUE(loopback::PollUntil([&] { return link.GetState() == ClientOpenConnection::NextAddress; },
                                    [&] {
                                        other->lap.ListenServerNonBlockedHandler();
                                        link.HandlingState();
                                    }));
    EXPECT_FALSE(link.GetConnected());
    // One more tick acts on the refusal. Afterwards there must still be something to try, either a
    // candidate or a current address.
    link.HandlingState();
    EXPECT_FALSE(link.Candidates().empty() && link.GetIP().empty());

    // Our own database's server on that address is kept.
    other.reset();
    Server ours("PASSING", port);
    ASSERT_TRUE(ours.listening);
    EXPECT_TRUE(loopback::PollUntil([&] { return link.GetConnected(); },
                                    [&] {
                                        ours.lap.ListenServerNonBlockedHandler();
                                        link.HandlingState();
                                    }));
    EXPECT_EQ(link.GetIP(), "127.0.0.1");
    link.HandlingState();
    EXPECT_EQ(link.LastTickSteps(), 1) << "linked: the tick runs the machine once";
}

TEST(LinkClient, TickRunsTheMachineAtMostAHundredMoreTimesWhileNotLinked) {
    uint16_t port = 0;
    // The returned socket holds the port so that connections to it are refused and no other
    // program takes it. It stays open until the link has been measured.
    const int reserved = loopback::ReserveRefusedPort(port);
    KalveroListenClient link(nullptr, nullptr);
    link.SetPort(port);
    link.SetSearchAddresses(std::set<uint32_t>{HostOrder("127.0.0.1")});
    link.Startup();
    link.HandlingState();
    // No step can end in a link here, so the tick takes its normal step and then the whole extra
    // allowance. The cap is what brings control back to the event loop.
    EXPECT_EQ(link.LastTickSteps(), 1 + KalveroListenClient::MoreStepsPerTick);
    EXPECT_FALSE(link.GetConnected());
    ::close(reserved);
}

// The window is made but not logged on, so a test can first change the profile or take the server
// away.
class LinkAndWaitDialog : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        server = std::make_unique<Server>(m_Db.Name());
        ASSERT_TRUE(server->listening);
        port = server->lap.GetPort();
        // Written before the log-on, since the window takes the port for its link from the
        // database settings.
        SetDbSetting(30, QString::number(port));
        window = MakeWindow();
        window->GetLink().SetSearchAddresses(std::set<uint32_t>{HostOrder("127.0.0.1")});
        window->SetCommandHandler(KalveroCmd::Refresh, [this] { ++refreshes; });
    }
    // One tick of timer 3 with the server polled first; after it, a link that is down shows the wait.
    void Tick() {
        if (server)
            server->lap.ListenServerNonBlockedHandler();
        window->OnTimer(KalveroTimer::Link);
        if (window->GetDB()->IsOpen()) {
            EXPECT_EQ(window->GetWaitDialog() == nullptr, window->GetLink().GetConnected());
        }
    }
    bool TickUntil(const std::function<bool()>& done) {
        return loopback::PollUntil(done, [this] { Tick(); });
    }
    std::unique_ptr<Server> server;
    long port = 0;
    std::unique_ptr<TestKalveroDlg> window;
    int refreshes = 0;
};

TEST_F(LinkAndWaitDialog, WaitsUntilTheLapServerOfItsDatabaseAnswersAndAgainWhenItGoes) {
    IniFile& profile = window->Profile();
    // With no remembered address in the profile, the one found there at the end must have been
    // written during this test.
    profile.DeleteKey("LASTIP", "ZENDORIP");
    LogOnAs(*window, m_Db.CreateUser("LINK", "pw", true), "pw");
    ASSERT_NE(window->GetWaitDialog(), nullptr);
    window->OnTimer(KalveroTimer::Poll);
    EXPECT_EQ(window->polls, 0) << "no poll while the link is down";

    ASSERT_TRUE(TickUntil([&] { return window->GetLink().GetConnected(); }));
    EXPECT_EQ(window->GetWaitDialog(), nullptr);
    EXPECT_EQ(refreshes, 1);
    // A further tick on a standing link must not run the refresh again.
    Tick();
    EXPECT_EQ(refreshes, 1) << "the views reload once per reconnect";
    window->OnTimer(KalveroTimer::Poll);
    EXPECT_EQ(window->polls, 1);

    server.reset();
    ASSERT_TRUE(TickUntil([&] { return !window->GetLink().GetConnected(); }));
    EXPECT_NE(window->GetWaitDialog(), nullptr);

    // Listens on the old port, because the link goes on trying the one it read at the log-on.
    server = std::make_unique<Server>(m_Db.Name(), port);
    ASSERT_TRUE(server->listening);
    ASSERT_TRUE(TickUntil([&] { return window->GetLink().GetConnected(); }));
    EXPECT_EQ(refreshes, 2);

    window->CloseDb();
    EXPECT_EQ(profile.GetProfileString("LASTIP", "ZENDORIP"), "127.0.0.1") << "the address that answered";
    EXPECT_FALSE(window->IsTimerRunning(KalveroTimer::Link));
}

TEST_F(LinkAndWaitDialog, CancelOfTheWaitDialogLogsOff) {
    // Without a server the link can't come up, so only the cancel can end the wait.
    server.reset();
    LogOnAs(*window, m_Db.CreateUser("CANCEL", "pw", true), "pw");
    ASSERT_NE(window->GetWaitDialog(), nullptr);
    // A plain tick must leave the dialog open; otherwise the later check would not prove that the
    // cancel closed it.
    Tick();
    ASSERT_NE(window->GetWaitDialog(), nullptr);
    window->GetWaitDialog()->OnTimetocancel();
    // By the end of this tick the log-off has to be complete: database closed, dialog gone and
    // both timers stopped.
    Tick();
    EXPECT_FALSE(window->GetDB()->IsOpen());
    EXPECT_EQ(window->GetWaitDialog(), nullptr);
    EXPECT_FALSE(window->IsTimerRunning(KalveroTimer::Link));
    EXPECT_FALSE(window->IsTimerRunning(KalveroTimer::Poll));
    EXPECT_EQ(refreshes, 0);
}

} // namespace
