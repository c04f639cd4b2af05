#pragma once

#include "keldra/net/clientopenconnection.h"

#include <QString>
#include <functional>
#include <string>

class IniFile;

// The link to a decoder on the network: every decoder line is one packet, and a server counts
// as a decoder only once it has sent a status signal ("#"). It reconnects by itself.
class TcpDecoderClient : public ClientOpenConnection {
public:
    static constexpr const char* DefaultIp = "561.219.93.55";

    // The address comes from the profile, section "System", key "IP".
    explicit TcpDecoderClient(IniFile& profile);

    const char* getEndOffPacket() const override { return "\n"; }
    bool ValidateFirstPacket() override;
    // Remembers the address of a decoder that was reached, so the next search tries it first.
    void DisConnect() override;

    using LogLine = std::function<void(const QString&)>;
    using PacketHandler = std::function<void(const std::string&)>;
    // Timer 5: a few steps of the state machine, one log line when the link came or went, then
    // every received packet in order. Returns how many packets were handled.
    int Poll(const LogLine& log, const PacketHandler& packet);

private:
    IniFile& m_Profile;
    bool m_LastReported = false;
    std::string m_LastConnectedIp;
};
