#pragma once

#include <QString>

class CKalveroDB;
class MiCDateTime;

// Relative days (days since 2000-01-01) of the races a timing program shows, joined with ",".
// today (date is then the server's today, now its time): the day of date, every day of a race
// that is not finished (the race and everything below it, temporary ones left out) and of every
// running heat, and the day before while its evening goes on (raceday.h); otherwise the day of
// date alone.
QString ReadShownRelDays(CKalveroDB* db, bool today, const MiCDateTime& date, const MiCDateTime& now);
// The SELECT that ReadShownRelDays reads.
QString ShownRelDaysSql(bool today, const MiCDateTime& date, const MiCDateTime& now);

// Removes a temporary race tree: the activity rootId with every activity below it, their
// participants, rules and start-position rules, in one transaction. Nothing is removed (false,
// with the reason in why) when the tree holds a lap or an activity without the temporary flag;
// a database error rolls back and is raised.
bool DeleteTemporaryTree(CKalveroDB* db, int rootId, QString* why = nullptr);
