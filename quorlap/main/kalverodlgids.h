#pragma once

// Numbers the main window shares with the windows that talk to it: its private messages,
// its menu commands and its timers. The values are those the windows post and compare.
namespace KalveroMsg {
constexpr int WM_USER = 0x0400;
constexpr int SelectActivity = WM_USER;            // activity id or 0
constexpr int SelectParticipant = WM_USER + 1;     // participant id, activity id
constexpr int RefreshActivity = WM_USER + 2;       // activity id
constexpr int ReloadEverything = WM_USER + 3;      // every loaded activity finished or locked
constexpr int LogOff = WM_USER + 4;                // an activity could not be added to the model
constexpr int SelectRemovedActivity = WM_USER + 5; // activity id
constexpr int ReloadAllActivities = WM_USER + 6;
} // namespace KalveroMsg

namespace KalveroCmd {
constexpr int NewRace = 104;
constexpr int LogOn = 32852;
constexpr int LogOff = 32853;
constexpr int ChangePassword = 32872;
constexpr int CommonFont = 32833;
constexpr int PrinterFont = 32859;
constexpr int PrinterHeaderFont = 32860;
constexpr int PrinterFooterFont = 32858;
constexpr int Users = 32869;
constexpr int Settings = 32815;
constexpr int Cars = 33009;
constexpr int Tracks = 32878;
constexpr int RaceTemplates = 3039;
constexpr int ShowResult = 3050;
constexpr int FirstUse = 33017;
constexpr int DiffTime = 3053;
constexpr int ResultWindow = 3054;
constexpr int StartPosDisplay = 3055;
constexpr int StartGrid = 3056;
constexpr int Passings = 3057;
constexpr int LapList = 460;
constexpr int DailyStatistics = 3038;
constexpr int UserStatistics = 33005;
constexpr int CarStatistics = 32887;
constexpr int About = 3048;
constexpr int Refresh = 32835;
constexpr int RestartRace = 141;
constexpr int DeleteRace = 142;
constexpr int Debug = 33100; // no menu item: Ctrl+D and Ctrl+E only
} // namespace KalveroCmd

namespace KalveroTimer {
constexpr int Poll = 1;
constexpr int PollMs = 2000;
constexpr int Idle = 2;
constexpr int IdleMs = 60000;
constexpr int Link = 3;
// A period of 0 in the settings must not make the link's timer spin.
constexpr int MinLinkMs = 10;
} // namespace KalveroTimer
