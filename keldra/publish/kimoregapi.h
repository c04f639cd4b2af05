#pragma once

#include "keldra/publish/kimoapi.h"

#include <string>
#include <utility>
#include <vector>

namespace Kimo {

// The registration interface of the service: log-on, the activities of a date and the
// persons of an activity, each reply a JSON object whose member "reply" holds the data.
class RegAPI {
public:
    RegAPI() = default;
    explicit RegAPI(const std::vector<std::string>& hosts) : m_Api(hosts) {}

    Api& GetApi() { return m_Api; }

    // One request, sent again (three attempts in all) while no usable reply arrives;
    // on success the reply's JSON text is appended to replies.
    bool Get(HttpConnection* connection, const std::string& body, Messages& messages,
             std::vector<std::string>& replies);
    // 0 for an accepted reply; -3 no JSON, -1 no object or no integer "error", -4 no
    // "reply", otherwise the service's "error".
    static int GetStatusfromPacket(std::string json);

    // Logs on with the first connection unless a session exists; true when one does.
    bool LoginSessions(Messages& messages);
    // date as "2026-12-08"
    bool GetActivity(const std::string& date, std::vector<std::string>& replies, Messages& messages);
    bool GetParticiPant(int activityId, std::vector<std::string>& replies, Messages& messages);

    static std::string GetBodyRegAPI_LoginQuor();
    static std::string GetBodyRegAPI_GetAllactivity(const std::string& session, const std::string& date);
    static std::string GetBodyRegAPI_GetParticiPant(const std::string& session, int activityId);

    // (host text, session id) of every session of the process; filled by the first log-on.
    static std::vector<std::pair<std::string, std::string>> mConnectionSessions;

private:
    template <class MakeBody>
    bool ForEachSession(MakeBody makeBody, std::vector<std::string>& replies, Messages& messages);

    Api m_Api;
};

} // namespace Kimo
