#pragma once

#include "quorlap/views/tablegrid.h"

#include <functional>

// The main window's grid of the shown heat's active participants, in result order: results
// and start orders are corrected here, and renumbering one place shifts the others.
class CKalveroDlgMainGrid : public TableGrid {
public:
    static constexpr const char* kSection = "CKalveroDlgMainGrid";

    CKalveroDlgMainGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid);

    // The layout under the grid's own section, and the header.
    void Init();
    // The columns, replacing any earlier ones and their maps.
    void SetColumns(const QString& section);
    // A locked heat is shown without edits.
    void SetReadOnly(bool readOnly) { m_ReadOnly = readOnly; }
    // Shows the active participants of the activity (0: none).
    void SetActivity(int activityId);
    // Reads the shown activity's rows again; the focus stays on the same participant's cell.
    void ReloadKeepingFocus();

    bool ReFresh() override;
    bool Delete() override;
    bool Insert() override;
    void OnClickCell(int row, int col) override;
    bool OnEndEdit(int row, int col) override;

    // The first data row other than exceptRow whose cell in column holds text; 0 when none.
    int FindRow(int column, const QString& text, int exceptRow) const;

    // Adds a driver to the activity (the add-driver dialog by default); tests replace it.
    std::function<void(int activityId)> addDriver;

private:
    bool IsSet(int row, const char* field) const;
    void SetPlace(int row, int column, int place);
    QString m_BeforeEdit;
};
