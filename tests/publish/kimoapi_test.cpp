/*
 * Checks how activities become JSON requests, how replies become status numbers, and how
 * SendPacket retries, records failures and reports to the user. Body and status functions are
 * static and are called directly. The network tests point an Api at the fixture's loopback server,
 * queue its replies in advance, and afterwards compare the requests it received, the connection's
 * failure log and the lines drained from messages. A status of 0 is success, positive numbers come
 * from the service, and negative ones are produced on this side.
 */
#include "keldra/model/activity.h"
#include "keldra/publish/kimoapi.h"
#include "tests/publish/kimotest.h"

#include <rapidjson/document.h>

using namespace loopback;
using Kimo::Api;

namespace {
// The date value depends on the id, so parent and child get different ones and a body that mixes
// them up can be noticed. The parent id is just a number here; the link between the objects is
// made with WeAddChildHere.
std::unique_ptr<Activity> MakeActivity(int id, const QString& name, int parentId = 0) {
    auto a = std::make_unique<Activity>(id, name);
    a->SetParentId(parentId);
    a->SetCompany(QStringLiteral("Cup"));
    a->SetDateValue(MiCDateTime(1765000000 + id));
    return a;
}

std::string Date(const Activity& a) {
    return a.GetDate().GetAsString().toStdString();
}

bool EndsWith(const std::string& text, const std::string& end) {
    // The size check comes first because the unsigned subtraction would wrap for a text shorter
    // than the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
} // namespace

TEST_F(KimoTest, PublishBodyOfATopLevelActivityNamesItselfAsParent) {
    auto a = MakeActivity(12, QStringLiteral("Final"));
    // Without a parent the activity stands in for its own: parentid repeats the id 12 instead of
    // giving the stored 0. parentname is the company, a blank and the name.
    EXPECT_EQ(Api::GetBodyPublishActivity(*a),
              "{\"licens\": 4711,\"parentid\": 12,\"parentdate\": \"" + Date(*a) +
                  "\",\"parentname\": \"Cup Final\",\"id\": 12,\"racetime\": \"" + Date(*a) +
                  "\",\"path\": \"12\",\"name\": \"Final\"}");
}

TEST_F(KimoTest, PublishBodyOfAHeatNamesItsTopAncestor) {
    auto top = MakeActivity(12, QStringLiteral("Race day"));
    auto group = MakeActivity(15, QStringLiteral("Group"), 12);
    auto heat = MakeActivity(17, QStringLiteral("Heat 1"), 15);
    // The tree gets raw pointers and the unique_ptrs of the test stay the owners. Path and top
    // ancestor are found through these links.
    top->WeAddChildHere(group.get());
    group->WeAddChildHere(heat.get());
    EXPECT_EQ(heat->GetPath(), "12/15/17");
    // The parent fields describe activity 12 at the top and not the group 15 directly above, while
    // racetime is the heat's own.
    EXPECT_EQ(Api::GetBodyPublishActivity(*heat),
              "{\"licens\": 4711,\"parentid\": 12,\"parentdate\": \"" + Date(*top) +
                  "\",\"parentname\": \"Cup Race day\",\"id\": 17,\"racetime\": \"" + Date(*heat) +
                  "\",\"path\": \"12/15/17\",\"name\": \"Heat 1\"}");
    EXPECT_EQ(Api::GetBodyUnPublishActivity(17), "{\"licens\": 4711,\"id\": 17}");
    std::vector<Activity*> running{heat.get(), group.get()}, none;
    // Entries keep the order of the vector, so 17 comes before 15, and an empty list is still
    // written as [].
    EXPECT_EQ(Api::GetBodyActivitys(running, none, {top.get()}),
              "{ \"licens\":4711,\"runningactivitys\": [{\"id\": 17,\"activitypath\": \"12/15/17\"},"
              "{\"id\": 15,\"activitypath\": \"12/15\"}],\"nextactivitys\": [],"
              "\"previousactivitys\": [{\"id\": 12,\"activitypath\": \"12\"}]}");
}

TEST_F(KimoTest, NamesWithQuotesReachTheServiceIntact) {
    Api api;
    PointAt(api);
    // Holds characters with a meaning in JSON or in form data, and a letter that takes two bytes
    // in UTF-8.
    const std::string name = "a\"b&c=d \\ \xC3\xA5";
    auto a = MakeActivity(5, QString::fromStdString(name));
    a->SetCompany(QStringLiteral("O'Neil \"Cup\""));
    server.Queue({HttpReply("{\"error\": 0,\"jsonerror\": 0}")});
    Kimo::Messages messages;
    ASSERT_TRUE(api.PublishActivity(api.GetConnections().front(), messages, *a));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].head.find("POST /kimo/server/push/publishactivity.php HTTP/1.1"),
              std::string::npos);
    // The body is parsed back instead of compared as text, so what counts is the value the service
    // would read and not the way it was escaped.
    rapidjson::Document body;
    body.Parse(requests[0].body.c_str());
    ASSERT_FALSE(body.HasParseError()) << requests[0].body;
    EXPECT_EQ(std::string(body["name"].GetString()), name);
    EXPECT_EQ(std::string(body["parentname"].GetString()), "O'Neil \"Cup\" " + name);
    EXPECT_EQ(body["licens"].GetInt(), 4711);
}

TEST(KimoApi, StatusOfAReply) {
    // The stated length of 9 does not fit the bodies below, and they are accepted all the same:
    // the status is read from the text itself and not by this header.
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n";
    struct Case {
        const char* what;
        std::string packet;
        int status;
    };
    // The negative numbers follow the order of reading: -1 for a status line that is not 200 to
    // 299, -2 for a missing end of the headers, -3 for an unfinished chunk size, -4 for no brace,
    // -5 for bad JSON, -6 and -7 for a missing field. The chunk size 1b is 27, the length of the
    // accepted JSON text.
    const Case cases[] = {
        {"accepted", ok + "{\"error\": 0,\"jsonerror\": 0}", 0},
        {"service error", ok + "{\"error\": 3,\"jsonerror\": 0}", 3},
        {"json error", ok + "{\"error\": 0,\"jsonerror\": 2}", 2},
        {"HTTP 500", "HTTP/1.1 500 Internal Server Error\r\n\r\n{\"error\": 0,\"jsonerror\": 0}", -1},
        {"HTTP 199", "HTTP/1.1 199 Odd\r\n\r\n{\"error\": 0,\"jsonerror\": 0}", -1},
        {"no status number", "HTTP/1.1 OK fine\r\n\r\n{\"error\": 0,\"jsonerror\": 0}", -1},
        {"status without reason", "HTTP/1.1 204\r\nX: y\r\n\r\n{\"error\": 0,\"jsonerror\": 0}", 0},
        {"no header end", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n", -2},
        {"chunked without size line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1a", -3},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1b\r\n{\"error\": 0,\"jsonerror\": 0}", 0},
        {"no brace", ok + "error", -4},
        {"text before the brace", ok + "<p>ok</p>{\"error\": 0,\"jsonerror\": 0}", 0},
        {"not JSON", ok + "{error}", -5},
        {"trailing text", ok + "{\"error\": 0,\"jsonerror\": 0} x", -5},
        {"no error", ok + "{\"jsonerror\": 0}", -6},
        {"no jsonerror", ok + "{\"error\": 0}", -7},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Api::GetStatusfromPacket(k.packet), k.status) << k.what;
}

TEST(KimoApi, NumbersOfADataReplyAreReadOnlyWhenIntegers) {
    const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
    // -1 occurs in none of the expected results, so a number that was left unwritten would show.
    int refreshed = -1, maxNew = -1, maxOld = -1, id = -1;
    EXPECT_EQ(Api::GetStatusfromPacket(head + "{\"error\": 0,\"jsonerror\": 0,\"refreshed\": 4,"
                                              "\"maxedited_new\": 7,\"maxedited_old\": 6,\"id\": 9}",
                                       &refreshed, &maxNew, &maxOld, &id),
              0);
    EXPECT_EQ((std::vector{refreshed, maxNew, maxOld, id}), (std::vector{4, 7, 6, 9}));
    // A quoted number, a fraction and a missing field each give 0 without spoiling the status. The
    // results of the first call must be overwritten too.
    EXPECT_EQ(Api::GetStatusfromPacket(head + "{\"error\": 0,\"jsonerror\": 0,\"refreshed\": \"4\","
                                              "\"maxedited_new\": 1.5,\"id\": \"7\"}",
                                       &refreshed, &maxNew, &maxOld, &id),
              0);
    EXPECT_EQ((std::vector{refreshed, maxNew, maxOld, id}), (std::vector{0, 0, 0, 0}));
}

TEST_F(KimoTest, AcceptedRequestsClearTheFailureRecord) {
    Api api;
    PointAt(api);
    HttpConnection* c = api.GetFromIp("127.0.0.1");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(api.GetFromIp("127.0.0.2"), nullptr);
    // Puts an entry into the failure log, so that finding it empty after the first accepted
    // request proves something.
    c->SetConnectionFailed();
    server.Queue({HttpReply("{\"error\": 0,\"jsonerror\": 0,\"maxedited_new\": 7}")});
    server.Queue({ChunkedReply("{\"error\": 0,\"jsonerror\": 0}")});
    Kimo::Messages messages;
    EXPECT_TRUE(Api::SendPacket(c, "{\"activity\": {}}", messages, Kimo::kPathData));
    EXPECT_TRUE(c->GetFailureLog().empty());
    auto a = MakeActivity(17, QStringLiteral("Heat"));
    EXPECT_TRUE(api.UnPublishActivity(c, messages, *a));
    const auto lines = Drain(messages);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" 127.0.0.1/kimo/server/push/data.php Request Time("), std::string::npos)
        << lines[0];
    // The line for the data path ends with the numbers from the reply, where absent ones show as
    // 0. The line for unpublishing stops after the time.
    EXPECT_TRUE(EndsWith(lines[0], ") s time=0 new=7 old=0 id=0")) << lines[0];
    EXPECT_NE(lines[1].find(" 127.0.0.1/kimo/server/push/unpublishactivity.php Request Time("),
              std::string::npos);
    EXPECT_TRUE(EndsWith(lines[1], ") s")) << lines[1];
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, "{\"activity\": {}}");
    EXPECT_EQ(requests[1].body, "{\"licens\": 4711,\"id\": 17}");
}

TEST_F(KimoTest, ServiceErrorsAreReportedAndNotRetried) {
    Api api;
    PointAt(api);
    HttpConnection* c = api.GetConnections().front();
    const std::string longError =
        "{\"error\": 3,\"jsonerror\": 0,\"text\": \"" + std::string(400, 'x') + "\"}";
    const std::string reply = HttpReply(longError);
    server.Queue({reply});
    server.Queue({HttpReply("{\"error\": 0}", "500 Internal Server Error")});
    Kimo::Messages messages;
    EXPECT_FALSE(Api::SendPacket(c, "{}", messages, Kimo::kPathPublish));
    EXPECT_EQ(c->GetFailureLog().size(), 1u);
    auto lines = Drain(messages);
    // Rounds up, as a rejected reply is shown in pieces of at most 175 characters: 400 characters
    // give (400 + 174) / 175 = 3. One summary line follows the pieces.
    const size_t pieces = (reply.size() + 174) / 175;
    ASSERT_EQ(lines.size(), pieces + 1);
    std::string joined;
    for (size_t i = 0; i < pieces; ++i) {
        // Every piece but the last is full; the last has the remainder, for 400 characters 400 -
        // 350 = 50.
        EXPECT_EQ(lines[i].size(), i + 1 < pieces ? 175u : reply.size() - 175 * (pieces - 1));
        joined += lines[i];
    }
    EXPECT_EQ(joined, reply);
    EXPECT_TRUE(EndsWith(lines.back(), ") s status=3")) << lines.back();

    // This body also lacks jsonerror, yet the status is -1 and not -7, because the HTTP status is
    // judged first. The failure log grows by five entries here, against one for the service error
    // above.
    EXPECT_FALSE(Api::SendPacket(c, "{}", messages, Kimo::kPathPublish));
    EXPECT_EQ(c->GetFailureLog().size(), 6u) << "a status outside 200..299 counts as a lost connection";
    EXPECT_TRUE(EndsWith(Drain(messages).back(), ") s status=-1"));
    // Two calls and two requests: an answer, even a bad one, is not asked for again.
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(KimoTest, AReplyOfFourHundredCharactersIsShownInThreeLines) {
    Api api;
    PointAt(api);
    std::string reply;
    // Pads the text one character at a time until the whole reply, headers included, reaches 400.
    // The assertion below catches a step that jumps past it.
    for (size_t pad = 0; reply.size() < 400; ++pad)
        reply = HttpReply("{\"error\": 5,\"jsonerror\": 0,\"t\": \"" + std::string(pad, 'y') + "\"}");
    ASSERT_EQ(reply.size(), 400u);
    server.Queue({reply});
    Kimo::Messages messages;
    EXPECT_FALSE(Api::SendPacket(api.GetConnections().front(), "{}", messages, Kimo::kPathPublish));
    const auto lines = Drain(messages);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].size(), 175u);
    EXPECT_EQ(lines[1].size(), 175u);
    EXPECT_EQ(lines[2].size(), 50u);
    EXPECT_TRUE(EndsWith(lines[3], " status=5"));
}

TEST_F(KimoTest, ASilentServiceCostsThreeAttempts) {
    Api api;
    PointAt(api);
    // The server takes each request, sends nothing and keeps the connection open, so an attempt
    // can end only by the time limit.
    server.SetDefault({"", true});
    HttpConnection* c = api.GetConnections().front();
    // The limit applies to each attempt, so the three together take about three seconds.
    c->SetReplyTimeLimit(std::chrono::seconds(1));
    Kimo::Messages messages;
    EXPECT_FALSE(Api::SendPacket(c, "{}", messages, Kimo::kPathPublish));
    EXPECT_EQ(server.Requests().size(), 3u);
    // Three failed attempts leave four entries, one more than there are requests.
    EXPECT_EQ(c->GetFailureLog().size(), 4u);
    const auto lines = Drain(messages);
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines)
        EXPECT_TRUE(EndsWith(line, ") s status=-20000")) << line;
}

TEST_F(KimoTest, AServiceThatClosesWithoutAnswerIsTriedThreeTimes) {
    Api api;
    PointAt(api);
    // An empty reply means that the server closes without a word. Two of those use up two
    // attempts, and the third is still allowed to succeed.
    server.Queue({""});
    server.Queue({""});
    server.Queue({HttpReply("{\"error\": 0,\"jsonerror\": 0}")});
    HttpConnection* c = api.GetConnections().front();
    Kimo::Messages messages;
    EXPECT_TRUE(Api::SendPacket(c, "{}", messages, Kimo::kPathPublish));
    EXPECT_EQ(server.Requests().size(), 3u);
    // Success on the last attempt also wipes what the first two recorded, while their message
    // lines remain.
    EXPECT_TRUE(c->GetFailureLog().empty());
    EXPECT_EQ(Drain(messages).size(), 3u);
}
