/*
 * Run a SerialPort on the terminal end of a pseudo-terminal while the test plays the decoder at
 * the other end. Text written there is picked up by the port's reader, reported through CommNotify
 * in the test's thread, and parsed by the protocol into the queue; Output goes the other way
 * through a writer thread. Since reports need the event loop, tests wait with WaitFor instead of
 * sleeping. The property and termios tests at the top need no terminal. The later ones cover
 * stalls, closing at awkward moments, and devices that fail, vanish or are taken.
 */
#include "keldra/util/inifile.h"
#include "quorlink/decoderprotocol.h"
#include "quorlink/serialport.h"
#include "quorlink/serialportsettings.h"
#include "tests/quorlink/commlog.h"
#include "tests/quorlink/pty.h"
#include "tests/quorlink/waitfor.h"
#include "tests/support/recordingprompter.h"
#include "tests/support/tempdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <thread>
#include <unistd.h>

namespace {
using namespace std::chrono_literals;

// Ids of the process's threads. Tests compare sets, not counts: the platform may start a
// thread of its own meanwhile (the sanitizers' runtime does).
QSet<QString> Threads() {
    // Linux lists the threads of a process here as directories named by thread id.
    const QStringList ids = QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return QSet<QString>(ids.begin(), ids.end());
}

// The order of the members matters: the profile lives in the temporary directory and the protocol
// is made from the profile, so each must be declared after what it needs.
class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The path stays empty when no pseudo-terminal could be opened, and then there is nothing
        // to test on.
        ASSERT_FALSE(m_Pty.Path().isEmpty());
        // Several tests compare the full list of prompts, so texts left by an earlier test must
        // go.
        TestPrompter().Clear();
        m_Port.SetDevice(1, m_Pty.Path());
        m_Port.SetCommPort(1);
    }
    // The queue, protocol and event list are destroyed before the port, so the port is closed
    // here, while everything its handler touches still exists.
    void TearDown() override { m_Port.SetPortOpen(false); }

    // The frame's part: every event is recorded, received text goes to the protocol.
    void HandEventsToProtocol() {
        // With the port as context object the connection ends with the port, and a signal raised
        // in another thread is queued to the port's own thread. The queue and event list therefore
        // need no lock.
        QObject::connect(&m_Port, &SerialPort::CommNotify, &m_Port, [this] {
            m_Events.push_back(m_Port.CommEvent());
            if (m_Port.CommEvent() == CommEvents::Receive)
                m_Protocol->AddTextFromSerial(m_Port, m_Queue);
        });
    }

    CommLogCapture m_Log;
    TempDir m_Dir;
    IniFile m_Profile{m_Dir.File("Quorlink.INI")};
    Pty m_Pty;
    SerialPort m_Port;
    std::unique_ptr<DecoderProtocol> m_Protocol = MakeDecoderProtocol("AMB130_2", m_Profile);
    PassingQueue m_Queue;
    std::vector<int> m_Events;
};
} // namespace

TEST(SerialPortProperties, SettingsText) {
    struct Case {
        const char* text;
        const char* readBack;
    } cases[] = {
        {"19200,E,7,2", "19200,E,7,2"}, {"9600,n,8,1", "9600,N,8,1"}, {"4800,o,8,3", "4800,O,8,3"},
        {"9600,n,8", "1200,E,7,2"},     {"abcdefghij", "1200,E,7,2"}, {"x,Q,9,0,zz", "1200,E,7,2"},
    };
    for (const auto& c : cases) {
        SerialPort port;
        // A known text goes in first, so a refused one shows as "1200,E,7,2" read back. Accepted
        // texts replace all four fields and come back with the parity letter in upper case.
        port.SetSettings("1200,E,7,2");
        port.SetSettings(c.text);
        EXPECT_EQ(port.Settings(), c.readBack) << c.text;
    }
    SerialPort port;
    port.SetSettings("19200,E,7,2");
    EXPECT_EQ(port.LineSettings().baud, 19200);
    // The parsed fields are codes, not the digits of the text: parity E is 2, and a last field of
    // 2 is held as 1.
    EXPECT_EQ(port.LineSettings().parity, 2);
    EXPECT_EQ(port.LineSettings().dataBits, 7);
    EXPECT_EQ(port.LineSettings().stopBits, 1);
}

TEST(SerialPortProperties, PortAndHandshakingTakeOnlyTheirRange) {
    SerialPort port;
    EXPECT_EQ(port.CommPort(), 1);
    port.SetCommPort(8);
    port.SetCommPort(9);
    // Values just outside the range are ignored, not clamped: after 9 and 0 the port is still 8,
    // and after 4 and -1 the handshaking is still 3.
    port.SetCommPort(0);
    EXPECT_EQ(port.CommPort(), 8);
    port.SetHandshaking(3);
    port.SetHandshaking(4);
    port.SetHandshaking(-1);
    EXPECT_EQ(port.Handshaking(), 3);
    // Ports count from 1 and the default device names from 0, so port 8 is ttyS7.
    EXPECT_EQ(port.Device(1), "/dev/ttyS0");
    EXPECT_EQ(port.Device(8), "/dev/ttyS7");
    EXPECT_EQ(port.InputLen(), 1);
    EXPECT_TRUE(port.CTSHolding() && port.DSRHolding() && port.CDHolding());
    QByteArray chunk;
    EXPECT_TRUE(port.Input().isEmpty());
    // A port that was never opened has no text to give; the call says so by its result instead of
    // waiting.
    EXPECT_FALSE(port.TakeOldestChunk(chunk));
}

TEST(SerialPortProperties, ProfileLoadAndSave) {
    TempDir dir;
    IniFile ini(dir.File("Quorlink.INI"));
    ini.WriteProfileString("System", "COM2", "/dev/ttyUSB0");
    {
        SerialPort port;
        SerialPortProfile profile(ini);
        profile.Load(port); // no section yet: the defaults
        EXPECT_EQ(port.CommPort(), 1);
        EXPECT_TRUE(port.DTREnable());
        EXPECT_EQ(port.Settings(), "9600,N,8,1");
        EXPECT_EQ(port.RThreshold(), 1);
        EXPECT_EQ(port.Device(2), "/dev/ttyUSB0");
        port.SetCommPort(2);
        port.SetSettings("19200,E,7,2");
        port.SetHandshaking(2);
        profile.Save(port);
        // The section was fixed at the first save; a later change of decoder type does not move it.
        ini.WriteProfileString("System", "System", "AMB130_2");
        port.SetCommPort(3);
        // The second save lands in the section of the first one, which is why szAMB20 holds port 3
        // below.
        profile.Save(port);
    }
    EXPECT_EQ(ini.GetProfileInt("szAMB20", "CommPort", 0), 3);
    EXPECT_EQ(ini.GetProfileString("szAMB20", "Settings"), "19200,E,7,2");
    EXPECT_EQ(ini.GetProfileInt("szAMB20", "Handshaking", 0), 2);
    EXPECT_EQ(ini.GetProfileInt("szAMB20", "CTSHolding", 0), 1);
    // Nothing was written under the new type, so the default of 0 comes back.
    EXPECT_EQ(ini.GetProfileInt("AMB130_2", "CommPort", 0), 0);

    SerialPort port;
    SerialPortProfile profile(ini);
    // The entry still names AMB130_2 from above. It must be set back before Load, because this new
    // profile object has not fixed its section yet.
    ini.WriteProfileString("System", "System", "szAMB20");
    profile.Load(port);
    EXPECT_EQ(port.CommPort(), 3);
    EXPECT_EQ(port.Settings(), "19200,E,7,2");
    EXPECT_EQ(port.Handshaking(), 2);
}

namespace {
// The bits in set must all be on afterwards and those in clear all off; a bit in neither is not
// checked. The character size has its own field because it is a value of several bits.
struct LineCase {
    const char* settings;
    int handshaking;
    speed_t speed;
    tcflag_t size;
    tcflag_t set;
    tcflag_t clear;
};
// Handshaking 2 is the one row that needs CRTSCTS on; 0 and 3 need it off, and 1 leaves it
// unchecked.
const LineCase kLineCases[] = {
    {"9600,N,8,2", 0, B9600, CS8, CSTOPB | CLOCAL | CREAD, PARENB | CRTSCTS},
    {"19200,E,7,1", 1, B19200, CS7, PARENB, PARODD | CSTOPB},
    {"4800,O,8,2", 2, B4800, CS8, PARENB | PARODD | CSTOPB | CRTSCTS, 0},
    {"1200,N,5,2", 0, B1200, CS5, CSTOPB, PARENB}, // one and a half stop bits: two here
    {"115200,N,8,1", 3, B115200, CS8, CLOCAL | CREAD, PARENB | CSTOPB | CRTSCTS},
};
} // namespace

TEST(SerialLine, SettingsMapOntoTermios) {
    for (const LineCase& c : kLineCases) {
        SCOPED_TRACE(c.settings);
        SerialLineSettings line;
        line.FromText(c.settings);
        line.handshaking = c.handshaking;
        // Start with the translating, echoing and line-editing flags switched on, so the checks
        // below prove that the call clears them and not that they were never set.
        termios t{};
        t.c_iflag = ICRNL | IXON | IXOFF | IGNPAR;
        t.c_lflag = ICANON | ECHO | ISIG;
        t.c_oflag = OPOST | ONLCR;
        ASSERT_TRUE(ApplyLineSettings(t, line, nullptr));
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        // CSIZE masks the whole size field. Testing the bits of CS7 alone would also accept CS8,
        // which contains them on Linux.
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ(t.c_cflag & c.set, c.set);
        EXPECT_EQ(t.c_cflag & c.clear, 0u);
        // CR LF and the XON/XOFF bytes pass untouched both ways.
        EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | IGNPAR), 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        // With VMIN at 0 a read does not insist on a minimum number of bytes.
        EXPECT_EQ(t.c_cc[VMIN], 0);
    }
    // A rate without a termios constant is refused, and the reason names the rate. The loop above
    // passes null for the reason, so the text is optional.
    SerialLineSettings odd;
    odd.baud = 12345;
    termios t{};
    QString why;
    EXPECT_FALSE(ApplyLineSettings(t, odd, &why));
    EXPECT_TRUE(why.contains("12345"));
}

TEST_F(SerialPortTest, LineSettingsReachTheTerminal) {
    // A pseudo-terminal keeps speed, stop bits and handshake; it forces 8 bits without parity.
    for (const LineCase& c : kLineCases) {
        SCOPED_TRACE(c.settings);
        m_Port.SetSettings(c.settings);
        m_Port.SetHandshaking(c.handshaking);
        m_Port.SetPortOpen(true);
        ASSERT_TRUE(m_Port.PortOpen());
        const termios t = m_Pty.Attributes();
        // Only these two flags are compared. For "19200,E,7,1" that leaves nothing to be set and
        // CSTOPB to be clear, since the parity bits are masked out.
        const tcflag_t kept = CSTOPB | CRTSCTS;
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & c.set & kept, c.set & kept);
        EXPECT_EQ(t.c_cflag & c.clear & kept, 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
        // The port gives back the text it was set to, even where the terminal forced other values.
        EXPECT_EQ(m_Port.Settings(), c.settings);
        m_Port.SetPortOpen(false);
    }
    EXPECT_TRUE(m_Log.Lines().filter("Could not").isEmpty()) << m_Log.Text().toStdString();
}

TEST_F(SerialPortTest, PassingsWrittenAtTheFarEndReachTheParser) {
    HandEventsToProtocol();
    m_Port.SetPortOpen(true);
    ASSERT_TRUE(m_Port.PortOpen());
    QByteArray stream;
    // Record i carries transponder 1000 + i and a time of i.5 seconds. The first one must
    // therefore arrive as 1001 with 1500 ms.
    for (int i = 1; i <= 200; ++i)
        stream += "@\t1\t" + QByteArray::number(i) + "\t" + QByteArray::number(1000 + i) + "\t" +
                  QByteArray::number(i) + ".5\t50\t60\t2\txE0DE\r\n";
    std::thread decoder([&] {
        // Pieces that end anywhere, as a serial line delivers them.
        for (qsizetype at = 0; at < stream.size();) {
            // Lengths run from 1 to 97 bytes and depend on the position: 1 byte at 0, 8 at 1, 64
            // at 9. The cuts thus fall inside fields and line ends, and the minimum stops at the
            // end of the stream.
            const qsizetype n = std::min<qsizetype>(1 + (at * 7) % 97, stream.size() - at);
            m_Pty.Write(stream.mid(at, n));
            at += n;
            std::this_thread::sleep_for(200us);
        }
    });
    // The result is kept and the thread joined before the assertion, because a failed assertion
    // returns from the test and destroying a thread that is not joined ends the program.
    const bool all = WaitFor([&] { return m_Queue.size() >= 200; });
    decoder.join();
    ASSERT_TRUE(all) << m_Queue.size();
    // Linger a little, so that a record delivered twice would still be counted.
    WaitFor([&] { return false; }, 50);
    ASSERT_EQ(m_Queue.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(m_Queue[size_t(i)].sequence, i + 1);
        EXPECT_EQ(m_Queue[size_t(i)].transponder, uint32_t(1001 + i));
        EXPECT_EQ(m_Queue[size_t(i)].passingTime, (i + 1) * 1000 + 500);
    }
    for (int e : m_Events)
        EXPECT_EQ(e, CommEvents::Receive);
}

TEST_F(SerialPortTest, OutputArrivesWithTheExactBytesInOrder) {
    m_Port.SetPortOpen(true);
    ASSERT_TRUE(m_Port.PortOpen());
    const QByteArray first = "\x01?\t20\t0\t12\t0\t\t\r\n";
    // The length is given because the text holds a zero byte, where a plain literal would end. The
    // XON, XOFF, CR and LF bytes show that nothing is translated or swallowed.
    const QByteArray second = QByteArray("\x11\x13\r\n\n\r\x00\xff", 8);
    const QByteArray third = "\x01?\t20\t0\t33\t0\t\t\r\n";
    m_Port.Output(first);
    m_Port.Output(second);
    m_Port.Output(third);
    const QByteArray expected = first + second + third;
    EXPECT_EQ(m_Pty.Read(expected.size()), expected);
    EXPECT_TRUE(WaitFor([&] { return m_Port.OutputEmpty(); }));
}

TEST_F(SerialPortTest, OutputReturnsAtOnceWhileTheLineStallsAndCloseDoesNotWait) {
    const QSet<QString> before = Threads();
    m_Port.SetPortOpen(true);
    ASSERT_TRUE(m_Port.PortOpen());
    // The difference of the two sets is what opening the port started. Its ids are kept to check
    // after the close that these very threads are gone.
    const QSet<QString> portThreads = Threads() - before;
    EXPECT_EQ(portThreads.size(), 2);
    // The writer waits for the line for longer than any test runs.
    m_Port.SetWriteTimeoutMs(kNeverMs);
    QElapsedTimer timer;
    timer.start();
    // Nobody reads the far end: the terminal's buffer fills and the writer waits.
    m_Port.Output(QByteArray(1 << 20, 'x'));
    // Text at the far end proves that the writer has started. It is not read, since that would
    // make room and end the stall.
    ASSERT_TRUE(m_Pty.WaitReadable());
    for (int i = 0; i < 50; ++i)
        m_Port.Output("\x01?\t20\t0\t12\t0\t\t\r\n");
    // Queued behind the stalled text: the calls did not wait for the line.
    EXPECT_FALSE(m_Port.OutputEmpty());
    m_Port.SetPortOpen(false);
    // A close that waited for the writer's time-out would not return before the test's end.
    EXPECT_LT(timer.elapsed(), kPatienceMs);
    EXPECT_FALSE(m_Port.PortOpen());
    EXPECT_FALSE(Threads().intersects(portThreads));
}

TEST_F(SerialPortTest, StalledWriteTimesOutAndTheNextTextStillGoesOut) {
    m_Port.SetPortOpen(true);
    ASSERT_TRUE(m_Port.PortOpen());
    m_Port.SetWriteTimeoutMs(50);
    m_Port.Output(QByteArray(1 << 20, 'x'));
    EXPECT_TRUE(WaitFor([&] { return m_Log.Text().contains("Write timed out."); }))
        << m_Log.Text().toStdString();
    // The far end still holds a full buffer: a text queued now must wait for it, not time out
    // as well, however long the drain below takes to begin.
    m_Port.SetWriteTimeoutMs(kNeverMs);
    m_Port.Output("after");
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    // Drain in short slices: the rest of the stalled text comes first, and "after" must be the
    // last thing to arrive.
    while (!got.endsWith("after") && timer.elapsed() < kPatienceMs)
        got += m_Pty.Read(1 << 20, 50);
    EXPECT_TRUE(got.endsWith("after"));
}

TEST_F(SerialPortTest, CloseWhileDataFlowsReturnsPromptlyAndLeavesNoThread) {
    HandEventsToProtocol();
    const QSet<QString> before = Threads();
    m_Port.SetPortOpen(true);
    ASSERT_TRUE(m_Port.PortOpen());
    const QSet<QString> portThreads = Threads() - before;
    EXPECT_EQ(portThreads.size(), 2);
    std::atomic<bool> stop{false};
    std::thread decoder([&] {
        // A plain write on the non-blocking end, not Pty::Write, which repeats until all bytes are
        // taken. After the close nobody reads, so that loop could hang in a full buffer and never
        // see stop.
        while (!stop) {
            const ssize_t n = ::write(m_Pty.Master(), "@\t1\t1\t5\t1.0\t1\t1\r\n", 18);
            if (n <= 0)
                std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(WaitFor([&] { return m_Queue.size() > 20; }));
    // Let the reader sit in a report that the window thread has not handled yet.
    std::this_thread::sleep_for(50ms);
    QElapsedTimer timer;
    timer.start();
    m_Port.SetPortOpen(false);
    // A close that waited for a thread waiting on this one would never return.
    EXPECT_LT(timer.elapsed(), kPatienceMs);
    // The decoder is stopped only now, so data kept coming during the whole close.
    stop = true;
    decoder.join();
    EXPECT_FALSE(m_Port.PortOpen());
    EXPECT_FALSE(Threads().intersects(portThreads));
    // Reports posted before the close are dropped, not handed to the frame.
    const size_t events = m_Events.size();
    WaitFor([&] { return false; }, 100);
    EXPECT_EQ(m_Events.size(), events);

    // And the port opens again.
    m_Port.SetPortOpen(true);
    // Closing must leave the port reusable, with no leftover state that blocks a new open.
    EXPECT_TRUE(m_Port.PortOpen());
}

TEST_F(SerialPortTest, HandlerMayCloseThePortInsideItsOwnReport) {
    // The close comes from inside the report itself, so it must not wait for that report to
    // finish. Exactly one event may be recorded.
    QObject::connect(&m_Port, &SerialPort::CommNotify, &m_Port, [this] {
        m_Events.push_back(m_Port.CommEvent());
        m_Port.SetPortOpen(false); // what Cancel on an error box and event 1011 do
    });
    m_Port.SetPortOpen(true);
    ASSERT_TRUE(m_Port.PortOpen());
    m_Pty.Write("@\t1\t1\t5\t1.0\t1\t1\r\n");
    ASSERT_TRUE(WaitFor([&] { return !m_Port.PortOpen(); }));
    EXPECT_EQ(m_Events, std::vector<int>{CommEvents::Receive});
}

TEST_F(SerialPortTest, InjectedLineEventsAreReported) {
    HandEventsToProtocol();
    m_Port.SetPortOpen(true);
    ASSERT_TRUE(m_Port.PortOpen());
    m_Port.InjectLineEvents(LineEvents::Ring | LineEvents::Err | LineEvents::Break | LineEvents::Cts |
                            LineEvents::Rlsd | LineEvents::RxChar);
    ASSERT_TRUE(WaitFor([&] { return m_Events.size() >= 4; }));
    // The bits went in as one set, and the port reports them in its own order. Rlsd gives a log
    // line but no event, and RxChar gives neither, so six bits make four events.
    EXPECT_EQ(m_Events, (std::vector<int>{CommEvents::CtsChange, CommEvents::Break,
                                          CommEvents::LineStatusError, CommEvents::Ring}));
    m_Port.InjectLineEvents(LineEvents::Dsr);
    ASSERT_TRUE(WaitFor([&] { return m_Events.size() >= 5; }));
    EXPECT_EQ(m_Events.back(), CommEvents::DsrChange);
    EXPECT_TRUE(m_Log.Text().contains("A line-status error occurred."));
    EXPECT_TRUE(m_Log.Text().contains("The RLSD (receive-line-signal-detect) signal changed state."));
    EXPECT_FALSE(m_Log.Text().contains("A character was received")); // not a watched event
}

TEST_F(SerialPortTest, LostDeviceEndsTheReaderWithEvent1011) {
    QObject::connect(&m_Port, &SerialPort::CommNotify, &m_Port, [this] {
        m_Events.push_back(m_Port.CommEvent());
        if (m_Port.CommEvent() == CommEvents::ThreadFailed)
            m_Port.SetPortOpen(false);
    });
    m_Port.SetPortOpen(true);
    ASSERT_TRUE(m_Port.PortOpen());
    // Closing this end hangs up the terminal, as if the device were unplugged. The reader must
    // report that once and end, and the handler then closes the port.
    m_Pty.CloseMaster();
    ASSERT_TRUE(WaitFor([&] { return !m_Port.PortOpen(); }));
    EXPECT_EQ(m_Events, std::vector<int>{CommEvents::ThreadFailed});
    EXPECT_TRUE(m_Log.Text().contains("Could not ReadFile in ReaderAndStatusProc"))
        << m_Log.Text().toStdString();
    EXPECT_TRUE(m_Log.Text().contains("File=com_wr_read"));
}

TEST_F(SerialPortTest, MissingDeviceLeavesThePortClosed) {
    // The name lies in the test's own empty directory, so the device cannot exist.
    m_Port.SetDevice(2, m_Dir.File("no-such-tty"));
    m_Port.SetCommPort(2);
    m_Port.SetPortOpen(true);
    EXPECT_FALSE(m_Port.PortOpen());
    EXPECT_TRUE(m_Log.Text().contains("Could not CreateFile")) << m_Log.Text().toStdString();
    EXPECT_TRUE(m_Log.Text().contains("File=com_wrapper"));
    EXPECT_EQ(TestPrompter().Texts(), QStringList{"Could not CreateFile"});
}

TEST_F(SerialPortTest, UnknownBaudRateLeavesThePortClosed) {
    m_Port.SetSettings("12345,N,8,1");
    m_Port.SetPortOpen(true);
    // The device itself can be opened here; the failure comes at the line settings. The open must
    // then undo itself, or the second try would find the terminal taken.
    EXPECT_FALSE(m_Port.PortOpen());
    EXPECT_EQ(TestPrompter().Texts(), QStringList{"Could not SetCommState"});
    // The terminal is free for the next try.
    m_Port.SetSettings("9600,N,8,1");
    m_Port.SetPortOpen(true);
    EXPECT_TRUE(m_Port.PortOpen());
}

TEST_F(SerialPortTest, OutputOnAClosedPortIsDropped) {
    m_Port.Output("lost");
    m_Port.SetPortOpen(true);
    m_Port.Output("sent");
    // Had the closed port kept its text for later, the first four bytes would be "lost".
    EXPECT_EQ(m_Pty.Read(4), "sent");
}

TEST_F(SerialPortTest, SecondProgramCannotShareThePort) {
    m_Port.SetPortOpen(true);
    ASSERT_TRUE(m_Port.PortOpen());
    SerialPort other;
    other.SetDevice(1, m_Pty.Path());
    other.SetPortOpen(true);
    EXPECT_FALSE(other.PortOpen());
    // A device in use gives the same message as a missing one.
    EXPECT_EQ(TestPrompter().Texts(), QStringList{"Could not CreateFile"});
    // The claim on the device ends with the close, so the other port gets it on its next try.
    m_Port.SetPortOpen(false);
    other.SetPortOpen(true);
    EXPECT_TRUE(other.PortOpen());
}
