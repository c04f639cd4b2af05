#pragma once

#include "keldra/util/micdatetime.h"

#include <QString>

class Activity;
class CKalveroRecord;
class Lap;
class ParticiPant;
class Rule;

// The query that loads activities with their participants and laps into the timing
// program's model, and the readers of its three column groups.
namespace ActivityLoad {
// What one load reads: the bit values are those of the loader's flags.
enum Mode : int { Activities = 4, Laps = 8, Participants = 16 };

// First column of each group in a row.
constexpr short ParticipantColumn = 29;
constexpr short LapColumn = 57;

// The whole SELECT for a condition (SQL written by the program). Activity loads take
// only rows edited after newestActivityEdited, reaching back over late commits.
QString Query(const QString& condition, int mode, const MiCDateTime& newestActivityEdited);

// Column readers of the current row.
int ActivityId(const CKalveroRecord& rs);
int Flags(const CKalveroRecord& rs);
// The activity's own columns; its points rule comes apart (RuleOwner > 0 when it has one).
void ReadActivity(const CKalveroRecord& rs, Activity& activity);
int RuleOwner(const CKalveroRecord& rs);
void ReadRule(const CKalveroRecord& rs, Rule& rule);
int ParticipantId(const CKalveroRecord& rs);
// Person, car, penalties, flags and EDITED; licence class and club named through the caches.
void ReadParticipant(const CKalveroRecord& rs, ParticiPant& participant);
int LapId(const CKalveroRecord& rs);
void ReadLap(const CKalveroRecord& rs, Lap& lap);
} // namespace ActivityLoad
