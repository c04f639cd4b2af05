#pragma once

#include "quorlap/views/kalverogrid.h"

// The finished heats of one day counted by race format, with their drivers in race and
// finishers.
class DaylyStatisticsGrid : public CKalveroGrid {
public:
    using CKalveroGrid::CKalveroGrid;

    void InitGrid(const QString& section, int unused = 0) override;
    bool ReFresh() override;

    // The day's SQL date: the main window's shown date when setting 18 is on, else today.
    QString DayExpression() const;

private:
    bool Fill();
};
