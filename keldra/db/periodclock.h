#pragma once

#include "keldra/util/micdatetime.h"

#include <functional>

// The server's clock that the fastest laps' periods count from, unless a test fixes it; an
// empty function puts the server's own back.
void SetFastestLapPeriodClock(std::function<MiCDateTime()> clock);

// How many of a month's or a year's fastest laps its list is first read from, doubled on each
// further read, and the most read so before the list is read from all its laps; tests make them
// small.
void SetFastestLapWalk(int firstLaps, int mostLaps);
