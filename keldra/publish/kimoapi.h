#pragma once

#include "keldra/net/httpconnection.h"

#include <memory>
#include <queue>
#include <string>
#include <vector>

class Activity;

// Client of the online race-publishing service. Every request runs to completion on the
// caller's thread and leaves readable result lines in the caller's message queue.
namespace Kimo {

using Messages = std::queue<std::string>;

inline constexpr const char* kPathPublish = "/kimo/server/push/publishactivity.php";
inline constexpr const char* kPathUnPublish = "/kimo/server/push/unpublishactivity.php";
inline constexpr const char* kPathData = "/kimo/server/push/data.php";
inline constexpr const char* kPathRegApi = "/kimo/server/regapi/quor/index.php";

// Status of a request that got no reply at all.
inline constexpr int kNoReply = -20000;
// Status of a request whose reply the server began but never made whole: malformed or cut
// short. Sending it again would only cost the wait again.
inline constexpr int kBadReply = -20001;

class Api {
public:
    // One connection per configured service host, in the configured order.
    Api();
    explicit Api(const std::vector<std::string>& hosts);
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    // The first connection whose host text is exactly host; null when none is.
    HttpConnection* GetFromIp(std::string host) const;
    const std::vector<HttpConnection*>& GetConnections() const { return m_Connections; }

    static std::string GetBodyPublishActivity(const Activity& activity);
    static std::string GetBodyUnPublishActivity(int activityId);
    static std::string GetBodyActivitys(const std::vector<Activity*>& running,
                                        const std::vector<Activity*>& next,
                                        const std::vector<Activity*>& previous);

    // One request, sent again (three attempts in all) only while no reply arrives; true
    // when the service accepted it.
    static bool SendPacket(HttpConnection* connection, const std::string& body, Messages& messages,
                           const char* path);
    // 0 for an accepted reply, otherwise the failure (see the .cpp). The four numbers are
    // filled only from an accepted reply, and only when asked for.
    static int GetStatusfromPacket(std::string packet, int* refreshed = nullptr, int* maxeditedNew = nullptr,
                                   int* maxeditedOld = nullptr, int* id = nullptr);

    bool PublishActivity(HttpConnection* connection, Messages& messages, const Activity& activity);
    bool UnPublishActivity(HttpConnection* connection, Messages& messages, const Activity& activity);

private:
    std::vector<HttpConnection*> m_Connections; // owned
};

// Posts body to path on the connection and takes the reply off it: true with the whole
// reply text, false when none came. seconds is how long the exchange took.
bool Post(HttpConnection& connection, const char* path, const std::string& body, std::string& reply,
          double& seconds);
// The status of a request after which no reply packet waits: kNoReply or kBadReply.
int NoPacketStatus(const HttpConnection& connection);
// For a status line: what was wrong with a bad reply (a blank and the user's language text);
// empty for any other status.
std::string StatusReason(const HttpConnection& connection, int status);
// A line of the publishing trace (debug level bit 128).
void Trace(int line, const std::string& text);
// The entry trace of an operation (debug level bit 2).
void TraceEntry(int line, const char* name);
// Seconds as the result lines show them: up to six significant digits.
std::string SecondsText(double seconds);

} // namespace Kimo
