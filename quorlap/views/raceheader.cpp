/*
 * Builds the header texts of a heat from its status, finishing rule and elapsed seconds. Of()
 * first separates running, finished or locked heats from the rest, then heats by laps from heats
 * by time, and formats moving times through Clock(). With a finishing rule other than Lap or Time,
 * laps and timeLeft stay empty.
 */
#include "quorlap/views/raceheader.h"

#include "keldra/model/activity.h"
#include "keldra/util/inifile.h"

QString RaceHeaderTexts::Clock(long long seconds) {
    const long long m = seconds / 60;
    const long long s = seconds % 60;
    // Both parts are tested because -5 splits into 0 minutes and -5 seconds: it gives "-0:05", and
    // -65 gives "-1:05".
    const QString sign = (m < 0 || s < 0) ? QStringLiteral("-") : QString();
    return sign + QString::number(std::llabs(m)) + ":" +
           QString::number(std::llabs(s)).rightJustified(2, '0');
}

RaceHeaderTexts RaceHeaderTexts::Of(const Activity& activity) {
    RaceHeaderTexts texts;
    const QString& length = activity.GetWhenToFinish();
    const bool byLap = activity.GetWhoToFinish() == QLatin1String("Lap");
    const bool byTime = activity.GetWhoToFinish() == QLatin1String("Time");
    // Without laps the leader's count is 0, so a heat by laps always shows "L av length".
    const int leader = activity.GetLeaderLap();
    const long long elapsed = activity.GetRaceSeconds();
    // The length counts as minutes: "12" with 307 seconds elapsed leaves 720 - 307 = 413, shown as
    // "6:53". Past the length the value turns negative.
    const long long left = IniFile::LeadingInt(length) * 60LL - elapsed;
    const QString lapsOf = QStringLiteral("%1 av %2");
    if (activity.IsRunning() || activity.IsActivityFinishedOrLocked()) {
        texts.raceTime = Clock(elapsed);
        if (byLap) {
            texts.laps = lapsOf.arg(leader).arg(length);
            texts.timeLeft = texts.raceTime;
        } else if (byTime) {
            texts.laps = QString::number(leader);
            texts.timeLeft = activity.IsRunning() ? Clock(left) : QStringLiteral("00:00");
        }
    } else {
        texts.raceTime = QStringLiteral("00:00");
        if (byLap) {
            texts.laps = lapsOf.arg(0).arg(length);
            texts.timeLeft = texts.raceTime;
        } else if (byTime) {
            texts.laps = QString::number(leader);
            texts.timeLeft = length + QStringLiteral(":00");
        }
    }
    texts.length = length + QStringLiteral(":00");
    // A length padded with a blank, such as " 5", ends as "05:00".
    for (QString* text : {&texts.length, &texts.timeLeft, &texts.raceTime})
        text->replace(' ', '0');
    return texts;
}
