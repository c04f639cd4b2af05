/*
 * Runs a TCP server by polling, without threads or waiting for a client. A poll accepts at most
 * one client and hands its socket to GotConnection; the derived server wraps it in a connection
 * object, queues a greeting and then gives the connections a send and receive step. A connection
 * moves queued packets to its send buffer and received bytes to its in queue, and is dropped when
 * it fails, floods or stalls. Ownership of a socket passes from the listener to the connection,
 * whose destructor closes it. Clients turned away are logged once per run of refusals.
 */
#include "keldra/net/listenserver.h"

#include "keldra/util/debuglog.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
void LogLine(int line, const QString& text) {
    OutPutErrorToDebugFile(QStringLiteral("CommunicationError.txt"), QStringLiteral("socket"), line, text, 0);
}

void LogDrop(int line, const std::string& peer, const QString& why) {
    LogLine(line, QStringLiteral("Client %1 dropped: %2").arg(QString::fromStdString(peer), why));
}

// The process or system handle limit, or kernel memory, has run out. The client is then still
// pending, unlike after an accept error caused by the client itself.
bool OutOfHandles(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Ip takes host byte order, while sockaddr_in holds network order, hence the ntohl.
std::string AddressText(const sockaddr_in& address) {
    return Ip(ntohl(address.sin_addr.s_addr)) + ":" + std::to_string(ntohs(address.sin_port));
}
} // namespace

// ---- ListenServer

ListenServer::~ListenServer() {
    CloseSocket(m_ListeningSocket);
    CloseSocket(m_ConnectedSocket);
    if (m_SpareHandle >= 0)
        ::close(m_SpareHandle);
}

bool ListenServer::Startup() {
    return StartSocketLibrary() != 0;
}

bool ListenServer::SetPort(long port) {
    m_Port = port;
    return true;
}

bool ListenServer::StartListen() {
    // Checked before the cast to 16 bits, where 65536 would turn into 0 and silently ask for a
    // port of the system's choice.
    if (m_Port > 65535 || m_Port < 0)
        return false;
    if (!ListenSocket(uint16_t(m_Port), m_ListeningSocket, m_Address))
        return false;
    m_Port = ntohs(m_Address.sin_port);
    m_StartTime = std::time(nullptr);
    OpenSpareHandle();
    m_Running = true;
    return true;
}

bool ListenServer::StopListen() {
    if (m_Running) {
        CloseSocket(m_ListeningSocket);
        CloseSocket(m_ConnectedSocket);
        m_Running = false;
    }
    // Outside the m_Running test, because a failed poll clears m_Running while the spare handle is
    // still open.
    if (m_SpareHandle >= 0)
        ::close(m_SpareHandle);
    m_SpareHandle = -1;
    return true;
}

// Does nothing while a spare is held, so repeated calls leak no handle. A failed open leaves -1,
// and the next shortage tries again.
void ListenServer::OpenSpareHandle() {
    if (m_SpareHandle < 0)
        m_SpareHandle = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

std::string ListenServer::PeerText() const {
    return AddressText(m_PeerAddress);
}

// With five refusals in a row the first is logged and four are counted; the next client taken logs
// the four and ends the run.
void ListenServer::LogRefusal(const std::string& peer, const QString& why) {
    if (m_Refusing) {
        ++m_RefusedQuietly;
        return;
    }
    m_Refusing = true;
    LogLine(__LINE__, QStringLiteral("Client %1 refused: %2").arg(QString::fromStdString(peer), why));
}

// Gives up the spare handle so that accept4 can succeed, closes the client at once and takes the
// spare back. The original accept error is passed in because the calls made here overwrite errno.
void ListenServer::RefuseWithSpareHandle(int acceptError) {
    if (m_SpareHandle < 0) {
        // Nothing to make room with (nor to log with): the client waits for the next poll.
        OpenSpareHandle();
        return;
    }
    ::close(m_SpareHandle);
    m_SpareHandle = -1;
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    SocketHandle refused =
        accept4(m_ListeningSocket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (refused >= 0) {
        CloseSocket(refused);
        // Logged while the spare's place is still free: the log needs a handle too.
        LogRefusal(
            AddressText(peer),
            QStringLiteral("no free handle (%1)").arg(QString::fromLocal8Bit(std::strerror(acceptError))));
    }
    OpenSpareHandle();
}

bool ListenServer::ListenServerNonBlockedHandler() {
    if (!m_Running)
        return false;
    // Only the variable is cleared, the socket is not closed. Whoever uses this class without
    // overriding GotConnection must fetch the socket before the next poll.
    m_ConnectedSocket = kNoSocket; // handed over in an earlier poll
    bool open = true;
    if (!SetNonBlocking(m_ListeningSocket, open)) {
        m_Running = false;
        return false;
    }
    pollfd p{m_ListeningSocket, POLLIN, 0};
    const int ready = poll(&p, 1, 0);
    // An interrupted poll is not a failure: it falls through to the next test and the server stays
    // up.
    if ((ready < 0 && errno != EINTR) || (ready > 0 && (p.revents & (POLLERR | POLLNVAL)))) {
        CloseSocket(m_ListeningSocket);
        m_Running = false;
        return false;
    }
    if (ready <= 0 || !(p.revents & POLLIN))
        return true;
    if (!AcceptConnection(m_ListeningSocket, m_ConnectedSocket, m_PeerAddress)) {
        // Saved first, since closing a socket may change errno.
        const int error = errno;
        CloseSocket(m_ConnectedSocket);
        if (OutOfHandles(error))
            RefuseWithSpareHandle(error);
        return true;
    }
    // AcceptConnection also succeeds without a socket, for instance when the client gave up before
    // it was accepted.
    if (m_ConnectedSocket == kNoSocket)
        return true;
    if (!GotConnection()) {
        CloseSocket(m_ConnectedSocket);
        return true;
    }
    if (m_Refusing && m_RefusedQuietly > 0)
        LogLine(__LINE__, QStringLiteral("%1 more clients refused").arg(m_RefusedQuietly));
    m_Refusing = false;
    m_RefusedQuietly = 0;
    return true;
}

bool ListenServer::GotConnection() {
    return true;
}

// ---- ListenServerOpenConnection

ListenServerOpenConnection::~ListenServerOpenConnection() {
    CloseSocket(m_Socket);
}

// Takes ownership of the socket. The peer's address is stored as text now because it can no longer
// be asked for once the socket is closed, and log lines may need it then.
void ListenServerOpenConnection::SetSocket(SocketHandle s, int64_t nowMs) {
    m_Socket = s;
    m_Open = s != kNoSocket;
    m_LastProgressMs = nowMs;
    LimitInQueue(kMaxInPackets, kMaxInBytes);
    uint32_t address = 0;
    uint16_t port = 0;
    m_Peer =
        GetPeerSocketIpPort(s, address, port) ? Ip(address) + ":" + std::to_string(port) : std::string("?");
}

std::string ListenServerOpenConnection::PeerText() const {
    return m_Peer;
}

ssize_t ListenServerOpenConnection::SendSome(const char* data, size_t length) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that would end
    // the program.
    return send(m_Socket, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool ListenServerOpenConnection::SendStep() {
    if (!SendBufferPending())
        return true;
    // Continues after the bytes already taken: with 600 of 1000 sent, the next call offers the 400
    // from offset 600. A full socket returns true and leaves m_OutSent as it was.
    const ssize_t sent = SendSome(SendBuffer() + m_OutSent, SendLength() - m_OutSent);
    if (sent < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    m_OutSent += uint32_t(sent);
    return true;
}

void ListenServerOpenConnection::Flush(int64_t nowMs) noexcept {
    try {
        while (m_Socket != kNoSocket) {
            SendPackets();
            if (!SendBufferPending())
                return;
            const uint32_t sentBefore = m_OutSent;
            // No byte taken means the socket is full; going on would spin here without end.
            if (!SendStep() || m_OutSent == sentBefore)
                return;
            m_LastProgressMs = nowMs;
            ClearSendBufferWhenSent();
        }
    } catch (...) {
        // Whatever is left goes out with the next poll.
    }
}

bool ListenServerOpenConnection::Handler(int64_t nowMs) {
    SendPackets();
    if (m_Socket == kNoSocket)
        return false;
    const uint32_t sentBefore = m_OutSent;
    if (!SendStep()) {
        CloseSocket(m_Socket);
        return false;
    }
    // The send went first, through SendStep; the socket step only reads, and only when there is
    // something to read: the receive buffer takes its memory only then.
    pollfd p{m_Socket, POLLIN, 0};
    // Called without an out buffer, so it cannot send the same bytes a second time. A poll error
    // or hang-up also gets here, and the receive then finds out what happened.
    if (poll(&p, 1, 0) != 0 && !NonBlockedHandler(m_Socket, m_Open, ReceiveBuffer(), m_InLength, kBufferSize,
                                                  nullptr, m_OutSent, 0)) {
        CloseSocket(m_Socket);
        return false;
    }
    if (m_Socket == kNoSocket)
        return false; // the peer closed
    // An idle connection keeps its clock fresh, so the stall time counts from when packets began
    // to wait and not from the last send long ago.
    if (m_OutSent != sentBefore || !PacketsWaiting())
        m_LastProgressMs = nowMs;
    ClearSendBufferWhenSent();
    ReadBufToPackets();
    if (InQueueFull()) {
        LogDrop(__LINE__, m_Peer,
                QStringLiteral("more than %1 packets or %2 bytes waiting to be handled")
                    .arg(kMaxInPackets)
                    .arg(kMaxInBytes));
        CloseSocket(m_Socket);
        return false;
    }
    if (ReceiveBufferStuck()) {
        LogDrop(__LINE__, m_Peer, QStringLiteral("%1 bytes without end of packet").arg(kBufferSize));
        CloseSocket(m_Socket);
        return false;
    }
    if (!m_Open)
        CloseSocket(m_Socket);
    ReleaseIdleBuffers();
    return true;
}

// With the last progress at 1000 ms, a client with packets waiting is kept at 31000 ms and timed
// out at 31001 ms.
bool ListenServerOpenConnection::TimeoutConnection(int64_t nowMs) const {
    return m_OutPackets.size() > kMaxQueuedPackets ||
           (PacketsWaiting() && nowMs - m_LastProgressMs > kStallMs);
}

// ---- ListenServerArrayConnections

ListenServerArrayConnections::~ListenServerArrayConnections() {
    m_Connections.clear();
}

int64_t ListenServerArrayConnections::NowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool ListenServerArrayConnections::GotConnection() {
    // With 64 clients connected the next one is refused; returning false makes the base poll close
    // its socket.
    if (m_Connections.size() >= kMaxConnections) {
        LogRefusal(PeerText(), QStringLiteral("%1 clients connected").arg(kMaxConnections));
        return false;
    }
    auto connection = std::make_unique<ListenServerOpenConnection>();
    connection->SetSocket(m_ConnectedSocket, NowMs());
    // Without this the listener and the connection would both close the same handle.
    m_ConnectedSocket = kNoSocket; // the connection owns it now
    connection->AddPacketOut(GetFirstPacket());
    m_Connections.push_back(std::move(connection));
    return true;
}

bool ListenServerArrayConnections::ListenServerNonBlockedHandler() {
    const bool listening = ListenServer::ListenServerNonBlockedHandler();
    const int64_t now = NowMs();
    for (auto it = m_Connections.begin(); it != m_Connections.end(); ++it) {
        ListenServerOpenConnection& c = **it;
        // The step runs before the timeout test, so bytes taken in this very poll still save the
        // client.
        bool keep = c.Handler(now);
        if (keep && c.TimeoutConnection(now)) {
            LogDrop(__LINE__, c.PeerText(),
                    c.m_OutPackets.size() > ListenServerOpenConnection::kMaxQueuedPackets
                        ? QStringLiteral("%1 packets waiting").arg(c.m_OutPackets.size())
                        : QStringLiteral("nothing taken for %1 s")
                              .arg(ListenServerOpenConnection::kStallMs / 1000));
            keep = false;
        }
        if (!keep) {
            // One drop per poll; the connections behind it are served in the next one.
            m_Connections.erase(it);
            return listening;
        }
    }
    return listening;
}

void ListenServerArrayConnections::FlushConnections() noexcept {
    try {
        const int64_t now = NowMs();
        for (auto& c : m_Connections)
            c->Flush(now);
    } catch (...) {
        // The poll sends what is left.
    }
}

// Looks at the queues only; bytes already in a send buffer do not count.
bool ListenServerArrayConnections::HaveAnyConnectionPacketsOut() const {
    for (const auto& c : m_Connections)
        if (!c->m_OutPackets.empty())
            return true;
    return false;
}

bool ListenServerArrayConnections::HaveAnyConnectionPacketsIn() const {
    for (const auto& c : m_Connections)
        if (!c->m_InPackets.empty())
            return true;
    return false;
}
