#pragma once

#include "quorlap/views/commonracegrid.h"

// A race grid with one row per driver of the shown heat. A heat with children shows its
// header rows only; a fault of a fill is reported and the window goes on.
class HeatRowsGrid : public CommonRaceGrid {
public:
    using CommonRaceGrid::CommonRaceGrid;
    bool ReFresh() override;

protected:
    virtual bool FillRows(Activity& heat) = 0;
    int FirstDataRow() const { return m_addInternalHeader ? 2 : 1; }
    // After a fill: hidden columns 0 wide, the transponder not while the heat is locked, the
    // last lap and the live comparisons only while it runs.
    void SizeHeatColumns(const Activity& heat);
};
