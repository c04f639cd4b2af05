/*
 * Sets up the statistics windows, each a ListGridDlg that gets its window kind from a static
 * constant and its content from the view made in its constructor. The fastest-lap windows share
 * one dialog and one grid class; the template tag picks their kind and the period. No other logic
 * lives here.
 */
#include "quorlap/views/statisticswindows.h"

#include "keldra/db/currentracerecord.h"
#include "quorlap/views/daylystatisticsgrid.h"
#include "quorlap/views/fastestlapgrid.h"
#include "quorlap/views/secretarygrid.h"

const ListWindowKind DaylyStatistics::kKind{"DaylyStatistics", true, 355, 207, false, false};
const ListWindowKind SecretaryDlg::kKind{"SecretaryDlg", false, 644, 368, false, true};

// The template gives no general value for kKind or kMode, so a new tag needs both declared in the
// header and defined here.
template <> const ListWindowKind FastestWindow<0>::kKind{"FastestTimeHourDlg1", false, 395, 216, true, true};
template <> const int FastestWindow<0>::kMode = CCurrentRaceRecord::ThisHour;
template <> const ListWindowKind FastestWindow<1>::kKind{"FastestTimeDayDlg1", false, 396, 216, true, true};
template <> const int FastestWindow<1>::kMode = CCurrentRaceRecord::Today;
// Differs from tag 1 in its name only, as tag 4 does from tag 3.
template <>
const ListWindowKind FastestWindow<2>::kKind{"FastestDayResultSetting", false, 396, 216, true, true};
template <> const int FastestWindow<2>::kMode = CCurrentRaceRecord::Today;
template <> const ListWindowKind FastestWindow<3>::kKind{"FastestTimeMonthDlg1", false, 397, 216, true, true};
template <> const int FastestWindow<3>::kMode = CCurrentRaceRecord::ThisMonth;
template <>
const ListWindowKind FastestWindow<4>::kKind{"FastestMonthResultSetting", false, 397, 216, true, true};
template <> const int FastestWindow<4>::kMode = CCurrentRaceRecord::ThisMonth;
template <> const ListWindowKind FastestWindow<5>::kKind{"FastestTimeYearDlg1", false, 398, 216, true, true};
template <> const int FastestWindow<5>::kMode = CCurrentRaceRecord::ThisYear;

DaylyStatistics::DaylyStatistics(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : ListGridDlg(mainWindow, db, kKind) {
    MakeView<DaylyStatisticsGrid>();
}

SecretaryDlg::SecretaryDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : ListGridDlg(mainWindow, db, kKind) {
    MakeView<SecretaryGrid>();
}

FastestPeriodDlg::FastestPeriodDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db,
                                   const ListWindowKind& kind, int mode)
    : ListGridDlg(mainWindow, db, kind) {
    // The dialog does not keep mode; it hands it to the grid it creates.
    MakeView<FastestLapGrid>(mode);
}
