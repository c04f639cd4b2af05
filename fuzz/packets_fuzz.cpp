#include "keldra/net/greetingcheck.h"
#include "keldra/net/socketpackets.h"
#include "quorlink/lappackets.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Bytes from a peer arrive in pieces of the size the first byte gives; every whole packet
// cut off the receive buffer is read as a greeting and as a reset request.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0];
    SocketPackets link;
    for (size_t at = 1; at < size; at += piece) {
        const size_t room = SocketPackets::kBufferSize - link.m_InLength;
        const size_t n = std::min({piece, size - at, room});
        std::memcpy(link.ReceiveBuffer() + link.m_InLength, data + at, n);
        link.m_InLength += uint32_t(n);
        link.ReceiveBuffer()[link.m_InLength] = 0;
        link.ReadBufToPackets();
        if (link.ReceiveBufferStuck())
            link.ResetReceiveBuffer();
        while (!link.m_InPackets.empty()) {
            const std::string packet = std::move(link.m_InPackets.front());
            link.m_InPackets.pop_front();
            if (packet.size() < 8 || packet.compare(packet.size() - 8, 8, "</root>\n") != 0)
                __builtin_trap();
            (void)IsGreetingOfDatabase(packet, QStringLiteral("PASSING"));
            (void)IsResetRequest(packet);
        }
    }
    return 0;
}
