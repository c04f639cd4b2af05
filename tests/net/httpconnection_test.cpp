/*
 * Exercises the HTTP client at two levels: on bytes placed straight into its receive buffer, and
 * in whole exchanges over loopback sockets. The buffer tests pin down where a reply ends and how a
 * request is worded. The exchange tests queue scripted replies on a server thread, run one
 * request, and then read the packet queue, the fault left behind and the requests the server
 * recorded. Time comes from the test wherever an exact moment matters, through a replaced clock or
 * a wait hook.
 */
#include "keldra/net/httpconnection.h"
#include "tests/net/heldclock.h"
#include "tests/net/httpserver.h"
#include "tests/net/logcapture.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

using namespace loopback;

namespace {
// A connection whose wall clock the test moves.
class ClockedConnection : public HttpConnection {
public:
    ClockedConnection() : HttpConnection("127.0.0.1") {}
    MiCDateTime m_Now;

protected:
    // Replacing the wall clock lets the reachability test jump over whole minutes without
    // sleeping.
    MiCDateTime Now() const override { return m_Now; }
};

// The bytes as if they had arrived on the socket.
void Receive(HttpConnection& c, const std::string& bytes) {
    // Starts from an empty buffer so that bytes of the previous case cannot join this one. The new
    // bytes must fit in the receive buffer, as nothing here checks their size.
    c.ResetReceiveBuffer();
    std::memcpy(c.ReceiveBuffer(), bytes.data(), bytes.size());
    // The copy alone goes unnoticed: the parser learns how much has arrived from this length.
    c.m_InLength = uint32_t(bytes.size());
}

} // namespace

TEST(HttpConnection, PostRequestText) {
    HttpConnection c("kimo.example");
    EXPECT_EQ(c.GetPort(), 80);
    // Content-Length counts the body alone, here the 7 characters of x=1&y=2, and the default port
    // is left out of the Host line.
    EXPECT_EQ(c.HtmlPost("/a/b.php", "x=1&y=2"), "POST /a/b.php HTTP/1.1\r\n"
                                                 "Host: kimo.example\r\n"
                                                 "User-Agent: Quorlap\r\n"
                                                 "Accept: */*\r\n"
                                                 "Vary:Accept-Encoding\r\n"
                                                 "Connection: close\r\n"
                                                 "Content-Type: application/x-www-form-urlencoded\r\n"
                                                 "Content-Length: 7\r\n\r\n"
                                                 "x=1&y=2");
    // An empty body still announces its length. The last 23 characters are the line end before the
    // header, its 17 characters and the two line ends that close the head.
    const std::string empty = c.HtmlPost("/", "");
    EXPECT_EQ(empty.substr(empty.size() - 23), "\r\nContent-Length: 0\r\n\r\n");
}

// getPacketReadOffset gives the offset just behind the first whole reply in the buffer, or 0 while
// there is none. A broken reply and a reply with length 0 give 0 too, so 0 alone does not say that
// more bytes will help.
TEST(HttpConnection, ReplyFraming) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
    const std::string chunkHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string chunk26(26, 'c');
    // The size 1a is hexadecimal for 26, the text behind the semicolon does not count towards it,
    // and the trailer header belongs to the packet.
    const std::string twoChunks =
        chunkHead + "1a;x=y\r\n" + chunk26 + "\r\n3\r\nabc\r\n0\r\nX-Trailer: 1\r\n\r\n";
    const std::string anyCase = "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n";
    // If the length of 2 were believed, the packet would end inside the first chunk's size line.
    const std::string chunksAndLength =
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n";
    struct Case {
        const char* what;
        std::string received;
        size_t packet;
    };
    // Expected sizes are built from head, which is 38 bytes, so a whole reply ends at 43. Dropping
    // the blank before the length shortens the head by one, hence head.size() + 4; an extra blank
    // behind it gives + 6. For chunks, 4 is the size line "1a" with its line end, and 7 is the
    // line end behind the data plus the last chunk.
    const Case cases[] = {
        {"whole length-framed reply", head + "hello", head.size() + 5},
        {"length-framed, one body byte missing", head + "hell", 0},
        {"bytes behind the body stay", head + "hello" + "HTTP/1.1", head.size() + 5},
        {"no blank line yet", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", 0},
        {"lower-case header", "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nhello", head.size() + 5},
        {"mixed case, no blank", "HTTP/1.1 200 OK\r\nCONTENT-length:5\r\n\r\nhello", head.size() + 4},
        {"a header's name in the body", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\nContent-Length: 5\r\n\r\nhello",
         0},
        {"neither length nor chunks", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\nhello", 0},
        {"length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 0},
        {"blank behind the length", "HTTP/1.1 200 OK\r\nContent-Length: 5 \r\n\r\nhello", head.size() + 6},
        {"signed length", "HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\nhello", 0},
        {"one chunk and the last", chunkHead + "1a\r\n" + chunk26 + "\r\n0\r\n\r\nHTTP",
         chunkHead.size() + 4 + 26 + 7},
        {"two chunks, an extension and a trailer", twoChunks, twoChunks.size()},
        {"chunks in any case", anyCase, anyCase.size()},
        {"chunks win over a length", chunksAndLength, chunksAndLength.size()},
        {"first chunk not all there", chunkHead + "1a\r\n" + chunk26.substr(1), 0},
        {"last chunk not there yet", chunkHead + "1a\r\n" + chunk26 + "\r\n", 0},
        {"no line end behind a chunk", chunkHead + "3\r\nabcd\r\n0\r\n\r\n", 0},
        {"chunk size line not ended", chunkHead + "1a", 0},
        {"chunk size not hexadecimal", chunkHead + "1g\r\n" + chunk26, 0},
        {"more than the word chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n5\r\nhello", 0},
        {"huge length", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nhello", 0},
    };
    // One connection serves all cases, which works because Receive resets the buffer each time.
    HttpConnection c("127.0.0.1");
    for (const Case& k : cases) {
        Receive(c, k.received);
        EXPECT_EQ(c.getPacketReadOffset(), k.packet) << k.what;
    }
}

// The header name must start its line and match in any letter case, and the search ends at the
// blank line. The value may list other codings before chunked, but a longer word such as chunked2
// does not count.
TEST(HttpConnection, ChunkedHeaderValue) {
    EXPECT_TRUE(http::isChunkBased("X: 1\r\nTransfer-Encoding: chunked\r\n\r\n"));
    EXPECT_FALSE(http::isChunkBased("Transfer-Encoding: chunked2\r\n"));
    EXPECT_TRUE(http::isChunkBased("Transfer-Encoding:chunked\r\n"));
    EXPECT_TRUE(http::isChunkBased("transfer-encoding: CHUNKED \r\n"));
    EXPECT_TRUE(http::isChunkBased("Transfer-Encoding: gzip, chunked\r\n"));
    EXPECT_FALSE(http::isChunkBased("X: 1\r\n\r\nTransfer-Encoding: chunked\r\n"));
    EXPECT_FALSE(http::isChunkBased("X-Transfer-Encoding: chunked\r\n"));
    // The cast gives the null pointer the type of a C string; null is answered as having no such
    // header.
    EXPECT_FALSE(http::isChunkBased(static_cast<const char*>(nullptr)));
}

TEST(HttpConnection, ReachabilityFollowsRecentFailures) {
    ClockedConnection c;
    const int64_t start = c.m_Now.GetSeconds();
    EXPECT_TRUE(c.IsConnected());
    // The clock stands still, so all four failures carry the same time.
    for (int i = 0; i < 4; ++i)
        c.SetConnectionFailed();
    EXPECT_TRUE(c.IsConnected()) << "four failures are not enough";

    // Answered within the last minute: unreachable for 5 s after the newest failure.
    c.SetConnectionOk();
    EXPECT_TRUE(c.GetFailureLog().empty());
    c.Disconnect();
    // Disconnecting puts five entries into the log that the success had just emptied. That is one
    // more than the four found harmless above, so the connection counts as unreachable at once.
    EXPECT_EQ(c.GetFailureLog().size(), 5u);
    EXPECT_FALSE(c.IsConnected());
    // The fifth second still belongs to the pause; the sixth is the first one outside it.
    c.m_Now.SetSeconds(start + 5);
    EXPECT_FALSE(c.IsConnected());
    c.m_Now.SetSeconds(start + 6);
    EXPECT_TRUE(c.IsConnected());

    // No answer for over a minute: unreachable until 60 s after the last failure.
    c.m_Now.SetSeconds(start + 100);
    // The last success was 100 s ago, so the longer pause applies: at 150 the failure is 50 s old
    // and still blocks, at 161 it is 61 s old and no longer does.
    c.SetConnectionFailed();
    c.m_Now.SetSeconds(start + 150);
    EXPECT_FALSE(c.IsConnected());
    c.m_Now.SetSeconds(start + 161);
    EXPECT_TRUE(c.IsConnected());
    c.SetConnectionOk();
    EXPECT_TRUE(c.IsConnected());
}

namespace {
// The server is declared first because the connection needs its port, and so it is also destroyed
// last, after the client has gone.
struct ExchangeTest : ::testing::Test {
    HttpServer server;
    HttpConnection connection{"127.0.0.1"};
    ExchangeTest() { connection.SetPort(server.Port()); }
    // One request; the reply when one came.
    std::string Run() {
        connection.Exchange(connection.HtmlPost("/p", "body"));
        if (connection.m_InPackets.empty())
            return {};
        std::string reply = connection.m_InPackets.front();
        // Taking the reply off the queue keeps it from being mistaken for the answer to the next
        // request.
        connection.m_InPackets.pop_front();
        return reply;
    }
};
} // namespace

TEST_F(ExchangeTest, RepliesFramedByLengthOrChunks) {
    server.Queue({HttpReply("{\"error\": 0}")});
    // The reply is 69 bytes, so it arrives as ten pieces of up to 7 bytes with nine pauses of 20
    // ms, and the client has to join them across many reads.
    server.Queue({ChunkedReply("{\"chunk\": 1}"), false, 7, 20}); // slow, in pieces
    server.Queue({HttpReply("second")});
    EXPECT_EQ(Run(), HttpReply("{\"error\": 0}"));
    const std::string chunked = ChunkedReply("{\"chunk\": 1}");
    EXPECT_EQ(Run(), chunked);
    EXPECT_EQ(Run(), HttpReply("second")) << "each request on a fresh connection";
    // The server records a request before it answers, so after three replies all three requests
    // are certain to be listed.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].text, connection.HtmlPost("/p", "body"));
}

TEST_F(ExchangeTest, BrokenOrMissingReplyGivesNoPacket) {
    const std::string cut = HttpReply("0123456789");
    server.Queue({cut.substr(0, cut.size() - 3)}); // closes in the middle of the body
    server.Queue({""});                            // closes without a word
    EXPECT_EQ(Run(), "");
    EXPECT_EQ(Run(), "");
    // Two requests for two runs show that a failed exchange is not silently repeated.
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(ExchangeTest, BegunReplyThatNeverBecameWholeTellsWhatWasWrong) {
    using Fault = HttpConnection::ReplyFault;
    const std::string chunkHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string chunked = ChunkedReply("{\"error\": 0}");
    const std::string length = HttpReply("0123456789");
    struct Case {
        const char* what;
        std::string sent; // then the server closes
        Fault fault;
    };
    // The cuts fall inside the bodies: taking 10 bytes off the chunked reply removes its 7 closing
    // bytes and 3 of the data, and taking 3 off the other leaves 7 of 10. The last row follows a
    // CutShort one, so it also shows that an old fault does not survive an exchange without any
    // reply.
    const Case cases[] = {
        {"chunk size not hexadecimal", chunkHead + "zz\r\nabc\r\n0\r\n\r\n", Fault::BadChunk},
        {"chunk longer than its size", chunkHead + "3\r\nabcd\r\n0\r\n\r\n", Fault::BadChunk},
        {"chunked body cut short", chunked.substr(0, chunked.size() - 10), Fault::CutShort},
        {"chunked body without its last chunk", chunkHead + "3\r\nabc\r\n", Fault::CutShort},
        {"length-framed body cut short", length.substr(0, length.size() - 3), Fault::CutShort},
        {"neither chunks nor a length", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n{}", Fault::NoLength},
        {"head cut short", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n", Fault::CutShort},
        {"status line only", "HTTP/1.1 200 OK\r\n", Fault::CutShort},
        {"nothing", "", Fault::None},
    };
    for (const Case& k : cases) {
        server.Queue({k.sent});
        EXPECT_EQ(Run(), "") << k.what;
        EXPECT_EQ(connection.LastReplyFault(), k.fault) << k.what;
    }
    server.Queue({length});
    EXPECT_EQ(Run(), length);
    EXPECT_EQ(connection.LastReplyFault(), Fault::None) << "a whole reply clears the last fault";
}

TEST(HttpConnection, BegunReplyIsJudgedWhileTheServerHoldsTheLine) {
    using Fault = HttpConnection::ReplyFault;
    const std::string chunkHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string whole = HttpReply("{\"error\": 0}");
    struct Case {
        const char* what;
        std::string sent;
        Fault fault;
        // Gives up as soon as bytes are in, as the time limit or the user's Cancel would.
        bool giveUp;
    };
    const Case cases[] = {
        {"bad chunk size", chunkHead + "1x\r\n{}\r\n", Fault::BadChunk, false},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: -2\r\n\r\n{}", Fault::NoLength, false},
        {"given up half-way", whole.substr(0, whole.size() - 4), Fault::CutShort, true},
    };
    for (const Case& k : cases) {
        uint16_t port = 0;
        // The socket listens before the thread starts, so the client can connect even if the
        // thread has not yet reached Accept.
        int listening = Listen(kLocal, port);
        std::atomic<bool> clientLetGo{false};
        // Sends the bytes and keeps the connection open until the client closes it.
        std::thread server([&] {
            int s = Accept(listening);
            // The request ends with this text, so the whole of it has been read before the answer
            // goes out.
            ReadUntil(s, "\r\n\r\nbody");
            SendAll(s, k.sent);
            clientLetGo = WaitForPeerClose(s);
            Close(s);
        });
        HttpConnection c("127.0.0.1");
        c.SetPort(port);
        // Keeps the time limit from ending the exchange, so that the fault itself or the hook must
        // do it.
        c.SetReplyTimeLimit(std::chrono::milliseconds(kNeverMs));
        // A hook that returns false abandons the wait; this one does so once the first bytes are
        // in the buffer.
        if (k.giveUp)
            c.SetWaitHook([&c] { return c.m_InLength == 0; });
        c.Exchange(c.HtmlPost("/p", "body"));
        // The connection object still exists here, so the close the server waits for has to come
        // from Exchange and not from the destructor.
        server.join();
        Close(listening);
        EXPECT_TRUE(clientLetGo) << k.what;
        EXPECT_TRUE(c.m_InPackets.empty()) << k.what;
        EXPECT_EQ(c.LastReplyFault(), k.fault) << k.what;
    }
}

TEST_F(ExchangeTest, ReplyThatStopsAndHoldsTheLineIsCutShortOnceAnyOfItCame) {
    using Fault = HttpConnection::ReplyFault;
    for (const HeldReply& k : HeldReplies()) {
        SCOPED_TRACE(k.what);
        HeldClockConnection c;
        c.SetPort(server.Port());
        // The count covers earlier rounds as well, so it is noted before the reply is queued and
        // compared against that.
        const int held = server.Held();
        // Both conditions are needed. With nothing sent, the length already matches at 0 before
        // the server has seen the request; with something sent, the server may be holding before
        // the client has read it all.
        c.PassTheLimitWhen([&](int) { return server.Held() > held && c.m_InLength == k.sent.size(); });
        server.Queue({k.sent, true});
        const double seconds = c.Exchange(c.HtmlPost("/p", "body"));
        EXPECT_EQ(c.Passed(), 1);
        // The clock moves in a single step of exactly one limit, so the duration can be compared
        // without a tolerance.
        EXPECT_EQ(seconds, 0.001 * double(HttpConnection::kReplyTimeLimit.count()));
        EXPECT_TRUE(c.m_InPackets.empty());
        EXPECT_EQ(c.LastReplyFault(), k.sent.empty() ? Fault::None : Fault::CutShort);
    }
}

TEST_F(ExchangeTest, SilentServerIsGivenUpOnAtTheTimeLimit) {
    server.Queue({"", true});
    server.Queue({HttpReply("late")});
    // This test runs on the real clock, so the limit is kept short.
    connection.SetReplyTimeLimit(std::chrono::milliseconds(300));
    EXPECT_EQ(Run(), "");
    // The next request starts cleanly; the unanswered one is not sent again in front of it.
    EXPECT_EQ(Run(), HttpReply("late"));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].text, connection.HtmlPost("/p", "body"));
}

TEST(HttpConnection, RefusedConnectionEndsTheExchange) {
    uint16_t port = 0;
    // The reserved socket stays open until the exchange is over.
    int reserved = ReserveRefusedPort(port);
    HttpConnection c("127.0.0.1");
    c.SetPort(port);
    c.Exchange(c.HtmlPost("/p", ""));
    EXPECT_TRUE(c.m_InPackets.empty());
    Close(reserved);
}

TEST_F(ExchangeTest, RequestTooLargeForTheBufferIsNotSent) {
    LogCapture logs;
    // The body alone is as large as the buffer, so the request line and headers push it over. The
    // request is dropped before a connection is opened, and the log names it by its first line.
    connection.Exchange(connection.HtmlPost("/p", std::string(SocketPackets::kBufferSize, 'x')));
    EXPECT_TRUE(connection.m_InPackets.empty());
    EXPECT_EQ(server.Connections(), 0);
    const QStringList logged = logs.Lines();
    ASSERT_FALSE(logged.isEmpty());
    EXPECT_TRUE(logged.front().contains("POST /p HTTP/1.1")) << logged.front().toStdString();
    server.Queue({HttpReply("ok")});
    EXPECT_EQ(Run(), HttpReply("ok")) << "the next request goes out alone";
}
