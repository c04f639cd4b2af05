#pragma once

#include "tests/model/racebuilder.h"

#include <memory>

// A heat by laps or by time whose leader is on lap 3 (driver 1; driver 2 is on lap 2), started
// elapsed seconds before now and stopped at now.
inline std::unique_ptr<Activity> LeaderOnLapThree(const QString& who, const QString& length,
                                                  const QString& status, int64_t elapsed, int64_t now,
                                                  int id = 100,
                                                  const QString& mode = QStringLiteral("NumberOfLaps")) {
    RaceBuilder race(mode, status, id);
    Activity& a = race.activity();
    a.SetWhoToFinish(who);
    a.SetWhenToFinish(length);
    a.SetStart(MiCDateTime(now - elapsed));
    a.SetStop(MiCDateTime(now));
    race.Laps(race.Driver(1), {1000, 60000, 120000});
    race.Laps(race.Driver(2), {2000, 70000});
    return race.take();
}
