#pragma once

#include "keldra/grid/gridtypes.h"
#include "keldra/util/format.h"

#include <QString>
#include <functional>

class Activity;
class CKalveroDB;
class ParticiPant;

// Caption ids of the race grids' columns: the id also picks the cell's rule.
namespace Caption {
constexpr int Laps = 146, RaceTime = 127, Number = 130, Name = 131, ResultLaps = 132, Gap = 133,
              LastLap = 134, BestLap = 135, Place = 136, BestLapInLap = 137, Transponder = 139, Club = 604,
              Country = 603, LicensClass = 247, Team = 262, Ahead = 375, Behind = 376, Lapping = 377,
              SecondBest = 226, ThirdBest = 227, Spread = 385, WorstLap = 384, WorstLapInLap = 387;
// The big-screen set.
constexpr int BigPlace = 561, BigBestLap = 562, BigBestLapInLap = 563, BigLastLap = 564, BigSecondBest = 565,
              BigThirdBest = 566, BigSpread = 567, BigWorstLap = 568, BigWorstLapInLap = 569, BigGap = 570,
              BigAhead = 571, BigBehind = 572, BigLapping = 573;
} // namespace Caption

// Labels written into cells.
namespace CellLabel {
constexpr int PenaltyTime = 638, Precluded = 639, Disqualified = 640, NotStarted = 641;
}

// Grid pictures of the race grids.
namespace Picture {
constexpr int Finished = 0, Lapped = 1, Disqualified = 3, Warned = 4, Blank = 9, SlowerAheadSign = 14,
              SlowerAhead = 15, FasterBehind = 16, FasterAhead = 17;
}

constexpr unsigned kCellFormat = TextFormat::DT_SINGLELINE | TextFormat::DT_NOCLIP | TextFormat::DT_NOPREFIX;

// How a fill writes lap times: the display mode of general setting 16, the track's length
// (read once per fill) and the heat's best-lap count.
struct LapTimeText {
    ShowLaptime mode = ShowLaptimeTime;
    int trackLength = 0;
    int count = 1;
    QString operator()(int ms) const { return FormatLapTime(ms, mode, trackLength, count); }
    // Setting 16 and the track of the connection.
    static LapTimeText Read(CKalveroDB* db, int count);
};

// Setting 16, or its default when it cannot be read.
ShowLaptime LapTimeMode(CKalveroDB* db);

// The car number, then " " + text 640 when disqualified, else " " + text 641 when not started.
QString NumberCell(const ParticiPant& p);
// The club, country, racing-licence class or team text for those caption ids.
QString PersonCell(const ParticiPant& p, int captionId);
bool IsPersonCaption(int captionId);
// "[short] number".
QString TransponderCell(const ParticiPant& p);
// The status picture of column 1: disqualified, finished (when finishedShown), warned, blank.
int StatusPicture(const ParticiPant& p, bool finishedShown);
// The best lap, with " " + text 638 + the penalty time when the driver has one.
QString BestLapWithPenalty(const ParticiPant& p, const LapTimeText& text);

class QWidget;
// Runs a fill; a database error or a fault of the fill is shown once through the prompter
// and the fill answers false. While the message is open the grid's window neither closes
// nor polls.
bool ReportingFill(const char* where, QWidget* grid, const std::function<bool()>& fill);

class CKalveroGrid;
// Sizes the columns after a fill: a column that is not visible gets width 0; a visible
// one is fitted to its contents while columns auto-size, else takes its stored width.
// visible(captionId, shown) decides; column 0 is always visible.
void SizeColumns(CKalveroGrid& grid, const std::function<bool(int captionId, bool shown)>& visible,
                 unsigned style);
