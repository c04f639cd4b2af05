#include "keldra/util/inifile.h"
#include "quorlink/decoderprotocol.h"
#include "quorlink/serialport.h"
#include "quorlink/simulationdlg.h"
#include "quorlink/simulationlink.h"
#include "tests/net/loopback.h"
#include "tests/quorlink/commlog.h"
#include "tests/quorlink/waitfor.h"
#include "tests/support/tempdir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <thread>
#include <unistd.h>

namespace {
class FakeFrame : public SimulationFrame {
public:
    bool DatabaseOpen() const override { return m_DatabaseOpen; }
    DecoderProtocol* Protocol() override { return m_Protocol.get(); }
    SerialPort* SerialPortControl() override { return m_Port; }
    void QueuePassing(const Passing& passing) override { m_Queue.push_back(passing); }
    void LogText(const QString& text) override { m_Log += text; }

    bool m_DatabaseOpen = true;
    std::unique_ptr<DecoderProtocol> m_Protocol;
    SerialPort* m_Port = nullptr;
    PassingQueue m_Queue;
    QString m_Log;
};

// Keeps every passing the dialog makes and hands it on to the link.
class TeeHost : public SimulationHost {
public:
    explicit TeeHost(SimulationLink& link) : m_Link(link) {}
    bool DatabaseOpen() const override { return m_Link.DatabaseOpen(); }
    void SimulatedPassing(const Passing& passing, bool status) override {
        if (!status)
            m_Made.push_back(passing);
        m_Link.SimulatedPassing(passing, status);
    }
    SimulationLink& m_Link;
    std::vector<Passing> m_Made;
};

class SimulationLinkTest : public ::testing::Test {
protected:
    CommLogCapture m_CommLog;
    TempDir m_Dir;
    IniFile m_Profile{m_Dir.File("Quorlink.INI")};
    IniFile m_Ini{m_Dir.File("QUORLAP.INI")};
    FakeFrame m_Frame;
    SimulationLink m_Link{m_Frame};
};

// What a record of the dialect carries of the passing it was made from.
void ExpectCarried(const QString& type, const std::vector<Passing>& made, const PassingQueue& parsed) {
    ASSERT_EQ(parsed.size(), made.size()) << type.toStdString();
    std::map<uint32_t, int64_t> last;
    for (size_t i = 0; i < made.size(); ++i) {
        const Passing& m = made[i];
        const Passing& p = parsed[i];
        SCOPED_TRACE(type.toStdString() + " passing " + std::to_string(i));
        ASSERT_EQ(p.transponder, m.transponder);
        if (type == "szAMB20") {
            ASSERT_EQ(p.passingTime, m.passingTime % 86400000 / 10 * 10);
        } else {
            ASSERT_EQ(p.strength, m.strength);
            ASSERT_EQ(p.hits, m.hits);
            if (type == "szAMB130") // the decoder's count in 31 bits
                ASSERT_EQ(p.passingTime, m.passingTime % (int64_t(1) << 31));
            else // the simulated decoder clock runs with the passing times
                ASSERT_EQ(p.passingTime - parsed[0].passingTime, m.passingTime - made[0].passingTime);
        }
        ASSERT_GT(p.passingTime, 0);
        if (last.count(p.transponder)) {
            ASSERT_GT(p.passingTime, last[p.transponder]);
        }
        last[p.transponder] = p.passingTime;
    }
}
} // namespace

TEST_F(SimulationLinkTest, WithoutSimulateFlagPassingsGoStraightIntoTheQueue) {
    const Passing p(0, 4711, 1234567, 12, 34, 5);
    m_Link.SimulatedPassing(p, false);
    m_Link.SimulatedPassing(Passing(), true); // a sign of life is no passing
    ASSERT_EQ(m_Frame.m_Queue.size(), 1u);
    EXPECT_EQ(m_Frame.m_Queue.front().ToString(), p.ToString());

    // Simulating, but with no decoder protocol object: nothing to write the text with.
    m_Link.SetSimulate(true);
    m_Link.SimulatedPassing(p, false);
    EXPECT_EQ(m_Frame.m_Queue.size(), 1u);
}

TEST_F(SimulationLinkTest, ServerRunsOnlyWhenSimulatingATcpLinkWithAProtocolAndARate) {
    m_Link.SetServerPort(0);
    EXPECT_FALSE(m_Link.StartServer(true, 10)); // not simulating
    m_Link.SetSimulate(true);
    EXPECT_FALSE(m_Link.StartServer(true, 10)); // no protocol object
    m_Frame.m_Protocol = MakeDecoderProtocol("AMB130_2", m_Profile);
    EXPECT_FALSE(m_Link.StartServer(false, 10)); // serial link
    EXPECT_FALSE(m_Link.StartServer(true, 0));   // setting 31 is 0
    EXPECT_FALSE(m_Link.ServerRunning());
    EXPECT_TRUE(m_Frame.m_Log.isEmpty());
    m_Link.StopServer();
    EXPECT_TRUE(m_Frame.m_Log.isEmpty());

    ASSERT_TRUE(m_Link.StartServer(true, 10));
    EXPECT_GT(m_Link.ServerPort(), 0);
    EXPECT_EQ(m_Frame.m_Log,
              QStringLiteral("Simulate TCP server listning on port =%1\r\n").arg(m_Link.ServerPort()));
    m_Link.StopServer();
    EXPECT_FALSE(m_Link.ServerRunning());
    EXPECT_TRUE(m_Frame.m_Log.endsWith("\r\nSimulating TCP server stopped\r\n"));
}

// A simulated race of eighteen cars over three hours, sent as decoder text to a client of the
// simulation server and read back by the dialect's own parser: every passing arrives with the
// values it was made from, and the decoder's clock stays valid for the whole race.
TEST_F(SimulationLinkTest, SimulatedRaceReachesTheTcpDecoderInputUnchangedInEveryDialect) {
    for (const QString type : {"szAMB20", "szAMB130", "AMB130_2"}) {
        SCOPED_TRACE(type.toStdString());
        FakeFrame frame;
        frame.m_Protocol = MakeDecoderProtocol(type, m_Profile);
        SimulationLink link(frame);
        link.SetSimulate(true);
        link.SetServerPort(0);
        ASSERT_TRUE(link.StartServer(true, 10));
        const int client = loopback::Connect(uint16_t(link.ServerPort()));
        ASSERT_GE(client, 0);
        QByteArray received;
        const auto pump = [&] {
            link.PollServer();
            char buf[65536];
            for (ssize_t n; (n = ::recv(client, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
                received.append(buf, n);
        };
        ASSERT_TRUE(WaitFor([&] {
            pump();
            return received.size() >= 6;
        }));
        EXPECT_EQ(received, "#ssss\n"); // stays in the stream, as a decoder client reads it

        TeeHost host(link);
        QDateTime now(QDate(2026, 12, 23), QTime(18, 0, 0));
        SimulationDlg dlg(host, m_Ini, nullptr, [&] { return now; });
        dlg.StartSimulate();
        dlg.StopSimulate();
        for (int step = 0; step < 270; ++step) { // a lap of every car each 40 s
            now = now.addSecs(40);
            dlg.AllCarsLap();
            if (step % 20 == 0)
                dlg.OnTimer(SimulationDlg::TimerStatus);
            pump();
        }
        ASSERT_EQ(host.m_Made.size(), 270u * SimulationDlg::Cars);

        auto reader = MakeDecoderProtocol(type, m_Profile);
        PassingQueue parsed;
        WaitFor([&] {
            pump();
            reader->AddTextFromTcp(received, parsed);
            received.clear();
            return parsed.size() >= host.m_Made.size();
        });
        ExpectCarried(type, host.m_Made, parsed);
        ::close(client);
        link.StopServer();
    }
    // Only the greeting's "ssss" may be questioned, as the decoder number of a status signal.
    const QStringList complaints = m_CommLog.Lines().filter(QRegularExpression("^(?!.*-ss-).*$"));
    EXPECT_TRUE(complaints.isEmpty()) << complaints.join('\n').toStdString();
}

TEST_F(SimulationLinkTest, SimulatedPassingsGoOutOfTheOpenSerialPort) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    SerialPort port;
    port.SetDevice(1, QString::fromLocal8Bit(::ptsname(master)));
    port.SetCommPort(1);
    port.SetPortOpen(true);
    ASSERT_TRUE(port.PortOpen());

    // The decoder's end of the line reads everything the port sends.
    std::mutex mutex;
    QByteArray wire;
    std::atomic<bool> stop{false};
    std::thread decoder([&] {
        while (!stop) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                char buf[4096];
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0) {
                    std::lock_guard lock(mutex);
                    wire.append(buf, n);
                }
            }
        }
    });

    m_Frame.m_Protocol = MakeDecoderProtocol("szAMB130", m_Profile);
    m_Frame.m_Port = &port;
    m_Link.SetSimulate(true);
    QRandomGenerator random(5);
    std::vector<Passing> made;
    m_Link.SimulatedPassing(Passing(), true);
    for (int i = 0; i < 20; ++i) {
        made.push_back(Simulation::MakePassing(uint32_t(1 + i % 18),
                                               QDateTime(QDate(2026, 12, 8), QTime(10, 0, i)), random));
        m_Link.SimulatedPassing(made.back(), false);
        EXPECT_TRUE(port.OutputEmpty()); // it waited until the record had gone out
    }
    EXPECT_TRUE(m_Frame.m_Queue.empty());
    WaitFor([&] {
        std::lock_guard lock(mutex);
        return wire.count("\r\n") >= 22; // the status record, its sign of life, twenty passings
    });
    stop = true;
    decoder.join();
    port.SetPortOpen(false);
    ::close(master);
    ::close(slave);

    ASSERT_TRUE(wire.startsWith("$0000\r\n#14\r\n"));
    auto reader = MakeDecoderProtocol("szAMB130", m_Profile);
    PassingQueue parsed;
    reader->AddTextFromSerial(wire, parsed);
    ExpectCarried("szAMB130", made, parsed);

    // With the port closed the text has nowhere to go and nothing waits.
    m_Link.SimulatedPassing(made.front(), false);
    EXPECT_TRUE(m_Frame.m_Queue.empty());
}
