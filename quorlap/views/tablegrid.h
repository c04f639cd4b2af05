#pragma once

#include "keldra/db/tablesql.h"
#include "keldra/grid/gridcell.h"
#include "keldra/util/colorref.h"
#include "quorlap/views/kalverogrid.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class GenerateStartPos;

// The mark cell of a table row. Besides the mark it keeps what each cell of the row held when
// the row was filled from the database, so that those values go wherever the row goes: a sort
// by a header click, an inserted or a deleted row.
class TableRowHeadCell : public CGridCell {
    GRID_DECLARE_DYNCREATE(TableRowHeadCell)

public:
    struct Filled {
        QString text;
        std::optional<QString> value; // what a save would write
        bool known = false;           // false: the text is not a value a save could write
    };
    // By column record; empty when the row was not filled from the database.
    std::vector<Filled> filled;
};

// A grid view that shows the rows of one table (or join) and writes back the rows the user
// marked. Grid column c >= 1 shows column record c-1; column 0 holds the row marks, whose
// layout record comes last.
class TableGrid : public CKalveroGrid {
public:
    static constexpr int kMarkCaption = 242;
    // Pictures of the mark column and of check boxes.
    static constexpr int kImageUnmarked = 10;
    static constexpr int kImageMarked = 11;
    static constexpr int kImageOff = 12;
    static constexpr int kImageOn = 13;
    static constexpr COLORREF kReadOnlyBk = 0x323232;
    static constexpr COLORREF kReadOnlyText = 0xFFFFFF;
    // Private message to the main window: reload all activities.
    static constexpr int kReloadAllMessage = 1030;

    TableGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid,
              const QString& tableName, const QString& where, const QString& orderBy, bool readOnly);
    ~TableGrid() override;

    // Appends a column. A lookup query (id, name) builds the column's map; otherwise
    // lookupMap (may be null) becomes it. Always true.
    bool AddColumn(const QString& section, const QString& table, const QString& field, int captionId,
                   unsigned flags, bool key, const QString& lookupSql = QString(),
                   std::unique_ptr<TableLookupMap> lookupMap = nullptr);
    void SetFromText(const QString& text) { m_From = text; }
    void SetTableName(const QString& name) { m_TableName = name; }
    void SetWhere(const QString& where) { m_Where = where; }
    void SetOrderBy(const QString& orderBy) { m_OrderBy = orderBy; }
    // Forgets every column and its map, and the layout records.
    void ClearColumns();

    void InitGrid(const QString& section, int unused = 0) override;
    // As the base, which empties the layout records: the mark record goes with them.
    int SaveSettings(const QString& section) override;
    virtual void InitHeader(const QString& where, int fixedColumns, const QString& orderBy);
    bool ReFresh() override;
    bool Update() override;
    bool Delete() override;
    bool Insert() override;
    void OnClickCell(int row, int col) override;
    bool OnBeginEdit(int row, int col) override;
    bool OnEndEdit(int row, int col) override;
    int ColumnOfRecord(int record) const override;
    int RecordOfColumn(int column) const override;

    // Grid column (1-based) of the first column of that field; -1 when none.
    int GetColumnIndex(const QString& field) const;
    bool IsAnyRowMarked() const;
    // A marked row or an open in-place editor: something a reload would lose.
    bool HasUnsavedEdits() const;
    int CountMarkedRows() const;
    bool IsRowMarked(int row) const;
    void MarkRow(int row, bool marked);
    void MarkAllRows();
    void UnmarkAllRows();

    // The rows of a start-position-rule table (columns 1-9).
    bool SetStartPosArray(const std::vector<GenerateStartPos>& rules);
    // False, with rules unchanged, when a marked row holds a non-number in columns 1-7.
    bool GetGenerateStartPos(std::vector<GenerateStartPos>& rules) const;
    bool EraseMarkedRows(std::vector<GenerateStartPos>& rules) const;

    const QString& GetTableName() const { return m_TableName; }
    const std::vector<TableColumnDef>& GetColumnDefs() const { return m_Defs; }
    const TableLookupMap* GetLookupMap(int column) const;
    bool IsReadOnly() const { return m_ReadOnly; }
    QString SelectSql() const;

protected:
    // The check box state of a cell.
    bool IsChecked(int row, int col) const;
    void SetChecked(int row, int col, bool on);
    // Texts of a row, by column record.
    std::vector<QString> RowTexts(int row) const;
    // As RowTexts, but the key columns as the row was filled: an edited key cell never points a
    // statement at another row.
    std::vector<QString> KeyTexts(int row) const;
    // Unmarks the row and forgets what it was filled with (it counts as new until RememberRow).
    void StartRow(int row);
    // Keeps what every cell of the row holds now as what it was filled with.
    void RememberRow(int row);
    // Whether the cell differs from what it was filled with; a cell not filled from the
    // database counts as changed. A save writes only the cells that differ, so that another
    // program's save of other cells of the row stays.
    bool CellChanged(int row, size_t i) const;
    TableRowHeadCell* RowHead(int row) const;
    // Runs the statements in one transaction; a failure is shown and nothing is kept.
    bool RunAll(const std::vector<BoundSql>& statements);
    // Runs an insert (none: the user cancelled) then reloads, also after a failure; false when
    // the view is read-only or either step fails.
    bool InsertThenReFresh(const std::optional<BoundSql>& insert);
    // Shows the failure in flight of a read, save, delete or insert.
    void ShowError() const;
    // Tells that column record i of that row holds no number.
    void ShowNotANumber(size_t i, int row) const;
    // Stamps after a save has committed the rows of these tables.
    virtual void StampAfterSave(const QStringList& tables, const std::vector<int>& personRows);
    // Fits the shown columns to their contents (hidden ones stay hidden).
    void FitColumns();
    void ColourCells(int firstRow, COLORREF readOnlyBk, COLORREF readOnlyText, int columns);
    bool IsEditableColumn(int col) const;

    QString m_TableName;
    QString m_Where;
    QString m_OrderBy;
    QString m_From;
    std::vector<TableColumnDef> m_Defs;
    std::vector<int> m_Captions;
    std::vector<std::unique_ptr<TableLookupMap>> m_Maps;
    bool m_ReadOnly;
    // A column record exists for every column definition: a missing caption keeps its place.
    bool m_HasMarkRecord = false;

    // A cell's stored text shown by its column's flags.
    void FillCell(int row, int col, const QString& text);
    // The options and shown names of every lookup column; false when one has no map.
    bool PrepareLookups();

private:
    // What a save would write for column record i of the row as it stands now.
    TableCellValue CellValue(int row, size_t i) const;
    // The options shared by every cell of a lookup column.
    std::vector<QStringList> m_Options;
    // Stored id to shown name of each lookup column; of two names of one id the first in
    // name order wins, as walking the map would find it.
    std::vector<QHash<QString, QString>> m_NameOfId;
};

// Tables that fix their table and order; the registers' own new rows.
class GenerateStartPosGrid : public TableGrid {
public:
    GenerateStartPosGrid(CGeneralKalveroDialog* m, CKalveroDB* db, CKalveroGridCtrl* g)
        : TableGrid(m, db, g, "DBA.GENERATESTARTPOS", QString(), QString(), false) {}
};
class TransponderGrid : public TableGrid {
public:
    TransponderGrid(CGeneralKalveroDialog* m, CKalveroDB* db, CKalveroGridCtrl* g)
        : TableGrid(m, db, g, "DBA.TRANSPONDER", QString(), "ORDER BY NUMBER", false) {}
    bool Insert() override;
    // Codes of the free transponders (in use, not handed out) in row order.
    std::vector<uint32_t> FreeCodes() const;
    // Every row marked and no longer handed out; written at the next save.
    void ClearHandOuts();
};
class LicensGrid : public TableGrid {
public:
    LicensGrid(CGeneralKalveroDialog* m, CKalveroDB* db, CKalveroGridCtrl* g)
        : TableGrid(m, db, g, "DBA.LICENS", QString(), QString(), false) {}
    bool Insert() override;
};
class CountryGrid : public TableGrid {
public:
    CountryGrid(CGeneralKalveroDialog* m, CKalveroDB* db, CKalveroGridCtrl* g)
        : TableGrid(m, db, g, "DBA.COUNTRY", QString(), QString(), false) {}
    bool Insert() override;
};
class RuleGrid : public TableGrid {
public:
    RuleGrid(CGeneralKalveroDialog* m, CKalveroDB* db, CKalveroGridCtrl* g)
        : TableGrid(m, db, g, "DBA.RULE", QString(), QString(), false) {}
    bool Insert() override;
};
