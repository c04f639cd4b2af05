/*
 * Constructs, copies and checks laps and decides which statuses count. The copy constructor and
 * the assignment both list the fields by hand, so a new field belongs in both.
 */
#include "keldra/model/lap.h"

Lap::Lap() : TableItem(0, QString(), QStringLiteral("LAP")), realTime(0) {}

Lap::Lap(int autoId) : TableItem(autoId, QString(), QStringLiteral("LAP")) {}

// The base is rebuilt from the id alone, so a copy of a marked lap is unmarked and can be valid
// again, whereas assignment takes over the base as it is.
Lap::Lap(const Lap& o)
    : TableItem(o.AutoId, QString(), QStringLiteral("LAP")), passingTime(o.passingTime), lapTime(o.lapTime),
      realTime(o.realTime), transponder(o.transponder), strength(o.strength), hit(o.hit),
      lapInLap(o.lapInLap), status(o.status), edited(o.edited), owner(o.owner) {}

Lap::~Lap() = default;

Lap& Lap::operator=(const Lap& o) {
    TableItem::operator=(o);
    passingTime = o.passingTime;
    lapTime = o.lapTime;
    realTime = o.realTime;
    transponder = o.transponder;
    strength = o.strength;
    hit = o.hit;
    lapInLap = o.lapInLap;
    status = o.status;
    edited = o.edited;
    owner = o.owner;
    return *this;
}

Lap::operator int() const {
    return !mark && AutoId > 0;
}

bool lap::Countlap(Lap::LapStatus status) {
    return status == 0 || status == 5;
}
