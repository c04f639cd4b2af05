#pragma once

#include "keldra/net/httpconnection.h"
#include "tests/net/httpserver.h"
#include "tests/support/patience.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// A connection on a clock of the test's own: it stands still while a request waits for its
// reply, and passes the reply time limit at the first turn of the wait on which the test's
// condition holds (handed how often the limit was passed before), so a request is given up
// exactly then, whatever real time the run takes. Past the suite's patience it passes anyway.
class HeldClockConnection : public HttpConnection {
public:
    explicit HeldClockConnection(const std::string& host = "127.0.0.1") : HttpConnection(host) {}

    void PassTheLimitWhen(std::function<bool(int passed)> due) {
        const auto patience = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        SetWaitHook([this, due = std::move(due), patience] {
            if (due(m_Passed) || std::chrono::steady_clock::now() > patience) {
                m_NowMs += kReplyTimeLimit.count();
                ++m_Passed;
            }
            return true;
        });
    }
    int Passed() const { return m_Passed; }

protected:
    int64_t NowMs() const override { return m_NowMs; }

private:
    int64_t m_NowMs = 0;
    int m_Passed = 0;
};

// What a server sends before it stops and holds the line: nothing at all, or the beginning of
// a reply cut in its head or its body.
struct HeldReply {
    const char* what;
    std::string sent;
};

inline std::vector<HeldReply> HeldReplies() {
    const std::string length = loopback::HttpReply("{\"error\": 0,\"jsonerror\": 0,\"reply\": {}}");
    const std::string chunked = loopback::ChunkedReply("{\"error\": 0,\"jsonerror\": 0,\"reply\": {}}");
    return {
        {"nothing", ""},
        {"status line only", "HTTP/1.1 200 OK\r\n"},
        {"status line and one header", "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n"},
        {"head whole, body short", length.substr(0, length.size() - 5)},
        {"chunked body cut", chunked.substr(0, chunked.size() - 12)},
    };
}
