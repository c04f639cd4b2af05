#pragma once

#include "quorlap/views/listgriddlg.h"

// The finished heats of the day by race format.
class DaylyStatistics : public ListGridDlg, public InstanceCounter<DaylyStatistics> {
public:
    static const ListWindowKind kKind;
    DaylyStatistics(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);
};

// The race secretary's list of the selected heat.
class SecretaryDlg : public ListGridDlg, public InstanceCounter<SecretaryDlg> {
public:
    static const ListWindowKind kKind;
    SecretaryDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);
};

// The fastest laps of a fixed period (a mode of CCurrentRaceRecord::GetFastestTime).
class FastestPeriodDlg : public ListGridDlg {
public:
    FastestPeriodDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, const ListWindowKind& kind, int mode);
};

// One class per window, each counting its own windows.
template <int Tag> class FastestWindow : public FastestPeriodDlg, public InstanceCounter<FastestWindow<Tag>> {
public:
    static const ListWindowKind kKind;
    static const int kMode;
    FastestWindow(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
        : FastestPeriodDlg(mainWindow, db, kKind, kMode) {}
};

template <> const ListWindowKind FastestWindow<0>::kKind;
template <> const int FastestWindow<0>::kMode;
template <> const ListWindowKind FastestWindow<1>::kKind;
template <> const int FastestWindow<1>::kMode;
template <> const ListWindowKind FastestWindow<2>::kKind;
template <> const int FastestWindow<2>::kMode;
template <> const ListWindowKind FastestWindow<3>::kKind;
template <> const int FastestWindow<3>::kMode;
template <> const ListWindowKind FastestWindow<4>::kKind;
template <> const int FastestWindow<4>::kMode;
template <> const ListWindowKind FastestWindow<5>::kKind;
template <> const int FastestWindow<5>::kMode;

using FastestTimeHourDlg = FastestWindow<0>;
using FastestTimeDayDlg = FastestWindow<1>;
// The result page's today's-fastest grid reads this window's layout.
using FastestDayResultSetting = FastestWindow<2>;
using FastestTimeMonthDlg = FastestWindow<3>;
using FastestMonthResultSetting = FastestWindow<4>;
using FastestTimeYearDlg = FastestWindow<5>;
