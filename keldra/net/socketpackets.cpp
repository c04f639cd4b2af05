/*
 * Packets wait in m_OutPackets until SendPackets copies them into the send buffer, and received
 * bytes are cut into m_InPackets by ReadBufToPackets. Nothing here touches a socket: the caller
 * transmits the send buffer, writes into ReceiveBuffer and advances m_OutSent and m_InLength
 * itself. ClearSendBufferWhenSent has to follow the send steps, because SendPackets does not
 * refill until both send counters are zero again.
 */
#include "keldra/net/socketpackets.h"

#include "keldra/util/debuglog.h"

#include <algorithm>
#include <cstring>

namespace {
const QString kSource = QStringLiteral("socket");

void TracePacket(int line, const std::string& packet) {
    if (DebugLog::GetDebugLevel() & DebugLevel::Entry)
        OutPutToDebugFile(kSource, line, QString::fromStdString(packet), DebugLevel::Entry, 0);
}
} // namespace

SocketPackets::SocketPackets() = default;

SocketPackets::~SocketPackets() {
    m_InLength = 0;
    m_OutSent = 0;
}

void SocketPackets::AddPacketOut(const std::string& packet) {
    TracePacket(__LINE__, packet);
    m_OutPackets.push_back(packet);
}

bool SocketPackets::SendPackets() {
    if (m_OutPackets.empty() || m_OutSent != 0 || m_SendLength != 0)
        return true;
    while (!m_OutPackets.empty()) {
        const std::string& packet = m_OutPackets.front();
        // No fill could ever hold such a packet, so it is logged and dropped; left at the front it
        // would block the queue for good.
        if (packet.size() > kBufferSize) {
            OutPutErrorToDebugFile(QStringLiteral("CommunicationError.txt"), kSource, __LINE__,
                                   QString::fromStdString(packet), 0);
            m_OutPackets.pop_front();
            continue;
        }
        // The packet waits for the next fill, which keeps the order: 60000 bytes in the buffer and
        // a packet of 50000 would make 110000, past 100000.
        if (m_SendLength + packet.size() > kBufferSize)
            break;
        // One byte extra for the closing zero: 100 bytes held and a packet of 50 need 151, and a
        // current size of 101 makes the reserve 202.
        const size_t needed = m_SendLength + packet.size() + 1;
        if (m_SendBuffer.size() < needed) {
            // Grown by doubling, but never past the fixed size.
            m_SendBuffer.reserve(
                std::min<size_t>(kBufferSize + 1, std::max(needed, 2 * m_SendBuffer.size())));
            m_SendBuffer.resize(needed, '\0');
        }
        std::memcpy(m_SendBuffer.data() + m_SendLength, packet.data(), packet.size());
        m_SendLength += uint32_t(packet.size());
        m_SendBuffer[m_SendLength] = '\0';
        // packet refers to the queue's front element, so it may go only after its bytes are
        // copied.
        m_OutPackets.pop_front();
    }
    return true;
}

const char* SocketPackets::getEndOffPacket() const {
    return "</root>\n";
}

uint32_t SocketPackets::getPacketReadOffset() const {
    // Searched over the bytes received, not as a C string: a stray zero byte from a
    // peer must not hide every packet behind it.
    const char* marker = getEndOffPacket();
    const size_t markerLength = std::strlen(marker);
    if (markerLength == 0 || m_InLength < markerLength)
        return 0;
    const char* begin = m_ReceiveBuffer.data();
    const char* end = begin + m_InLength;
    const char* found = std::search(begin, end, marker, marker + markerLength);
    // The length includes the marker: 8 marker bytes found at position 6 make a packet of 14
    // bytes.
    return found == end ? 0 : uint32_t(found - begin + markerLength);
}

void SocketPackets::LimitInQueue(size_t packets, size_t bytes) {
    m_MaxInPackets = packets;
    m_MaxInBytes = bytes;
}

bool SocketPackets::ReadBufToPackets() {
    size_t queuedBytes = 0;
    for (const std::string& packet : m_InPackets)
        queuedBytes += packet.size();
    // A subclass may supply the offset, so n is checked against m_InLength; a larger one would
    // make the unsigned subtractions below wrap.
    for (uint32_t n = getPacketReadOffset(); n != 0 && n <= m_InLength; n = getPacketReadOffset()) {
        if ((m_MaxInPackets != 0 && m_InPackets.size() >= m_MaxInPackets) ||
            (m_MaxInBytes != 0 && queuedBytes + n > m_MaxInBytes)) {
            m_InQueueFull = true;
            break;
        }
        queuedBytes += n;
        std::string packet(m_ReceiveBuffer.data(), n);
        TracePacket(__LINE__, packet);
        m_InPackets.push_back(std::move(packet));
        char* buffer = m_ReceiveBuffer.data();
        // The ranges can overlap, hence memmove: with 20 bytes held and n at 14, the last 6 move
        // to the front and bytes 6 to 19 are zeroed.
        std::memmove(buffer, buffer + n, m_InLength - n);
        std::memset(buffer + (m_InLength - n), 0, n);
        m_InLength -= n;
    }
    return true;
}

char* SocketPackets::ReceiveBuffer() {
    if (m_ReceiveBuffer.empty())
        m_ReceiveBuffer.assign(kBufferSize + 1, '\0');
    return m_ReceiveBuffer.data();
}

const char* SocketPackets::ReceiveBuffer() const {
    return m_ReceiveBuffer.empty() ? "" : m_ReceiveBuffer.data();
}

const char* SocketPackets::SendBuffer() const {
    return m_SendBuffer.empty() ? "" : m_SendBuffer.data();
}

// Swapping with an empty vector frees the storage, which clear() would not; pointers obtained
// earlier into a released buffer are dead afterwards.
void SocketPackets::ReleaseIdleBuffers() {
    if (m_InLength == 0)
        std::vector<char>().swap(m_ReceiveBuffer);
    if (m_SendLength == 0)
        std::vector<char>().swap(m_SendBuffer);
}

void SocketPackets::ResetReceiveBuffer() {
    std::fill(m_ReceiveBuffer.begin(), m_ReceiveBuffer.end(), '\0');
    m_InLength = 0;
}

void SocketPackets::ClearSendBufferWhenSent() {
    if (m_OutSent != 0 && m_OutSent >= m_SendLength)
        DiscardSendBuffer();
}

void SocketPackets::DiscardSendBuffer() {
    if (m_SendLength > 0)
        std::memset(m_SendBuffer.data(), 0, m_SendLength);
    m_SendLength = 0;
    m_OutSent = 0;
}
