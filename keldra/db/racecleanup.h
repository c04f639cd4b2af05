#pragma once

#include <QString>
#include <functional>
#include <vector>

class CKalveroDB;
class ProgressWindow;

// Removal of old races with their participants and laps, one day at a time.

// The days (ISO "YYYY-MM-DD"), oldest first, before today's server date less days that
// hold laps or activities.
std::vector<QString> CleanUpDates(CKalveroDB* db, int days);

struct CleanUpOutcome {
    int committed = 0; // days removed
    bool cancelled = false;
    QString error; // the failure that ended it, empty when none
};

// Removes day after day, oldest first, each in one transaction: the activities dated
// before the day after it that have nothing below them dated later, the laps timed before
// that day and every lap and participant of the removed activities. Shows each day in
// progress and lets events run (pump) between days only; Cancel stops before the next day,
// an error rolls that day back and ends the run. Stamps the changed tables once when
// anything was committed.
CleanUpOutcome CleanUpOldRaces(CKalveroDB* db, int days, ProgressWindow& progress,
                               const std::function<void()>& pump);
