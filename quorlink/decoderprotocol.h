#pragma once

#include "quorlink/passing.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

class IniFile;
class SerialPort;

// Collects the text a decoder sends, cuts it into records, appends passings to the passing
// queue and turns status lines into messages for the log view. One object of the chosen
// dialect per open decoder link; it runs on the window thread only.
class DecoderProtocol {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The decoder number and the addresses it reports are kept in the profile's section "System".
    explicit DecoderProtocol(IniFile& profile, Clock clock = {});
    virtual ~DecoderProtocol();
    DecoderProtocol(const DecoderProtocol&) = delete;
    DecoderProtocol& operator=(const DecoderProtocol&) = delete;

    // Parses the receive buffer. False when it met a line it does not know: that line is gone,
    // the lines behind it wait for the next call.
    virtual bool Parse(PassingQueue& queue) = 0;
    // Every TCP packet is parsed as it comes; true whatever the parse gave.
    virtual bool AddTextFromTcp(const QByteArray& text, PassingQueue& queue);
    // Serial chunks end anywhere: parse only once the text ends a line. True when a parse ran and
    // got through.
    virtual bool AddTextFromSerial(const QByteArray& text, PassingQueue& queue);
    // Takes every chunk the port has received (its Input) and adds it as above.
    bool AddTextFromSerial(SerialPort& port, PassingQueue& queue);

    virtual QString Name() const = 0;
    virtual int TcpPort() const { return 5100; }
    // The record this dialect's decoder would send for the passing, or a status record.
    virtual QByteArray FormatPassing(const Passing& passing, bool status) = 0;

    int GetDecoderNumber() const { return m_Decoder; }
    bool IsAlive() const { return m_Alive; }
    int LastStatusValue() const { return m_LastStatus; }
    // True while status signals arrive; the first miss queues "Lost connection to decoder=".
    bool CheckDecoderAlive();

    // Messages for the log view, oldest first; the frame takes them out.
    std::deque<QString>& Messages() { return m_Messages; }
    std::deque<QString> TakeMessages();
    const QByteArray& Buffer() const { return m_Buffer; }

    // A receive buffer past this size without a line end is noise: it is logged and dropped.
    static constexpr int MaxBuffer = 64 * 1024;

protected:
    // True for the dialect whose status signals are tab-separated.
    virtual bool TabbedSignals() const { return false; }

    // Cuts the next "\r\n"-terminated line off the buffer.
    bool TakeLine(QByteArray& line);
    // A '$' status line: true when it is one this program knows.
    bool HandleStatusLine(const QByteArray& line);
    // A '#' status signal; everything before the '#' is ignored.
    void HandleStatusSignal(const QByteArray& text);
    void QueueMessage(const QString& message) { m_Messages.push_back(message); }
    // Logs a line that no rule of the dialect takes (empty lines are not worth a log line).
    void LogUnrecognised(const QByteArray& line) const;

    QByteArray m_Buffer;

private:
    void SignalReceived(int decoder);
    bool StoreAddress(const QList<QByteArray>& fields, const QString& key, const QString& label);
    void DropOverlongBuffer();

    IniFile& m_Profile;
    Clock m_Clock;
    std::deque<QString> m_Messages;
    int m_LastStatus = 0;
    int m_Decoder = 0;
    bool m_Alive = false;
    std::chrono::steady_clock::time_point m_LastSignal;
};

// "szAMB20" gives the AMB20 dialect, "szAMB130" the AMB130 one, anything else "AMB130_2".
std::unique_ptr<DecoderProtocol> MakeDecoderProtocol(const QString& type, IniFile& profile,
                                                     DecoderProtocol::Clock clock = {});
