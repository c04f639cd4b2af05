/*
 * Runs a serial line with two worker threads, so that sending and receiving do not hold up the
 * window thread. Open acquires the descriptors and starts both threads. The reader polls the line,
 * stores received bytes in m_Chunks and passes events through Report to Deliver on the window
 * thread, whose handler can then fetch the bytes. Output only queues a text, and the writer takes
 * the queue in batches and writes it under a deadline. m_Exit and the exit eventfd end both
 * threads, which must be joined before the descriptors are closed. The session number keeps
 * reports left from one opening out of the next.
 */
#include "quorlink/serialport.h"

#include "keldra/util/debuglog.h"
#include "keldra/util/prompter.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
const QString kCommLog = QStringLiteral("CommunicationError.txt");

// An opening step that failed: the text the user sees and the system's reason for the log.
struct OpenError {
    QString text;
    int err;
    QString detail = QString();
};

// Thrown on the reader thread and caught in ReaderLoop, which then ends and reports ThreadFailed.
// The descriptor stays open until the window thread closes the port.
struct ReaderError {
    QString text;
    int err;
};

// Zero means that no system call failed, as with an unsupported baud rate, and gives an empty text
// that can be appended all the same.
QString Reason(int err) {
    return err ? QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(err))) : QString();
}

void Log(const char* source, int line, const QString& message) {
    OutPutErrorToDebugFile(kCommLog, QString::fromLatin1(source), line, message, 0);
}

// Devices without modem lines (pseudo-terminals, some adapters) refuse these calls.
bool Unsupported(int err) {
    return err == ENOTTY || err == EINVAL || err == ENOTSUP;
}

// Resets the caller's descriptor to -1, so a second call does nothing. For m_Fd this is also what
// makes PortOpen return false.
void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
} // namespace

// Line state seen by the previous poll. It lives on the reader thread's stack and needs no lock.
// The two have flags keep the first reading from being taken for a change.
struct SerialPort::ReaderState {
    bool haveModem = false;
    int modem = 0;
    bool haveCounts = false;
    serial_icounter_struct counts{};
};

SerialPort::SerialPort(QObject* parent) : QObject(parent) {
    for (int i = 0; i < 8; ++i)
        m_Devices[size_t(i)] = QStringLiteral("/dev/ttyS%1").arg(i);
}

SerialPort::~SerialPort() {
    Close();
}

void SerialPort::SetDevice(int port, const QString& path) {
    // Port 3 is stored at index 2. An open port keeps its descriptor; a new path is used at the
    // next Open.
    if (port >= 1 && port <= 8 && !path.isEmpty())
        m_Devices[size_t(port - 1)] = path;
}

QString SerialPort::Device(int port) const {
    return (port >= 1 && port <= 8) ? m_Devices[size_t(port - 1)] : QString();
}

int SerialPort::CommPort() const {
    return m_Port;
}

void SerialPort::SetCommPort(int port) {
    if (port >= 1 && port <= 8)
        m_Port = port;
}

QString SerialPort::Settings() const {
    return m_Line.ToText();
}

void SerialPort::SetSettings(const QString& text) {
    m_Line.FromText(text);
}

void SerialPort::SetHandshaking(int mode) {
    if (mode >= 0 && mode <= 3)
        m_Line.handshaking = mode;
}

void SerialPort::SetPortOpen(bool open) {
    if (open)
        Open();
    else
        Close();
}

// A device without modem lines is accepted silently. Any other failure raises OpenError only if a
// failure text was given, so a null text makes the step optional. Call it inside Open's try block,
// which is where OpenError is caught.
void SerialPort::SetModemLine(int line, bool on, const char* failure) {
    if (::ioctl(m_Fd, on ? TIOCMBIS : TIOCMBIC, &line) != 0 && !Unsupported(errno)) {
        if (failure)
            throw OpenError{QString::fromLatin1(failure), errno};
    }
}

// Each failing step throws OpenError, and the one handler at the end undoes whatever had been done
// by then. A step added here must throw too; a plain return would leave descriptors or threads
// behind.
void SerialPort::Open() {
    if (PortOpen())
        return;
    const QString device = Device(m_Port);
    try {
        m_ExitFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_ExitFd < 0 || m_WakeFd < 0)
            throw OpenError{QStringLiteral("Could not CreateEvent (Thread exit event)"), errno};
        // O_NONBLOCK lets the open return without waiting for a carrier, and it makes a full or
        // empty line answer EAGAIN, which WriteOne and ReadAvailable rely on. O_NOCTTY keeps the
        // device from becoming the controlling terminal.
        m_Fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_Fd < 0)
            throw OpenError{QStringLiteral("Could not CreateFile"), errno};
        // Exclusive, as the port was on its first platform: a second program must not share it.
        if (::flock(m_Fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(m_Fd, TIOCEXCL) != 0)
            throw OpenError{QStringLiteral("Could not CreateFile"), errno};
        m_Exclusive = true;
        // Copied before any setting is changed, because Close writes this copy back.
        if (::tcgetattr(m_Fd, &m_Saved) != 0)
            throw OpenError{QStringLiteral("Could not GetCommTimeouts"), errno};
        termios t{};
        if (::tcgetattr(m_Fd, &t) != 0)
            throw OpenError{QStringLiteral("GetCommState"), errno};
        QString why;
        // No system call has failed here, so the error number is 0 and the reason travels in the
        // detail text.
        if (!ApplyLineSettings(t, m_Line, &why))
            throw OpenError{QStringLiteral("Could not SetCommState"), 0, why};
        if (::tcsetattr(m_Fd, TCSANOW, &t) != 0)
            throw OpenError{QStringLiteral("Could not SetCommState"), errno};
        // RTS: off for mode 0, on for 1 and 3; mode 2 leaves it to the hardware handshake.
        if (m_Line.handshaking != 2)
            SetModemLine(TIOCM_RTS, m_Line.handshaking != 0, nullptr);
        SetModemLine(TIOCM_DTR, true, "Could not EscapeCommFunction (SETDTR)");

        // The last StopThreads left this flag set; a thread started before the reset could end at
        // once.
        m_Exit = false;
        uint64_t session;
        {
            // The session and its counters change under one lock. Without the new number, a
            // leftover report with ticket 7 would raise m_ReportsDone to 7 and release the new
            // reader's first seven waits before their events were handled.
            std::lock_guard lock(m_ReportMutex);
            session = ++m_Session;
            m_ReportsPosted = m_ReportsDone = 0;
        }
        m_WriterBoxShown = false;
        try {
            m_Reader = std::thread(&SerialPort::ReaderLoop, this, session);
        } catch (const std::system_error& e) {
            throw OpenError{QStringLiteral("Could not CreateThread(Reader/Status"), e.code().value()};
        }
        try {
            m_Writer = std::thread(&SerialPort::WriterLoop, this, session);
        } catch (const std::system_error& e) {
            throw OpenError{QStringLiteral("Could not CreateThread(Sender"), e.code().value()};
        }
    } catch (const OpenError& e) {
        // The threads go first: if starting the writer failed, the reader is already running and
        // still uses the descriptors closed below.
        StopThreads();
        ReleaseExclusive();
        CloseFd(m_Fd);
        CloseFd(m_ExitFd);
        CloseFd(m_WakeFd);
        Log("com_wrapper", __LINE__,
            e.text + QStringLiteral(" ") + device + Reason(e.err) +
                (e.detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(e.detail)));
        KMessageBox(e.text, MessageBox::MB_OK, QStringLiteral("Error"));
    }
}

// Only a port that made the terminal exclusive may release it: the flag belongs to the terminal.
void SerialPort::ReleaseExclusive() {
    if (m_Exclusive && m_Fd >= 0)
        ::ioctl(m_Fd, TIOCNXCL);
    m_Exclusive = false;
}

// Also serves a partly failed Open, where a thread or the exit descriptor may not exist. The flag
// is set first, then each place where a thread can sleep is woken: Report's wait, the idle
// writer's wait and the two polls.
void SerialPort::StopThreads() {
    {
        // Under the report lock, so a reader about to wait for the window thread sees it.
        std::lock_guard lock(m_ReportMutex);
        m_Exit = true;
    }
    m_ReportCv.notify_all();
    { std::lock_guard lock(m_WriteMutex); }
    // Passing through the write mutex just before means that the writer has either seen the flag
    // or is already waiting. Otherwise this wake-up could fall between its check and its wait and
    // be lost until the 500 ms timeout.
    m_WriteCv.notify_all();
    // Neither thread reads this eventfd, so it stays readable and a single write wakes both polls.
    const uint64_t one = 1;
    if (m_ExitFd >= 0 && ::write(m_ExitFd, &one, sizeof one) != sizeof one)
        Log("com_wrapper", __LINE__, QStringLiteral("Could not signal thread exit") + Reason(errno));
    // Neither thread waits for the window thread once the exit flag is set, so these joins end.
    if (m_Reader.joinable())
        m_Reader.join();
    if (m_Writer.joinable())
        m_Writer.join();
}

// Does nothing on a closed port, so the destructor can call it at any time. Once the threads are
// joined, this thread is the only one using the descriptor. Later failures are only logged, so
// that closing runs to its end.
void SerialPort::Close() {
    if (!PortOpen())
        return;
    StopThreads();
    // The purge below would drop what the decoder sent and the reader had not yet taken: it is
    // taken now, as far as it has come, for the window thread's Input.
    {
        std::lock_guard lock(m_ReceiveMutex);
        char buffer[ReadChunk];
        // An empty line ends the loop at once, since reads do not block. The bound matters for a
        // device that keeps sending: 256 chunks of 512 bytes, 131072 bytes in all.
        for (int chunk = 0; chunk < kFinalChunks; ++chunk) {
            const ssize_t n = ::read(m_Fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            m_Chunks.emplace_back(buffer, qsizetype(n));
        }
    }

    int dtr = TIOCM_DTR;
    if (::ioctl(m_Fd, TIOCMBIC, &dtr) != 0 && !Unsupported(errno))
        Log("com_wrapper", __LINE__,
            QStringLiteral("Could not do EscapeCommFunction(CLRDTR)") + Reason(errno));
    if (::tcsetattr(m_Fd, TCSANOW, &m_Saved) != 0)
        Log("com_wrapper", __LINE__, QStringLiteral("Could not SetCommTimeouts") + Reason(errno));
    if (::tcflush(m_Fd, TCIOFLUSH) != 0)
        Log("com_wrapper", __LINE__, QStringLiteral("Could not PurgeComm") + Reason(errno));
    // Has to precede CloseFd, because the ioctl needs the open descriptor.
    ReleaseExclusive();
    CloseFd(m_Fd);
    CloseFd(m_ExitFd);
    CloseFd(m_WakeFd);
    {
        // The port's output is purged: texts not yet written go with it.
        std::lock_guard lock(m_WriteMutex);
        if (!m_WriteQueue.empty())
            Log("com_wrapper", __LINE__,
                QStringLiteral("%1 text(s) not written before the port closed").arg(m_WriteQueue.size()));
        m_WriteQueue.clear();
        // A writer stopped in mid-batch has not counted down its remaining texts. Without this
        // reset OutputEmpty would stay false after the next opening.
        m_WritesInFlight = 0;
    }
    std::lock_guard lock(m_InjectMutex);
    // Events injected but not yet taken must not turn up in the next opening.
    m_Injected = 0;
}

void SerialPort::Output(const QByteArray& text) {
    if (!PortOpen()) {
        KELDRA_LOG(QStringLiteral("Serial port closed, text not sent"), DebugLevel::Program);
        return;
    }
    {
        std::lock_guard lock(m_WriteMutex);
        m_WriteQueue.push_back(text);
    }
    m_WriteCv.notify_all();
}

// Follows a text along its way: the queue, the writer's batch, then the driver's output buffer. A
// closed port, or a device that cannot tell its pending bytes, counts as empty.
bool SerialPort::OutputEmpty() const {
    {
        std::lock_guard lock(m_WriteMutex);
        if (!m_WriteQueue.empty() || m_WritesInFlight > 0)
            return false;
    }
    int pending = 0;
    return !PortOpen() || ::ioctl(m_Fd, TIOCOUTQ, &pending) != 0 || pending == 0;
}

QByteArray SerialPort::Input() {
    std::lock_guard lock(m_ReceiveMutex);
    QByteArray text;
    for (const QByteArray& chunk : m_Chunks)
        text += chunk;
    m_Chunks.clear();
    return text;
}

bool SerialPort::TakeOldestChunk(QByteArray& chunk) {
    std::lock_guard lock(m_ReceiveMutex);
    if (m_Chunks.empty())
        return false;
    chunk = m_Chunks.front();
    m_Chunks.erase(m_Chunks.begin());
    return true;
}

void SerialPort::InjectLineEvents(unsigned events) {
    if (!PortOpen())
        return;
    {
        std::lock_guard lock(m_InjectMutex);
        // Stored before the wake-up is written, so the reader finds the bits when it wakes. Events
        // that pile up merge: Cts injected twice before the reader runs gives one CtsChange.
        m_Injected |= events;
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_WakeFd, &one, sizeof one);
}

// ---- reporting to the window thread ----

bool SerialPort::Report(int code, uint64_t session) {
    // Set before the report is posted, so the handler can read it from CommEvent. The reader does
    // not store its next code until this report is handled or the port closes.
    m_CommEvent.store(code);
    std::unique_lock lock(m_ReportMutex);
    if (Exiting())
        return false;
    // The third report of a session has ticket 3, and its wait ends when Deliver has raised
    // m_ReportsDone to 3.
    const uint64_t ticket = ++m_ReportsPosted;
    lock.unlock();
    QMetaObject::invokeMethod(
        this, [this, session, ticket] { Deliver(session, ticket); }, Qt::QueuedConnection);
    lock.lock();
    // Waits like a synchronous message, but closing releases it: the window thread may be the
    // one closing the port, even from inside this report's own handler.
    m_ReportCv.wait(lock, [&] { return m_ReportsDone >= ticket || Exiting(); });
    // False tells the reader's callers to leave their loop without reporting anything more.
    return !Exiting();
}

// Runs on the window thread. The signal is emitted without the lock, because a handler may close
// the port and StopThreads takes the same mutex. The ticket is completed even if the handler
// throws; otherwise the reader would wait until the port closed.
void SerialPort::Deliver(uint64_t session, uint64_t ticket) {
    bool current;
    {
        std::lock_guard lock(m_ReportMutex);
        current = session == m_Session && !Exiting();
    }
    // Reports left over from a port that is closing or closed are dropped.
    if (current) {
        try {
            emit CommNotify();
        } catch (const std::exception& e) {
            Log("com_wrapper", __LINE__, QStringLiteral("Serial event handler failed: %1").arg(e.what()));
        } catch (...) {
            Log("com_wrapper", __LINE__, QStringLiteral("Serial event handler failed"));
        }
    }
    {
        std::lock_guard lock(m_ReportMutex);
        // The session is compared again because the handler may have closed and reopened the port,
        // and the old ticket must not count for the new session.
        if (session == m_Session && ticket > m_ReportsDone)
            m_ReportsDone = ticket;
    }
    m_ReportCv.notify_all();
}

// ---- reader/status thread ----

void SerialPort::ReaderLoop(uint64_t session) {
    ReaderState state;
    try {
        PollLineChanges(state); // the starting point of the line counters
        while (!Exiting()) {
            pollfd fds[3] = {{m_Fd, POLLIN, 0}, {m_ExitFd, POLLIN, 0}, {m_WakeFd, POLLIN, 0}};
            // A change on a modem line does not wake poll, so the timeout also sets how often an
            // idle line is checked for one: about every half second.
            const int r = ::poll(fds, 3, 500);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                throw ReaderError{QStringLiteral("Could not WaitForMultipleObjects(Reader & Status handles)"),
                                  errno};
            }
            // Tested before the data, so no new report starts once closing has begun. Input still
            // waiting is left for Close to collect.
            if (fds[1].revents) {
                Log("com_wr_read", __LINE__, QStringLiteral("fThreadDone"));
                break;
            }
            if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
                if (!ReadAvailable(session, fds[0].revents & (POLLHUP | POLLERR)))
                    break;
            }
            unsigned events = 0;
            if (fds[2].revents) {
                uint64_t count;
                // Resets the eventfd counter; left unread, it would make each later poll return at
                // once. Since the bits are taken after this, an injection arriving in between
                // costs at most one empty pass and is not lost.
                [[maybe_unused]] ssize_t n = ::read(m_WakeFd, &count, sizeof count);
                std::lock_guard lock(m_InjectMutex);
                events = m_Injected;
                m_Injected = 0;
            }
            events |= PollLineChanges(state);
            // Watched covers bits 0x8 to 0x100, so an injected 0x1 or 0x4 is dropped here.
            if (!HandleLineEvents(events & LineEvents::Watched, session))
                break;
        }
    } catch (const ReaderError& e) {
        Log("com_wr_read", __LINE__, e.text + Reason(e.err));
        Report(CommEvents::ThreadFailed, session);
    } catch (const std::exception& e) {
        // Nothing may leave a thread's body: the port is closed as after a failed read.
        Log("com_wr_read", __LINE__, QStringLiteral("Reader failed: %1").arg(QString::fromUtf8(e.what())));
        Report(CommEvents::ThreadFailed, session);
    }
}

bool SerialPort::ReadAvailable(uint64_t session, bool hungUp) {
    char buffer[ReadChunk];
    // One read per pass. If 1200 bytes are waiting, they can arrive as chunks of 512, 512 and 176,
    // each with its own Receive report.
    const ssize_t n = ::read(m_Fd, buffer, sizeof buffer);
    // Tested before the hang-up, so bytes left by a device that went away are delivered before a
    // later pass raises the error.
    if (n > 0) {
        {
            std::lock_guard lock(m_ReceiveMutex);
            m_Chunks.emplace_back(buffer, qsizetype(n));
        }
        return Report(CommEvents::Receive, session);
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    // With VMIN and VTIME at 0, an idle line also reads as 0 bytes. Only together with a hang-up
    // or error from poll does 0 mean that the device is gone.
    if (n == 0 && !hungUp)
        return true;
    // A device that went away (unplugged adapter, closed terminal) reads as an error for ever.
    throw ReaderError{QStringLiteral("Could not ReadFile in ReaderAndStatusProc"), n < 0 ? errno : EIO};
}

// Prefers the driver's counters, which also show a line that changed and changed back between two
// calls. Where the driver refuses them, modem levels are compared instead; these miss such a pulse
// and yield neither Break nor Err. The first successful reading only sets the starting point.
unsigned SerialPort::PollLineChanges(ReaderState& s) const {
    unsigned events = 0;
    serial_icounter_struct c{};
    if (::ioctl(m_Fd, TIOCGICOUNT, &c) == 0) {
        if (s.haveCounts) {
            // Compared for difference, not amount: a counter going from 4 to 6 gives one event.
            if (c.cts != s.counts.cts)
                events |= LineEvents::Cts;
            if (c.dsr != s.counts.dsr)
                events |= LineEvents::Dsr;
            if (c.dcd != s.counts.dcd)
                events |= LineEvents::Rlsd;
            if (c.rng != s.counts.rng)
                events |= LineEvents::Ring;
            if (c.brk != s.counts.brk)
                events |= LineEvents::Break;
            if (c.frame != s.counts.frame || c.overrun != s.counts.overrun || c.parity != s.counts.parity ||
                c.buf_overrun != s.counts.buf_overrun)
                events |= LineEvents::Err;
        }
        s.counts = c;
        s.haveCounts = true;
        return events;
    }
    int modem = 0;
    if (::ioctl(m_Fd, TIOCMGET, &modem) == 0) {
        if (s.haveModem) {
            const int changed = modem ^ s.modem;
            if (changed & TIOCM_CTS)
                events |= LineEvents::Cts;
            if (changed & TIOCM_DSR)
                events |= LineEvents::Dsr;
            if (changed & TIOCM_CD)
                events |= LineEvents::Rlsd;
            // Counts only the rising edge; otherwise one ring would be reported when it starts and
            // again when it ends.
            if ((changed & TIOCM_RI) && (modem & TIOCM_RI))
                events |= LineEvents::Ring;
        }
        s.modem = modem;
        s.haveModem = true;
    }
    return events;
}

// Events that come together are reported one after another in the order below, each waiting for
// its handler: 0x108 gives CtsChange, then Ring. False means the port is closing, and the
// remaining events are dropped.
bool SerialPort::HandleLineEvents(unsigned events, uint64_t session) {
    using namespace LineEvents;
    if (events & RxChar)
        Log("com_wr_read", __LINE__,
            QStringLiteral("A character was received and placed in the input buffer."));
    if (events & RxFlag)
        Log("com_wr_read", __LINE__,
            QStringLiteral(
                "The event character was received and placed in the input buffer. The event character "
                "is specified in the device's DCB structure, which is applied to a serial port by using "
                "the SetCommState function."));
    if (events & TxEmpty)
        Log("com_wr_read", __LINE__, QStringLiteral("Tx empty."));
    if ((events & Cts) && !Report(CommEvents::CtsChange, session))
        return false;
    if ((events & Dsr) && !Report(CommEvents::DsrChange, session))
        return false;
    if (events & Rlsd)
        Log("com_wr_read", __LINE__,
            QStringLiteral("The RLSD (receive-line-signal-detect) signal changed state."));
    if ((events & Break) && !Report(CommEvents::Break, session))
        return false;
    if (events & Err) {
        Log("com_wr_read", __LINE__,
            QStringLiteral("A line-status error occurred. Line-status errors are CE_FRAME, CE_OVERRUN, and "
                           "CE_RXPARITY. "));
        if (!Report(CommEvents::LineStatusError, session))
            return false;
    }
    if ((events & LineEvents::Ring) && !Report(CommEvents::Ring, session))
        return false;
    return true;
}

// ---- writer thread ----

void SerialPort::WriterLoop(uint64_t session) {
    for (;;) {
        std::vector<QByteArray> batch;
        {
            std::unique_lock lock(m_WriteMutex);
            m_WriteCv.wait_for(lock, std::chrono::milliseconds(500),
                               [&] { return Exiting() || !m_WriteQueue.empty(); });
            if (Exiting())
                return;
            batch.swap(m_WriteQueue);
            // Set under the same lock as the swap, so OutputEmpty cannot find the queue empty and
            // the count at zero while the batch is still unwritten.
            m_WritesInFlight = batch.size();
        }
        // Written outside the lock, so Output never waits for a stalled line; only this thread
        // takes texts from the queue, so they go out in the order they were queued.
        for (const QByteArray& text : batch) {
            if (Exiting())
                return;
            try {
                WriteOne(text, session);
            } catch (const std::exception& e) {
                // Nothing may leave a thread's body: the text counts as not written.
                Log("com_wrapper", __LINE__,
                    QStringLiteral("Sender failed: %1").arg(QString::fromUtf8(e.what())));
            }
            std::lock_guard lock(m_WriteMutex);
            // Counted down after a failed or timed-out write as well, so that OutputEmpty does not
            // wait for a text that was given up.
            --m_WritesInFlight;
        }
    }
}

// The deadline covers the whole text and is not extended by progress: of 2000 ms, a text that has
// used 1500 has 500 left. On false, bytes already written stay written, and the rest of the text
// is dropped.
bool SerialPort::WriteOne(const QByteArray& text, uint64_t session) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_WriteTimeoutMs.load());
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(m_Fd, text.constData() + done, size_t(text.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            WriterFailed(QStringLiteral("WriteFile (in Writer)"), errno, session);
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            Log("com_wrapper", __LINE__,
                QStringLiteral("Write timed out. %1 of %2 bytes written").arg(done).arg(text.size()));
            return false;
        }
        pollfd fds[2] = {{m_Fd, POLLOUT, 0}, {m_ExitFd, POLLIN, 0}};
        // A timeout or an interrupted poll is no failure: the loop tries the write once more and
        // then checks the deadline.
        if (::poll(fds, 2, int(left)) < 0 && errno != EINTR) {
            WriterFailed(QStringLiteral("WaitForMultipleObjects (WriterGeneric)"), errno, session);
            return false;
        }
        if (fds[1].revents)
            return false; // closing
    }
    return true;
}

void SerialPort::WriterFailed(const QString& text, int err, uint64_t session) {
    Log("com_wrapper", __LINE__, text + Reason(err));
    // A worker shows no box itself; the window thread shows one per open port, not one per text.
    if (m_WriterBoxShown.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this, text, session] {
            {
                std::lock_guard lock(m_ReportMutex);
                // The port may have been reopened before this runs, and the old failure is then
                // not shown. A port that was merely closed keeps its session number, so the box
                // still appears.
                if (session != m_Session)
                    return;
            }
            KMessageBox(QStringLiteral("Error"), MessageBox::MB_OK, text);
        },
        Qt::QueuedConnection);
}
