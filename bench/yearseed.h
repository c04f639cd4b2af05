#pragma once

#include "bench/benchdb.h"

#include <string>

// A year of racing for the benchmarks that read or clear a year of laps: 365 days, each with
// 10 heats of 10 drivers, a heat every hour from 10:00, 27 or 28 laps of 40 s per driver
// (1 003 750 laps), driven in 50 cars and counted for 10 users.

// The 50 cars and 10 users (USER1..USER10) the laps refer to.
inline void SeedCarsAndUsers(PGconn* admin) {
    Exec(admin,
         "INSERT INTO car (name, number, used) SELECT 'Car ' || n, n, 1 FROM generate_series(1, 50) n");
    Exec(admin, "INSERT INTO granteduser (granteduser, raceadmin) SELECT 'USER' || n, 1 "
                "FROM generate_series(1, 10) n");
}

// The laps of the year whose first day is the SQL date firstDay. With races, every heat is
// an activity of its own with its drivers as participants, and each lap belongs to one of
// them; without, the laps stand alone.
inline void SeedRacingYear(PGconn* admin, const std::string& firstDay, bool races) {
    const std::string day = "(" + firstDay + " + d)";
    const std::string heat = day + " + (10 + h) * interval '1 hour'";
    if (races) {
        Exec(admin, ("INSERT INTO activity (autoid, name, date, start, stopp, status, relday, flags) "
                     "SELECT d * 10 + h + 1, 'Heat', " +
                     heat + ", " + heat + ", " + heat + " + interval '20 minute', 'Finished', " + day +
                     " - date '2000-01-01', 0 FROM generate_series(0, 364) d, generate_series(0, 9) h")
                        .c_str());
        Exec(admin, "INSERT INTO participant (autoid, activity, car, number) "
                    "SELECT a * 10 + p + 1, a + 1, (SELECT min(autoid) FROM car) + (a * 10 + p) % 50, p + 1 "
                    "FROM generate_series(0, 3649) a, generate_series(0, 9) p");
    }
    const std::string participant = races ? "(d * 10 + h) * 10 + p + 1, " : "";
    Exec(admin, ("INSERT INTO lap (autoid, realtime, " + std::string(races ? "participant, " : "") +
                 "granteduser, car, laptime) SELECT row_number() OVER (), " + heat +
                 " + l * interval '40 second', " + participant +
                 "(SELECT min(autoid) FROM granteduser WHERE granteduser LIKE 'USER%') + (d + h) % 10, "
                 "(SELECT min(autoid) FROM car) + (h * 10 + p) % 50, 40000 "
                 "FROM generate_series(0, 364) d, generate_series(0, 9) h, generate_series(0, 9) p, "
                 "generate_series(0, 26 + (p % 2)) l")
                    .c_str());
}
