#pragma once

// A small HTTP server on a loopback port that plays the publishing service: it reads
// each request whole (by its Content-Length), records it and answers with the next
// scripted reply, on a thread of its own, one connection at a time.

#include "tests/net/loopback.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loopback {

struct ScriptedReply {
    std::string text;
    bool hold = false;    // after the text (if any), neither say more nor close: wait for the client
    size_t pieceSize = 0; // >0: send the text in pieces of this size ...
    int pieceDelayMs = 0; // ... with this pause between them
};

inline std::string HttpReply(const std::string& body, const std::string& status = "200 OK") {
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

inline std::string ChunkedReply(const std::string& body) {
    char size[16];
    std::snprintf(size, sizeof(size), "%zx", body.size());
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" + body +
           "\r\n0\r\n\r\n";
}

struct ReceivedRequest {
    std::string text;
    std::string head; // request line and headers
    std::string body;
};

class HttpServer {
public:
    // address: a loopback address in host order (127.0.0.2 is 0x7F000002).
    explicit HttpServer(uint32_t address = kLocal) {
        m_Listening = Listen(address, m_Port);
        m_Thread = std::thread([this] { Run(); });
    }
    ~HttpServer() {
        m_Stop = true;
        m_Thread.join();
        Close(m_Listening);
    }

    uint16_t Port() const { return m_Port; }
    // Replies go out in queue order; once the queue is empty the default answers.
    void Queue(const ScriptedReply& reply) {
        std::lock_guard lock(m_Mutex);
        m_Replies.push_back(reply);
    }
    void SetDefault(const ScriptedReply& reply) {
        std::lock_guard lock(m_Mutex);
        m_Default = reply;
    }
    std::vector<ReceivedRequest> Requests() const {
        std::lock_guard lock(m_Mutex);
        return m_Requests;
    }
    int Connections() const { return m_Connections; }
    // Connections on which the server has sent what it had and began to hold the line.
    int Held() const { return m_Held; }

private:
    void Run() {
        while (!m_Stop) {
            pollfd p{m_Listening, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            int s = accept4(m_Listening, nullptr, nullptr, SOCK_CLOEXEC);
            if (s < 0)
                continue;
            ++m_Connections;
            Serve(s);
            Close(s);
        }
    }

    // Reads one request; false when the peer went away first.
    bool ReadRequest(int s, ReceivedRequest& request) {
        std::string data;
        char buffer[65536];
        while (!m_Stop) {
            const size_t end = data.find("\r\n\r\n");
            if (end != std::string::npos) {
                const size_t at = data.find("Content-Length: ");
                const size_t length = at == std::string::npos ? 0 : std::stoul(data.substr(at + 16));
                if (data.size() >= end + 4 + length) {
                    request.text = data.substr(0, end + 4 + length);
                    request.head = data.substr(0, end);
                    request.body = data.substr(end + 4, length);
                    return true;
                }
            }
            pollfd p{s, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            const ssize_t n = recv(s, buffer, sizeof(buffer), 0);
            if (n <= 0)
                return false;
            data.append(buffer, size_t(n));
        }
        return false;
    }

    void Serve(int s) {
        ReceivedRequest request;
        if (!ReadRequest(s, request))
            return;
        ScriptedReply reply;
        {
            std::lock_guard lock(m_Mutex);
            m_Requests.push_back(request);
            if (!m_Replies.empty()) {
                reply = m_Replies.front();
                m_Replies.pop_front();
            } else {
                reply = m_Default;
            }
        }
        const size_t piece = reply.pieceSize ? reply.pieceSize : reply.text.size();
        for (size_t at = 0; at < reply.text.size() && !m_Stop; at += piece) {
            if (at > 0 && reply.pieceDelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(reply.pieceDelayMs));
            if (!SendAll(s, reply.text.substr(at, piece)))
                return;
        }
        if (!reply.hold)
            return;
        ++m_Held;
        // Until the client gives up and closes.
        char c;
        while (!m_Stop) {
            pollfd p{s, POLLIN, 0};
            if (poll(&p, 1, 10) > 0 && recv(s, &c, 1, 0) <= 0)
                return;
        }
    }

    int m_Listening = -1;
    uint16_t m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Connections{0};
    std::atomic<int> m_Held{0};
    std::thread m_Thread;
    mutable std::mutex m_Mutex;
    std::deque<ScriptedReply> m_Replies;
    ScriptedReply m_Default;
    std::vector<ReceivedRequest> m_Requests;
};

} // namespace loopback
