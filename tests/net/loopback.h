#pragma once

// Small helpers for tests on real loopback sockets. Ports always come from binding
// to port 0, so test processes running side by side never collide.

#include "tests/support/patience.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace loopback {

inline sockaddr_in Address(uint32_t hostOrder, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(hostOrder);
    return a;
}

constexpr uint32_t kLocal = 0x7F000001;

// A listening socket on one loopback address; port 0 picks a free one.
inline int Listen(uint32_t address, uint16_t& port, int backlog = 16) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a = Address(address, port);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(s, backlog) != 0) {
        close(s);
        return -1;
    }
    socklen_t length = sizeof(a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    return s;
}

// A free port bound by a socket that does not listen: while it stays open nobody else is given
// the port. With shared, a listener that binds with SO_REUSEADDR may still take it.
inline int BindFreePort(uint16_t& port, bool shared) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (shared)
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a = Address(kLocal, 0);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t length = sizeof(a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    return s;
}

// A port bound to nothing that listens: connects to it are refused. Keep the
// returned socket open while the port must stay refused.
inline int ReserveRefusedPort(uint16_t& port) {
    return BindFreePort(port, false);
}

// A port kept for a program that is told to listen on it (the program's listeners bind with
// SO_REUSEADDR), so that no other test takes it first. Keep the returned socket open until
// the program listens.
inline int ReservePortForListener(uint16_t& port) {
    return BindFreePort(port, true);
}

// Blocking connect; receiveBuffer > 0 shrinks the receive window before connecting.
inline int Connect(uint16_t port, uint32_t address = kLocal, int receiveBuffer = 0) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0)
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    sockaddr_in a = Address(address, port);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(s);
        return -1;
    }
    return s;
}

inline int Accept(int listening, int timeoutMs = kPatienceMs) {
    pollfd p{listening, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return -1;
    return accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
}

inline bool SendAll(int s, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = send(s, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Whatever arrives within timeoutMs, or up to the first close.
inline std::string ReadFor(int s, int timeoutMs) {
    std::string result;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[65536];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 5) <= 0)
            continue;
        const ssize_t n = recv(s, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        result.append(buffer, size_t(n));
    }
    return result;
}

// Reads until text holds wanted, or the time runs out.
inline std::string ReadUntil(int s, const std::string& wanted, int timeoutMs = kPatienceMs) {
    std::string result;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[65536];
    while (result.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 5) <= 0)
            continue;
        const ssize_t n = recv(s, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        result.append(buffer, size_t(n));
    }
    return result;
}

// Closes with a reset instead of an orderly end: the peer "vanishes".
inline void Abort(int& s) {
    linger l{1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    close(s);
    s = -1;
}

inline void Close(int& s) {
    if (s >= 0)
        close(s);
    s = -1;
}

// Calls step until done() holds, for at most timeoutMs of real time.
inline bool PollUntil(const std::function<bool()>& done, const std::function<void()>& step,
                      int timeoutMs = kPatienceMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits until the peer's end of the connection has arrived at s, without reading.
inline bool WaitForPeerClose(int s, int timeoutMs = kPatienceMs) {
    pollfd p{s, POLLRDHUP, 0};
    return poll(&p, 1, timeoutMs) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// Handles the process holds now.
inline int OpenHandles() {
    int count = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (const dirent* e = readdir(d))
            count += e->d_name[0] != '.';
        closedir(d);
        --count; // the folder's own
    }
    return count;
}

// SIGPIPE back at its default action, which ends the process: a send that raised
// it would kill the test runner.
class DefaultSigpipe {
public:
    DefaultSigpipe() { m_Old = std::signal(SIGPIPE, SIG_DFL); }
    ~DefaultSigpipe() { std::signal(SIGPIPE, m_Old); }

private:
    void (*m_Old)(int) = nullptr;
};

} // namespace loopback
