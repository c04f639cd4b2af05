/*
 * Turns set flags into stamps, one stamp per tick in a fixed order. A flag is cleared after its
 * stamp call, so it stays set if that call raises. False means that there was nothing to wait for
 * or stamp.
 */
#include "quorlink/refreshstamper.h"

#include "quorlink/refreshflags.h"

bool RefreshStamper::Tick(bool packetsWaiting, RefreshFlags& flags, const MiCDateTime& lastLap,
                          const Stamp& stamp, const Trace& trace) {
    // Waiting packets hold stamps back for MaxWaitTicks ticks at most; the count starts again only
    // at a tick without them.
    if (!packetsWaiting) {
        m_WaitedTicks = 0;
    } else if (m_WaitedTicks < MaxWaitTicks) {
        ++m_WaitedTicks;
        trace(QStringLiteral("Waiting for all packest to be send"));
        return true;
    }
    if (flags.participantCreated) {
        stamp(QStringLiteral("U_PARTICIPANT"), nullptr);
        flags.participantCreated = false;
        return true;
    }
    if (flags.lapInserted) {
        stamp(QStringLiteral("LAP"), &lastLap);
        flags.lapInserted = false;
        return true;
    }
    if (flags.participantFinished || flags.participantChanged) {
        stamp(QStringLiteral("U_PARTICIPANT"), nullptr);
        flags.participantFinished = false;
        flags.participantChanged = false;
        return true;
    }
    if (flags.heatStatusChanged) {
        stamp(QStringLiteral("U_ACTIVITY"), nullptr);
        flags.heatStatusChanged = false;
        trace(QStringLiteral("Heat was finished"));
        return true;
    }
    return false;
}
