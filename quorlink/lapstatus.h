#pragma once

class Activity;

// STATUS of a stored lap: how it counts. Only passing insertion writes it.
namespace LapStatus {
constexpr int Ordinary = 0;    // a lap of a running heat
constexpr int BeforeStart = 1; // heat stopped, or participant out, before the heat ran
constexpr int AfterRun = 2;    // heat stopped, or participant out, after the heat ran
constexpr int Red = 4;
constexpr int Yellow = 5;
constexpr int WithoutHeat = 6; // no heat open: stored without participant

// heat null: no heat open. participantOut: finished, disqualified or abandoned as the
// lookup read it before this passing, so the finishing passing keeps the heat's status.
int For(const Activity* heat, bool participantOut);
// RACETIME "0": the heat was stopped before it ever ran.
bool NotYetRun(const Activity& heat);
} // namespace LapStatus
