#pragma once

#include "keldra/model/car.h"

#include <QString>
#include <vector>

class CKalveroDB;

// The statements of exchanging two cars in the open races of a day.
namespace ChangeCarSql {

// The activities of the relative days (comma-separated) that are neither finished nor
// locked nor deleted.
std::vector<int> OpenActivityIds(CKalveroDB* db, const QString& relDays);
// The cars in use seated in those activities; none for an empty list.
std::vector<Car> SeatedCars(CKalveroDB* db, const std::vector<int>& activityIds);
// Every car in use.
std::vector<Car> UsedCars(CKalveroDB* db);

// In one transaction: the seats of each car in the activities go to the other car, the
// laps under each car's transponder in running heats of the activities go to the other
// transponder, and with swapNumbers the cars exchange their numbers. Every list is read
// before the first write, so that the exchange does not undo itself. "U_PARTICIPANT" is
// stamped after the commit; a database error rolls everything back and is raised.
void SwapCars(CKalveroDB* db, const Car& a, const Car& b, const std::vector<int>& activityIds,
              bool swapNumbers);

} // namespace ChangeCarSql
