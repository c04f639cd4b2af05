#pragma once

#include "quorlap/views/kalverogrid.h"

// The race secretary's summary of one heat: place, number, name, points over the race,
// the best laps of the heat the start order came from, and the disqualifications,
// non-starts and penalties over the race.
class SecretaryGrid : public CKalveroGrid {
public:
    using CKalveroGrid::CKalveroGrid;

    void InitGrid(const QString& section, int unused = 0) override;
    bool ReFresh() override;

private:
    bool Fill(int activityId);
};
