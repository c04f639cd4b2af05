#pragma once

#include "keldra/util/micdatetime.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

// What a timing program learns of one stored lap.
struct LapPacketData {
    int lapAutoId = 0;
    MiCDateTime realTime{0, 0};
    int lapTime = 0;
    int64_t passingTime = 0;           // the decoder's value, may be negative
    std::optional<int> activityAutoId; // none: the passing matched no heat
    QString participantAutoId = QStringLiteral("NULL");
    MiCDateTime edited{0, 0};
    int status = 0;
    uint32_t hits = 0;
    uint32_t strength = 0;
    uint32_t transponder = 0;
};

// Packets of the link to the timing programs: small XML documents printed by
// TinyXML with a tab indent, each ending with "</root>\n".
std::string BuildGreetingPacket(const QString& databaseName);
std::string BuildLapPacket(const QString& databaseName, const LapPacketData& lap);
// A client's request to forget the stored last passings: root text "RESETPASSSINGS", exactly.
bool IsResetRequest(const std::string& packet);

// Where passing insertion hands each lap right after writing it.
class LapPacketSink {
public:
    virtual ~LapPacketSink() = default;
    virtual void SendLap(const LapPacketData& lap) = 0;
};
