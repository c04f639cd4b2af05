#include "fuzz/feed.h"
#include "keldra/net/greetingcheck.h"
#include "quorlink/lappackets.h"

#include <cstdint>

// Bytes from a peer arrive in pieces of the size the first byte gives; every whole packet
// cut off the receive buffer is read as a greeting and as a reset request.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0];
    SocketPackets link;
    FeedInPieces(link, data + 1, size - 1, piece, [](std::deque<std::string>& packets) {
        while (!packets.empty()) {
            const std::string packet = std::move(packets.front());
            packets.pop_front();
            if (packet.size() < 8 || packet.compare(packet.size() - 8, 8, "</root>\n") != 0)
                __builtin_trap();
            (void)IsGreetingOfDatabase(packet, QStringLiteral("PASSING"));
            (void)IsResetRequest(packet);
        }
    });
    return 0;
}
