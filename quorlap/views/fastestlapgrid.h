#pragma once

#include "keldra/util/micdatetime.h"
#include "quorlap/views/kalverogrid.h"

// The fastest laps of a period, numbered from 1.
class FastestLapGrid : public ReadOnlyGrid {
public:
    static constexpr int kMaxRows = 80;

    // mode: the period of CCurrentRaceRecord::GetFastestTime; the four date-times are
    // handed on (null: none).
    FastestLapGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid, int mode,
                   const MiCDateTime* fromDate = nullptr, const MiCDateTime* toDate = nullptr,
                   const MiCDateTime* fromTime = nullptr, const MiCDateTime* toTime = nullptr);

    void InitGrid(const QString& section, int unused = 0) override;
    bool ReFresh() override;
    int GetMode() const { return m_Mode; }

private:
    bool Fill();

    int m_Mode;
    const MiCDateTime* m_FromDate;
    const MiCDateTime* m_ToDate;
    const MiCDateTime* m_FromTime;
    const MiCDateTime* m_ToTime;
};
