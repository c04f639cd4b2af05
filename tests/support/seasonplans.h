#pragma once

#include "tests/support/dbfixture.h"

#include <QString>
#include <QStringList>

// A season in small: a few thousand finished activities, a race a day, with their
// participants and laps, and today's last race open (heats running, stopped and prepared),
// its statistics gathered so that the planner chooses as on a track's database. The laps of
// the open race lie between 10:00 and 10:10 of its day; transponders are 1001-1200.
struct SeasonSeed {
    int activities = 4000;
    QString day = "current_date"; // SQL date of the open race
};
void SeedSeason(const TestDatabase& db, const SeasonSeed& seed = {});

// The first open heat, running, of a seeded season and a participant of it.
int SeededRunningHeat(const TestDatabase& db);

// The tables of those named that the plan of sql reads whole: by a sequential scan, or by an
// index scan without a condition that no LIMIT above stops early.
QStringList WholeTableScans(const TestDatabase& db, const QString& sql,
                            const QStringList& tables = {"activity", "participant", "lap", "person"});
// How many times the plan of sql ran its most repeated node of type nodeType (as EXPLAIN names
// it), running sql once; 0 when no node is of that type, -1 without a plan.
int MostLoops(const TestDatabase& db, const QString& sql, const QString& nodeType);
