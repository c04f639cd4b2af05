/*
 * Refills a race grid for the heat it currently shows and fits the column widths to that heat's
 * state. ReFresh leaves the rows to the subclass through FillRows, run inside ReportingFill.
 */
#include "quorlap/views/heatrowsgrid.h"

#include "keldra/model/activity.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/racecells.h"

bool HeatRowsGrid::ReFresh() {
    if (!CommonRaceGrid::ReFresh())
        return false;
    Activity* heat = GetCurrentActivity();
    if (!heat || !m_pGridCtrl)
        return false;
    return ReportingFill("HeatRowsGrid::ReFresh", m_pGridCtrl, [&] {
        if (!heat->HasChild())
            return FillRows(*heat);
        // Cuts the grid back to its header rows, so drivers of a heat shown before do not stay
        // behind.
        SetRowCount(FirstDataRow());
        Refresh();
        return true;
    });
}

// The status is read once per call, so a subclass has to call this again after the heat starts,
// stops or is locked.
void HeatRowsGrid::SizeHeatColumns(const Activity& heat) {
    const bool locked = heat.GetStatus() == QLatin1String("Locked");
    SizeColumns(
        *this,
        [&](int id, bool shown) {
            switch (id) {
            case Caption::Transponder:
                return shown && !locked;
            case Caption::LastLap:
            case Caption::Ahead:
            case Caption::Behind:
            case Caption::Lapping:
            case Caption::BigLastLap:
            case Caption::BigAhead:
            case Caption::BigBehind:
            case Caption::BigLapping:
                return shown && heat.IsRunning();
            default:
                return shown;
            }
        },
        0);
}
