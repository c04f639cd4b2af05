#pragma once

#include "keldra/util/micdatetime.h"
#include "quorlap/views/tablegrid.h"

#include <QStringList>
#include <functional>
#include <vector>

class Lap;

// The colours of a passing's row.
struct LapColours {
    COLORREF background;
    bool whiteText;
};
// By the lap's status and whether its participant exists and is active; a status-0 lap's
// strength cell is greener the stronger the passing.
LapColours LapRowColours(int status, bool active);
COLORREF LapStrengthColour(int strength);

// The names of the lap statuses 0-5 in status order. Each status keeps its own name: an empty
// name, or one another status already has, gets its number added.
QStringList LapStatusNames();

// The passings held in memory, one row per lap, newest first. The laps are asked for at each
// refresh, so the view keeps no pointer into the race model. While editing, the rows keep
// their places and only laps changed meanwhile are written again.
class LapTableGrid : public TableGrid {
public:
    using LapSource = std::function<std::vector<const Lap*>()>;

    LapTableGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid);

    // Adds the columns, their layout kept in section.
    void AddLapColumns(const QString& section);
    void SetLapSource(LapSource source) { m_Source = std::move(source); }
    bool ReFresh() override;
    void Clear() override;

    bool InEditMode() const { return m_EditMode; }
    // Entering starts from the epoch, so the first refresh writes every row.
    void SetEditMode(bool on);
    void SetReadOnly(bool readOnly) { m_ReadOnly = readOnly; }
    const MiCDateTime& GetEditTime() const { return m_EditTime; }
    int DataRows() const;

private:
    void FillRow(int row, const Lap& lap, int firstId, int64_t firstPassing);
    // Refills the rows of the laps changed since the last refresh, each found by its lap id.
    void RefillChanged(const std::vector<const Lap*>& laps, int firstId, int64_t firstPassing);
    // As FillRow, keeping the row's mark and the values typed in it.
    void RefillKeepingTyped(int row, const Lap& lap, int firstId, int64_t firstPassing);

    LapSource m_Source;
    MiCDateTime m_EditTime{0};
    bool m_EditMode = false;
};
