/*
 * Gathers decoder text in one receive buffer, hands it to the dialect's Parse and does the work
 * the dialects share: cutting lines, reading '$' status lines and tracking '#' signals. Both the
 * TCP and the serial path append to m_Buffer first, so an unfinished line can wait there for its
 * rest. What the helpers learn goes two ways, into queued messages and into the profile.
 * SignalReceived and CheckDecoderAlive share the last signal time and the alive flag, which keeps
 * steady signals or a lasting silence from repeating a message.
 */
#include "quorlink/decoderprotocol.h"

#include "keldra/util/debuglog.h"
#include "keldra/util/inifile.h"
#include "quorlink/decoderprotocolamb130.h"
#include "quorlink/decoderprotocolamb130_2.h"
#include "quorlink/decoderprotocolamb20.h"
#include "quorlink/decoderprotocolfields.h"
#include "quorlink/serialport.h"

using namespace DecoderFields;

namespace {
const QString kSystem = QStringLiteral("System");
const QString kCommLog = QStringLiteral("CommunicationError.txt");
constexpr auto kSignalGap = std::chrono::seconds(10);
} // namespace

// An empty clock falls back to the steady clock, so a change of the system time can't fake a lost
// connection.
DecoderProtocol::DecoderProtocol(IniFile& profile, Clock clock)
    : m_Profile(profile), m_Clock(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)) {
    m_Decoder = m_Profile.GetProfileInt(kSystem, QStringLiteral("Decoder"), 0);
    // A day back puts the last signal well outside kSignalGap: CheckDecoderAlive gives false until
    // a first signal comes, without a "Lost connection" message because m_Alive is still false.
    m_LastSignal = m_Clock() - std::chrono::seconds(86400);
}

DecoderProtocol::~DecoderProtocol() = default;

bool DecoderProtocol::AddTextFromTcp(const QByteArray& text, PassingQueue& queue) {
    m_Buffer += text;
    Parse(queue);
    DropOverlongBuffer();
    return true;
}

bool DecoderProtocol::AddTextFromSerial(const QByteArray& text, PassingQueue& queue) {
    m_Buffer += text;
    if (m_Buffer.endsWith("\r\n"))
        return Parse(queue);
    if (m_Buffer.size() > MaxBuffer) {
        // A stream that never pauses at a line end: parse the complete lines, keep the open one.
        const int cut = m_Buffer.lastIndexOf("\r\n");
        const QByteArray open = cut < 0 ? m_Buffer : m_Buffer.mid(cut + 2);
        m_Buffer.truncate(cut < 0 ? 0 : cut + 2);
        // A line dialect stops at an unknown line after removing it, so Parse is repeated until
        // the buffer is empty. The size check ends the loop if a call takes nothing.
        while (!m_Buffer.isEmpty()) {
            const qsizetype before = m_Buffer.size();
            Parse(queue);
            if (m_Buffer.size() == before)
                break;
        }
        m_Buffer += open;
        DropOverlongBuffer();
        return true;
    }
    return false;
}

bool DecoderProtocol::AddTextFromSerial(SerialPort& port, PassingQueue& queue) {
    return AddTextFromSerial(port.Input(), queue);
}

void DecoderProtocol::DropOverlongBuffer() {
    if (m_Buffer.size() <= MaxBuffer)
        return;
    OutPutErrorToDebugFile(kCommLog, QStringLiteral("ambstring"), __LINE__,
                           QStringLiteral("%1 characters without a line end dropped: %2")
                               .arg(m_Buffer.size())
                               .arg(Printable(m_Buffer, 80)),
                           0);
    m_Buffer.clear();
}

std::deque<QString> DecoderProtocol::TakeMessages() {
    std::deque<QString> out;
    // Swapping with an empty queue hands over the messages and clears the member in one step, so
    // none is delivered twice.
    out.swap(m_Messages);
    return out;
}

bool DecoderProtocol::TakeLine(QByteArray& line) {
    const int end = m_Buffer.indexOf("\r\n");
    if (end < 0)
        return false;
    line = m_Buffer.left(end);
    m_Buffer.remove(0, end + 2);
    return true;
}

void DecoderProtocol::LogUnrecognised(const QByteArray& line) const {
    if (line.isEmpty())
        return;
    OutPutErrorToDebugFile(kCommLog, QStringLiteral("ambstring"), __LINE__,
                           QStringLiteral("Unknown %1 line \"%2\"").arg(Name(), Printable(line)), 0);
}

bool DecoderProtocol::HandleStatusLine(const QByteArray& line) {
    if (!line.contains('\t'))
        return false;
    const QList<QByteArray> fields = SplitTabs(line);
    // Read strictly because 0 is a real command: a lenient reader would turn an empty or garbled
    // field into a hardware reset.
    const auto command = StrictUnsigned(Field(fields, 4), 1000000);
    if (!command)
        return false;
    switch (*command) {
    case 0:
        QueueMessage(QStringLiteral("INFO|Hardware reset\r"));
        return true;
    case 11:
    case 12:
        // Known but without a message; false would have the caller log the line as unknown.
        return true;
    case 33: {
        QStringList parts;
        for (int n = 5; n <= 9; ++n)
            parts << MessageText(Field(fields, n));
        QueueMessage(QStringLiteral("INFO|Version=") + parts.join(' ') + QStringLiteral("\r"));
        return true;
    }
    case 67:
        return StoreAddress(fields, QStringLiteral("IP"), QStringLiteral("INFO|IP ="));
    case 68:
        return StoreAddress(fields, QStringLiteral("SubNetMask"), QStringLiteral("SubNetMask|IP ="));
    case 70:
        return StoreAddress(fields, QStringLiteral("GateWay"), QStringLiteral("Gateway|IP ="));
    default:
        return false;
    }
}

bool DecoderProtocol::StoreAddress(const QList<QByteArray>& fields, const QString& key,
                                   const QString& label) {
    // Fields missing from a short line come back empty, and Address refuses an empty group.
    const QList<QByteArray> groups{Field(fields, 6), Field(fields, 7), Field(fields, 8), Field(fields, 9)};
    const auto address = Address(groups);
    if (!address) {
        // Whatever the decoder sent must not reach the profile: a line break would add keys.
        OutPutErrorToDebugFile(
            kCommLog, QStringLiteral("ambstring"), __LINE__,
            QStringLiteral("Bad address for %1 \"%2\"").arg(key, Printable(groups.join('.'))), 0);
        // Still true: the command is known and only its value is bad, so the line is not logged a
        // second time as unknown.
        return true;
    }
    m_Profile.WriteProfileString(kSystem, key, *address);
    QueueMessage(label + *address + QStringLiteral("\r"));
    return true;
}

void DecoderProtocol::HandleStatusSignal(const QByteArray& text) {
    // Callers make sure there is a '#' in the text.
    QByteArray signal = text.mid(text.indexOf('#'));
    const int end = signal.indexOf('\r') >= 0 ? signal.indexOf('\r') : signal.indexOf('\n');
    if (end >= 0)
        signal.truncate(end);
    int decoder = 0;
    if (!signal.contains('\t')) {
        // The two characters after '#' are hex, so "#1A" is decoder 26; bad hex counts as decoder
        // 0.
        decoder = int(Hex(signal.mid(1, 2)).value_or(0));
        // A signal in the other dialect's form only adds this message; it still counts as a sign
        // of life below.
        if (TabbedSignals())
            QueueMessage(QStringLiteral("Wrong protocol for this message\r"));
    } else {
        const QList<QByteArray> fields = SplitTabs(signal);
        // Clamped before the cast so that an oversized number ends at the int limit instead of
        // wrapping to an unrelated decoder.
        decoder = int(std::clamp<int64_t>(LeadingInt(Field(fields, 2)), INT32_MIN, INT32_MAX));
        m_LastStatus = int(std::clamp<int64_t>(LeadingInt(Field(fields, 4)), INT32_MIN, INT32_MAX));
        if (!TabbedSignals())
            QueueMessage(QStringLiteral("Wrong protocol for this message\r"));
    }
    SignalReceived(decoder);
}

void DecoderProtocol::SignalReceived(int decoder) {
    const auto now = m_Clock();
    // Announces and stores the decoder only after a gap, a change of number or a lost link, so
    // regular signals cause no profile writes. The gap must be measured before m_LastSignal is
    // moved on.
    if (now - m_LastSignal > kSignalGap || decoder != m_Decoder || !m_Alive) {
        m_Decoder = decoder;
        m_Alive = true;
        QueueMessage(QStringLiteral("Received status signal from decoder=%1\r").arg(decoder));
        m_Profile.WriteProfileInt(kSystem, QStringLiteral("Decoder"), decoder);
    }
    m_LastSignal = now;
}

bool DecoderProtocol::CheckDecoderAlive() {
    if (m_Clock() - m_LastSignal <= kSignalGap)
        return true;
    if (m_Alive)
        QueueMessage(QStringLiteral("Lost connection to decoder=%1\r").arg(m_Decoder));
    m_Alive = false;
    return false;
}

std::unique_ptr<DecoderProtocol> MakeDecoderProtocol(const QString& type, IniFile& profile,
                                                     DecoderProtocol::Clock clock) {
    if (type == QLatin1String("szAMB20"))
        return std::make_unique<Amb20Protocol>(profile, std::move(clock));
    if (type == QLatin1String("szAMB130"))
        return std::make_unique<Amb130Protocol>(profile, std::move(clock));
    return std::make_unique<Amb130_2Protocol>(profile, std::move(clock));
}
