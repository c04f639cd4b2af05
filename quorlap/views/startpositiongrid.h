#pragma once

#include "quorlap/views/kalverogrid.h"

#include <utility>
#include <vector>

class Activity;

// One person's result in an earlier heat, for the start grid: points as "total=heat + heat",
// the count best laps, or spread and best lap per child heat; "--" when the person did not
// take part there.
QString GetResultLapTimePoints(int count, const Activity& heat, int personId);

// Where a heat of inRace drivers begins when it is due on row: on the first data row of
// the next page when fewer than inRace or 4 rows are left on this one (pages of
// rowsPerPage rows; 15 or fewer means no pages).
int HeatStartRow(int row, int rowsPerPage, int inRace);

// The start order of the heats of the selected race: one block per heat, its name and length
// in the first column, and each driver's results in the heats the start order came from.
class StartPositionGrid : public CKalveroGrid {
public:
    StartPositionGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid);

    void InitGrid(const QString& section, int unused = 0) override;
    bool ReFresh() override;
    // The activities whose heats are listed.
    virtual std::vector<int> GetActivityIdList();
    virtual int GetRowsPerPage();

protected:
    // Caption ids and default widths of the columns, in order.
    virtual std::vector<std::pair<int, int>> ColumnSet() const;

private:
    bool Fill();
};

// The start order of every heat prepared for today or later.
class NextRunStartPositionGrid : public StartPositionGrid {
public:
    using StartPositionGrid::StartPositionGrid;

    std::vector<int> GetActivityIdList() override;
    int GetRowsPerPage() override { return 9999999; }

protected:
    std::vector<std::pair<int, int>> ColumnSet() const override;
};
