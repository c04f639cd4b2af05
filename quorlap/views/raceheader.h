#pragma once

#include <QString>

class Activity;

// The texts of a heat's header: laps ("3 av 10" by laps, "3" by time), time left, race
// length ("12:00") and race time ("5:07"). The activity must be valid.
struct RaceHeaderTexts {
    QString laps;
    QString timeLeft;
    QString length;
    QString raceTime;

    static RaceHeaderTexts Of(const Activity& activity);
    // Minutes and seconds as "m:ss"; "-" before a negative time.
    static QString Clock(long long seconds);
};
