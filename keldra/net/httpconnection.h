#pragma once

#include "keldra/net/clientopenconnection.h"
#include "keldra/util/micdatetime.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace http {
// The value of the first header of that name, in any case, in the head of a message (up to its
// blank line), without the blanks around it; false when there is none.
bool HeaderValue(std::string_view message, std::string_view name, std::string_view& value);
// True when the message's Transfer-Encoding ends with "chunked", in any case.
bool isChunkBased(const char* text);
bool isChunkBased(std::string_view text);
// The body of a reply: what follows the head, or the data of its chunks put together (a reply
// cut short keeps its whole chunks). False when there is no head or no readable first chunk size.
bool ReplyBody(std::string_view reply, std::string& body);
} // namespace http

// The transport of the publishing client: one HTTP/1.1 POST per connection to one
// fixed host on port 80, its reply framed by length or by its chunks. Keeps a
// short record of recent failures that tells whether the service is worth calling.
class HttpConnection : public ClientOpenConnection {
public:
    static constexpr int kPort = 80;
    // A server that accepts but neither completes its reply nor closes is given up on after this.
    static constexpr std::chrono::milliseconds kReplyTimeLimit{30000};
    using Clock = std::function<int64_t()>; // monotonic milliseconds

    // What was wrong with a reply that the server began but that never became whole.
    enum class ReplyFault {
        None,     // a whole reply came, or not a byte of one
        BadChunk, // a chunk's size line or its end is malformed
        NoLength, // neither chunks nor a usable Content-Length
        CutShort, // the connection ended (or was given up) before the reply's end, in its head or body
    };

    explicit HttpConnection(const std::string& host);
    ~HttpConnection() override;

    // The complete request text; nothing is sent.
    std::string HtmlPost(const char* path, const std::string& body) const;
    uint32_t getPacketReadOffset() const override;
    // Never called: the connection is built without first-packet validation.
    bool ValidateFirstPacket() override { return false; }
    void DisConnect() override;

    // Sends the request on a fresh connection and drives it until the server closes it,
    // the connection fails or the reply time limit has passed (on the connection's clock,
    // NowMs); a complete reply is then waiting in m_InPackets. A reply that is begun but
    // malformed is given up at once. Answers the seconds it took (millisecond steps). A
    // request larger than the send buffer is not sent at all.
    double Exchange(const std::string& request);
    // Of the last exchange that brought no whole reply; None after one that did.
    ReplyFault LastReplyFault() const { return m_ReplyFault; }
    void SetReplyTimeLimit(std::chrono::milliseconds limit) { m_ReplyTimeLimit = limit; }
    // Called before a request and on every turn of the wait for its reply, so that the caller's
    // window stays alive; when it answers false the request is given up, or not sent, at once.
    void SetWaitHook(std::function<bool()> hook) { m_WaitHook = std::move(hook); }
    // The clock of the reply time limit and of the seconds a request took; tests drive it.
    void SetClock(Clock clock) { m_Clock = std::move(clock); }

    bool IsConnected() const;
    void SetConnectionOk();
    void SetConnectionFailed();
    // Records a lost connection: counts as five failures at once. The socket is left alone.
    void Disconnect();
    const std::vector<MiCDateTime>& GetFailureLog() const { return m_FailureLog; }

protected:
    // The wall clock of the failure record; tests move it.
    virtual MiCDateTime Now() const;
    // The clock given with SetClock, else the monotonic one.
    int64_t NowMs() const override;

private:
    // Waits a little for the socket (or just sleeps) so that driving the request does not spin.
    void WaitForSocket(std::chrono::milliseconds most) const;

    std::vector<MiCDateTime> m_FailureLog;
    MiCDateTime m_LastSuccess;
    MiCDateTime m_LastFailure;
    std::chrono::milliseconds m_ReplyTimeLimit = kReplyTimeLimit;
    std::function<bool()> m_WaitHook;
    Clock m_Clock;
    ReplyFault m_ReplyFault = ReplyFault::None;
};
