#pragma once

#include "keldra/util/micdatetime.h"

#include <QString>
#include <functional>

struct RefreshFlags;

// Timer 6: turns what passing insertion changed into REFRESH stamps, one per tick, so that the
// timing programs reload it. Stamps wait while lap packets are still going out, because a timing
// program that reloads before its lap packet arrives would read the lap twice; but never more
// than ten ticks, so that one client that stopped reading holds back nobody for long.
class RefreshStamper {
public:
    static constexpr int MaxWaitTicks = 10;

    using Stamp = std::function<void(const QString& type, const MiCDateTime* time)>;
    using Trace = std::function<void(const QString& text)>;

    // One tick. A stamp that raises leaves its flag set for the next tick. False when nothing is
    // left to stamp: the timer stops.
    bool Tick(bool packetsWaiting, RefreshFlags& flags, const MiCDateTime& lastLap, const Stamp& stamp,
              const Trace& trace);

private:
    int m_WaitedTicks = 0;
};
