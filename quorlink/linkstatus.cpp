/*
 * Holds the link state in the sign of one counter, which restarts when the state changes: up after
 * -30 gives 10, down after 40 gives -10.
 */
#include "quorlink/linkstatus.h"

#include <algorithm>
#include <cstdlib>

LinkStatus::Tick LinkStatus::Next(bool up) {
    Tick tick;
    if (up) {
        m_Seconds = std::max(m_Seconds, 0) + StepSeconds;
        tick.text = QStringLiteral("Connected %1 seconds").arg(m_Seconds);
        return tick;
    }
    if (m_Seconds >= 0) {
        tick.dropLink = true;
        m_Seconds = 0;
    }
    m_Seconds -= StepSeconds;
    tick.text = QStringLiteral(" DISCONNECTED %1 seconds").arg(std::abs(m_Seconds));
    return tick;
}
