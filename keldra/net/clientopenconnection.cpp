/*
 * Runs a TCP client link, either through blocking one-shot calls or as a state machine that takes
 * one step per HandlingState call. Start and NextAddress choose the address, Reset clears what the
 * last link left, Connect and WaitConnect open the socket, and Linked moves bytes between the
 * socket and the packet queues. Failed attempts and ended links pass through Fail or Drop, which
 * set the retry wait and go back to NextAddress. In the state machine m_Connected turns true only
 * in StepLinked, later than the socket opens, and SendPackets is held back until then.
 */
#include "keldra/net/clientopenconnection.h"

#include "keldra/util/debuglog.h"

#include <algorithm>
#include <thread>
#include <vector>

// ---- ConnectedClient

ConnectedClient::~ConnectedClient() {
    CloseSocket(m_Socket);
}

void ConnectedClient::DisConnect() {
    CloseSocket(m_Socket);
    m_Connected = false;
}

bool ConnectedClient::BlockedConnect() {
    if (m_Connected)
        return true;
    StartSocketLibrary();
    // The range is tested before the cast to 16 bits, which would turn 65537 into port 1.
    if (m_Port <= 0 || m_Port > 65535 ||
        !ConnectSocket(m_IP.c_str(), uint16_t(m_Port), m_Socket, m_Address) ||
        !WaitConnected(m_Socket, m_Connected, std::chrono::seconds(2))) {
        CloseSocket(m_Socket);
        m_Connected = false;
        return false;
    }
    return true;
}

bool ConnectedClient::SendReceiveBlockedMessage(const QString& message, QString& reply) {
    constexpr int kSendWaitMs = 5000;
    const QByteArray bytes = message.toUtf8();
    if (!SendAllBlocked(m_Socket, m_Connected, bytes.constData(), size_t(bytes.size()), kSendWaitMs)) {
        CloseSocket(m_Socket);
        m_Connected = false;
        return false;
    }
    std::vector<char> buffer(SocketPackets::kBufferSize + 1, '\0');
    uint32_t received = 0;
    uint32_t noSend = 0;
    // A reply that never ends with ";" uses up all 100 polls of 50 ms and is still handed over as
    // far as it came. The result speaks only for the link, so the caller has to check the reply's
    // end itself.
    for (int poll = 0; poll < 100 && m_Connected; ++poll) {
        NonBlockedHandler(m_Socket, m_Connected, buffer.data(), received, SocketPackets::kBufferSize, nullptr,
                          noSend, 0);
        if (received > 0 && buffer[received - 1] == ';')
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    reply = QString::fromUtf8(buffer.data(), int(received));
    return m_Connected;
}

// ---- ClientOpenConnection

ClientOpenConnection::ClientOpenConnection(enumMode mode, bool validateFirstPacket)
    : m_Mode(mode), m_ValidateFirstPacket(validateFirstPacket) {}

ClientOpenConnection::~ClientOpenConnection() {
    m_State = Reset;
    ResetReceiveBuffer();
    CloseSocket(m_Socket);
}

bool ClientOpenConnection::Startup() {
    // Works once: no step returns to Idle, so later calls answer false and leave the running state
    // alone.
    if (m_State != Idle)
        return false;
    m_State = Start;
    return true;
}

std::chrono::microseconds ClientOpenConnection::GetConnectTimeout() const {
    return std::chrono::seconds(m_TimeoutSeconds) + std::chrono::microseconds(m_TimeoutMicroseconds);
}

int64_t ClientOpenConnection::NowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void ClientOpenConnection::FillCandidates(std::set<uint32_t>& candidates) {
    GetIpForNetwork(candidates);
}

void ClientOpenConnection::DisConnect() {
    // This closes the link but does not stop the machine: if polling goes on, Reset leads to
    // Connect and a new attempt at the address in m_IP.
    m_State = Reset;
    m_OutSent = 0;
    ResetReceiveBuffer();
    ConnectedClient::DisConnect();
}

bool ClientOpenConnection::Debug() {
    OutPutToDebugFile(QStringLiteral("socketclient"), __LINE__,
                      QStringLiteral("ClientOpenConnection::Debug()\n m_state%1").arg(m_State),
                      DebugLevel::Dump, 0);
    return true;
}

void ClientOpenConnection::Fail() {
    AttemptEnded(false);
    // Only the base version runs, so overrides of DisConnect are not called for an attempt that
    // never linked; Reset clears the buffers before the next one.
    ConnectedClient::DisConnect();
    m_State = NextAddress;
}

void ClientOpenConnection::Drop(bool wasUsable) {
    AttemptEnded(wasUsable);
    DisConnect();
    // Must follow DisConnect, which leaves the state at Reset; otherwise a search would stay on
    // the address that just failed.
    m_State = NextAddress;
}

bool ClientOpenConnection::AtServedAddress() const {
    return m_Mode == FixedAddress || (!m_ServedIp.empty() && m_IP == m_ServedIp);
}

// Repeated failures at the served address give waits of 250, 500, 1000 and then 2000 ms each time.
// Failures at other candidates return early and leave that wait as it is.
void ClientOpenConnection::AttemptEnded(bool wasUsable) {
    if (!AtServedAddress())
        return;
    // A link that served is tried again at once; one that keeps failing waits longer each time.
    m_RetryMs = wasUsable ? 0 : std::min(std::max(2 * m_RetryMs, kRetryFirstMs), kRetryCeilingMs);
    m_ServedDueMs = NowMs() + m_RetryMs;
}

bool ClientOpenConnection::HandlingState() {
    switch (m_State) {
    case Start:
        StepStart();
        break;
    case NextAddress:
        StepNextAddress();
        break;
    case Reset:
        ResetReceiveBuffer();
        // A send buffer that went out only in part starts again from its first byte on the new
        // link.
        m_OutSent = 0;
        StartSocketLibrary();
        m_State = Connect;
        break;
    case Connect:
        StepConnect();
        break;
    case WaitConnect:
        StepWaitConnect();
        break;
    case Linked:
        StepLinked();
        break;
    default:
        break;
    }
    return m_State != NextAddress;
}

void ClientOpenConnection::StepStart() {
    if (m_Mode == FixedAddress) {
        m_TimeoutSeconds = 3;
        m_TimeoutMicroseconds = 0;
        m_State = Reset;
        return;
    }
    if (m_Mode != SearchSubnets)
        return;
    // In a search, an address set beforehand is tried first. When it fails, NextAddress clears
    // m_IP, so the next Start goes on to the subnets.
    if (!m_IP.empty()) {
        m_State = Reset;
        return;
    }
    // Each pass over the subnets waits longer per address: 80, 160, 320, 640 ms, then 1.64 s.
    m_TimeoutSeconds = 0;
    if (m_TimeoutMicroseconds < 500000)
        m_TimeoutMicroseconds *= 2;
    else
        m_TimeoutSeconds = 1;
    if (m_Candidates.empty())
        FillCandidates(m_Candidates);
    m_State = NextAddress;
}

void ClientOpenConnection::StepNextAddress() {
    // Returning before the clear below keeps the fixed address in m_IP.
    if (m_Mode == FixedAddress) {
        m_State = Start;
        return;
    }
    m_IP.clear();
    // The address that served last comes before the search whenever its wait is over.
    if (!m_ServedIp.empty() && NowMs() >= m_ServedDueMs) {
        m_IP = m_ServedIp;
        m_State = Reset;
        return;
    }
    // The pass is used up, so Start lengthens the time-out and refills the set. If that yields no
    // address, the two states alternate until one turns up.
    if (m_Candidates.empty()) {
        m_State = Start;
        return;
    }
    const uint32_t next = *m_Candidates.begin();
    m_Candidates.erase(m_Candidates.begin());
    m_IP = Ip(next);
    m_State = Reset;
}

void ClientOpenConnection::StepConnect() {
    const int64_t now = NowMs();
    // Waiting means staying in Connect and returning. The spacing counts from the start of the
    // last attempt: one refused after 5 ms leaves 95 ms to wait, one that ran 160 ms leaves none.
    if ((m_Attempted && now < m_AttemptMs + kAttemptSpacingMs) || (AtServedAddress() && now < m_ServedDueMs))
        return;
    m_Attempted = true;
    m_AttemptMs = now;
    if (m_Port <= 0 || m_Port > 65535 ||
        !ConnectSocket(m_IP.c_str(), uint16_t(m_Port), m_Socket, m_Address)) {
        Fail();
        return;
    }
    m_ConnectDeadlineMs =
        NowMs() + std::chrono::duration_cast<std::chrono::milliseconds>(GetConnectTimeout()).count();
    m_State = WaitConnect;
}

void ClientOpenConnection::StepWaitConnect() {
    // Polled with a zero wait: the connect time-out is a deadline over several polls.
    bool open = false;
    // The result goes into a local flag because an open socket is not yet an accepted link;
    // StepLinked sets m_Connected.
    if (SetNonBlocking(m_Socket, open) && WaitConnected(m_Socket, open, std::chrono::microseconds(0))) {
        m_ConnectTimeMs = NowMs();
        m_State = Linked;
        // The check looks at the first packet in the queue: one left from an earlier
        // link, a rejected greeting above all, would stand in for this server's greeting.
        if (m_ValidateFirstPacket)
            m_InPackets.clear();
        return;
    }
    if (m_Socket == kNoSocket || NowMs() >= m_ConnectDeadlineMs)
        Fail();
}

void ClientOpenConnection::StepLinked() {
    if (m_Connected)
        SendPackets(); // nothing new goes out before the first packet is accepted
    bool open = m_Socket != kNoSocket;
    if (!NonBlockedHandler(m_Socket, open, ReceiveBuffer(), m_InLength, kBufferSize, SendBuffer(), m_OutSent,
                           SendLength())) {
        Drop(m_Connected);
        return;
    }
    ClearSendBufferWhenSent();
    // Runs before the test of open, so that bytes received along with the server's close still
    // become packets before the link is dropped.
    ReadBufToPackets();
    if (ReceiveBufferStuck()) {
        OutPutErrorToDebugFile(QStringLiteral("CommunicationError.txt"), QStringLiteral("socket"), __LINE__,
                               QStringLiteral("Link to %1:%2 dropped: %3 bytes without end of packet")
                                   .arg(QString::fromStdString(m_IP))
                                   .arg(m_Port)
                                   .arg(kBufferSize),
                               0);
        // Passes false even for a link that was connected, so the retry wait applies instead of an
        // immediate reconnect.
        Drop(false);
        return;
    }
    if (!open || m_Socket == kNoSocket) {
        Drop(m_Connected);
        return;
    }
    if (!m_Connected) {
        if (!m_ValidateFirstPacket) {
            m_Connected = true;
        } else if (!m_InPackets.empty()) {
            if (!ValidateFirstPacket()) {
                Drop(false);
                return;
            }
            m_Connected = true;
        }
        if (m_Connected) {
            m_ServedIp = m_IP;
            m_RetryMs = 0;
            m_ServedDueMs = 0;
        }
    }
    // Whole seconds are compared: 10,999 ms still counts as 10, and the link is dropped from
    // 11,000 ms on.
    if (!m_Connected && (NowMs() - m_ConnectTimeMs) / 1000 > kFirstPacketSeconds)
        Drop(false);
}
