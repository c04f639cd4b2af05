/*
 * Picks a lap's status by the first case that matches, so the order of the tests is the rule.
 */
#include "quorlink/lapstatus.h"

#include "keldra/model/activity.h"

namespace LapStatus {

bool NotYetRun(const Activity& heat) {
    return heat.GetRaceTime().trimmed().toLongLong() == 0;
}

int For(const Activity* heat, bool participantOut) {
    if (!heat)
        return WithoutHeat;
    const QString& status = heat->GetStatus();
    // Tested before the colours: an out participant gets 1 or 2 even under Red.
    if (status == QLatin1String("Stopped") || participantOut)
        return NotYetRun(*heat) ? BeforeStart : AfterRun;
    if (status == QLatin1String("Red"))
        return Red;
    if (status == QLatin1String("Yellow"))
        return Yellow;
    return Ordinary;
}

} // namespace LapStatus
