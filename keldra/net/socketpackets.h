#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// The message layer under every TCP link: whole packets queue in and out, and two
// buffers of at most kBufferSize bytes sit between the queues and the socket. A packet is
// a text that ends with an end marker, "</root>\n" unless a subclass frames otherwise.
// The buffers take memory only once they are used: a server may hold many quiet links.
class SocketPackets {
public:
    static constexpr uint32_t kBufferSize = 100000;

    SocketPackets();
    virtual ~SocketPackets();
    SocketPackets(const SocketPackets&) = default;
    SocketPackets& operator=(const SocketPackets&) = default;

    void AddPacketOut(const std::string& packet);
    // Moves whole packets from the out queue into the send buffer once the previous
    // fill has gone out completely.
    bool SendPackets();
    // Cuts every complete packet off the front of the receive buffer into the in queue.
    bool ReadBufToPackets();

    virtual const char* getEndOffPacket() const;
    // Length of the first complete packet in the receive buffer, 0 when there is none.
    virtual uint32_t getPacketReadOffset() const;

    // After ReadBufToPackets: the buffer is full and holds no complete packet, so
    // the link can never make progress again and must be dropped.
    bool ReceiveBufferStuck() const { return m_InLength >= kBufferSize; }

    // Caps the in queue (0: no cap): ReadBufToPackets then never queues past either, and
    // InQueueFull tells that a packet had to be left in the buffer.
    void LimitInQueue(size_t packets, size_t bytes);
    bool InQueueFull() const { return m_InQueueFull; }

    // Empties the receive side; the send buffer is kept and goes out again from its start.
    void ResetReceiveBuffer();
    // Called after a send step: clears the send buffer once all of it has gone.
    void ClearSendBufferWhenSent();
    // Drops the send buffer whether or not it has gone out.
    void DiscardSendBuffer();
    bool SendBufferPending() const { return m_SendLength > 0 && m_OutSent < m_SendLength; }
    // Gives back the memory of a buffer that holds nothing.
    void ReleaseIdleBuffers();

    // Room for kBufferSize bytes and a terminating zero, zero behind the used part.
    char* ReceiveBuffer();
    const char* ReceiveBuffer() const;
    // Zero-terminated.
    const char* SendBuffer() const;
    uint32_t SendLength() const { return m_SendLength; }

    // Consumers read and erase these directly.
    std::deque<std::string> m_OutPackets;
    std::deque<std::string> m_InPackets;

    uint32_t m_InLength = 0;
    uint32_t m_OutSent = 0;

private:
    std::vector<char> m_ReceiveBuffer; // empty or kBufferSize + 1
    std::vector<char> m_SendBuffer;    // empty or at least m_SendLength + 1
    uint32_t m_SendLength = 0;
    size_t m_MaxInPackets = 0;
    size_t m_MaxInBytes = 0;
    bool m_InQueueFull = false;
};
