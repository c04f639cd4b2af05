#pragma once

#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Free functions over POSIX TCP/IPv4 sockets. Every link of the system polls them
// from a window timer; only the one-shot calls at the end wait for the network.
// A hard socket error closes the socket, writes kNoSocket back and clears the
// caller's open flag; "would block" and "in progress" are never failures.

using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;

// Kept for the callers' start-up order; counts its users. Always succeeds here.
int StartSocketLibrary();

std::string GetHost();
// First IPv4 address of an interface that is up and not loopback; "" when none.
std::string GetLocalIP();
// Host-order address as four decimal numbers, most significant first.
std::string Ip(uint32_t address);

bool GetPeerSocketIpPort(SocketHandle s, uint32_t& address, uint16_t& port);
bool GetLocalSocketIpPort(SocketHandle s, uint32_t& address, uint16_t& port);

bool CloseSocket(SocketHandle& s);

// Address in network byte order, 0 when the host is unknown. Dotted addresses are
// read as plain decimal ("010.0.0.1" is 10.0.0.1); other numeric spellings that the
// C library would read as octal or hex are refused rather than guessed.
uint32_t ResolveHost(const char* host);

// Starts a non-blocking connect: 1 when it is pending or done, 0 on failure.
int ConnectSocket(const char* host, uint16_t port, SocketHandle& s, sockaddr_in& address);
// The text left by the last failing ConnectSocket.
std::string GetConnectSocketErrorText();

// Ends a pending connect. True: connected (open set). False with the socket still
// there: not yet connected within the time-out. False with kNoSocket: refused.
bool WaitConnected(SocketHandle& s, bool& open, std::chrono::microseconds timeout);

bool SetNonBlocking(SocketHandle& s, bool& open);
bool SetBlocking(SocketHandle& s, bool& open);

// One send/receive step on caller-owned buffers, after switching the socket to
// blocking or non-blocking mode. inBuffer may be null (no receive), outBuffer too.
bool BlockedHandler(SocketHandle& s, bool& open, char* inBuffer, uint32_t& inLength, uint32_t inMax,
                    const char* outBuffer, uint32_t& outSent, uint32_t outLength);
bool NonBlockedHandler(SocketHandle& s, bool& open, char* inBuffer, uint32_t& inLength, uint32_t inMax,
                       const char* outBuffer, uint32_t& outSent, uint32_t outLength);

// Listens on every local address (port 0: the system chooses; address holds the
// bound address afterwards), non-blocking, with SO_REUSEADDR.
bool ListenSocket(uint16_t port, SocketHandle& s, sockaddr_in& address);
// Accepts one pending connection; true with accepted == kNoSocket when none waits.
bool AcceptConnection(SocketHandle listening, SocketHandle& accepted, sockaddr_in& peer);

// One IPv4 interface as the subnet search sees it (host byte order).
struct InterfaceAddress {
    uint32_t address = 0;
    uint32_t netmask = 0;
    bool up = false;
};

// Subnets wider than /16 are skipped, and the set never grows past this many candidates.
constexpr int kShortestSearchPrefix = 16;
constexpr size_t kMaxSearchCandidates = 65536;

// Adds every address of each subnet (network to broadcast address, both included).
void AddSubnetAddresses(const std::vector<InterfaceAddress>& interfaces, std::set<uint32_t>& candidates);
// The same for the machine's own interfaces.
bool GetIpForNetwork(std::set<uint32_t>& candidates);

// One-shot calls: connect (10 s at most), send the whole message, then close, or
// collect the reply until the peer closes (about 25 s at most). They block.
bool SendBlockedMessageToIpPort(const std::string& host, int port, const std::string& message);
bool SendReceiveBlockedMessageToIpPort(const std::string& host, int port, const std::string& message,
                                       std::stringstream& reply);

// Sends all of data on a connected socket, waiting at most timeoutMs for the peer to
// take each part. False (socket closed) when it cannot.
bool SendAllBlocked(SocketHandle& s, bool& open, const char* data, size_t length, int timeoutMs);
