#pragma once

#include "quorlap/views/heatrowsgrid.h"
#include "quorlap/views/racecells.h"

#include <vector>

// A result of one heat by lap times: one row per driver in race, in the grid's own order
// while the heat runs and by position once it is finished with every result set.
class LapTimeResultGrid : public HeatRowsGrid {
public:
    using HeatRowsGrid::HeatRowsGrid;

    // flag 0: the window set; 1: the big-screen set.
    void InitGrid(const QString& section, int flag = 0) override;
    // Orders the heat's drivers for the fill.
    virtual void OrderParticipant();

protected:
    // The shown columns of each set, then the hidden ones.
    virtual std::vector<int> Columns(bool bigScreen) const = 0;
    virtual std::vector<int> HiddenColumns(bool bigScreen) const = 0;
    // Orders the drivers of a heat that has no final result yet.
    virtual void OrderRunning(Activity& activity) = 0;
    // The count handed to the lap-time text of the last lap.
    virtual int LastLapCount(const Activity& activity) const = 0;
    bool FillRows(Activity& activity) override;
};

// The standing of a qualifying or timed heat.
class QualifyGrid : public LapTimeResultGrid {
public:
    using LapTimeResultGrid::LapTimeResultGrid;
    void InitGrid(const QString& section, int flag = 0) override;

protected:
    std::vector<int> Columns(bool bigScreen) const override;
    std::vector<int> HiddenColumns(bool bigScreen) const override;
    void OrderRunning(Activity& activity) override;
    int LastLapCount(const Activity&) const override { return 1; }
};

// The result of a heat won by the most even lap times.
class DiffTimeGrid : public LapTimeResultGrid {
public:
    using LapTimeResultGrid::LapTimeResultGrid;

protected:
    std::vector<int> Columns(bool bigScreen) const override;
    std::vector<int> HiddenColumns(bool bigScreen) const override;
    void OrderRunning(Activity& activity) override;
    int LastLapCount(const Activity& activity) const override;
};
