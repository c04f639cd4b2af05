/*
 * Fills a grid with the standings of one heat, one row per active participant. FillRows() has the
 * activity order its participants, copies their last two passing times into ResultRecords and
 * derives the gap, comparison and lapping cells from these, taking their order as the placing. The
 * comparison cells look at neighbouring records, while GapCell() measures against the first.
 * InitGrid() sets up the columns, and a column's caption id selects its case in FillRows(), so the
 * two must be changed together.
 */
#include "quorlap/views/raceresultgrid.h"

#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/textexception.h"
#include "quorlap/views/kalverogridctrl.h"

#include <cstdlib>

namespace {
// Both sets start with the place id and then the car number, since FillRows() writes the row
// number into column 0 and the status picture into column 1.
constexpr int kWindowSet[] = {136, 130, 139, 131, 604, 603, 247, 262, 132, 133, 135, 137, 134};
constexpr int kBigSet[] = {561, 130, 139, 131, 604, 603, 247, 262, 132, 570, 562, 563, 564};
constexpr int kWindowLive[] = {375, 376, 377};
constexpr int kBigLive[] = {571, 572, 573};

int64_t LapOf(const ResultRecord& r) {
    return r.last - r.second;
}

// A time of 0 counts as no passing, and without both passings there is no last lap to compare.
bool Timed(const ResultRecord& r) {
    return r.last != 0 && r.second != 0;
}

// Formats the magnitude and puts the sign in front as text, so the caller decides whether a minus
// appears.
QString Signed(int64_t d, bool minus) {
    return (minus ? QStringLiteral("- ") : QString()) + TimeFormat(int(std::llabs(d)));
}
} // namespace

// Measures from the latest leader passing that the driver has followed. With A = 100000 and B =
// 70000, a driver last seen at 103000 is 3000 behind. One last seen at 72000 has not yet followed
// the passing at 100000 and is measured against 70000, giving 2000. A driver last seen before B
// gets 0, as does the leader.
int64_t LeaderGap(int64_t a, int64_t b, int64_t A, int64_t B) {
    if (a >= A)
        return a - A;
    if (b >= A)
        return b - A;
    if (a >= B)
        return a - B;
    return 0;
}

QString GapCell(const ResultRecord& record, const ResultRecord& leader) {
    const ParticiPant& p = *record.participant;
    if (p.GetDisq())
        return QStringLiteral("--:--");
    QString text = TimeFormat(int(LeaderGap(record.last, record.second, leader.last, leader.second)));
    // The penalty is written beside the gap and not added to it.
    if (p.GetPenaltyPassingTime() != 0)
        text += " " + CMiString::GetLangString(CellLabel::PenaltyTime) +
                TimeFormat(int(p.GetPenaltyPassingTime()));
    return text;
}

LiveCell AheadCell(const std::vector<ResultRecord>& records, size_t i) {
    if (i == 0 || i >= records.size() || !Timed(records[i]) || !Timed(records[i - 1]))
        return {};
    // Positive when the driver ahead took longer for the last lap: 31000 against an own 30500
    // gives 500 and FasterAhead. With the laps swapped the text carries a minus.
    const int64_t d = LapOf(records[i - 1]) - LapOf(records[i]);
    if (std::llabs(d) < 10)
        return {Signed(d, false), Picture::Blank};
    if (d >= 10)
        return {Signed(d, false), Picture::FasterAhead};
    return {Signed(d, true), Picture::SlowerAhead};
}

LiveCell BehindCell(const std::vector<ResultRecord>& records, size_t i) {
    // Adding 1 to i avoids size() - 1, which would wrap on an empty vector.
    if (i + 1 >= records.size() || !Timed(records[i]) || !Timed(records[i + 1]))
        return {};
    // The own lap is subtracted from the follower's, so a minus means the driver behind was
    // quicker: 30200 against 30500 gives -300 and SlowerAheadSign.
    const int64_t d = LapOf(records[i + 1]) - LapOf(records[i]);
    if (std::llabs(d) < 10)
        return {Signed(d, false), Picture::Blank};
    if (d <= -10)
        return {Signed(d, true), Picture::SlowerAheadSign};
    return {Signed(d, false), Picture::FasterBehind};
}

void MarkLapping(std::vector<ResultRecord>& records) {
    for (size_t i = 0; i < records.size(); ++i) {
        ResultRecord& r = records[i];
        const int laps = r.participant->GetResultLaps();
        for (size_t j = i + 1; j < records.size(); ++j) {
            ResultRecord& l = records[j];
            const int lLaps = l.participant->GetResultLaps();
            // Relies on records ordered by falling lap count: once one is more than a lap down,
            // those after it are too.
            if (lLaps + 1 < laps)
                break;
            // One lap up, r has passed twice since l's last passing, e.g. at 70 and 90 against 60.
            const bool lapsIt = laps == lLaps + 1 && r.last > l.last && r.second > l.last;
            // On equal laps both passings of r must fall strictly between those of l, e.g. 60 and
            // 90 between 40 and 100.
            const bool passesIt = laps == lLaps && r.last > l.second && r.second > l.second &&
                                  r.last < l.last && r.second < l.last;
            if (lapsIt || passesIt) {
                // Later pairs overwrite earlier marks: a driver who is lapped and also laps
                // someone further down ends with 1.
                r.mark = 1;
                l.mark = 2;
            }
        }
    }
}

void RaceResultGrid::InitGrid(const QString& section, int flag) {
    try {
        for (int id : flag ? std::vector<int>(std::begin(kBigSet), std::end(kBigSet))
                           : std::vector<int>(std::begin(kWindowSet), std::end(kWindowSet)))
            AddColumn(section, id, 50, true);
        for (int id : flag ? kBigLive : kWindowLive)
            AddColumn(section, id, 50, false);
    } catch (const std::bad_alloc&) {
        KELDRA_LOG(QStringLiteral("RaceResultGrid::InitGrid out of memory"), DebugLevel::Always);
    }
    // Runs after the columns are added, even when memory ran out halfway.
    CommonRaceGrid::InitGrid(section, flag);
}

bool RaceResultGrid::FillRows(Activity& activity) {
    const int fixedRows = FirstDataRow();
    const QString& status = activity.GetStatus();
    const bool locked = status == QLatin1String("Locked");
    const bool running = status == QLatin1String("Running");
    const bool endState = activity.IsActivityFinishedOrLocked();
    // Ordering must come before the copying below, because the records take over the participants'
    // order.
    if (endState && activity.HaveAllParticipantResult())
        activity.ParticiPantOrderPosition();
    else
        activity.ParticiPantOrderLapResult();

    std::vector<ResultRecord> records;
    for (const auto& p : activity.GetParticipants())
        if (p->GetActive())
            records.push_back({p.get(), p->GetLastPassingTime(), p->GetSecondPassingTime(), 0});
    if (running)
        MarkLapping(records);

    const LapTimeText lapText = LapTimeText::Read(m_pDB, activity.GetBestLapNrLap());
    // The finished picture is used only until the heat reaches its end state; a drop-in heat also
    // needs m_ShowDropinFinished.
    const bool finishedShown = !endState && (m_ShowDropinFinished || !activity.GetIsDropin());
    const auto& columns = GetColumns();
    int r = fixedRows;
    for (size_t i = 0; i < records.size(); ++i, ++r) {
        // Rows only grow inside the loop; surplus rows of a longer earlier fill are cut by the
        // SetRowCount() after it.
        if (GetRowCount() < r + 1)
            SetRowCount(r + 1);
        const ResultRecord& record = records[i];
        const ParticiPant& p = *record.participant;
        SetCellText(r, 0, QString::number(r - fixedRows + 1), kCellFormat);
        if (!locked)
            SetItemImage(r, 1, StatusPicture(p, finishedShown));
        for (size_t c = 1; c < columns.size(); ++c) {
            const int id = columns[c].id;
            QString text;
            // -1 leaves the cell's image alone, which keeps the status picture set in column 1
            // above.
            int picture = -1;
            switch (id) {
            case 130:
                text = NumberCell(p);
                break;
            case 131:
                text = QString::fromStdString(p.GetFullName());
                break;
            case 132:
                text = QString::number(p.GetResultLaps());
                break;
            case 139:
                text = QString::number(p.GetCar().transponder);
                break;
            case 604:
            case 603:
            case 247:
            case 262:
                text = PersonCell(p, id);
                break;
            case 133:
            case 570:
                text = GapCell(record, records.front());
                break;
            case 135:
            case 562:
                text = lapText(p.GetBestLapTime(1));
                break;
            case 137:
            case 563:
                text = QString::fromStdString(p.GetMinLapInLapString(activity.GetBestLapNrLap(), 1));
                break;
            case 134:
            case 564:
                text = lapText(p.GetLastLapTime());
                break;
            case 375:
            case 571:
            case 376:
            case 572: {
                // When the heat is not running, the empty LiveCell still carries Blank, so
                // pictures left from the live phase are replaced.
                const LiveCell live = !running                   ? LiveCell{}
                                      : (id == 375 || id == 571) ? AheadCell(records, i)
                                                                 : BehindCell(records, i);
                text = live.text;
                picture = live.picture;
                break;
            }
            case 377:
            case 573:
                picture = !running           ? Picture::Blank
                          : record.mark == 1 ? Picture::Finished
                          : record.mark == 2 ? Picture::Lapped
                                             : Picture::Blank;
                break;
            case 136:
            case 226:
            case 227:
            case 561:
            case 565:
            case 566:
                continue;
            default:
                // A column id added in InitGrid() without a case here ends the fill with this
                // exception.
                throw TextException(QStringLiteral("default not posssible"));
            }
            SetCellText(r, int(c), text, kCellFormat);
            if (picture >= 0)
                SetItemImage(r, int(c), picture);
        }
    }
    // Without active participants just the fixed rows remain.
    SetRowCount(r);
    SizeHeatColumns(activity);
    Refresh();
    return true;
}
