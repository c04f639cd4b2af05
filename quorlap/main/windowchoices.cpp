/*
 * Decides which windows open after a heat, at log-on and for awaited heats, and returns plain
 * command numbers, modes or ids. It reaches the outside only through the callbacks it is given,
 * and the only state it changes is the caller's list of awaited heats.
 */
#include "quorlap/main/windowchoices.h"

#include "keldra/model/activity.h"

namespace WindowChoices {

// Gives exactly one result command, with NextHeat behind it if wanted. The settings outrank the
// mode: with setting41 at 1, mode "DiffTime" still gives ResultWindow. An unknown or empty mode
// falls to Qualify.
std::vector<int> RaceDialogCommands(const RaceDialogInput& in, const std::function<bool()>& hasNextHeat) {
    std::vector<int> commands;
    if ((in.dropIn && in.setting25 != 0) || in.setting41 != 0)
        commands.push_back(ResultWindow);
    else if (in.mode == QLatin1String("DiffTime"))
        commands.push_back(DiffTime);
    else if (in.mode == QLatin1String("NumberOfLaps"))
        commands.push_back(RaceResult);
    else
        commands.push_back(Qualify);
    if (in.setting14 != 0 && hasNextHeat && hasNextHeat())
        commands.push_back(NextHeat);
    return commands;
}

const std::vector<ShowAllwaysEntry>& ShowAllwaysList() {
    static const std::vector<ShowAllwaysEntry> list = {
        {"LapListDlg", LapList},
        {"TotalResultDlg", TotalResult},
        {"RaceResultDlg", RaceResult},
        {"QualifyDlg", Qualify},
        {"PassingDlg", Passings},
        {"StartGridDlg1", StartPositions},
        {"DiffTimeDlg", DiffTime},
        {"DaylyStatistics", DailyStatistics},
        {"Result_Dlg", ResultWindow},
        {"FastestTimeDlg1", FastestAll},
        {"FastestTimeHourDlg1", FastestHour},
        {"FastestTimeDayDlg1", FastestToday},
        {"FastestTimeMonthDlg1", FastestMonth},
        {"FastestTimeYearDlg1", FastestYear},
        {"CurrentRaceDlg1", CurrentRace},
        {"PreviousRaceDlg1", PreviousRace},
        {"TimeLapLeftDlg1", TimeLapLeft},
        {"TimeDlg1", Time},
        {"NextRunStartGridDlg1", NextHeat},
    };
    return list;
}

// The mode is what follows the prefix: "Result_DlgDiffTime" gives "DiffTime". A marked section
// that is just the prefix gives an empty string, which differs from nothing found.
std::optional<QString> ShownResultMode(const QStringList& sections,
                                       const std::function<bool(const QString&)>& marked) {
    for (const QString& section : sections)
        if (section.startsWith(ResultSectionPrefix, Qt::CaseInsensitive) && marked(section))
            return section.mid(ResultSectionPrefix.size());
    return std::nullopt;
}

std::optional<int> TakeAwaitedHeat(std::vector<int>& awaited, const std::function<Activity*(int)>& find) {
    for (auto it = awaited.begin(); it != awaited.end(); ++it) {
        Activity* heat = nullptr;
        // The catch sits inside the loop so that one heat that fails to load does not keep later
        // ones from being taken.
        try {
            heat = find(*it);
        } catch (...) {
            // Not fully loaded: not valid for now.
            continue;
        }
        if (!heat || !heat->IsValid() || heat->IsRunning())
            continue;
        // The id is copied first because erase invalidates the iterator. Returning at once also
        // keeps the loop from using it again, so one call takes one heat.
        const int id = *it;
        awaited.erase(it);
        return id;
    }
    return std::nullopt;
}

} // namespace WindowChoices
