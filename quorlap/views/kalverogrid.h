#pragma once

#include "keldra/util/cmistring.h"
#include "quorlap/views/windowcommands.h"

#include <QString>
#include <vector>

class Activity;
class CGeneralKalveroDialog;
class CKalveroDB;
class CKalveroGridCtrl;
class IniFile;
class QFont;
struct GV_ITEM;

// One column of a view: its caption (the record's name is its key in the profile), its
// width in pixels and whether it is shown.
struct ColumnRecord : Translated {
    ColumnRecord() = default;
    explicit ColumnRecord(const Translated& caption) : Translated(caption) {}
    int width = 50;
    bool show = true;
};

// What fills a grid window: the columns with their layout, kept in the owning window's
// profile section, and the activity shown, kept by id and looked up through the main window
// so that a dropped race model leaves nothing dangling.
class CKalveroGrid {
public:
    CKalveroGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid);
    virtual ~CKalveroGrid();
    CKalveroGrid(const CKalveroGrid&) = delete;
    CKalveroGrid& operator=(const CKalveroGrid&) = delete;

    // Layout from the profile section.
    virtual void InitGrid(const QString& section, int unused = 0);
    // Layout to the profile section; the column records are emptied. Returns 0.
    virtual int SaveSettings(const QString& section);
    // Refills the rows.
    virtual bool ReFresh();
    // Takes a new activity and updates what depends on it without refilling.
    virtual bool ReFreshActivity(Activity* activity);
    virtual bool Update() { return true; }
    virtual bool Delete() { return true; }
    virtual bool Insert() { return true; }
    virtual void OnClickCell(int /*row*/, int /*col*/) {}
    virtual bool OnBeginEdit(int /*row*/, int /*col*/) { return true; }
    virtual bool OnEndEdit(int /*row*/, int /*col*/) { return true; }
    virtual int GetDefaultRowSize() const { return 0; }
    virtual bool GetDefaultEnableScrollBar() const { return true; }
    virtual bool Debug();
    // The grid column of column record record, and back (-1: none). The base maps i to i.
    virtual int ColumnOfRecord(int record) const { return record; }
    virtual int RecordOfColumn(int column) const { return column; }
    // The race model went away: forget the activity and empty the rows.
    virtual void Clear();

    // The shown activity, looked up by its id; null when none or no longer loaded.
    Activity* GetCurrentActivity() const;
    int GetCurrentActivityId() const { return m_CurrentActivityId; }

    // The grid's part of the window's popup menu, and its commands (1997-2040).
    void FillPopupMenu(MenuEntries& menu) const;
    void OnGridCommand(int id);

    bool AddColumn(const QString& section, int captionId, int defaultWidth, bool defaultShow);
    int GetColumnRecordCount() const { return int(m_Columns.size()); }
    const std::vector<ColumnRecord>& GetColumns() const { return m_Columns; }

    void ShowWindow(bool show);
    void EndEditing();
    bool SetItem(const GV_ITEM* item);
    // A cell's text as the race grids write it: one line, no clipping, "&" shown as typed.
    void SetCellText(int row, int col, const QString& text, unsigned format);
    void AutoSizeRows();
    void SetColumnWidth(int col, int width);
    void Refresh();
    void SetColumnCount(int count);
    void SetFixedRowCount(int count);
    void SetFixedColumnCount(int count);
    void SetItemImage(int row, int col, int image);
    int GetRowCount() const;
    int GetColumnCount() const;
    bool SetRowCount(int rows);
    void EnableHiddenColUnhide(bool on);
    void SetFont(const QFont& font);
    // Repaints the rows whose texts SetCellText changed since the last repaint; nothing when
    // none did, as on a clock tick that shows the same text.
    void UpdateWindow();
    void AutoSizeColumns(unsigned style);

    bool GetColumnAutoSize() const { return bColumnAutoSize; }
    void SetColumnAutoSize(bool on);
    bool GetRowAutoSize() const { return bRowAutoSize; }
    void SetRowAutoSize(bool on);
    bool GetHideFixedRows() const;
    void SetHideFixedRows(bool hide);
    bool GetEnableScrollBar() const;
    void SetEnableScrollBar(bool on);

    CKalveroGridCtrl* GetGridCtrl() const { return m_pGridCtrl; }
    CKalveroDB* GetDB() const { return m_pDB; }
    // The profile layouts go to; the program's by default.
    void SetProfile(IniFile* profile) { m_pProfile = profile; }

protected:
    // The read-only look of the race grids.
    void MakeReadOnly();

    std::vector<ColumnRecord> m_Columns;
    CKalveroDB* m_pDB;
    CGeneralKalveroDialog* m_pMainWindow;
    CKalveroGridCtrl* m_pGridCtrl;
    int m_CurrentActivityId = 0;
    bool bRowAutoSize = true;
    bool bColumnAutoSize = true;
    int m_nRows = -1;
    IniFile* m_pProfile;

private:
    // Rows SetCellText changed that no repaint has covered yet (first > last: none).
    int m_FirstChangedRow = 0;
    int m_LastChangedRow = -1;
};

// A view whose grid cannot be edited.
class ReadOnlyGrid : public CKalveroGrid {
public:
    using CKalveroGrid::CKalveroGrid;
    void InitGrid(const QString& section, int unused = 0) override;
    // As the base, and false without a database connection.
    bool ReFreshActivity(Activity* activity) override;
};
