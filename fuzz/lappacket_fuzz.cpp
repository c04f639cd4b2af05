#include "fuzz/feed.h"
#include "keldra/model/lap.h"
#include "keldra/net/greetingcheck.h"
#include "keldra/net/lappacketparse.h"

#include <cstdint>
#include <memory>

// Bytes from the communication program arrive in pieces of the size the first byte gives;
// every whole packet cut off the receive buffer is read as the greeting of a database with the
// default name and as a lap, as the timing program reads the first and the later packets.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0];
    SocketPackets link;
    FeedInPieces(link, data + 1, size - 1, piece, [](std::deque<std::string>& packets) {
        while (!packets.empty()) {
            (void)IsGreetingOfDatabase(packets.front(), QStringLiteral("PASSING"), true);
            int activityId = -1, participantId = -1;
            std::unique_ptr<Lap> lap(ParseLapPacketText(packets.front(), activityId, participantId));
            packets.pop_front();
            // A refused packet must leave the ids it was given alone.
            if (!lap && (activityId != -1 || participantId != -1))
                __builtin_trap();
        }
    });
    return 0;
}
