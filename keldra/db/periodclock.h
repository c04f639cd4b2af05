#pragma once

#include "keldra/util/micdatetime.h"

#include <functional>

// The server's clock that the fastest laps' periods count from, unless a test fixes it; an
// empty function puts the server's own back.
void SetFastestLapPeriodClock(std::function<MiCDateTime()> clock);
