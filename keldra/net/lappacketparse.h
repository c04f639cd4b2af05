#pragma once

#include <string>

class Lap;

// One lap packet from the communication program into a new lap (the caller owns it) and its
// activity and participant; null (logged) when the packet is not a lap packet. Reads no database,
// so it serves both the timing program and tests of hostile packets.
Lap* ParseLapPacketText(const std::string& packet, int& activityId, int& participantId);
