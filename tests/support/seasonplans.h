#pragma once

#include "tests/support/dbfixture.h"

#include <QString>
#include <QStringList>

// A season in small: a few thousand finished activities over earlier days with their
// participants and laps, and today's last race open (heats running, stopped and prepared),
// its statistics gathered so that the planner chooses as on a track's database. The laps of
// today lie between day 00:00 and 23:59; transponders are 1001-1200.
struct SeasonSeed {
    int activities = 4000;
    QString day = "current_date"; // SQL date of the open race
};
void SeedSeason(const TestDatabase& db, const SeasonSeed& seed = {});

// The first open heat, running, of a seeded season and a participant of it.
int SeededRunningHeat(const TestDatabase& db);

// The tables of those named that the plan of sql reads by a scan of the whole table.
QStringList WholeTableScans(const TestDatabase& db, const QString& sql,
                            const QStringList& tables = {"activity", "lap"});
