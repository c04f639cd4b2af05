/*
 * Lists the fastest laps of a period, one numbered row for each lap. InitGrid sets up the heading
 * and the columns, ReFresh checks the database and the grid window, and Fill passes the mode and
 * the four date-times to CCurrentRaceRecord and writes what comes back. The date-times are kept as
 * pointers, so their owner can change the period between refreshes and must keep them alive while
 * the grid is refreshed.
 */
#include "quorlap/views/fastestlapgrid.h"

#include "keldra/db/currentracerecord.h"
#include "keldra/db/kalverodb.h"
#include "keldra/util/debuglog.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/racecells.h"

FastestLapGrid::FastestLapGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid,
                               int mode, const MiCDateTime* fromDate, const MiCDateTime* toDate,
                               const MiCDateTime* fromTime, const MiCDateTime* toTime)
    : ReadOnlyGrid(mainWindow, db, grid), m_Mode(mode), m_FromDate(fromDate), m_ToDate(toDate),
      m_FromTime(fromTime), m_ToTime(toTime) {}

void FastestLapGrid::InitGrid(const QString& section, int unused) {
    SetRowCount(1);
    SetFixedRowCount(1);
    SetFixedColumnCount(1);
    for (int id : {136, 127, 131, 147, 135})
        AddColumn(section, id, 50, true);
    CKalveroGrid::InitGrid(section, unused);
}

bool FastestLapGrid::ReFresh() {
    ReadOnlyGrid::ReFresh();
    if (!m_pDB || !m_pDB->IsOpen() || !m_pGridCtrl)
        return false;
    return ReportingFill("FastestLapGrid::ReFresh", m_pGridCtrl, [&] { return Fill(); });
}

bool FastestLapGrid::Fill() {
    std::vector<CCurrentRaceRecord::FastestLap> laps;
    {
        CCurrentRaceRecord record(m_pDB);
        record.GetFastestTime(CCurrentRaceRecord::Period(m_Mode), laps, m_FromDate, m_ToDate, m_FromTime,
                              m_ToTime);
    }
    const LapTimeText text = LapTimeText::Read(m_pDB, 1);
    // Within one hour or one day the time is enough to place a lap; other periods show the date
    // before it.
    const bool timeOnly = m_Mode == CCurrentRaceRecord::ThisHour || m_Mode == CCurrentRaceRecord::Today;
    const auto& columns = GetColumns();
    int row = 0;
    for (const auto& lap : laps) {
        if (row >= kMaxRows)
            break;
        ++row;
        // Rows are added as needed but not removed here, so a refill reuses those already there.
        if (GetRowCount() < row + 1)
            SetRowCount(row + 1);
        SetCellText(row, 0, QString::number(row), kCellFormat);
        // Column 0 holds the row number; the others are chosen by caption id, not by position, and
        // an id without a case gives an empty cell.
        for (size_t c = 1; c < columns.size(); ++c) {
            QString cell;
            switch (columns[c].id) {
            case 127:
                cell = timeOnly ? lap.realTime.GetAsTimeString()
                                : lap.realTime.GetAsDateString() + " " + lap.realTime.GetAsTimeString();
                break;
            case 131:
                cell = QString::fromStdString(lap.personName);
                break;
            case 147:
                cell = QString::fromStdString(lap.activityName);
                break;
            case 135:
                cell = text(lap.lapTime);
                break;
            default:
                break;
            }
            SetCellText(row, int(c), cell, kCellFormat);
        }
    }
    // Cuts off rows left from a longer list: 3 laps after 50 leave 4 rows with the heading, and no
    // laps leave 1.
    SetRowCount(row + 1);
    AutoSizeColumns(0);
    Refresh();
    return true;
}
