#include "keldra/widgets/boxprompter.h"
#include "quorlink/lappackets.h"
#include "quorlink/logview.h"
#include "quorlink/mainframe.h"
#include "keldra/widgets/signalclose.h"
#include "tests/db/testwindows.h"
#include "tests/quorlink/commlog.h"
#include "tests/quorlink/fakedecoder.h"
#include "tests/quorlink/framefixture.h"
#include "tests/quorlink/sentpassings.h"
#include "tests/quorlink/signaldefaults.h"
#include "tests/quorlink/waitfor.h"
#include "tests/support/recordingprompter.h"

#include <QElapsedTimer>
#include <QEvent>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>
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
        Start();
    }
    ~SignalCloseTest() override {
        m_Closer.reset();
        m_Frame.reset();
        InstallProgressWindows(nullptr);
    }
    // A new window, logged on, closed by signals.
    void Start() {
        m_Closer.reset();
        m_Frame.reset();
        WaitLoggedOff();
        m_Frame = std::make_unique<CMainFrame>(Options(m_Decoder.Port()));
        m_Closer = std::make_unique<SignalClose>([this] { m_Frame->CloseBySignal(); });
        m_Frame->show();
        m_Frame->OnTimer(FrameTimer::LogOn);
    }
    // The decoder takes the link the log-on opened and shows it is alive.
    void LinkDecoder() {
        m_Decoder.Forget();
        ASSERT_TRUE(WaitFor([this] { return m_Decoder.TryAccept(); })) << Log().toStdString();
        m_Decoder.Send(FakeDecoder::StatusSignal());
        ASSERT_TRUE(WaitFor([this] { return m_Frame->TcpClient().GetConnected(); })) << Log().toStdString();
    }
    // Sends the text and waits, without handling events, until it lies unread at the program's end.
    void SendUnread(const std::string& text) {
        ASSERT_TRUE(m_Decoder.Send(text));
        QElapsedTimer waited;
        waited.start();
        while (!m_Decoder.AllReceived()) {
            ASSERT_LT(waited.elapsed(), kPatienceMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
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

    SignalDefaults m_Signals;
    CommLogCapture m_CommLog;
    FakeDecoder m_Decoder;
    std::shared_ptr<WindowLog> m_Windows;
    std::unique_ptr<CMainFrame> m_Frame;
    std::unique_ptr<SignalClose> m_Closer;
};

// Acts once, at the first lap stored.
class AtFirstLap : public LapPacketSink {
public:
    std::function<void()> action;
    void SendLap(const LapPacketData&) override {
        if (auto act = std::exchange(action, nullptr))
            act();
    }
};

// Acts once, as the window is about to close.
class AtClose : public QObject {
public:
    std::function<void()> action;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close)
            if (auto act = std::exchange(action, nullptr))
                act();
        return false;
    }
};

// The program's own boxes, to which a signal comes while they are open.
class SignalledBoxes : public Prompter {
public:
    std::function<void()> signal;
    QStringList texts;
    int Ask(const QString& text, const QString& title, int flags) override {
        texts << text;
        signal();
        return m_Boxes.Ask(text, title, flags);
    }
    void EndUnattended() override { m_Boxes.EndUnattended(); }

private:
    BoxPrompter m_Boxes{QStringLiteral("Quorlink")};
};

// Whatever the program is doing when the signal comes.
enum class Moment { PassingsArrive, PassingStored, BoxOpen, ReconnectWait };
const char* Name(Moment m) {
    switch (m) {
    case Moment::PassingsArrive:
        return "passings arrive";
    case Moment::PassingStored:
        return "a passing is being stored";
    case Moment::BoxOpen:
        return "a box is open";
    case Moment::ReconnectWait:
        return "the database is waited for";
    }
    return "";
}
} // namespace

// The decoder sent three passings, then three more that lie unread in the socket when the signal
// comes: each is a lap once, or (with the database away) a line of the error log once.
TEST_F(SignalCloseTest, EveryPassingTheDecoderSentIsStoredOrLoggedOnceWhateverTheSignalFinds) {
    const struct {
        int signal;
        Moment moment;
        int times;
        std::tuple<int, int, int> storedLoggedWrong;
    } cases[] = {
        {SIGTERM, Moment::PassingsArrive, 1, {6, 0, 0}}, {SIGINT, Moment::PassingsArrive, 1, {6, 0, 0}},
        {SIGHUP, Moment::PassingsArrive, 2, {6, 0, 0}},  {SIGTERM, Moment::PassingStored, 2, {6, 0, 0}},
        {SIGINT, Moment::PassingStored, 1, {6, 0, 0}},   {SIGHUP, Moment::PassingStored, 1, {6, 0, 0}},
        {SIGTERM, Moment::BoxOpen, 1, {6, 0, 0}},        {SIGINT, Moment::BoxOpen, 2, {6, 0, 0}},
        {SIGHUP, Moment::BoxOpen, 1, {6, 0, 0}},         {SIGTERM, Moment::ReconnectWait, 1, {3, 3, 0}},
        {SIGINT, Moment::ReconnectWait, 1, {3, 3, 0}},   {SIGHUP, Moment::ReconnectWait, 2, {3, 3, 0}},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " " + std::to_string(c.times) + "x while " +
                     Name(c.moment));
        const SentPassings sent{6000 + 10 * round++, 6};
        Start();
        ASSERT_TRUE(m_Frame->Db().IsOpen()) << Log().toStdString();
        LinkDecoder();
        const auto signalNow = [&] {
            for (int i = 0; i < c.times; ++i)
                kill(getpid(), c.signal);
        };
        const auto rest = [&] {
            SendUnread(sent.Records(3, 6));
            signalNow();
        };
        AtFirstLap sink;
        AtClose atClose;
        m_Frame->installEventFilter(&atClose);
        auto boxes = std::make_shared<SignalledBoxes>();
        boxes->signal = signalNow;
        switch (c.moment) {
        case Moment::PassingsArrive:
            m_Decoder.Send(sent.Records(0, 3));
            rest();
            break;
        case Moment::PassingStored:
            m_Frame->Inserter().SetLapSink(&sink);
            sink.action = rest;
            m_Decoder.Send(sent.Records(0, 3));
            break;
        case Moment::BoxOpen:
            // Where the failed-laps warning opens: between two passings being stored.
            InstallPrompter(boxes);
            m_Frame->Inserter().SetLapSink(&sink);
            sink.action = [&] {
                SendUnread(sent.Records(3, 6));
                KMessageBox(QStringLiteral("To many failed laps"),
                            MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
            };
            m_Decoder.Send(sent.Records(0, 3));
            break;
        case Moment::ReconnectWait:
            m_Decoder.Send(sent.Records(0, 3));
            ASSERT_TRUE(WaitFor([&] { return std::get<0>(sent.Tally(m_Db, {})) == 3; }))
                << Log().toStdString();
            // One passing is read during the wait; two come after it, unread when the close
            // that the wait held up comes.
            m_Windows->steps = 0;
            m_Windows->onStep = [&](int step) {
                if (step == 1) {
                    SendUnread(sent.Records(3, 4));
                    signalNow();
                }
            };
            atClose.action = [&] { SendUnread(sent.Records(4, 6)); };
            m_Db.AllowConnections(false);
            m_Db.Terminate(m_Frame->Db().BackendPid());
            m_Frame->OnTimer(FrameTimer::KeepAlive);
            break;
        }
        const bool closed = WaitFor([this] { return Closed(); });
        InstallPrompter(std::shared_ptr<Prompter>(&TestPrompter(), [](Prompter*) {}));
        m_Windows->onStep = nullptr;
        m_Frame->removeEventFilter(&atClose);
        m_Db.AllowConnections(true);
        ASSERT_TRUE(closed) << Log().toStdString();
        EXPECT_EQ(sent.Tally(m_Db, m_CommLog.Text()), c.storedLoggedWrong) << Log().toStdString();
        EXPECT_EQ(boxes->texts.size(), c.moment == Moment::BoxOpen ? 1 : 0);
        EXPECT_TRUE(TestPrompter().Texts().isEmpty()) << TestPrompter().Texts().join('\n').toStdString();
    }
}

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
