#include "keldra/net/httpconnection.h"
#include "keldra/net/kimoapi.h"
#include "keldra/net/kimoregapi.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// A web server's reply arrives in pieces of the size the first byte gives; every reply
// the framing cuts off is read as the publishing service's and the registration
// service's answer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0];
    static HttpConnection link("localhost");
    link.ResetReceiveBuffer();
    link.m_InPackets.clear();
    for (size_t at = 1; at < size; at += piece) {
        const size_t room = SocketPackets::kBufferSize - link.m_InLength;
        const size_t n = std::min({piece, size - at, room});
        std::memcpy(link.ReceiveBuffer() + link.m_InLength, data + at, n);
        link.m_InLength += uint32_t(n);
        link.ReceiveBuffer()[link.m_InLength] = 0;
        link.ReadBufToPackets();
        if (link.ReceiveBufferStuck())
            link.ResetReceiveBuffer();
    }
    // What is left when the server closes is read as the reply too.
    std::string tail(link.ReceiveBuffer(), link.m_InLength);
    link.m_InPackets.push_back(std::move(tail));
    for (const std::string& reply : link.m_InPackets) {
        int refreshed = 0, newest = 0, oldest = 0, id = 0;
        (void)Kimo::Api::GetStatusfromPacket(reply, &refreshed, &newest, &oldest, &id);
        (void)Kimo::RegAPI::GetStatusfromPacket(reply);
        (void)http::isChunkBased(reply);
    }
    link.m_InPackets.clear();
    return 0;
}
