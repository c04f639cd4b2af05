#pragma once

#include "keldra/net/socketfunctions.h"
#include "keldra/net/socketpackets.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>

// Address, port, socket and connected flag of a client link, plus two blocking one-shot calls.
class ConnectedClient {
public:
    ConnectedClient() = default;
    virtual ~ConnectedClient();
    ConnectedClient(const ConnectedClient&) = delete;
    ConnectedClient& operator=(const ConnectedClient&) = delete;

    virtual void DisConnect();

    void SetIP(const std::string& ip) { m_IP = ip; }
    std::string GetIP() const { return m_IP; }
    void SetPort(int port) { m_Port = port; }
    int GetPort() const { return m_Port; }
    bool GetConnected() const { return m_Connected; }

    // Blocking: connects within 2 s unless already connected.
    bool BlockedConnect();
    // Blocking: sends the whole message, then collects the reply until it ends with
    // ";" (about 5 s at most); answers whether the link is still up.
    bool SendReceiveBlockedMessage(const QString& message, QString& reply);

protected:
    bool m_Connected = false;
    SocketHandle m_Socket = kNoSocket;
    sockaddr_in m_Address{};
    std::string m_IP;
    int m_Port = 0;
};

// The system's TCP client: a state machine, polled from a timer, that connects to a
// fixed address or searches the local subnets, optionally checks the server's first
// packet, and reconnects by itself after any failure. Nothing in it waits.
// Attempts are paced, so a server that is away costs no busy loop: no two start within
// kAttemptSpacingMs, and the address that served last (the fixed one, or the one the search
// found) waits after each failure kRetryFirstMs, doubling up to kRetryCeilingMs. The search
// tries that address again each time its wait is over, between the other candidates, so a
// server that was away is linked again within seconds of its return.
class ClientOpenConnection : public ConnectedClient, public SocketPackets {
public:
    enum enumMode { FixedAddress = 0, SearchSubnets = 1 };
    enum State { Idle = 0, Start = 1, NextAddress = 3, Reset = 4, Connect = 5, WaitConnect = 6, Linked = 8 };
    // A link whose first packet has not been accepted after this many whole seconds is dropped.
    static constexpr int kFirstPacketSeconds = 10;
    static constexpr int kAttemptSpacingMs = 100;
    static constexpr int kRetryFirstMs = 250;
    static constexpr int kRetryCeilingMs = 2000;

    ClientOpenConnection(enumMode mode, bool validateFirstPacket);
    ~ClientOpenConnection() override;

    void SetMode(enumMode mode) { m_Mode = mode; }
    enumMode GetMode() const { return m_Mode; }
    bool Startup();
    // One step; false exactly when the step ends in NextAddress (the link failed or the next address is due).
    virtual bool HandlingState();
    bool GetInternalConnected() const { return m_State == Linked; }
    int GetState() const { return m_State; }
    void DisConnect() override;
    virtual bool Debug();
    // Looks at the first entry of the in queue.
    virtual bool ValidateFirstPacket() = 0;

    std::chrono::microseconds GetConnectTimeout() const;
    const std::set<uint32_t>& Candidates() const { return m_Candidates; }

protected:
    // Monotonic milliseconds; tests move it.
    virtual int64_t NowMs() const;
    // The addresses one search pass tries; the machine's subnets unless overridden.
    virtual void FillCandidates(std::set<uint32_t>& candidates);

private:
    void StepStart();
    void StepNextAddress();
    void StepConnect();
    void StepWaitConnect();
    void StepLinked();
    // A connect that failed or timed out.
    void Fail();
    // A link in state 8 that ends; wasUsable: it had been connected.
    void Drop(bool wasUsable);
    // Paces the next try of the address that served last after an attempt there ended.
    void AttemptEnded(bool wasUsable);
    bool AtServedAddress() const;

    std::set<uint32_t> m_Candidates;
    enumMode m_Mode;
    bool m_ValidateFirstPacket;
    int64_t m_ConnectTimeMs = 0;
    int64_t m_ConnectDeadlineMs = 0;
    int m_State = Idle;
    int m_TimeoutSeconds = 0;
    int m_TimeoutMicroseconds = 40000;
    // Start of the last attempt; none yet while unset.
    bool m_Attempted = false;
    int64_t m_AttemptMs = 0;
    // The address of the last link that was connected, its current wait and when it is due.
    std::string m_ServedIp;
    int m_RetryMs = 0;
    int64_t m_ServedDueMs = 0;
};
