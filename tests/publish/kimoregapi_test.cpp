/*
 * Tests the registration client: it logs on once per connection, keeps the session in a static
 * list and sends form-encoded queries whose JSON replies are collected in a vector. Several tests
 * send the same broken, stalled or oddly framed reply through both RegAPI::Get and
 * Api::SendPacket, as both must judge it alike although they report it differently. No reply at
 * all leads to three attempts with status -20000; a reply that came but is broken gives -20001
 * after a single one.
 */
#include "keldra/publish/kimoregapi.h"
#include "tests/net/heldclock.h"
#include "tests/net/logcapture.h"
#include "tests/publish/kimotest.h"

#include <QUrlQuery>

using namespace loopback;
using Kimo::RegAPI;

namespace {
// The fields of a form body as the service decodes them.
std::map<std::string, std::string> Form(const std::string& body) {
    // Decoding with an independent parser shows what the service would see. The map makes the
    // comparison independent of the order of the fields.
    QUrlQuery query(QString::fromStdString(body));
    std::map<std::string, std::string> fields;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
        fields[key.toStdString()] = value.toStdString();
    return fields;
}

// The session list is static and outlives each fixture. It is cleared before and after a test,
// since a leftover session would suppress the log-on request that the tests count on.
struct RegApiTest : KimoTest {
    RegAPI reg;
    Kimo::Messages messages;
    std::vector<std::string> replies;
    RegApiTest() {
        RegAPI::mConnectionSessions.clear();
        PointAt(reg.GetApi());
    }
    ~RegApiTest() override { RegAPI::mConnectionSessions.clear(); }
};

// The session holds & and =, so if it were sent without escaping it would split into additional
// form fields.
const std::string kLoggedOn = "{\"error\": 0,\"reply\": {\"session\": \"s&1=x\"}}";
} // namespace

TEST(KimoRegApi, StatusOfAReply) {
    struct Case {
        const char* what;
        std::string json;
        int status;
    };
    // This function gets the JSON text without HTTP headers, and its numbers differ from those of
    // Api: unreadable JSON is -3 here and -5 there. A missing or non-integer error is -1, and a
    // missing reply object is -4.
    const Case cases[] = {
        {"accepted", "{\"error\": 0,\"reply\": {}}", 0},
        {"no JSON", "{\"error\": 0,", -3},
        {"not an object", "[1]", -1},
        {"no error", "{\"reply\": {}}", -1},
        {"error not an integer", "{\"error\": \"x\",\"reply\": {}}", -1},
        {"service error", "{\"error\": 12,\"reply\": {}}", 12},
        {"no reply", "{\"error\": 0}", -4},
    };
    for (const Case& k : cases)
        EXPECT_EQ(RegAPI::GetStatusfromPacket(k.json), k.status) << k.what;
}

TEST_F(RegApiTest, LogsOnOnceAndAsksEverySession) {
    // Replies are used in the order they are queued: the first answers the log-on, the next two
    // the queries.
    server.Queue({HttpReply(kLoggedOn)});
    const std::string activities = "{\"error\": 0,\"reply\": {\"activitys\": []}}";
    server.Queue({HttpReply(activities)});
    server.Queue({HttpReply(activities)});
    ASSERT_TRUE(reg.GetActivity("2026-12-08", replies, messages));
    ASSERT_EQ(RegAPI::mConnectionSessions.size(), 1u);
    EXPECT_EQ(RegAPI::mConnectionSessions[0], std::make_pair(std::string("127.0.0.1"), std::string("s&1=x")));
    EXPECT_EQ(replies, std::vector<std::string>{activities});

    // The session is kept: no second log-on.
    ASSERT_TRUE(reg.GetParticiPant(42, replies, messages));
    // The second reply is added to the first; the vector is not emptied between calls.
    EXPECT_EQ(replies.size(), 2u);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[0].head.find("POST /kimo/server/regapi/quor/index.php HTTP/1.1"), std::string::npos);
    // The raw text pins down the escaping and the order of the fields: the brackets become %28 and
    // %29, the at sign %40. The decoded comparison below would not notice a change in either.
    EXPECT_EQ(requests[0].body,
              "request=login&pwd=v%28%29xolanta&email=track%40example.com&licens=4711&alias=dummy");
    using Fields = std::map<std::string, std::string>;
    EXPECT_EQ(Form(requests[0].body), (Fields{{"request", "login"},
                                              {"pwd", "v()xolanta"},
                                              {"email", "track@example.com"},
                                              {"licens", "4711"},
                                              {"alias", "dummy"}}));
    EXPECT_EQ(Form(requests[1].body), (Fields{{"request", "getallactivitydate"},
                                              {"session", "s&1=x"},
                                              {"licens", "4711"},
                                              {"date", "2026-12-08"}}));
    EXPECT_EQ(Form(requests[2].body), (Fields{{"request", "getactivityperson"},
                                              {"session", "s&1=x"},
                                              {"licens", "4711"},
                                              {"activityid", "42"}}));
    const auto lines = Drain(messages);
    // One line for each request, with the log-on counted as well.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find(" 127.0.0.1 Request Time("), std::string::npos) << lines[2];
}

TEST_F(RegApiTest, ALogOnWithoutSessionFails) {
    // The service accepts, but the session is a number and not a string. Nothing may be stored
    // then, and the query itself is not sent, so the server sees a single request.
    server.Queue({HttpReply("{\"error\": 0,\"reply\": {\"session\": 5}}")});
    EXPECT_FALSE(reg.GetActivity("2026-12-08", replies, messages));
    EXPECT_TRUE(RegAPI::mConnectionSessions.empty());
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(RegApiTest, RefusedLogOnIsNotRetried) {
    // The reply object is missing here too, but the service's own number 7 takes precedence over
    // -4.
    server.Queue({HttpReply("{\"error\": 7}")});
    EXPECT_FALSE(reg.LoginSessions(messages));
    EXPECT_EQ(Drain(messages), std::vector<std::string>{"/kimo/server/regapi/quor/index.php=7"});
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(RegApiTest, NoReplyCostsThreeAttempts) {
    // The third attempt is held open without an answer, so a short limit keeps the test quick.
    PointAt(reg.GetApi(), kShortLimit);
    server.Queue({""});
    server.Queue({""});
    server.Queue({"", true});
    EXPECT_FALSE(reg.Get(reg.GetApi().GetConnections().front(), "request=x", messages, replies));
    EXPECT_EQ(server.Requests().size(), 3u);
    // A close without a word and a running out of time count as the same thing, so all three lines
    // are equal.
    EXPECT_EQ(Drain(messages), std::vector<std::string>(3, "/kimo/server/regapi/quor/index.php=-20000"));
    // Unlike Api::SendPacket, this call leaves the connection's failure log untouched.
    EXPECT_TRUE(reg.GetApi().GetConnections().front()->GetFailureLog().empty());
}

TEST_F(RegApiTest, BrokenReplyIsReportedOnceAndSaysWhatWasWrong) {
    const std::string chunkHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string json = "{\"error\": 0,\"jsonerror\": 0,\"reply\": {}}";
    const std::string chunked = ChunkedReply(json), length = HttpReply(json);
    struct Case {
        const char* what;
        std::string reply; // then the server closes
        const char* reason;
    };
    // Each reply breaks at another place: x is no hexadecimal digit, the blank line after the
    // headers is missing, or the body lacks its last bytes. Just the first is malformed; the other
    // three are cut short.
    const Case cases[] = {
        {"bad chunk size", chunkHead + "1x\r\n{}\r\n0\r\n\r\n", "a part of it was malformed"},
        {"head cut short", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n", "it ended before it was whole"},
        {"chunked body cut short", chunked.substr(0, chunked.size() - 12), "it ended before it was whole"},
        {"length-framed body cut short", length.substr(0, length.size() - 5), "it ended before it was whole"},
    };
    HttpConnection* connection = reg.GetApi().GetConnections().front();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Once the queue is empty the server closes without a word: a second attempt would
        // be answered as no reply.
        size_t sent = server.Requests().size();
        server.Queue({k.reply});
        EXPECT_FALSE(reg.Get(connection, "request=x", messages, replies));
        EXPECT_EQ(server.Requests().size(), sent + 1);
        EXPECT_EQ(Drain(messages),
                  std::vector<std::string>{std::string("/kimo/server/regapi/quor/index.php=-20001 "
                                                       "The service's reply was broken: ") +
                                           k.reason + "."});

        sent = server.Requests().size();
        const size_t failures = connection->GetFailureLog().size();
        server.Queue({k.reply});
        EXPECT_FALSE(Kimo::Api::SendPacket(connection, "{}", messages, Kimo::kPathData));
        EXPECT_EQ(server.Requests().size(), sent + 1);
        // The publishing side records one failure and gives the same reason, but places it behind
        // the request time in its own kind of line.
        EXPECT_EQ(connection->GetFailureLog().size(), failures + 1);
        const auto lines = Drain(messages);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(std::string(" status=-20001 The service's reply was broken: ") + k.reason),
                  std::string::npos)
            << lines[0];
    }
    // No broken reply may be handed to the caller, not even in part.
    EXPECT_TRUE(replies.empty());
}

TEST_F(RegApiTest, AReplyThatStopsAndHoldsTheLineIsABadReplyOnceAnyOfItCame) {
    for (const HeldReply& k : HeldReplies()) {
        // Whether a byte arrived decides everything below: an empty reply is tried three times as
        // no reply, a partial one is given up after the first attempt.
        const bool nothing = k.sent.empty();
        const int attempts = nothing ? 3 : 1;
        const std::string status =
            nothing ? "-20000" : "-20001 The service's reply was broken: it ended before it was whole.";
        server.SetDefault({k.sent, true});
        for (const bool registration : {false, true}) {
            SCOPED_TRACE(std::string(k.what) + (registration ? ", registration" : ", publishing"));
            // The connection runs on a clock that the test moves, so the time limit passes without
            // real waiting.
            HeldClockConnection c;
            c.SetPort(server.Port());
            // Read before the request goes out, as the server's count carries over from the
            // earlier rounds of the loop.
            const int held = server.Held();
            // The limit may pass once the server is holding the current attempt and every byte it
            // sent has arrived; any earlier, a partial reply could be taken for none. With 2 held
            // before, the first attempt waits for a count of 3 and the second, with one limit
            // passed, for 4.
            c.PassTheLimitWhen(
                [&](int passed) { return server.Held() > held + passed && c.m_InLength == k.sent.size(); });
            const size_t sent = server.Requests().size();
            if (registration)
                EXPECT_FALSE(reg.Get(&c, "request=x", messages, replies));
            else
                EXPECT_FALSE(Kimo::Api::SendPacket(&c, "{}", messages, Kimo::kPathPublish));
            EXPECT_EQ(c.Passed(), attempts);
            EXPECT_EQ(server.Requests().size(), sent + size_t(attempts));
            const auto lines = Drain(messages);
            ASSERT_EQ(lines.size(), size_t(attempts));
            for (const std::string& line : lines) {
                if (registration)
                    EXPECT_EQ(line, std::string(Kimo::kPathRegApi) + "=" + status);
                else
                    EXPECT_NE(line.find(" Request Time(30) s status=" + status), std::string::npos) << line;
            }
            // Four entries after three unanswered attempts, one after a broken reply. The
            // registration call is left out, since it keeps no such record.
            if (!registration)
                EXPECT_EQ(c.GetFailureLog().size(), nothing ? 4u : 1u);
        }
    }
    EXPECT_TRUE(replies.empty());
}

TEST_F(RegApiTest, LogOnPasswordIsInNoLogAtAnyDebugLevel) {
    LogCapture logs;
    // The level is global to the process, so it is saved here and put back before the checks.
    const int level = DebugLog::GetDebugLevel();
    // Tries each bit alone from 1 to 128 and then all of them together as 255. The step from 255
    // gives 255 again, so the break at the end of the body is what stops the loop.
    for (int bit = 1; bit <= 255; bit = bit < 128 ? bit << 1 : 255) {
        // With a stored session no log-on would be sent, and this level would go untested.
        RegAPI::mConnectionSessions.clear();
        DebugLog::SetDebugLevel(bit);
        server.Queue({HttpReply(kLoggedOn)});
        EXPECT_TRUE(reg.LoginSessions(messages)) << bit;
        if (bit == 255)
            break;
    }
    DebugLog::SetDebugLevel(level);
    const QString all = (logs.Lines("debug.txt") + logs.Lines("dump.txt")).join('\n');
    // Shows that the request did reach the log with the password masked. Without this, the next
    // check would also pass on an empty log.
    EXPECT_TRUE(all.contains("request=login&pwd=***&email=track%40example.com")) << all.toStdString();
    EXPECT_FALSE(all.contains("xolanta", Qt::CaseInsensitive)) << all.toStdString();
}

namespace {
// A reply with the body, its head in one of the ways a server may write it.
struct ReplyForm {
    const char* what;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    std::string (*make)(const std::string& body);
};

// Chunk sizes are written in hexadecimal without a prefix, so 27 becomes 1b.
std::string Hex(size_t n) {
    char text[16];
    std::snprintf(text, sizeof(text), "%zx", n);
    return text;
}

const ReplyForm kReplyForms[] = {
    {"lower-case headers",
     [](const std::string& body) {
         return "HTTP/1.1 200 OK\r\ncontent-type: text/html\r\ncontent-length: " +
                std::to_string(body.size()) + "\r\nconnection: close\r\n\r\n" + body;
     }},
    {"mixed case, no blank after the colon",
     [](const std::string& body) {
         // Header names are not case-sensitive, and the blank after the colon is optional in HTTP.
         return "HTTP/1.1 200 OK\r\nCONTENT-Length:" + std::to_string(body.size()) + "\r\n\r\n" + body;
     }},
    {"two chunks",
     [](const std::string& body) {
         // The cut falls in the middle of the JSON, so the chunks have to be joined before
         // parsing. With an odd length the second half is one longer: 7 bytes give 3 and 4. The
         // chunk of size 0 ends the body.
         const std::string first = body.substr(0, body.size() / 2), second = body.substr(body.size() / 2);
         return "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n" + Hex(first.size()) + "\r\n" + first +
                "\r\n" + Hex(second.size()) + "\r\n" + second + "\r\n0\r\n\r\n";
     }},
};
} // namespace

TEST_F(RegApiTest, RepliesAreReadWhateverTheCaseOfTheirHeadersAndInChunks) {
    HttpConnection* connection = reg.GetApi().GetConnections().front();
    const std::string published = "{\"error\": 0,\"jsonerror\": 0,\"maxedited_new\": 7}";
    const std::string registered = "{\"error\": 0,\"reply\": {\"activitys\": [{\"id\": 3}]}}";
    for (const ReplyForm& form : kReplyForms) {
        SCOPED_TRACE(form.what);
        server.Queue({form.make(published)});
        EXPECT_TRUE(Kimo::Api::SendPacket(connection, "{}", messages, Kimo::kPathData));
        const auto lines = Drain(messages);
        ASSERT_EQ(lines.size(), 1u);
        // The 7 can appear in the line only if the body was read whole and parsed, so this checks
        // more than the return value.
        EXPECT_NE(lines[0].find(" new=7 old=0"), std::string::npos) << lines[0];

        server.Queue({form.make(registered)});
        // Get appends, so without this the reply of the previous form would still be in the
        // vector.
        replies.clear();
        EXPECT_TRUE(reg.Get(connection, "request=x", messages, replies));
        EXPECT_EQ(replies, std::vector<std::string>{registered});
        // Discards the line of this call; otherwise the next round would count two where it
        // expects one.
        Drain(messages);
    }
}
