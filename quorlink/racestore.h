#pragma once

#include <QString>
#include <cstdint>
#include <vector>

class Activity;
class CKalveroDB;

// The race loads and writes of the library that insertion and heat-end detection use.
namespace racestore {
// Heats matching where, in the given order, with status, finish rule and race time.
// False with an empty list when none matches.
bool OpenHeats(CKalveroDB& db, std::vector<Activity>& heats, const QString& where, const QString& order);
// The car in use that carries the transponder, as text; "NULL" when there is none.
QString GetCarAutoId(CKalveroDB& db, uint32_t transponder);
void CreateCar(CKalveroDB& db, uint32_t transponder);
bool UpdateActivityStatus(CKalveroDB& db, Activity& heat, const QString& status, bool signal);
// The first row's columns of a query; false when it has no row. Raises on errors.
bool FirstRow(CKalveroDB& db, const QString& sql, std::vector<QString>& columns);
// Ends the open transaction, also one that a lost connection already ended; never raises.
void RollbackQuietly(CKalveroDB& db);
} // namespace racestore
