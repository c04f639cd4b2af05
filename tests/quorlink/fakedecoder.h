#pragma once

#include "tests/net/loopback.h"

#include <linux/sockios.h>
#include <string>
#include <sys/ioctl.h>

// A decoder on the network as the tests need it: a loopback listener that takes one client at a
// time and sends it decoder text. Nothing in it blocks.
class FakeDecoder {
public:
    // Listens on the loopback address given, on the port given or one the system picks.
    explicit FakeDecoder(uint32_t address = loopback::kLocal, uint16_t port = 0) : m_Port(port) {
        m_Listen = loopback::Listen(address, m_Port);
    }
    bool Listening() const { return m_Listen >= 0; }
    ~FakeDecoder() {
        loopback::Close(m_Client);
        loopback::Close(m_Listen);
    }
    FakeDecoder(const FakeDecoder&) = delete;
    FakeDecoder& operator=(const FakeDecoder&) = delete;

    int Port() const { return m_Port; }
    bool Connected() const { return m_Client >= 0; }
    // Takes a waiting client, if any.
    bool TryAccept() {
        if (m_Client >= 0)
            return true;
        pollfd p{m_Listen, POLLIN, 0};
        if (poll(&p, 1, 0) > 0)
            m_Client = accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
        return m_Client >= 0;
    }
    bool Send(const std::string& text) { return m_Client >= 0 && loopback::SendAll(m_Client, text); }
    // True once the client's side has taken in everything sent, read or not.
    bool AllReceived() const {
        int unacked = 0;
        return m_Client >= 0 && ioctl(m_Client, SIOCOUTQ, &unacked) == 0 && unacked == 0;
    }
    // What the client sent within the time.
    std::string Read(int timeoutMs = 200) {
        return m_Client >= 0 ? loopback::ReadFor(m_Client, timeoutMs) : "";
    }
    std::string ReadUntil(const std::string& wanted) {
        return m_Client >= 0 ? loopback::ReadUntil(m_Client, wanted) : "";
    }
    // True once the client has closed the link it was taken on.
    bool ClientClosed() {
        if (m_Client < 0)
            return true;
        pollfd p{m_Client, POLLIN, 0};
        char c;
        return poll(&p, 1, 0) > 0 && recv(m_Client, &c, 1, MSG_PEEK) <= 0;
    }
    // True once the client has ended the link, whatever it sent before that is still unread.
    bool ClientGone() const {
        pollfd p{m_Client, POLLRDHUP, 0};
        return m_Client >= 0 && poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
    }
    // Lets go of a closed link, ready for the next.
    void Forget() { loopback::Close(m_Client); }
    // The decoder goes away without a word.
    void Drop() { loopback::Abort(m_Client); }

    // A sign of life as an "AMB130_2" decoder sends it.
    static std::string StatusSignal(int decoder = 20) {
        return "#\t" + std::to_string(decoder) + "\t200\t34\txE0DE\r\n";
    }

private:
    int m_Listen = -1;
    int m_Client = -1;
    uint16_t m_Port = 0;
};
