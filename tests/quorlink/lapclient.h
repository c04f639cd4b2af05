#pragma once

#include "tests/net/loopback.h"

#include <climits>
#include <set>
#include <string>

// A timing program on the lap link: collects the LapAutoId of every lap packet it receives, and
// knows which laps it must have had: those stored after it was greeted (the newest lap then is
// `after`) up to `upTo`, the newest lap when it was dropped.
class LapClient {
public:
    explicit LapClient(int port) : m_Socket(loopback::Connect(uint16_t(port))) {}
    ~LapClient() { loopback::Close(m_Socket); }
    LapClient(const LapClient&) = delete;
    LapClient& operator=(const LapClient&) = delete;

    // Reads what has come, without waiting.
    void Read() {
        if (m_Socket < 0)
            return;
        m_Buffer += loopback::ReadFor(m_Socket, 1);
        for (size_t end = m_Buffer.find(kEnd); end != std::string::npos; end = m_Buffer.find(kEnd)) {
            const std::string packet = m_Buffer.substr(0, end);
            m_Buffer.erase(0, end + kEnd.size());
            const size_t at = packet.find(kId);
            if (at == std::string::npos) {
                m_Greeted = true;
                continue;
            }
            m_Laps.insert(std::stoi(packet.substr(at + kId.size())));
        }
    }
    bool Greeted() const { return m_Greeted; }
    void Drop() { loopback::Close(m_Socket); }

    int after = INT_MAX;
    int upTo = INT_MAX;
    // Laps it must have had but has not, among the stored ones given.
    std::set<int> Missing(const std::set<int>& stored) const {
        std::set<int> missing;
        for (const int id : stored)
            if (id > after && id <= upTo && !m_Laps.count(id))
                missing.insert(id);
        return missing;
    }
    size_t Received() const { return m_Laps.size(); }

private:
    inline static const std::string kEnd = "</root>\n";
    inline static const std::string kId = "<LapAutoId>";
    int m_Socket;
    std::string m_Buffer;
    std::set<int> m_Laps;
    bool m_Greeted = false;
};
