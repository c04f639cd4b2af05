#pragma once

#include <QString>

class CKalveroDB;
class MiCDateTime;

// Relative days (days since 2000-01-01) of the races a timing program shows, joined with ",".
// today: every day with an unfinished top-level race that is not temporary, plus the server's
// today; otherwise the day of date alone.
QString ReadShownRelDays(CKalveroDB* db, bool today, const MiCDateTime& date);

// Removes a temporary race tree: the activity rootId with every activity below it, their
// participants, rules and start-position rules, in one transaction. Nothing is removed (false,
// with the reason in why) when the tree holds a lap or an activity without the temporary flag;
// a database error rolls back and is raised.
bool DeleteTemporaryTree(CKalveroDB* db, int rootId, QString* why = nullptr);
