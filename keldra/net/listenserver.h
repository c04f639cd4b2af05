#pragma once

#include "keldra/net/socketfunctions.h"
#include "keldra/net/socketpackets.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// A polled, non-blocking TCP server: one pending connection is accepted per poll.
class ListenServer {
public:
    ListenServer() = default;
    virtual ~ListenServer();
    ListenServer(const ListenServer&) = delete;
    ListenServer& operator=(const ListenServer&) = delete;

    bool Startup();
    bool SetPort(long port);
    long GetPort() const { return m_Port; }
    // Opens the listening socket; the port then holds the bound port (0 becomes the system's choice).
    bool StartListen();
    bool StopListen();
    bool LocalServerRunning() const { return m_Running; }
    SocketHandle GetListeningSocket() const { return m_ListeningSocket; }
    SocketHandle GetConnectedSocket() const { return m_ConnectedSocket; }
    int64_t GetStartTime() const { return m_StartTime; }

    // One poll of the listening socket; false when the server is not running. A client that
    // cannot be accepted for want of a free handle is no failure of the server: it is turned away
    // and logged.
    virtual bool ListenServerNonBlockedHandler();
    // Takes over the socket just accepted; false closes it.
    virtual bool GotConnection();

protected:
    // Logs a client turned away. Only the first of a run of refusals is logged with its reason;
    // the rest are counted and logged when a client is taken again.
    void LogRefusal(const std::string& peer, const QString& why);
    // "a.b.c.d:port" of the client accepted last.
    std::string PeerText() const;

    SocketHandle m_ListeningSocket = kNoSocket;
    SocketHandle m_ConnectedSocket = kNoSocket;
    int64_t m_StartTime = 0;
    long m_Port = 10000;
    sockaddr_in m_Address{};
    sockaddr_in m_PeerAddress{};
    bool m_Running = false;

private:
    // With every handle in use a pending client can be neither taken nor turned away: it would
    // wait in the backlog for good and the listening socket stay readable on every poll. This
    // handle is kept free for that moment: closed, it makes room to accept the client and close
    // it at once.
    void RefuseWithSpareHandle(int acceptError);
    void OpenSpareHandle();

    int m_SpareHandle = -1;
    bool m_Refusing = false;
    long m_RefusedQuietly = 0;
};

// One accepted client of a ListenServerArrayConnections; the owner fills its out
// queue and reads its in queue directly.
class ListenServerOpenConnection : public SocketPackets {
public:
    // A client with more packets waiting, or that has taken no byte for this long
    // while packets wait, is dropped: it must not hold back the others or grow without bound.
    static constexpr size_t kMaxQueuedPackets = 10000;
    static constexpr int64_t kStallMs = 30000;
    // A client sends no more than a request now and then; one that has more than this
    // waiting to be handled is dropped, so that it cannot grow the program without bound.
    static constexpr size_t kMaxInPackets = 100;
    static constexpr size_t kMaxInBytes = kBufferSize;

    ListenServerOpenConnection() = default;
    ~ListenServerOpenConnection() override;
    ListenServerOpenConnection(const ListenServerOpenConnection&) = delete;
    ListenServerOpenConnection& operator=(const ListenServerOpenConnection&) = delete;

    SocketHandle GetSocket() const { return m_Socket; }
    void SetSocket(SocketHandle s, int64_t nowMs = 0);
    // One send/receive step; false when the connection is finished.
    bool Handler(int64_t nowMs = 0);
    // Writes what is queued as far as the socket takes it without waiting. It never reads and
    // never closes: a failed send is left for the next Handler, which drops the connection.
    void Flush(int64_t nowMs = 0) noexcept;
    // True when the client has stopped taking what is sent to it (see above).
    bool TimeoutConnection(int64_t nowMs) const;
    // "a.b.c.d:port" of the peer, for log lines.
    std::string PeerText() const;

protected:
    // One non-blocking send: the bytes taken, or -1 with errno set. Tests stand in for a
    // peer that takes nothing.
    virtual ssize_t SendSome(const char* data, size_t length);

private:
    bool PacketsWaiting() const { return !m_OutPackets.empty() || SendBufferPending(); }
    // One send of the rest of the send buffer; false on a socket error (not on a full socket).
    bool SendStep();

    SocketHandle m_Socket = kNoSocket;
    bool m_Open = false;
    int64_t m_LastProgressMs = 0;
    std::string m_Peer;
};

// A ListenServer that keeps every accepted client, greets it with GetFirstPacket
// and serves all of them on each poll.
class ListenServerArrayConnections : public ListenServer {
public:
    // More clients than a track ever connects; more are refused, so that no one can take all the
    // program's handles or memory by opening links.
    static constexpr size_t kMaxConnections = 64;

    ~ListenServerArrayConnections() override;

    // The base poll, then one step of every connection, whatever the listening socket did.
    bool ListenServerNonBlockedHandler() override;
    bool GotConnection() override;
    virtual std::string GetFirstPacket() = 0;

    // Writes what is queued on every open connection, without waiting, accepting, reading or
    // dropping: safe between two steps of any other work. The poll does the rest.
    void FlushConnections() noexcept;

    bool HaveAnyConnectionPacketsOut() const;
    bool HaveAnyConnectionPacketsIn() const;

    // Oldest first.
    std::vector<std::unique_ptr<ListenServerOpenConnection>>& Connections() { return m_Connections; }
    const std::vector<std::unique_ptr<ListenServerOpenConnection>>& Connections() const {
        return m_Connections;
    }

protected:
    // Monotonic milliseconds; tests move it.
    virtual int64_t NowMs() const;

private:
    std::vector<std::unique_ptr<ListenServerOpenConnection>> m_Connections;
};
