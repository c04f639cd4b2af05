/*
 * Logs in to the service and fetches activity and person data as JSON texts, using form-encoded
 * requests instead of JSON bodies. GetActivity and GetParticiPant go through ForEachSession, which
 * has LoginSessions obtain a session first and then calls Get for each matching connection. Get
 * appends accepted replies to the caller's list and reports every attempt in messages. Sessions
 * stay in the static mConnectionSessions and are reused by later calls.
 */
#include "keldra/publish/kimoregapi.h"

#include "keldra/util/debuglog.h"
#include "keldra/util/format.h"
#include "keldra/util/micdatetime.h"
#include "keldra/util/publishaccount.h"

#include <rapidjson/document.h>

namespace Kimo {

// Pairs of connection host and session text. Being static, the list is shared by all RegAPI
// objects, so a login made through one of them serves the next.
std::vector<std::pair<std::string, std::string>> RegAPI::mConnectionSessions;

namespace {
constexpr const char* kPassword = "v()xolanta";

// Begins with an ampersand, so a field can only follow a first pair such as request=login. The
// value is form-encoded, the name is not.
std::string Field(const char* name, const std::string& value) {
    return std::string("&") + name + "=" + FormEncode(value);
}
} // namespace

std::string RegAPI::GetBodyRegAPI_LoginQuor() {
    TraceEntry(__LINE__, "GetBodyRegAPI_LoginQuor");
    const PublishAccount& account = GetPublishAccount();
    return "request=login" + Field("pwd", kPassword) + Field("email", account.email) +
           Field("licens", account.number) + "&alias=dummy";
}

std::string RegAPI::GetBodyRegAPI_GetAllactivity(const std::string& session, const std::string& date) {
    TraceEntry(__LINE__, "GetBodyRegAPI_GetAllactivity");
    return "request=getallactivitydate" + Field("session", session) +
           Field("licens", GetPublishAccount().number) + Field("date", date);
}

std::string RegAPI::GetBodyRegAPI_GetParticiPant(const std::string& session, int activityId) {
    TraceEntry(__LINE__, "GetBodyRegAPI_GetParticiPant");
    return "request=getactivityperson" + Field("session", session) +
           Field("licens", GetPublishAccount().number) + Field("activityid", std::to_string(activityId));
}

// Takes the bare JSON text without the HTTP header, unlike the function of the same name in Api.
// -3 means unparsable, -1 no object or no integer error member, -4 no reply member; a nonzero
// error is passed on as the service sent it.
int RegAPI::GetStatusfromPacket(std::string json) {
    TraceEntry(__LINE__, "RegAPI::GetStatusfromPacket(std::string packet)");
    rapidjson::Document document;
    document.Parse(json.data(), json.size());
    if (document.HasParseError()) {
        Trace(__LINE__, json);
        return -3;
    }
    if (!document.IsObject())
        return -1;
    // Looked up through a const view: RapidJSON's mutable iterators compare ambiguously in C++20.
    const rapidjson::Value& object = document;
    const auto error = object.FindMember("error");
    if (error == object.MemberEnd() || !error->value.IsInt())
        return -1;
    if (error->value.GetInt() != 0)
        return error->value.GetInt();
    return document.HasMember("reply") ? 0 : -4;
}

bool RegAPI::Get(HttpConnection* connection, const std::string& body, Messages& messages,
                 std::vector<std::string>& replies) {
    if (!connection)
        return false;
    for (int attempt = 1;; ++attempt) {
        int status = kNoReply;
        std::string reply;
        double seconds = 0;
        if (Post(*connection, kPathRegApi, body, reply, seconds)) {
            if (std::string json; http::ReplyBody(reply, json)) {
                status = GetStatusfromPacket(json);
                if (status == 0) {
                    // Moved only after the status has been read; the caller receives the whole
                    // JSON text, not just its reply member.
                    replies.push_back(std::move(json));
                    const std::string line = MiCDateTime().GetAsString().toStdString() + " " +
                                             connection->GetIP() + " Request Time(" + SecondsText(seconds) +
                                             ") s";
                    messages.push(line);
                    Trace(__LINE__, line);
                    return true;
                }
            }
        } else {
            status = NoPacketStatus(*connection);
        }
        const std::string line =
            std::string(kPathRegApi) + "=" + std::to_string(status) + StatusReason(*connection, status);
        messages.push(line);
        Trace(__LINE__, line);
        // Only kNoReply is tried again, up to a third attempt.
        if (status != kNoReply || attempt >= 3)
            return false;
    }
}

bool RegAPI::LoginSessions(Messages& messages) {
    // A stored session counts as logged in, and no request is sent.
    if (!mConnectionSessions.empty())
        return true;
    const std::vector<HttpConnection*>& connections = m_Api.GetConnections();
    if (connections.empty())
        return false;
    // Only the first connection logs in, so one call adds at most one session, stored under that
    // connection's host.
    HttpConnection* first = connections.front();
    std::vector<std::string> replies;
    if (Get(first, GetBodyRegAPI_LoginQuor(), messages, replies)) {
        rapidjson::Document document;
        document.Parse(replies.front().data(), replies.front().size());
        const rapidjson::Value* session = nullptr;
        if (!document.HasParseError() && document.IsObject()) {
            const rapidjson::Value& object = document;
            const auto reply = object.FindMember("reply");
            if (reply != object.MemberEnd() && reply->value.IsObject()) {
                const auto found = reply->value.FindMember("session");
                if (found != reply->value.MemberEnd() && found->value.IsString())
                    session = &found->value;
            }
        }
        // session points into document, so its text is copied while document still lives; the
        // explicit length keeps zero characters inside it.
        if (session)
            mConnectionSessions.emplace_back(first->GetIP(),
                                             std::string(session->GetString(), session->GetStringLength()));
        else
            TraceEntry(__LINE__, "Kimo::RegAPI::LoginSessions() session is missing");
    }
    return !mConnectionSessions.empty();
}

template <class MakeBody>
bool RegAPI::ForEachSession(MakeBody makeBody, std::vector<std::string>& replies, Messages& messages) {
    if (!LoginSessions(messages))
        return false;
    // A session goes only to connections with the host it was made for, and one without such a
    // connection is passed over. Get does not change mConnectionSessions, which this loop relies
    // on.
    for (const auto& [host, session] : mConnectionSessions)
        for (HttpConnection* connection : m_Api.GetConnections())
            if (connection->GetIP() == host)
                Get(connection, makeBody(session), messages, replies);
    // True says only that a session was there: a request that failed shows as a missing entry in
    // replies and as lines in messages.
    return true;
}

bool RegAPI::GetActivity(const std::string& date, std::vector<std::string>& replies, Messages& messages) {
    // The lambda captures by reference, which works because ForEachSession has finished with it
    // before it returns.
    return ForEachSession(
        [&](const std::string& session) { return GetBodyRegAPI_GetAllactivity(session, date); }, replies,
        messages);
}

bool RegAPI::GetParticiPant(int activityId, std::vector<std::string>& replies, Messages& messages) {
    return ForEachSession(
        [&](const std::string& session) { return GetBodyRegAPI_GetParticiPant(session, activityId); },
        replies, messages);
}

} // namespace Kimo
