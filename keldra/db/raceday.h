#pragma once

#include <QString>

class CKalveroDB;
class MiCDateTime;

// The race day past midnight, one rule for the shown days and the drop-in numbers.
// The evening of a day is its heats (leaves, temporary ones left out): those dated that day
// and, in date order, each heat of the night after (dated before six in the morning) dated no
// later than the heats before it reached: their end, a heat still to run its own date, a
// running one no end, and never short of midnight, so a heat made before midnight and dated
// past it belongs. The evening goes on while one of its heats is still to finish, until six in
// the morning at the latest: so it ends when every heat is finished, as the shown date then
// leaves it, and a race left over stays shown with its day but holds no evening into the day.

// SELECT of the evening's heats of day (a SQL date expression): columns AUTOID and STILL_OPEN
// (still to finish).
QString EveningHeatsSql(const QString& day);
// A SQL condition: the evening of day goes on at now (the server's time).
QString EveningGoesOnSql(const QString& day, const MiCDateTime& now);

// The race day at now (the server's time), "YYYY-MM-DD": the day before while its evening goes
// on, else now's own day.
QString RaceDayAt(CKalveroDB* db, const MiCDateTime& now);
// The SELECT that RaceDayAt reads.
QString RaceDayAtSql(const MiCDateTime& now);
// SELECT AUTOID of the heats of race day ("YYYY-MM-DD"): its evening, less the heats of the
// evening before it.
QString RaceDayHeatsSql(const QString& day);
