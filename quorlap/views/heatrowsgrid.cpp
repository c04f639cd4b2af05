#include "quorlap/views/heatrowsgrid.h"

#include "keldra/model/activity.h"
#include "quorlap/views/racecells.h"

bool HeatRowsGrid::ReFresh() {
    if (!CommonRaceGrid::ReFresh())
        return false;
    Activity* heat = GetCurrentActivity();
    if (!heat || !m_pGridCtrl)
        return false;
    return ReportingFill("HeatRowsGrid::ReFresh", [&] {
        if (!heat->HasChild())
            return FillRows(*heat);
        SetRowCount(FirstDataRow());
        Refresh();
        return true;
    });
}
