#pragma once

#include "quorlap/views/heatrowsgrid.h"
#include "quorlap/views/racecells.h"

#include <cstdint>
#include <vector>

class ParticiPant;

// One driver of a result fill, in placing order.
struct ResultRecord {
    const ParticiPant* participant = nullptr;
    int64_t last = 0;   // last passing time
    int64_t second = 0; // second-last passing time
    int mark = 0;       // 1 laps the driver marked 2
};

// Gap to the leader (last and second passing times a, b against the leader's A, B).
int64_t LeaderGap(int64_t a, int64_t b, int64_t A, int64_t B);

// The text and picture of a live comparison cell.
struct LiveCell {
    QString text;
    int picture = Picture::Blank;
};
// Last lap against the driver ahead (i > 0) and behind (i + 1 < size) of record i.
LiveCell AheadCell(const std::vector<ResultRecord>& records, size_t i);
LiveCell BehindCell(const std::vector<ResultRecord>& records, size_t i);
// Marks the lapping situations: a record laps a later one (1) which is lapped (2).
void MarkLapping(std::vector<ResultRecord>& records);

// The gap cell: "--:--" when disqualified, else the time behind the leader and the
// penalty passing time.
QString GapCell(const ResultRecord& record, const ResultRecord& leader);

// The placing result of one heat, with the live comparison columns while it runs.
class RaceResultGrid : public HeatRowsGrid {
public:
    using HeatRowsGrid::HeatRowsGrid;

    // flag 0: the window set; 1: the big-screen set.
    void InitGrid(const QString& section, int flag = 0) override;

protected:
    bool FillRows(Activity& activity) override;
};
