#include "quorlink/logview.h"
#include "quorlink/mainframe.h"
#include "quorlink/signalclose.h"
#include "tests/db/testwindows.h"
#include "tests/quorlink/commlog.h"
#include "tests/quorlink/fakedecoder.h"
#include "tests/quorlink/framefixture.h"
#include "tests/quorlink/waitfor.h"

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
// The program's window, closed by signals the way the program's own start wires it: SIGTERM to
// this process goes to the frame through the signal close, and a database wait gives up on it.
class SignalCloseTest : public FrameFixture<> {
protected:
    SignalCloseTest() {
        UseTcpDecoder();
        m_Windows = std::make_shared<WindowLog>();
        InstallProgressWindows(
            SignalClose::CancelledOnSignal(std::make_shared<ScopedTestWindows>(m_Windows)));
        m_Frame = std::make_unique<CMainFrame>(Options(m_Decoder.Port()));
        m_Closer = std::make_unique<SignalClose>([this] { m_Frame->CloseBySignal(); });
        m_Frame->show();
        m_Frame->OnTimer(FrameTimer::LogOn);
    }
    ~SignalCloseTest() override {
        m_Closer.reset();
        m_Frame.reset();
        InstallProgressWindows(nullptr);
    }

    // Passings of karts 4711 and 4712, a 30-second lap apart, queued without being processed yet.
    std::vector<Passing> Queue() {
        const std::vector<Passing> passings{Passing(1, 4711, 100000, 50, 50, 0),
                                            Passing(2, 4712, 130000, 50, 50, 0)};
        for (const Passing& p : passings)
            m_Frame->Passings().push_back(p);
        return passings;
    }
    bool Closed() const { return !m_Frame->isVisible(); }
    static void Sigterm() { kill(getpid(), SIGTERM); }
    // Each passing is a lap in the database or a line in the error log; answers how many of each.
    std::pair<int, int> StoredAndLogged(const std::vector<Passing>& passings) const {
        const QString log = m_CommLog.Text();
        int stored = 0, logged = 0;
        for (const Passing& p : passings) {
            stored += m_Db.Value(QStringLiteral("SELECT count(*) FROM dba.lap WHERE transponder = %1 AND "
                                                "passingtime = %2")
                                     .arg(p.transponder)
                                     .arg(p.passingTime)) == "1";
            logged += log.contains(p.ToString());
        }
        return {stored, logged};
    }
    QString Log() const { return m_Frame->GetLog().Text(); }

    CommLogCapture m_CommLog;
    FakeDecoder m_Decoder;
    std::shared_ptr<WindowLog> m_Windows;
    std::unique_ptr<CMainFrame> m_Frame;
    std::unique_ptr<SignalClose> m_Closer;
};
} // namespace

// Passings that can be stored are stored; passings waiting for a heat to start go to the error
// log, since nobody is there to be asked.
TEST_F(SignalCloseTest, SigtermStoresWhatItCanAndLogsTheRestWithoutAsking) {
    const struct {
        bool bufferPassings;
        int stored, logged;
    } cases[] = {{false, 2, 0}, {true, 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bufferPassings ? "waiting for the heat to start" : "no heat to wait for");
        m_Db.Exec("DELETE FROM dba.lap");
        m_Frame->show(); // again, for the second round
        ASSERT_TRUE(m_Frame->Db().IsOpen()) << Log().toStdString();
        InsertionSettings settings = m_Frame->Inserter().Settings();
        settings.bufferPassings = c.bufferPassings;
        m_Frame->Inserter().SetSettings(settings);
        const std::vector<Passing> passings = Queue();
        Sigterm();
        ASSERT_TRUE(WaitFor([this] { return Closed(); }));
        EXPECT_TRUE(m_Frame->Passings().empty());
        EXPECT_EQ(StoredAndLogged(passings), std::make_pair(c.stored, c.logged));
        EXPECT_TRUE(TestPrompter().Texts().isEmpty()) << TestPrompter().Texts().join('\n').toStdString();
        EXPECT_FALSE(m_Frame->Timers().IsActive(FrameTimer::LinkStatus));
    }
}

// The server went away and the keep-alive waits for it when the signal comes: the wait gives up,
// and the queued passings go to the error log instead of waiting for a server or a person.
TEST_F(SignalCloseTest, SigtermDuringADatabaseOutageEndsItsWaitAndLogsThePassings) {
    ASSERT_TRUE(m_Frame->Db().IsOpen()) << Log().toStdString();
    const std::vector<Passing> passings = Queue();
    m_Windows->onStep = [](int step) {
        if (step == 1)
            Sigterm();
    };
    m_Db.AllowConnections(false);
    m_Db.Terminate(m_Frame->Db().BackendPid());
    m_Frame->OnTimer(FrameTimer::KeepAlive);
    EXPECT_GE(m_Windows->steps, 1);
    ASSERT_TRUE(WaitFor([this] { return Closed(); })) << Log().toStdString();
    m_Db.AllowConnections(true);
    EXPECT_TRUE(m_Frame->Passings().empty());
    EXPECT_EQ(StoredAndLogged(passings), std::make_pair(0, 2));
    EXPECT_TRUE(TestPrompter().Texts().isEmpty()) << TestPrompter().Texts().join('\n').toStdString();
}
