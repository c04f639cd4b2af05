#include "fuzz/feed.h"
#include "keldra/net/httpconnection.h"
#include "keldra/publish/kimoapi.h"
#include "keldra/publish/kimoregapi.h"

#include <cstdint>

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
    FeedInPieces(link, data + 1, size - 1, piece, [](std::deque<std::string>&) {});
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
