/*
 * Fills a heat's result grid from its active participants, one row each. InitGrid adds the shown
 * and hidden columns that the concrete grid names by id; FillRows then orders the participants,
 * walks them and asks Cell for the text belonging to each column id. QualifyGrid and DiffTimeGrid
 * differ in their columns, in the order used before the results are final, and in the count used
 * for the last lap's text.
 */
#include "quorlap/views/laptimeresultgrid.h"

#include "keldra/model/activity.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/textexception.h"
#include "quorlap/views/kalverogridctrl.h"

namespace {
// Ids of the window set and the big-screen set share a case: 134 and 564 both show the last lap.
// An id added to Columns or HiddenColumns needs a case here, or filling the row throws. The place
// ids 136 and 561 have none, so FillRows must leave them out.
QString Cell(const ParticiPant& p, int id, const Activity& activity, const LapTimeText& text,
             const LapTimeText& lastLap) {
    switch (id) {
    case 130:
        return NumberCell(p);
    case 131:
        return QString::fromStdString(p.GetFullName());
    case 132:
        return QString::number(p.GetResultLaps());
    case 139:
        return TransponderCell(p);
    case 604:
    case 603:
    case 247:
    case 262:
        return PersonCell(p, id);
    case 134:
    case 564:
        return lastLap(p.GetLastLapTime());
    case 135:
    case 562:
        return BestLapWithPenalty(p, text);
    case 226:
    case 565:
        return text(p.GetBestLapTime(2));
    case 227:
    case 566:
        return text(p.GetBestLapTime(3));
    case 137:
    case 563:
        return QString::fromStdString(p.GetMinLapInLapString(activity.GetBestLapNrLap(), 1));
    case 385:
    case 567:
        return text(p.GetDiffBestWorst());
    case 384:
    case 568:
        return text(p.GetWorstLapTime());
    case 387:
    case 569:
        return QString::number(p.GetWorstLapInLap());
    default:
        throw TextException(QStringLiteral("default not posssible"));
    }
}

bool IsPlaceCaption(int id) {
    return id == 136 || id == 561;
}
} // namespace

void LapTimeResultGrid::InitGrid(const QString& section, int flag) {
    try {
        for (int id : Columns(flag != 0))
            AddColumn(section, id, 50, true);
        for (int id : HiddenColumns(flag != 0))
            AddColumn(section, id, 50, false);
    } catch (const std::bad_alloc&) {
        // Columns added before memory ran out stay, and the base InitGrid still runs.
        KELDRA_LOG(QStringLiteral("LapTimeResultGrid::InitGrid out of memory"), DebugLevel::Always);
    }
    CommonRaceGrid::InitGrid(section, flag);
}

void LapTimeResultGrid::OrderParticipant() {
    Activity* activity = GetCurrentActivity();
    if (!activity)
        return;
    if (activity->IsActivityFinishedOrLocked() && activity->HaveAllParticipantResult())
        activity->ParticiPantOrderPosition();
    else
        OrderRunning(*activity);
}

bool LapTimeResultGrid::FillRows(Activity& activity) {
    const int fixedRows = FirstDataRow();
    // Rows follow the order of GetParticipants(), so the ordering has to come before the loop.
    OrderParticipant();
    const bool locked = activity.GetStatus() == QLatin1String("Locked");
    const LapTimeText text = LapTimeText::Read(m_pDB, activity.GetBestLapNrLap());
    LapTimeText lastLap = text;
    // The last lap uses the same text settings with its own count: 1 in QualifyGrid, the heat's
    // GetBestLapNrLap() in DiffTimeGrid.
    lastLap.count = LastLapCount(activity);
    // A drop-in heat needs both flags; with m_ShowFinished set and m_ShowDropinFinished clear this
    // is false for it.
    const bool finishedShown = m_ShowFinished && (m_ShowDropinFinished || !activity.GetIsDropin());
    const auto& columns = GetColumns();
    int r = fixedRows;
    for (const auto& p : activity.GetParticipants()) {
        // Skipped before r moves on, so inactive drivers leave no empty row and no gap in the
        // places.
        if (!p->GetActive())
            continue;
        if (GetRowCount() < r + 1)
            SetRowCount(r + 1);
        SetCellText(r, 0, QString::number(r - fixedRows + 1), kCellFormat);
        if (!locked)
            SetItemImage(r, 1, StatusPicture(*p, finishedShown));
        for (size_t c = 1; c < columns.size(); ++c)
            if (!IsPlaceCaption(columns[c].id))
                SetCellText(r, int(c), Cell(*p, columns[c].id, activity, text, lastLap), kCellFormat);
        ++r;
    }
    // The loop only adds rows; this cuts off those left from a longer fill, or removes the data
    // rows when nobody is active.
    SetRowCount(r);
    SizeHeatColumns(activity);
    Refresh();
    return true;
}

void QualifyGrid::InitGrid(const QString& section, int flag) {
    // Set before the base adds the hidden columns.
    EnableHiddenColUnhide(false);
    LapTimeResultGrid::InitGrid(section, flag);
}

std::vector<int> QualifyGrid::Columns(bool big) const {
    if (big)
        return {561, 130, 131, 139, 604, 603, 247, 262, 132, 562, 563, 564};
    return {136, 130, 131, 139, 604, 603, 247, 262, 132, 135, 137, 134};
}

std::vector<int> QualifyGrid::HiddenColumns(bool big) const {
    return big ? std::vector<int>{565, 566} : std::vector<int>{226, 227};
}

void QualifyGrid::OrderRunning(Activity& activity) {
    activity.ParticiPantOrderQualify();
}

std::vector<int> DiffTimeGrid::Columns(bool big) const {
    if (big)
        return {561, 130, 131, 139, 604, 603, 247, 262, 132, 567, 562, 563, 568, 569, 564};
    return {136, 130, 131, 139, 604, 603, 247, 262, 132, 385, 135, 137, 384, 387, 134};
}

std::vector<int> DiffTimeGrid::HiddenColumns(bool big) const {
    return big ? std::vector<int>{565, 566} : std::vector<int>{226, 227};
}

void DiffTimeGrid::OrderRunning(Activity& activity) {
    activity.ParticiPantOrderDiffTime();
}

int DiffTimeGrid::LastLapCount(const Activity& activity) const {
    return activity.GetBestLapNrLap();
}
