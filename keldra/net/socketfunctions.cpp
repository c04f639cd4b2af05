/*
 * Wraps IPv4 stream sockets for the rest of the program: opening, accepting, sending, receiving,
 * and finding local addresses to search. Socket functions take the handle by reference, and a hard
 * error closes it and sets it to kNoSocket, while a call that would merely have to wait leaves it
 * open for another try. A client connects in two steps, ConnectSocket to start and WaitConnected
 * to finish, and the one-shot message functions at the end chain these with a send and an optional
 * reply. Addresses are passed in host byte order, except in sockaddr_in and the result of
 * ResolveHost.
 */
#include "keldra/net/socketfunctions.h"

#include "keldra/util/debuglog.h"

#include <arpa/inet.h>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {
int g_LibraryUsers = 0;
// Written by ConnectSocket when the host cannot be resolved; a connect that fails later leaves it
// unchanged.
std::string g_ConnectErrorText;
// Interfaces already reported as skipped: the search refills its set on every pass.
std::set<std::pair<uint32_t, uint32_t>> g_ReportedInterfaces;
bool g_ReportedCandidateBound = false;

const QString kCommunicationLog = QStringLiteral("CommunicationError.txt");
const QString kSource = QStringLiteral("socket");

// Errors that mean "not yet" and leave the socket usable. EINPROGRESS is the normal answer of a
// non-blocking connect, and EINTR only says that a signal came first.
bool WouldBlock(int error) {
    return error == EWOULDBLOCK || error == EAGAIN || error == EINPROGRESS || error == EALREADY ||
           error == EINTR;
}

// Returns false in every case, so that a caller can close and report failure in one return
// statement.
bool FailAndClose(SocketHandle& s, bool& open) {
    CloseSocket(s);
    open = false;
    return false;
}

// A missing socket counts as success, so callers that need a real one test for kNoSocket first.
// The flags are written only when the mode really changes, which saves a system call on repeated
// use.
bool SetMode(SocketHandle& s, bool& open, bool nonBlocking) {
    if (s == kNoSocket)
        return true;
    const int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0)
        return FailAndClose(s, open);
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    if (wanted != flags && fcntl(s, F_SETFL, wanted) < 0)
        return FailAndClose(s, open);
    return true;
}

// One send, then one receive. True does not mean that the connection still stands: when the peer
// closes, the result is true but s is kNoSocket and open is false, so callers must look at s as
// well.
bool Step(SocketHandle& s, bool& open, char* inBuffer, uint32_t& inLength, uint32_t inMax,
          const char* outBuffer, uint32_t& outSent, uint32_t outLength) {
    if (outBuffer && outSent != outLength && outSent < outLength) {
        const ssize_t sent = send(s, outBuffer + outSent, outLength - outSent, MSG_NOSIGNAL);
        if (sent < 0) {
            if (!WouldBlock(errno))
                return FailAndClose(s, open);
        } else {
            outSent += uint32_t(sent);
        }
    }
    // A full buffer must not reach recv: asked for zero bytes it returns 0, which would be taken
    // for a close by the peer.
    if (!inBuffer || inLength >= inMax)
        return true;
    // New bytes are appended: with 300 of 1000 bytes filled, up to 700 more go in at offset 300.
    const ssize_t got = recv(s, inBuffer + inLength, inMax - inLength, 0);
    if (got == 0) {
        CloseSocket(s);
        open = false;
        return true;
    }
    if (got < 0)
        return WouldBlock(errno) ? true : FailAndClose(s, open);
    inLength += uint32_t(got);
    return true;
}

// Strict dotted decimal: four numbers 0-255, leading zeros read as decimal.
bool ParseDottedDecimal(const char* text, uint32_t& hostOrder) {
    uint32_t result = 0;
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (*p != '.')
                return false;
            ++p;
        }
        if (*p < '0' || *p > '9')
            return false;
        unsigned value = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + unsigned(*p - '0');
            // Four digits fail even when the value is small: "010" reads as 10, but "0010" is
            // rejected. The limit also keeps value from overflowing on long input.
            if (++digits > 3 || value > 255)
                return false;
            ++p;
        }
        result = (result << 8) | value;
    }
    if (*p != '\0')
        return false;
    // Set only after the whole text has matched, so a failed parse leaves the caller's value
    // alone.
    hostOrder = result;
    return true;
}

void LogSocketNotice(const QString& message) {
    OutPutErrorToDebugFile(kCommunicationLog, kSource, __LINE__, message, 0);
}
} // namespace

int StartSocketLibrary() {
    ++g_LibraryUsers;
    return 1;
}

std::string GetHost() {
    // The array starts zeroed and its last byte is not offered to gethostname, so the name is
    // terminated even when it is cut off.
    char name[200] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return {};
    return name;
}

// Gives the first IPv4 address, in the system's order, of an interface that is up and not
// loopback; empty when there is none. An interface may have no address at all, hence the null
// test.
std::string GetLocalIP() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string result;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) ||
            (i->ifa_flags & IFF_LOOPBACK))
            continue;
        result = Ip(ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr));
        break;
    }
    freeifaddrs(list);
    return result;
}

std::string Ip(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return text;
}

namespace {
// One end of a connected socket, through getpeername or getsockname.
bool SocketEnd(int (*name)(int, sockaddr*, socklen_t*), SocketHandle s, uint32_t& address, uint16_t& port) {
    sockaddr_in a{};
    socklen_t length = sizeof(a);
    // The outputs are written only on success, so callers must not read them after false.
    if (s == kNoSocket || name(s, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return false;
    address = ntohl(a.sin_addr.s_addr);
    port = ntohs(a.sin_port);
    return true;
}
} // namespace

bool GetPeerSocketIpPort(SocketHandle s, uint32_t& address, uint16_t& port) {
    return SocketEnd(getpeername, s, address, port);
}

bool GetLocalSocketIpPort(SocketHandle s, uint32_t& address, uint16_t& port) {
    return SocketEnd(getsockname, s, address, port);
}

// Can be called again without harm, since the handle is reset. It is reset even when close reports
// an error: Linux has released the number by then, and a second close could hit a handle opened
// since.
bool CloseSocket(SocketHandle& s) {
    if (s == kNoSocket)
        return true;
    // Ends the connection itself, even if another descriptor still refers to the same socket.
    shutdown(s, SHUT_RDWR);
    const int result = close(s);
    s = kNoSocket;
    return result == 0;
}

uint32_t ResolveHost(const char* host) {
    if (!host)
        return 0;
    uint32_t hostOrder = 0;
    if (ParseDottedDecimal(host, hostOrder))
        return htonl(hostOrder);
    in_addr legacy{};
    if (inet_aton(host, &legacy))
        return 0; // "10.1", "0x7f.1", "017.0.0.1" and the like: never guess what was meant
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return 0;
    // The hints ask for AF_INET only, which makes this cast valid. The first address found is
    // used.
    const uint32_t address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return address;
}

// A result of 1 means that connecting has begun, not that it succeeded; WaitConnected tells the
// outcome. A null host or port 0 returns before an existing socket in s is closed, while later
// failures leave s as kNoSocket.
int ConnectSocket(const char* host, uint16_t port, SocketHandle& s, sockaddr_in& address) {
    if (!host || port == 0)
        return 0;
    CloseSocket(s);
    std::memset(&address, 0, sizeof(address));
    const uint32_t resolved = ResolveHost(host);
    if (resolved == 0) {
        g_ConnectErrorText = std::strlen(host) >= 200
                                 ? std::string("ConnectSocket: Can't find server specified")
                                 : std::string("ConnectSocket: Can't find server: ") + host;
        return 0;
    }
    s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        s = kNoSocket;
        return 0;
    }
    bool open = true;
    // Set before connect, which would otherwise hold the caller until the peer answers or the
    // system gives up.
    if (!SetNonBlocking(s, open))
        return 0;
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = resolved;
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 || WouldBlock(errno))
        return 1;
    CloseSocket(s);
    return 0;
}

std::string GetConnectSocketErrorText() {
    return g_ConnectErrorText;
}

// False has two meanings, told apart by s: still open means the connect is pending and may be
// waited for again, kNoSocket means it failed.
bool WaitConnected(SocketHandle& s, bool& open, std::chrono::microseconds timeout) {
    if (s == kNoSocket)
        return false;
    pollfd p{s, POLLOUT, 0};
    // Rounded up to whole milliseconds: 1500 microseconds wait 2 ms, and 1 microsecond waits 1 ms
    // instead of not at all. Zero or less only looks.
    const int timeoutMs = timeout.count() <= 0 ? 0 : int((timeout.count() + 999) / 1000);
    const int ready = poll(&p, 1, timeoutMs);
    if (ready < 0)
        return WouldBlock(errno) ? false : FailAndClose(s, open);
    if (ready == 0)
        return false;
    // Linux reports a refused connect as writable: the pending error tells.
    int error = 0;
    socklen_t length = sizeof(error);
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0 ||
        (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
        return FailAndClose(s, open);
    if (!(p.revents & POLLOUT))
        return false;
    open = true;
    const int on = 1;
    // Lets the system notice in time a peer that vanished without closing. The result is ignored,
    // as the connection works without it.
    setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    return true;
}

bool SetNonBlocking(SocketHandle& s, bool& open) {
    return SetMode(s, open, true);
}

bool SetBlocking(SocketHandle& s, bool& open) {
    return SetMode(s, open, false);
}

bool BlockedHandler(SocketHandle& s, bool& open, char* inBuffer, uint32_t& inLength, uint32_t inMax,
                    const char* outBuffer, uint32_t& outSent, uint32_t outLength) {
    if (s == kNoSocket || !SetBlocking(s, open))
        return false;
    return Step(s, open, inBuffer, inLength, inMax, outBuffer, outSent, outLength);
}

bool NonBlockedHandler(SocketHandle& s, bool& open, char* inBuffer, uint32_t& inLength, uint32_t inMax,
                       const char* outBuffer, uint32_t& outSent, uint32_t outLength) {
    if (s == kNoSocket || !SetNonBlocking(s, open))
        return false;
    return Step(s, open, inBuffer, inLength, inMax, outBuffer, outSent, outLength);
}

bool ListenSocket(uint16_t port, SocketHandle& s, sockaddr_in& address) {
    CloseSocket(s);
    s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        s = kNoSocket;
        return false;
    }
    const int on = 1;
    // Must come before bind. It lets a restarted program take its port again while old connections
    // on it are still in TIME_WAIT.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in bindTo{};
    bindTo.sin_family = AF_INET;
    bindTo.sin_port = htons(port);
    bindTo.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof(address);
    bool open = true;
    // getsockname follows bind so that address holds the port really given, which matters when
    // port is 0.
    if (bind(s, reinterpret_cast<sockaddr*>(&bindTo), sizeof(bindTo)) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0 || listen(s, 5) != 0 ||
        !SetNonBlocking(s, open)) {
        CloseSocket(s);
        return false;
    }
    return true;
}

// True with accepted still kNoSocket means that there was no client to take. After false from
// accept4, errno still holds the reason, and the listening server reads it.
bool AcceptConnection(SocketHandle listening, SocketHandle& accepted, sockaddr_in& peer) {
    accepted = kNoSocket;
    bool open = true;
    if (!SetNonBlocking(listening, open))
        return false;
    socklen_t length = sizeof(peer);
    const int s = accept4(listening, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (s < 0) {
        // A client that gave up before we accepted is no failure of the listener.
        const int error = errno;
        return WouldBlock(error) || error == ECONNABORTED || error == EPROTO;
    }
    accepted = s;
    // Each send is one whole batch of packets: waiting for the peer's delayed ACK before the
    // next batch (Nagle) would hold every lap back by tens of milliseconds.
    const int noDelay = 1;
    setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
    return SetNonBlocking(accepted, open);
}

void AddSubnetAddresses(const std::vector<InterfaceAddress>& interfaces, std::set<uint32_t>& candidates) {
    constexpr uint32_t kLoopback = 0x7F000001;
    for (const InterfaceAddress& i : interfaces) {
        if (!i.up)
            continue;
        // Loopback adds just itself, not the whole range that its mask spans.
        if (i.address == kLoopback) {
            if (candidates.size() < kMaxSearchCandidates)
                candidates.insert(kLoopback);
            continue;
        }
        const int prefix = std::popcount(i.netmask);
        if (prefix < kShortestSearchPrefix) {
            // The insert succeeds only the first time, so repeated searches log an interface once.
            if (g_ReportedInterfaces.insert({i.address, i.netmask}).second)
                LogSocketNotice(QStringLiteral("Subnet search skips %1/%2: wider than /%3")
                                    .arg(QString::fromStdString(Ip(i.address)))
                                    .arg(prefix)
                                    .arg(kShortestSearchPrefix));
            continue;
        }
        const uint64_t first = i.address & i.netmask;
        const uint64_t last = first | (~i.netmask & 0xFFFFFFFFu);
        // Counted in 64 bits: when last is 0xFFFFFFFF, a 32-bit counter would wrap to 0 and the
        // loop would not end.
        for (uint64_t a = first; a <= last; ++a) {
            // An address already in the set does not enlarge it and passes even at the limit.
            if (candidates.size() >= kMaxSearchCandidates && !candidates.count(uint32_t(a))) {
                if (!g_ReportedCandidateBound) {
                    g_ReportedCandidateBound = true;
                    LogSocketNotice(
                        QStringLiteral("Subnet search stops at %1 addresses").arg(kMaxSearchCandidates));
                }
                return;
            }
            candidates.insert(uint32_t(a));
        }
    }
}

bool GetIpForNetwork(std::set<uint32_t>& candidates) {
    StartSocketLibrary();
    ifaddrs* list = nullptr;
    // Without an interface list the candidates stay as they were, and the result is still true.
    if (getifaddrs(&list) != 0)
        return true;
    std::vector<InterfaceAddress> interfaces;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask)
            continue;
        InterfaceAddress a;
        a.address = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        a.netmask = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        a.up = i->ifa_flags & IFF_UP;
        interfaces.push_back(a);
    }
    freeifaddrs(list);
    AddSubnetAddresses(interfaces, candidates);
    return true;
}

// Despite its name it uses a non-blocking socket and waits in poll, so a peer that takes nothing
// cannot hold it for good. The timeout applies to each wait, not to the whole message, and starts
// afresh after a signal. Zero length succeeds without touching the socket.
bool SendAllBlocked(SocketHandle& s, bool& open, const char* data, size_t length, int timeoutMs) {
    size_t done = 0;
    while (done < length) {
        if (s == kNoSocket || !SetNonBlocking(s, open))
            return false;
        pollfd p{s, POLLOUT, 0};
        const int ready = poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        // A timeout closes the socket too, because part of the message may already be out and the
        // rest can no longer follow.
        if (ready <= 0)
            return FailAndClose(s, open);
        const ssize_t sent = send(s, data + done, length - done, MSG_NOSIGNAL);
        if (sent < 0) {
            if (WouldBlock(errno))
                continue;
            return FailAndClose(s, open);
        }
        done += size_t(sent);
    }
    return true;
}

namespace {
constexpr size_t kOneShotMaxMessage = 99999;
constexpr int kOneShotWaitMs = 10000;

bool ConnectForOneShot(const std::string& host, int port, SocketHandle& s, bool& open) {
    StartSocketLibrary();
    sockaddr_in address{};
    // The range is tested before the cast to 16 bits, which would turn 65537 into port 1.
    if (port <= 0 || port > 65535 || !ConnectSocket(host.c_str(), uint16_t(port), s, address))
        return false;
    if (!WaitConnected(s, open, std::chrono::milliseconds(kOneShotWaitMs))) {
        // The wait may have ended with the connect still pending and the socket open; if it is
        // closed already, this does nothing more.
        FailAndClose(s, open);
        return false;
    }
    return true;
}
} // namespace

bool SendBlockedMessageToIpPort(const std::string& host, int port, const std::string& message) {
    SocketHandle s = kNoSocket;
    bool open = false;
    if (!ConnectForOneShot(host, port, s, open))
        return false;
    // The longest message accepted is 99998 bytes. The test comes after connecting, so for a
    // longer one a connection is opened and closed without data.
    if (message.size() >= kOneShotMaxMessage ||
        !SendAllBlocked(s, open, message.data(), message.size(), kOneShotWaitMs)) {
        CloseSocket(s);
        return false;
    }
    CloseSocket(s);
    return true;
}

// The reply has no length or end mark here: it lasts until the connection ends, and only then is
// the result true. A peer that keeps the connection open gives false after about 25 seconds, with
// whatever arrived already in reply.
bool SendReceiveBlockedMessageToIpPort(const std::string& host, int port, const std::string& message,
                                       std::stringstream& reply) {
    SocketHandle s = kNoSocket;
    bool open = false;
    if (!ConnectForOneShot(host, port, s, open))
        return false;
    if (message.size() >= kOneShotMaxMessage ||
        !SendAllBlocked(s, open, message.data(), message.size(), kOneShotWaitMs)) {
        CloseSocket(s);
        return false;
    }
    constexpr uint32_t kReplyChunk = 100000;
    std::vector<char> buffer(kReplyChunk + 1);
    // 1002 passes with a pause of 25 ms make about 25 seconds.
    for (int poll = 0; poll < 1002; ++poll) {
        // Starts at 0 on each pass, so the buffer is reused from its beginning once its bytes are
        // in reply.
        uint32_t received = 0;
        uint32_t noSend = 0;
        const bool ok = NonBlockedHandler(s, open, buffer.data(), received, kReplyChunk, nullptr, noSend, 0);
        // Written before the end is tested; a pass that received nothing adds nothing.
        reply.write(buffer.data(), received);
        if (!ok || s == kNoSocket) {
            CloseSocket(s);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    CloseSocket(s);
    return false;
}
