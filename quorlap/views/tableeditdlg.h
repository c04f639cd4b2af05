#pragma once

#include "keldra/grid/gridtypes.h"
#include "quorlap/views/griddlg.h"

class QPushButton;
class TableGrid;

// A window that edits one table through a TableGrid: save, new, delete and change buttons
// above the grid. Subclasses make the grid window and the view and add its columns.
class TableEditDlg : public GridDlg, public GridNotifyReceiver {
    Q_OBJECT

public:
    static constexpr int kSaveId = 1100;
    static constexpr int kNewId = 1040;
    static constexpr int kDeleteId = 1041;
    static constexpr int kChangeId = 1042;
    static constexpr int kButtonRowHeight = 40;
    static constexpr int kIcon = 174;

    TableEditDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);

    unsigned GetTemplateId() const override { return 241; }
    void ReFreshGrid() override;
    LRESULT OnGridNotify(unsigned controlId, NMHDR* header) override;

    virtual void OnNew();
    virtual void OnSave();
    virtual void OnDelete();
    virtual void OnChange() {}
    virtual void EnableButtons();
    virtual bool bCanChange() const { return false; }
    virtual bool bKeepRefreshTimer() const { return false; }
    virtual bool bCanDelete() const;
    virtual void OnEndEdit(int row, int col);
    virtual void OnBeginEdit(int row, int col);

    QPushButton* GetButton(int id) const;
    TableGrid* GetTableGrid() const { return m_pTableGrid; }

protected:
    bool OnInitDialog() override;
    // Hands the view to the window: both pointers name it.
    void SetTableGrid(TableGrid* grid);

    TableGrid* m_pTableGrid = nullptr;

private:
    QPushButton* m_Save = nullptr;
    QPushButton* m_New = nullptr;
    QPushButton* m_Delete = nullptr;
    QPushButton* m_Change = nullptr;
};
