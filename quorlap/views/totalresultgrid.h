#pragma once

#include "quorlap/views/commonracegrid.h"

#include <QStringList>
#include <vector>

class ParticiPant;

// The overall standing of a competition: one row per placed, active and not precluded
// participant, in position order.
class TotalResultGrid : public CommonRaceGrid {
public:
    TotalResultGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid);

    void InitGrid(const QString& section, int unused = 0) override;
    bool ReFresh() override;

    // The cell text of a column by its caption id; empty for a caption the view does not fill.
    static QString CellText(const ParticiPant& p, int captionId);
};

// The standing on paper: every active, not precluded participant in position order, placed or
// not: position, car number, full name, class, country, club, team.
std::vector<QStringList> TotalResultRows(Activity& activity);
