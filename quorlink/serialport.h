#pragma once

#include "quorlink/serialportline.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// CommEvent codes the reader thread reports; the frame's handler compares them.
namespace CommEvents {
constexpr int Send = 1;
constexpr int Receive = 2;
constexpr int CtsChange = 3;
constexpr int DsrChange = 4;
constexpr int Ring = 6;
constexpr int Break = 1001;
constexpr int LineStatusError = 1006;
constexpr int ThreadFailed = 1011;
constexpr int ReceiveError = 1012;
} // namespace CommEvents

// Line events, with the values the stored event mask uses.
namespace LineEvents {
constexpr unsigned RxChar = 0x1;
constexpr unsigned RxFlag = 0x2;
constexpr unsigned TxEmpty = 0x4;
constexpr unsigned Cts = 0x8;
constexpr unsigned Dsr = 0x10;
constexpr unsigned Rlsd = 0x20;
constexpr unsigned Break = 0x40;
constexpr unsigned Err = 0x80;
constexpr unsigned Ring = 0x100;
constexpr unsigned Watched = 0x1F8; // CTS, DSR, RLSD, BREAK, ERR and RING
} // namespace LineEvents

// A serial port with a reader thread and a writer thread. Properties, Input, Output and opening
// and closing belong to the window thread. The reader hands every event to the window thread
// (CommNotify) and waits until it has been handled, unless the port is being closed: closing
// never waits for a thread that waits for the window thread.
class SerialPort : public QObject {
    Q_OBJECT
public:
    static constexpr int NotifyCommand = 10000;
    static constexpr int ReadChunk = 512;
    // Closing takes what the line holds, at most this many chunks of a decoder that goes on.
    static constexpr int kFinalChunks = 256;
    static constexpr int WriteTimeoutMs = 2000;

    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    // Ports 1-8 stand for devices, "/dev/ttyS0" to "/dev/ttyS7" unless configured otherwise.
    void SetDevice(int port, const QString& path);
    QString Device(int port) const;

    int CommPort() const;       // 1-8
    void SetCommPort(int port); // other values change nothing
    QString Settings() const;   // "9600,N,8,1"
    void SetSettings(const QString& text);
    const SerialLineSettings& LineSettings() const { return m_Line; }
    int Handshaking() const { return m_Line.handshaking; }
    void SetHandshaking(int mode); // 0-3 only
    bool DTREnable() const { return m_DtrEnable; }
    void SetDTREnable(bool on) { m_DtrEnable = on; }
    bool RTSEnable() const { return m_RtsEnable; }
    void SetRTSEnable(bool on) { m_RtsEnable = on; }
    int16_t RThreshold() const { return m_RThreshold; }
    void SetRThreshold(int16_t v) { m_RThreshold = v; }
    int16_t SThreshold() const { return m_SThreshold; }
    void SetSThreshold(int16_t v) { m_SThreshold = v; }
    int InputLen() const { return 1; }
    void SetInputLen(int) {}
    QString ParityReplace() const { return QString(); }
    void SetParityReplace(const QString&) {}
    bool CDHolding() const { return true; }
    bool CTSHolding() const { return true; }
    bool DSRHolding() const { return true; }

    bool PortOpen() const { return m_Fd >= 0; }
    // Opening failures are logged and shown and leave the port closed; closing always ends closed.
    void SetPortOpen(bool open);

    // Queues the text for the writer thread and returns at once. Dropped while the port is closed.
    void Output(const QByteArray& text);
    // True when every queued text has gone out of the port.
    bool OutputEmpty() const;
    // All received chunks joined in order, those the port took as it closed included; the queue
    // is emptied.
    QByteArray Input();
    // Only the oldest chunk; false when there is none.
    bool TakeOldestChunk(QByteArray& chunk);

    int CommEvent() const { return m_CommEvent.load(); }
    void SetCommEvent(int code) { m_CommEvent.store(code); }

    // Line events (LineEvents bits) that a pseudo-terminal cannot raise, handled by the reader
    // thread as if the port had reported them.
    void InjectLineEvents(unsigned events);
    // How long one text may wait for the line before it is given up (WriteTimeoutMs unless
    // changed); tests shorten or lengthen it so that no result depends on the machine's speed.
    void SetWriteTimeoutMs(int ms) { m_WriteTimeoutMs.store(ms); }

signals:
    // Command 10000: CommEvent() says what happened. Emitted on the window thread.
    void CommNotify();

private:
    struct ReaderState;
    void Open();
    void Close();
    void StopThreads();
    void ReleaseExclusive();
    void ReaderLoop(uint64_t session);
    void WriterLoop(uint64_t session);
    bool ReadAvailable(uint64_t session, bool hungUp);
    unsigned PollLineChanges(ReaderState& state) const;
    bool HandleLineEvents(unsigned events, uint64_t session);
    bool WriteOne(const QByteArray& text, uint64_t session);
    void WriterFailed(const QString& text, int err, uint64_t session);
    bool Report(int code, uint64_t session);
    void Deliver(uint64_t session, uint64_t ticket);
    void SetModemLine(int line, bool on, const char* failure);
    bool Exiting() const { return m_Exit.load(); }

    std::array<QString, 8> m_Devices;
    int m_Port = 1;
    SerialLineSettings m_Line;
    bool m_DtrEnable = true;
    bool m_RtsEnable = false;
    int16_t m_RThreshold = 0;
    int16_t m_SThreshold = 0;
    std::atomic<int> m_CommEvent{0};

    int m_Fd = -1;
    int m_ExitFd = -1; // readable once closing has begun; both threads watch it
    int m_WakeFd = -1; // wakes the reader for injected line events
    bool m_Exclusive = false;
    termios m_Saved{};
    std::thread m_Reader;
    std::thread m_Writer;
    std::atomic<bool> m_Exit{false};

    mutable std::mutex m_ReceiveMutex;
    std::vector<QByteArray> m_Chunks;

    mutable std::mutex m_WriteMutex;
    std::condition_variable m_WriteCv;
    std::vector<QByteArray> m_WriteQueue;
    size_t m_WritesInFlight = 0;
    std::atomic<bool> m_WriterBoxShown{false};
    std::atomic<int> m_WriteTimeoutMs{WriteTimeoutMs};

    std::mutex m_ReportMutex;
    std::condition_variable m_ReportCv;
    uint64_t m_Session = 0;
    uint64_t m_ReportsPosted = 0;
    uint64_t m_ReportsDone = 0;

    std::mutex m_InjectMutex;
    unsigned m_Injected = 0;
};
