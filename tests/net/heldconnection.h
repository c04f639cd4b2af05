#pragma once

#include "keldra/net/listenserver.h"

#include <cerrno>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// An accepted client whose bytes go to a string instead of its socket, so a test decides how
// much each send takes: nothing (the peer's buffers are full), a few bytes, or a socket error.
// The socket is one end of a local pair, so reads find nothing and never fail.
class HeldConnection : public ListenServerOpenConnection {
public:
    static constexpr size_t kAll = size_t(-1);

    HeldConnection() {
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
        m_Peer = pair[1];
        SetSocket(pair[0]);
    }
    ~HeldConnection() override { ::close(m_Peer); }

    // Bytes a send takes from now on; 0 reports a full socket.
    size_t takes = kAll;
    // Every send fails as on a connection the peer has reset.
    bool broken = false;
    std::string wire;
    int sends = 0;

    // What is queued and not yet taken: the packets waiting and the rest of the send buffer.
    std::string Waiting() const {
        std::string text(SendBuffer() + m_OutSent, SendLength() - m_OutSent);
        for (const std::string& packet : m_OutPackets)
            text += packet;
        return text;
    }

protected:
    ssize_t SendSome(const char* data, size_t length) override {
        ++sends;
        if (broken) {
            errno = ECONNRESET;
            return -1;
        }
        if (takes == 0) {
            errno = EAGAIN;
            return -1;
        }
        const size_t n = std::min(length, takes);
        wire.append(data, n);
        return ssize_t(n);
    }

private:
    int m_Peer = -1;
};
