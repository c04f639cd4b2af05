/*
 * Shows a single value, laps or time left, in one large cell. The base class builds a grid of one
 * column and two rows, and the derived grids fill the lower cell each time an activity is
 * refreshed. They let ReadOnlyGrid judge the activity first and blank the cell when it answers
 * false.
 */
#include "quorlap/views/clockgrids.h"

#include "keldra/grid/gridtypes.h"
#include "keldra/model/activity.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/raceheader.h"

ClockGrid::ClockGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid, int captionId)
    : ReadOnlyGrid(mainWindow, db, grid), m_CaptionId(captionId) {
    bRowAutoSize = false;
    bColumnAutoSize = false;
}

void ClockGrid::InitGrid(const QString& section, int unused) {
    SetHideFixedRows(true);
    AddColumn(section, m_CaptionId, 400, true);
    // Row 0 is the fixed caption row, hidden above, and row 1 is the cell that ShowText writes.
    SetRowCount(2);
    SetFixedRowCount(1);
    SetFixedColumnCount(0);
    ReadOnlyGrid::InitGrid(section, unused);
}

void ClockGrid::ShowText(const QString& text, unsigned format) {
    // Before InitGrid has made the row and column there is no cell to write, and the text is
    // dropped.
    if (GetRowCount() > 1 && GetColumnCount() > 0) {
        SetCellText(1, 0, text, format);
        UpdateWindow();
    }
}

void ClockGrid::Clear() {
    m_CurrentActivityId = 0;
    ShowText(QString(), 0);
}

TimeLapLeftGrid::TimeLapLeftGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid)
    : ClockGrid(mainWindow, db, grid, 146) {}

bool TimeLapLeftGrid::ReFreshActivity(Activity* activity) {
    const bool shown = ReadOnlyGrid::ReFreshActivity(activity);
    // The activity is dereferenced only when the base method has answered true.
    ShowText(shown ? RaceHeaderTexts::Of(*activity).laps : QString(),
             TextFormat::DT_SINGLELINE | TextFormat::DT_NOCLIP | TextFormat::DT_NOPREFIX);
    return shown;
}

TimeGrid::TimeGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid)
    : ClockGrid(mainWindow, db, grid, 127) {}

bool TimeGrid::ReFreshActivity(Activity* activity) {
    const bool shown = ReadOnlyGrid::ReFreshActivity(activity);
    ShowText(shown ? RaceHeaderTexts::Of(*activity).timeLeft : QString(), 0);
    return shown;
}
