#pragma once

#include <deque>
#include <functional>
#include <string>

class CKalveroDB;
class Lap;

// The timing program's side of the lap packets that the communication program sends:
// each packet becomes a lap handed to the model, without reading the database.
class LapPacketReader {
public:
    // Takes the lap (it owns or frees it); true when the model holds it.
    using AddLap = std::function<bool(int activityId, int participantId, Lap* lap)>;

    // Handles the waiting packets in order. A packet that is not a lap packet is dropped;
    // a lap whose id is not valid ends the round and the packets behind it wait. True
    // when at least one lap was added.
    static bool ReadPackets(std::deque<std::string>& packets, CKalveroDB* db, const AddLap& addLap);
    // One packet into a new lap and its activity and participant; null (logged) when
    // the packet is not a lap packet.
    static Lap* ParseLapPacket(const std::string& packet, int& activityId, int& participantId);
    // The packet that asks the communication program to forget its last passings.
    static std::string ResetPacket();
};
