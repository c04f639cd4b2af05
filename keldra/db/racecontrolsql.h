#pragma once

#include <QString>
#include <vector>

class CKalveroDB;

// Row writes of the race commands. Each runs inside the caller's transaction.
namespace RaceControlSql {
// The activity's stored status, its row locked until the transaction ends, so that
// another program cannot change it between this look and the writes that follow.
QString LockStatus(CKalveroDB* db, int activityId);
// A finished heat raced again: places and finish marks go, points, penalties and laps stay.
void ResetForNewStart(CKalveroDB* db, int activityId);
// The drivers who had not finished when the heat was ended, in one write; those in notStarted
// had not started either. Nothing is written for none.
void Abandon(CKalveroDB* db, const std::vector<int>& participantIds, const std::vector<int>& notStarted);
// A restart: every mark, place, point and penalty of the drivers goes, and their laps stop counting.
void ResetForRestart(CKalveroDB* db, int activityId);
} // namespace RaceControlSql
