#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class Activity;

// The choices of the main window's window management, free of windows so tests drive them.
namespace WindowChoices {

// Commands of the display windows.
constexpr int DiffTime = 3053;
constexpr int Qualify = 3051;
constexpr int RaceResult = 3052;
constexpr int StartPositions = 3055;
constexpr int StartGrid = 3056;
constexpr int StartList = 33038;
constexpr int TotalResult = 3054;
constexpr int Passings = 3057;
constexpr int LapList = 460;
constexpr int NextHeat = 3040;
constexpr int DailyStatistics = 3038;
constexpr int FastestToday = 3041;
constexpr int FastestHour = 3042;
constexpr int FastestMonth = 3043;
constexpr int FastestYear = 3044;
constexpr int FastestAll = 3045;
constexpr int LapListResultSetting = 32994;
constexpr int FastestDayResultSetting = 32995;
constexpr int FastestMonthResultSetting = 32996;
constexpr int ResultWindow = 3050;
constexpr int Secretary = 644;
constexpr int PreviousRace = 32984;
constexpr int CurrentRace = 32980;
constexpr int TimeLapLeft = 3047;
constexpr int Time = 3046;
// The print button, the result window's print item and the file menu's print.
constexpr int PrintCommands[] = {1000, 459, 57607};

// The name the result window's sections begin with; the result mode follows it.
inline const QString ResultSectionPrefix = QStringLiteral("Result_Dlg");

// What decides the windows that follow a heat.
struct RaceDialogInput {
    bool dropIn = false;
    int setting25 = 0; // the result window for drop-in sessions
    int setting41 = 0; // the result window for every heat
    int setting14 = 0; // the coming heat's start grid
    QString mode;      // the heat's result mode
};
// The commands to run in order; hasNextHeat is asked only when setting 14 wants it.
std::vector<int> RaceDialogCommands(const RaceDialogInput& in, const std::function<bool()>& hasNextHeat);

struct ShowAllwaysEntry {
    const char* name;
    int command;
};
// The windows reopened at log-on, in the order they open.
const std::vector<ShowAllwaysEntry>& ShowAllwaysList();
// The result mode of the first section beginning "Result_Dlg" that is marked, in file order;
// nothing when none is.
std::optional<QString> ShownResultMode(const QStringList& sections,
                                       const std::function<bool(const QString&)>& marked);

// Takes the first awaited heat that is loaded, valid and no longer running off the list.
// find may throw for a heat not fully loaded: such a heat counts as not valid and stays.
// The id of the taken heat, or nothing (the list unchanged).
std::optional<int> TakeAwaitedHeat(std::vector<int>& awaited, const std::function<Activity*(int)>& find);

} // namespace WindowChoices
