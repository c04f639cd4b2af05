#pragma once

#include <QString>
#include <cstdint>
#include <vector>

class Activity;
class CKalveroDB;
class LookupCache;

// The heat and participant that a passing belongs to.
struct ParticipantMatch {
    Activity* heat = nullptr;                     // none: no heat is open
    QString participant = QStringLiteral("NULL"); // AUTOID as text, for SQL
    bool finished = false;
    bool disq = false;
    bool abandon = false;
    bool active = false;
    bool claimedCar = false;    // a participant without car took this one
    bool inactiveOfCar = false; // the heat has an inactive participant with this car

    bool Known() const { return participant != QLatin1String("NULL"); }
    // Laps of a participant who is out of the race no longer count.
    bool Done() const { return finished || disq || abandon; }
};

// Finds the active participant of the heat who drives the car, or else claims the
// first active participant without car (by start position). True when found.
bool FindParticipantInHeat(LookupCache& lookups, Activity& heat, const QString& car, ParticipantMatch& match);

// Searches the open heats in start order. A car found in none joins the heat started
// last, without participant; only an empty list leaves the match without heat.
bool FindParticipantInOpenHeats(LookupCache& lookups, std::vector<Activity>& heats, const QString& car,
                                ParticipantMatch& match);

// Adds a participant for the car to the match's heat, in one transaction: active with
// a new person named after the car number, or inactive with the person who drove the
// transponder today when exactly one did. Raises on database errors after rolling back.
void AddParticipant(CKalveroDB& db, const ParticipantMatch& match, const QString& car, uint32_t transponder,
                    bool active);
