/*
 * Builds JSON requests about race activities, posts them over HTTP and turns each outcome into a
 * status number and message lines for the caller. PublishActivity and UnPublishActivity make a
 * body and hand it to SendPacket, which calls Post, reads the reply with GetStatusfromPacket and
 * decides whether to send again. Api owns its connections, but a request runs on the one passed
 * in, whose m_InPackets holds the reply until Post takes it off.
 */
#include "keldra/publish/kimoapi.h"

#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/format.h"
#include "keldra/util/micdatetime.h"
#include "keldra/util/publishaccount.h"

#include <cstring>
#include <rapidjson/document.h>
#include <sstream>

namespace Kimo {

namespace {
const QString kSource = QStringLiteral("kimo");
constexpr size_t kMessagePiece = 175;

std::string Text(const QString& text) {
    return JSONQuoted(text.toStdString());
}

std::string Text(const std::string& text) {
    return JSONQuoted(text);
}

const std::string& Licens() {
    return GetPublishAccount().number;
}

// The leading decimal digits of the text; false when it starts with none.
bool LeadingNumber(const std::string& text, long& value) {
    value = 0;
    size_t i = 0;
    // Stops after nine digits, so the value stays at or below 999999999 and fits a 32-bit long;
    // the digits of 404 build up as 4, 40, 404.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && i < 9; ++i)
        value = value * 10 + (text[i] - '0');
    return i > 0;
}

// An integer member of the object, when it has one of that name and type.
bool IntMember(const rapidjson::Value& object, const char* name, int& value) {
    // A missing member or one of another type leaves value as it was, so callers set their default
    // first.
    const auto found = object.FindMember(name);
    if (found == object.MemberEnd() || !found->value.IsInt())
        return false;
    value = found->value.GetInt();
    return true;
}

// A text of 400 bytes becomes messages of 175, 175 and 50 bytes; an empty one adds none.
void AppendInPieces(Messages& messages, const std::string& text) {
    for (size_t at = 0; at < text.size(); at += kMessagePiece)
        messages.push(text.substr(at, kMessagePiece));
}

std::string Stamp() {
    const MiCDateTime now;
    return (now.GetAsDateString() + QLatin1Char(' ') + now.GetAsTimeString()).toStdString();
}
} // namespace

// Meant for use after Post returned false: the connection's reply fault tells silence, which
// SendPacket tries again, from a broken reply, which it does not.
int NoPacketStatus(const HttpConnection& connection) {
    return connection.LastReplyFault() == HttpConnection::ReplyFault::None ? kNoReply : kBadReply;
}

std::string StatusReason(const HttpConnection& connection, int status) {
    if (status != kBadReply)
        return {};
    QString text;
    switch (connection.LastReplyFault()) {
    case HttpConnection::ReplyFault::BadChunk:
        text = CMiString::GetLangString(24761, "The service's reply was broken: a part of it was malformed.");
        break;
    case HttpConnection::ReplyFault::NoLength:
        text = CMiString::GetLangString(24762, "The service's reply was broken: it gave no usable length.");
        break;
    case HttpConnection::ReplyFault::CutShort:
    // NoPacketStatus pairs None with kNoReply, which has already returned above, so this label
    // just completes the switch.
    case HttpConnection::ReplyFault::None:
        text =
            CMiString::GetLangString(24763, "The service's reply was broken: it ended before it was whole.");
        break;
    }
    return " " + text.toStdString();
}

void Trace(int line, const std::string& text) {
    OutPutToDebugFile(kSource, line, QString::fromStdString(text), DebugLevel::Publish, 0);
}

// The level is tested here to spare the text conversion when entry tracing is off.
void TraceEntry(int line, const char* name) {
    if (DebugLog::GetDebugLevel() & DebugLevel::Entry)
        OutPutToDebugFile(kSource, line, QString::fromLatin1(name), DebugLevel::Entry, 0);
}

std::string SecondsText(double seconds) {
    std::ostringstream out;
    out << float(seconds);
    return out.str();
}

bool Post(HttpConnection& connection, const char* path, const std::string& body, std::string& reply,
          double& seconds) {
    const std::string request = connection.HtmlPost(path, body);
    Trace(__LINE__, request);
    seconds = connection.Exchange(request);
    // An empty queue after the exchange means that no whole reply came. seconds is set either way,
    // while reply stays untouched on failure.
    if (connection.m_InPackets.empty())
        return false;
    // Moved out and popped at once, so the next Post on this connection does not take this reply
    // for its own.
    reply = std::move(connection.m_InPackets.front());
    connection.m_InPackets.pop_front();
    Trace(__LINE__, reply);
    return true;
}

Api::Api() : Api(GetPublishAccount().hosts) {}

Api::Api(const std::vector<std::string>& hosts) {
    for (const std::string& host : hosts)
        m_Connections.push_back(new HttpConnection(host));
}

Api::~Api() {
    for (HttpConnection* connection : m_Connections)
        delete connection;
}

HttpConnection* Api::GetFromIp(std::string host) const {
    for (HttpConnection* connection : m_Connections)
        if (connection->GetIP() == host)
            return connection;
    return nullptr;
}

std::string Api::GetBodyPublishActivity(const Activity& activity) {
    TraceEntry(__LINE__, "GetBodyActivitys");
    // An activity for which no top parent is found stands as its own parent, so parentid and id
    // are then equal.
    const Activity* root = activity.GetParent(Activity::ParentTop);
    if (!root)
        root = &activity;
    std::string body = "{\"licens\": " + Licens();
    body += ",\"parentid\": " + std::to_string(root->AutoId);
    body += ",\"parentdate\": " + Text(root->GetDate().GetAsString());
    body += ",\"parentname\": " + Text(root->GetCompany().toStdString() + " " + root->name);
    body += ",\"id\": " + std::to_string(activity.AutoId);
    body += ",\"racetime\": " + Text(activity.GetDate().GetAsString());
    body += ",\"path\": " + Text(activity.GetPath());
    body += ",\"name\": " + Text(activity.name);
    body += "}";
    return body;
}

std::string Api::GetBodyUnPublishActivity(int activityId) {
    TraceEntry(__LINE__, "GetBodyUnPublishActivity");
    return "{\"licens\": " + Licens() + ",\"id\": " + std::to_string(activityId) + "}";
}

std::string Api::GetBodyActivitys(const std::vector<Activity*>& running, const std::vector<Activity*>& next,
                                  const std::vector<Activity*>& previous) {
    TraceEntry(__LINE__, "GetBodyActivitys");
    // Builds one JSON array: ids 3 and 7 give two objects joined by one comma, and an empty list
    // gives a bare pair of brackets.
    const auto items = [](const std::vector<Activity*>& activities) {
        std::string list = "[";
        for (size_t i = 0; i < activities.size(); ++i) {
            if (i > 0)
                list += ",";
            list += "{\"id\": " + std::to_string(activities[i]->AutoId) +
                    ",\"activitypath\": " + Text(activities[i]->GetPath()) + "}";
        }
        return list + "]";
    };
    return "{ \"licens\":" + Licens() + ",\"runningactivitys\": " + items(running) +
           ",\"nextactivitys\": " + items(next) + ",\"previousactivitys\": " + items(previous) + "}";
}

// -1: HTTP status outside 200..299; -2: no end of the header; -3: chunked without a whole
// first chunk; -4: no "{" in the body; -5: the body is no JSON object; -6: no "error";
// -7: no "jsonerror"; a positive "error" or "jsonerror" as the service sent it.
int Api::GetStatusfromPacket(std::string packet, int* refreshed, int* maxeditedNew, int* maxeditedOld,
                             int* id) {
    TraceEntry(__LINE__, "GetStatusfromPacket(std::string packet)");
    // Zeroed before the first check, so an early return leaves no number from a previous call;
    // null pointers are skipped.
    for (int* out : {refreshed, maxeditedNew, maxeditedOld, id})
        if (out)
            *out = 0;
    // The status code stands between the first two blanks: in "HTTP/1.1 404 Not Found" these are
    // at 8 and 12, which cuts out 404 and returns -1. A text with fewer than two blanks goes on to
    // the header check.
    if (const size_t first = packet.find(' '); first != std::string::npos) {
        if (const size_t second = packet.find(' ', first + 1); second != std::string::npos) {
            long code = 0;
            if (!LeadingNumber(packet.substr(first + 1, second - first - 1), code) || code < 200 ||
                code > 299)
                return -1;
        }
    }
    if (packet.find("\r\n\r\n") == std::string::npos)
        return -2;
    std::string body;
    if (!http::ReplyBody(packet, body))
        return -3;
    // Whatever precedes the first brace is skipped, but anything except white space after the
    // closing one is a parse error to RapidJSON and gives -5.
    const size_t brace = body.find('{');
    if (brace == std::string::npos)
        return -4;
    rapidjson::Document document;
    document.Parse(body.data() + brace, body.size() - brace);
    if (document.HasParseError() || !document.IsObject())
        return -5;
    int value = 0;
    if (!document.HasMember("error"))
        return -6;
    // error is judged before jsonerror, so when both are positive the caller sees the value of
    // error.
    if (IntMember(document, "error", value) && value >= 1)
        return value;
    if (!document.HasMember("jsonerror"))
        return -7;
    if (IntMember(document, "jsonerror", value) && value >= 1)
        return value;
    if (refreshed)
        IntMember(document, "refreshed", *refreshed);
    if (maxeditedNew)
        IntMember(document, "maxedited_new", *maxeditedNew);
    if (maxeditedOld)
        IntMember(document, "maxedited_old", *maxeditedOld);
    if (id)
        IntMember(document, "id", *id);
    return 0;
}

bool Api::SendPacket(HttpConnection* connection, const std::string& body, Messages& messages,
                     const char* path) {
    if (!connection || !path)
        return false;
    // Compares the text, not the pointer; only a data push asks for the four numbers and shows
    // them in its result line.
    const bool dataPush = std::strcmp(path, kPathData) == 0;
    // Runs until one of the returns inside is reached: acceptance, an HTTP error, a refused or
    // broken reply, or the third silence. Each attempt leaves a status line in messages, and a
    // refused reply is put there in pieces ahead of it.
    for (int attempts = 0;;) {
        int status = kNoReply;
        int refreshed = 0, maxeditedNew = 0, maxeditedOld = 0, id = 0;
        std::string reply;
        double seconds = 0;
        if (Post(*connection, path, body, reply, seconds)) {
            status = dataPush ? GetStatusfromPacket(reply, &refreshed, &maxeditedNew, &maxeditedOld, &id)
                              : GetStatusfromPacket(reply);
            if (status != 0)
                AppendInPieces(messages, reply);
        } else {
            status = NoPacketStatus(*connection);
        }
        std::string line =
            Stamp() + " " + connection->GetIP() + path + " Request Time(" + SecondsText(seconds) + ") s";
        if (status == 0) {
            connection->SetConnectionOk();
            if (dataPush)
                line += " time=" + std::to_string(refreshed) + " new=" + std::to_string(maxeditedNew) +
                        " old=" + std::to_string(maxeditedOld) + " id=" + std::to_string(id);
            messages.push(line);
            Trace(__LINE__, line);
            return true;
        }
        Trace(__LINE__, path);
        messages.push(line + " status=" + std::to_string(status) + StatusReason(*connection, status));
        // The service answered with a status code outside 200 to 299: the connection is closed but
        // not marked as failed, unlike in the cases below.
        if (status == -1) {
            connection->Disconnect();
            return false;
        }
        connection->SetConnectionFailed();
        if (status != kNoReply)
            return false;
        // attempts counts the silent tries: after the first and second it is 1 and 2 and the loop
        // runs again, after the third it is 3 and the call gives up.
        if (++attempts > 2) {
            connection->SetConnectionFailed();
            return false;
        }
    }
}

// The body is built before SendPacket looks at the connection, so a null connection still costs a
// body, but nothing is sent and the result is false.
bool Api::PublishActivity(HttpConnection* connection, Messages& messages, const Activity& activity) {
    return SendPacket(connection, GetBodyPublishActivity(activity), messages, kPathPublish);
}

bool Api::UnPublishActivity(HttpConnection* connection, Messages& messages, const Activity& activity) {
    return SendPacket(connection, GetBodyUnPublishActivity(activity.AutoId), messages, kPathUnPublish);
}

} // namespace Kimo
