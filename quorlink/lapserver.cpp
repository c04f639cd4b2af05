/*
 * Sends stored laps to the connected timing programs and takes their requests, one packet per
 * call, so a caller empties the queues by repeating HandleClientPackets until it returns false.
 */
#include "quorlink/lapserver.h"

LapServer::LapServer(const QString& databaseName) : m_DatabaseName(databaseName) {}

std::string LapServer::GetFirstPacket() {
    return BuildGreetingPacket(m_DatabaseName);
}

void LapServer::SendLap(const LapPacketData& lap) {
    if (Connections().empty())
        return;
    // Built once, then the same string is queued on each connection that still has a socket.
    const std::string packet = BuildLapPacket(m_DatabaseName, lap);
    for (auto& connection : Connections())
        if (connection->GetSocket() != kNoSocket)
            connection->AddPacketOut(packet);
}

bool LapServer::HandleClientPackets(LapClientRequests& requests) {
    for (auto& connection : Connections()) {
        if (connection->m_InPackets.empty())
            continue;
        const std::string packet = std::move(connection->m_InPackets.front());
        connection->m_InPackets.pop_front();
        if (IsResetRequest(packet))
            requests.ResetPassings();
        return true;
    }
    return false;
}
