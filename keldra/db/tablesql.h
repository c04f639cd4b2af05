#pragma once

#include "keldra/db/pgsession.h"

#include <QString>
#include <map>
#include <string>
#include <vector>

// Flags of a column of an editable table view.
namespace TableColumnFlag {
constexpr unsigned Hidden = 0x2;
constexpr unsigned ReadOnly = 0x4;
constexpr unsigned Text = 0x10;
constexpr unsigned Number = 0x20;
constexpr unsigned CheckBox = 0x40;
constexpr unsigned Exclusive = 0x80;
constexpr unsigned LapTime = 0x100;
constexpr unsigned Time = 0x200;
constexpr unsigned DateTime = 0x400;
constexpr unsigned Date = 0x800;
constexpr unsigned Lookup = 0x1000;
} // namespace TableColumnFlag

// A lookup column's choices: display name to stored id.
using TableLookupMap = std::map<std::string, std::string>;

// One column of an editable table view: field, table qualifier (may be empty), flags and
// whether it belongs to the row's key.
struct TableColumnDef {
    QString field;
    QString table;
    unsigned flags = 0;
    bool key = false;
};

// A statement with the values bound to its $n places.
struct BoundSql {
    QString sql;
    SqlParams params;
    // Appends a value and returns its place, "$n".
    QString Bind(const std::optional<QString>& value);
};

class CKalveroDB;
// Runs the statements in one transaction; the first error rolls all back and is thrown.
void ExecuteInTransaction(CKalveroDB* db, const std::vector<BoundSql>& statements);

// The SELECT of a table view. A field that already holds its table ("LICENS.NAME") is
// selected as it stands.
QString TableSelectList(const std::vector<TableColumnDef>& columns);
QString TableSelectSql(const std::vector<TableColumnDef>& columns, const QString& from, const QString& where,
                       const QString& orderBy);

// The key condition of one row for table (qualifier) T, its key values bound; keyText gives
// the row's text of a column index. Empty when the table has no key column.
QString TableKeyCondition(const std::vector<TableColumnDef>& columns, const QString& table,
                          const std::vector<QString>& rowTexts, BoundSql& into);

// Tables whose rows carry an EDITED stamp that a table view's save sets.
bool TableHasEdited(const QString& table);

// The UPDATE of one row of table T: values[i] is the value of column i (columns of other
// tables, keys and read-only columns are left out). Empty SQL when nothing is to be set.
BoundSql TableUpdateSql(const std::vector<TableColumnDef>& columns, const QString& table,
                        const std::vector<std::optional<QString>>& values,
                        const std::vector<QString>& rowTexts);
// DELETE of one row of tableName ("DBA.CAR"); empty SQL without a key condition.
BoundSql TableDeleteSql(const std::vector<TableColumnDef>& columns, const QString& tableName,
                        const std::vector<QString>& rowTexts);
// INSERT of a row of defaults; empty without a key column.
QString TableInsertSql(const std::vector<TableColumnDef>& columns, const QString& tableName);
// Touches EDITED of the person's participants in the activities of activityCondition.
BoundSql PersonParticipantsEditedSql(const std::vector<TableColumnDef>& columns,
                                     const std::vector<QString>& rowTexts, const QString& activityCondition);

// The value a save writes for one cell, read and checked before anything is written.
struct TableCellValue {
    std::optional<QString> value; // nullopt: NULL
    bool ok = true;               // false: a number column holds no number
};
// text: the cell's text; checked: a check box's state; map: a lookup column's map.
TableCellValue TableValueOfCell(unsigned flags, const QString& text, bool checked, const TableLookupMap* map);
