#pragma once

#include "keldra/net/clientopenconnection.h"

#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>

class IniFile;

// The link to a decoder on the network: every decoder line is one packet, and a server counts
// as a decoder only once it has sent a status signal ("#"). It reconnects by itself.
class TcpDecoderClient : public ClientOpenConnection {
public:
    static constexpr const char* DefaultIp = "561.219.93.55";
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The address comes from the profile, section "System", key "IP". The clock paces the
    // attempts and times the first packet; the steady clock when empty.
    explicit TcpDecoderClient(IniFile& profile, Clock clock = {});
    // The addresses a search tries; the machine's subnets unless set.
    void SetSearchAddresses(std::optional<std::set<uint32_t>> addresses) { m_Search = std::move(addresses); }

    const char* getEndOffPacket() const override { return "\n"; }
    bool ValidateFirstPacket() override;
    // Remembers the address of a decoder that was reached, so the next search tries it first.
    void DisConnect() override;

    using LogLine = std::function<void(const QString&)>;
    using PacketHandler = std::function<void(const std::string&)>;
    // Timer 5: a few steps of the state machine, one log line when the link came or went, then
    // every received packet in order. Returns how many packets were handled.
    int Poll(const LogLine& log, const PacketHandler& packet);
    // Before the link closes: Poll until what the decoder has sent up to now is read. A decoder
    // that goes on sending is read for at most kFinalRounds polls of a full buffer.
    static constexpr int kFinalRounds = 64;
    int PollToEnd(const LogLine& log, const PacketHandler& packet);

protected:
    int64_t NowMs() const override;
    void FillCandidates(std::set<uint32_t>& candidates) override;

private:
    IniFile& m_Profile;
    Clock m_Clock;
    std::optional<std::set<uint32_t>> m_Search;
    bool m_LastReported = false;
    std::string m_LastConnectedIp;
};
