/*
 * Gathers what the X2 library reports in two waiting queues, texts and passings, which the frame
 * empties through Pump. Connect builds a chain of three handles and registers the callbacks that
 * fill the queues; HandOver lets the library run them and then moves the results to the sink, so
 * both can happen in one call. RequestResend replaces only the event data handle and the batch
 * keys OnPassings accepts. Disconnect frees the handles but leaves both queues, so what waits
 * survives a close and can go out with a later pump.
 */
#include "quorlink/x2client.h"

#include "keldra/util/debuglog.h"
#include "keldra/util/inifile.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <sstream>

namespace {
const QString CommLog = QStringLiteral("CommunicationError.txt");

constexpr int64_t MicrosPerMinute = 60'000'000;

// Without a profile the default is used; with one, the default is passed along for the profile to
// apply.
std::string ReadProfile(const IniFile* profile, const char* key, const char* def) {
    if (!profile)
        return def;
    return profile->GetProfileString(X2Client::Section, key, def).toStdString();
}

std::string OperationName(int operation) {
    static const char* const names[] = {"SEL", "INS", "UPD", "DEL"};
    // An operation outside 0 to 3 gives an empty name instead of reading past the array.
    if (operation >= 0 && operation < 4)
        return names[operation];
    return {};
}

// Decimal with the stream's default precision: 21.5, -65.25.
std::string Scaled(int value, double factor) {
    std::ostringstream out;
    // Six significant digits are kept: a raw 215 with factor 0.1 prints as 21.5, while 1234567
    // with factor 0.01 prints as 12345.7.
    out << value * factor;
    return out.str();
}
} // namespace

// The readers take the parameter, not m_Profile: members are initialised in the order of their
// declaration, and m_Profile comes after the three texts.
X2Client::X2Client(std::unique_ptr<x2::Sdk> sdk, IniFile* profile)
    : m_Ip(ReadProfile(profile, "IP", DefaultIp)), m_User(ReadProfile(profile, "User", DefaultUser)),
      m_Password(ReadProfile(profile, "Password", DefaultPassword)), m_Profile(profile),
      m_Sdk(std::move(sdk)) {}

X2Client::~X2Client() {
    // The handles can still be given back through m_Sdk here, because members are destroyed only
    // after this body has run.
    Disconnect();
    // The frame only ever sees what the pump handed over; leave a trace of the rest.
    if (!m_Passings.empty()) {
        KELDRA_ERROR(CommLog, QStringLiteral("X2 passings not handed over at close"), 0);
        for (const Passing& p : m_Passings)
            KELDRA_ERROR(CommLog, p.ToString(), 0);
    }
}

void X2Client::Connect() {
    // A second open without a close would leak the first handles.
    if (m_SdkHandle || m_Connection || m_EventData)
        Disconnect();

    // Each handle is made from the one before it. All three are 0 at this point, so a failure
    // anywhere leaves m_EventData at 0 and the single test below covers the whole chain.
    m_SdkHandle = m_Sdk->SdkAlloc("C: Loop", 0);
    if (m_SdkHandle)
        m_Connection = m_Sdk->HandleAlloc(m_SdkHandle, 0);
    if (m_Connection)
        m_EventData = m_Sdk->EventDataHandleAllocLiveWithResend(m_Connection, 0, 0);
    if (!m_EventData) {
        // Handles already made stay until the disconnect frees them.
        std::fputs(HandlesFailed, stderr);
        // Reaches the frame with a later pump, which also works when no handle was made.
        m_Messages.push_back(HandlesFailed);
        return;
    }

    m_Sdk->NotifyLoop(m_Connection,
                      [this](x2::Handle, int op, const std::vector<x2::Loop>& loops) { OnLoops(op, loops); });
    m_Sdk->ObjectDataSubscribe(m_Connection, x2::Subscription::Loops);
    m_Sdk->ObjectDataSubscribe(m_Connection, x2::Subscription::Transponders);
    m_Sdk->NotifyConnect(m_Connection, [this](x2::Handle connection, bool connected,
                                              const std::optional<std::string>& server) {
        OnConnect(connection, connected, server);
    });
    m_Sdk->NotifyConnectionState(
        m_Connection, [this](x2::Handle connection, int state) { OnConnectionState(connection, state); });
    m_Sdk->NotifyLoopTrigger(
        m_EventData, [this](x2::Handle eventData, int op, const std::vector<x2::LoopTrigger>& triggers) {
            OnLoopTriggers(eventData, op, triggers);
        });
    m_Sdk->EventDataSubscribe(m_EventData, x2::Subscription::LoopTriggers, 0, 0);
    // A new open takes live batches only, whatever keys an earlier resend had left.
    m_AcceptedKeys = {x2::BatchKey::Live};
    m_Sdk->NotifyPassing(m_EventData,
                         [this](x2::Handle eventData, int key, const std::vector<x2::Passing>& ps) {
                             OnPassings(eventData, key, ps);
                         });
    m_Sdk->EventDataSubscribe(m_EventData, x2::Subscription::Passings, 100, 0);
    // Stays false until OnConnect reports the server, so Pump does not answer true merely because
    // the handles exist.
    m_Connected = false;
    m_Sdk->Connect(m_Connection, m_Ip, m_User, m_Password, 1);
}

bool X2Client::Pump(X2FrameSink& sink) {
    // The answer is read after the delivery, so a connect or disconnect reported in this very call
    // already counts.
    HandOver(sink, false);
    return m_Connected;
}

void X2Client::PumpToEnd(X2FrameSink& sink) {
    HandOver(sink, true);
}

void X2Client::HandOver(X2FrameSink& sink, bool all) {
    // The callbacks run in here and may add to both queues. Without a handle there is nothing to
    // deliver, but texts left by a failed open or a close are still handed over below.
    if (m_SdkHandle)
        m_Sdk->MessageQueueProcess(m_SdkHandle, 1, 100000, 0);
    // Only into empty queues, so that what the frame holds keeps its order; appended at the close.
    if (all || sink.LogQueueEmpty()) {
        for (const std::string& m : m_Messages)
            sink.AppendLog(m);
        m_Messages.clear();
    }
    // Tested apart from the log queue: a frame that is slow to show its log does not hold up the
    // passings.
    if (all || sink.PassingQueueEmpty()) {
        for (const Passing& p : m_Passings)
            sink.AppendPassing(p);
        m_Passings.clear();
    }
}

// Starts a resend on the open connection by replacing the event data handle. False means that a
// handle was missing or could not be made; the text about it is then in the message queue.
bool X2Client::RequestResend(int maxPassings, int minutesBack, int minutesLater) {
    if (!m_Connection) {
        m_Messages.push_back(HandlesFailed);
        return false;
    }
    const x2::Time now = m_Sdk->TimeGetUtc(m_Connection);
    // Times are in microseconds and the constant makes the product 64 bits wide. With 30 minutes
    // back and 10 later, from is now minus 1,800,000,000 and to is from plus 600,000,000, which is
    // 20 minutes ago.
    const x2::Time from = now - minutesBack * MicrosPerMinute;
    const x2::Time to = from + minutesLater * MicrosPerMinute;

    m_Messages.push_back("Request passings from " + std::to_string(minutesBack) + " minutes ago and " +
                         std::to_string(minutesLater) + " minutes later (history only)");
    m_Messages.push_back("From (UTC): " + TimeText(from));
    if (minutesLater > 0)
        m_Messages.push_back("To   (UTC): " + TimeText(to));

    // The old handle goes first, which ends its use for passings. If the allocation below fails,
    // m_EventData is 0 and Disconnect will not free the old one a second time.
    if (m_EventData)
        m_Sdk->EventDataHandleDealloc(m_Connection, m_EventData);
    if (minutesLater != 0) {
        m_AcceptedKeys = {x2::BatchKey::Resend};
        m_EventData = m_Sdk->EventDataHandleAllocResend(m_Connection, from, to, 0);
    } else {
        // History and live passings come through the same handle here, so both keys must be
        // accepted or one part would be dropped in OnPassings.
        m_AcceptedKeys = {x2::BatchKey::Resend, x2::BatchKey::Live};
        m_EventData = m_Sdk->EventDataHandleAllocLiveWithResend(m_Connection, from, 0);
    }
    if (!m_EventData) {
        m_Messages.push_back(HandlesFailed);
        return false;
    }
    // The callback belongs to an event data handle, so the new one needs its own registration and
    // subscription.
    m_Sdk->NotifyPassing(m_EventData,
                         [this](x2::Handle eventData, int key, const std::vector<x2::Passing>& ps) {
                             OnPassings(eventData, key, ps);
                         });
    m_Sdk->EventDataSubscribe(m_EventData, x2::Subscription::Passings, maxPassings, 0);
    return true;
}

// Frees in the reverse order of Connect, since each release names the handle it was made from.
// Handles that are 0 are skipped and all are set to 0 at the end, so a repeated call or one after
// a half-failed open does nothing twice.
void X2Client::Disconnect() {
    if (m_Connection)
        m_Sdk->Disconnect(m_Connection);
    if (m_EventData)
        m_Sdk->EventDataHandleDealloc(m_Connection, m_EventData);
    if (m_Connection)
        m_Sdk->HandleDealloc(m_SdkHandle, m_Connection);
    if (m_SdkHandle)
        m_Sdk->SdkDealloc(m_SdkHandle);
    m_EventData = m_Connection = m_SdkHandle = 0;
    m_Connected = false;
}

void X2Client::SetIp(const std::string& ip) {
    m_Ip = ip;
    Store("IP", ip);
}

void X2Client::SetUser(const std::string& user) {
    m_User = user;
    Store("User", user);
}

void X2Client::SetPassword(const std::string& password) {
    m_Password = password;
    Store("Password", password);
}

// Without a profile the new value lasts only as long as this client. The connection is dropped
// even when the value did not change.
void X2Client::Store(const char* key, const std::string& value) {
    if (m_Profile)
        m_Profile->WriteProfileString(Section, key, QString::fromStdString(value));
    Disconnect();
}

Passing X2Client::ToPassingRecord(const x2::Passing& p, uint32_t transponderNumber) {
    // The record's flag is built from three bits: low battery gives 1, bit 13 gives 2 and bit 14
    // gives 4. A passing with all three set gets 7.
    int32_t flag = (p.flags & x2::FlagLowBattery) ? 1 : 0;
    flag |= static_cast<int32_t>((p.flags >> 12) & 0x6); // bits 13 and 14 become bits 1 and 2
    // Microseconds become milliseconds, the rest cut off: 1,500,999 gives 1500.
    return Passing(static_cast<int64_t>(p.sequence), transponderNumber, p.utcTime / 1000, p.strength, p.hits,
                   flag);
}

std::string X2Client::ServerCloseReason(int errorNumber) {
    switch (errorNumber) {
    // Number 0 gives no text, so the log line then shows only the library's own error string after
    // "Reason:".
    case 0:
        return {};
    case 1:
        return "The maximum number of allowed connections has been reached";
    case 2:
        return "The version of the SDK client is too old";
    case 3:
        return "The server the client is trying to connect to, is under maintenance";
    case 4:
        return "The account used for authentication is disabled";
    default:
        return "The reason is unknown";
    }
}

void X2Client::OnConnect(x2::Handle connection, bool connected, const std::optional<std::string>& server) {
    m_Connected = connected;
    if (connected) {
        std::string text = "User ";
        // The user may be absent; the line is then written without a name rather than left out.
        if (auto user = m_Sdk->GetUser(connection))
            text += user->name + user->detail;
        m_Messages.push_back(text + " connected to " + server.value_or(std::string()));
    } else {
        m_Messages.push_back(server ? "Disconnected from " + *server : std::string("Disconnected"));
    }
}

void X2Client::OnConnectionState(x2::Handle connection, int state) {
    using namespace x2::ConnectionState;
    switch (state) {
    case Connecting:
        m_Messages.push_back("Trying to connect to the server\n");
        break;
    case Unreachable:
        m_Messages.push_back("The connection failed to establish (end-point)\n");
        break;
    case Authenticating:
        m_Messages.push_back("The connection is opened, trying to authenticate the user\n");
        break;
    case AuthenticationFailed:
        m_Messages.push_back("Failed to authenticate the user\n");
        break;
    case Streaming:
        m_Messages.push_back("The client receives streaming data\n");
        break;
    case StreamingStopped:
        m_Messages.push_back("The client stopped receiving streaming data\n");
        break;
    case Reconnecting:
        m_Messages.push_back("Trying to reconnect to the server\n");
        break;
    case ClosedByUser:
        m_Messages.push_back("The user explicitly killed the connection\n");
        break;
    case ClosedByServer: {
        const std::string reason = ServerCloseReason(m_Sdk->GetConnectionErrorNumber(connection));
        m_Messages.push_back("Server forced a connection close. Reason: " + reason + " " +
                             m_Sdk->GetConnectionErrorString(connection));
        break;
    }
    // Other states leave no text. The connected flag is not touched by any state, only by
    // OnConnect and the opening and closing of the link.
    default:
        break;
    }
}

void X2Client::OnLoops(int operation, const std::vector<x2::Loop>& loops) {
    // A clear is logged as one line, and the list that came with it is not read.
    if (operation == x2::Operation::Clear) {
        m_Messages.push_back("[CLR] Loop info\n");
        return;
    }
    for (const x2::Loop& loop : loops)
        m_Messages.push_back(OperationName(operation) + " Loop info " + std::to_string(loop.id) +
                             " Loop name " + loop.name + " Loop Description " + loop.description);
}

void X2Client::OnLoopTriggers(x2::Handle eventData, int operation,
                              const std::vector<x2::LoopTrigger>& triggers) {
    if (operation == x2::Operation::Clear) {
        m_Messages.push_back("[CLR] Loop-trigger info\n");
        return;
    }
    const x2::Handle connection = m_Sdk->EventDataGetApplianceHandle(eventData);
    for (const x2::LoopTrigger& t : triggers) {
        // One call after the other: the operands of + have no order of their own.
        const auto loop = m_Sdk->LoopFind(connection, t.loopId);
        const std::string utc = TimeText(t.utc);
        const std::string time = TimeText(t.time);
        // A loop that is not found leaves its name empty, but the trigger is still logged.
        m_Messages.push_back("Loop trigger received [Loop: " + (loop ? loop->name : std::string()) +
                             "UTC:" + utc + "Time:" + time + "Temperature:" + Scaled(t.temperature, 0.1) +
                             "Celcius " + "Strength: " + Scaled(t.strength, 0.01) + " << dBm]\n");
    }
}

void X2Client::OnPassings(x2::Handle eventData, int key, const std::vector<x2::Passing>& passings) {
    // The key holds for the whole batch, so a batch with another key is dropped without a log
    // line.
    if (std::find(m_AcceptedKeys.begin(), m_AcceptedKeys.end(), key) == m_AcceptedKeys.end())
        return;
    const x2::Handle connection = m_Sdk->EventDataGetApplianceHandle(eventData);
    for (const x2::Passing& p : passings) {
        const auto transponder = m_Sdk->TransponderFind(connection, p.transponderId);
        if (!transponder) {
            // Without its number the passing cannot become a lap of anyone.
            KELDRA_ERROR(
                CommLog,
                QStringLiteral("X2 passing of unknown transponder id %1 skipped, time %2 us, sequence %3")
                    .arg(p.transponderId)
                    .arg(p.utcTime)
                    .arg(p.sequence),
                0);
            continue;
        }
        // Written for each such passing, so a transponder with a low battery is named again every
        // time it passes.
        if (p.flags & x2::FlagLowBattery)
            m_Messages.push_back("Low battery warning " + std::to_string(transponder->number));
        m_Passings.push_back(ToPassingRecord(p, transponder->number));
    }
}

std::string X2Client::TimeText(x2::Time time) {
    // Zeroed first, so a library call that writes nothing gives an empty text. The last byte is
    // set to zero again afterwards, which limits the text to 31 characters.
    char buffer[32] = {};
    m_Sdk->GetTimeAsString(buffer, sizeof buffer, time, 0, 4);
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}
