#pragma once

#include "quorlap/views/kalverogrid.h"
#include "quorlap/views/racecells.h"

#include <vector>

// How a lap-list cell is drawn.
enum class LapListFont { Plain, Bold, BestLap };

struct LapListCell {
    QString text;
    LapListFont font = LapListFont::Plain;
};

// The lap list of a heat as rows of cells: column 0 the lap numbers, then one column per
// driver in race, bands of perDriverColumns drivers below each other, each band a name row
// and one row per counting lap. Every row has perDriverColumns + 1 cells.
std::vector<std::vector<LapListCell>> LapListRows(Activity& activity, int perDriverColumns,
                                                  const LapTimeText& text);

// Every lap time of every driver in race of one heat, the best lap of each marked.
class LapListGrid : public ReadOnlyGrid {
public:
    static constexpr int kDefaultPerBand = 9;

    LapListGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid,
                int perBand = kDefaultPerBand);

    void InitGrid(const QString& section, int unused = 0) override;
    bool ReFresh() override;

private:
    bool Fill(Activity& activity);

    int m_LastActivityId = 0;
    COLORREF m_FixedBk = 0, m_FixedText = 0, m_Text = 0, m_Bk = 0;
    ShowLaptime m_Mode = ShowLaptimeTime;
    int m_PerBand;
};
