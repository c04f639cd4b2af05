/*
 * Shows the rows of a table or join in a grid and writes marked rows back to the database. Columns
 * are described first, InitGrid then lays them out, and ReFresh reads the rows, formats each cell
 * by its column's flags and remembers what it would save. Clicks and edits mark rows; Update turns
 * marked rows into statements for the cells that differ, Delete removes marked rows, and both end
 * in a reload. Parallel vectors hold the column data, so one index must mean the same column in
 * each. A separate set of methods fills and reads start-position rules without touching the
 * database.
 */
#include "quorlap/views/tablegrid.h"

#include "keldra/db/dbexception.h"
#include "keldra/db/errorreport.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/transaction.h"
#include "keldra/grid/gridcellcombo.h"
#include "keldra/model/generatestartpos.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/format.h"
#include "keldra/util/micdatetime.h"
#include "keldra/util/profilehelpers.h"
#include "keldra/util/prompter.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/service/postedmessage.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/programprofile.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <functional>
#include <set>

// StartRow creates this cell through its runtime class, which is why the type needs the grid's
// dynamic creation support.
GRID_IMPLEMENT_DYNCREATE(TableRowHeadCell, CGridCell)

namespace {
constexpr unsigned kTextFormat = TextFormat::DT_SINGLELINE | TextFormat::DT_NOCLIP | TextFormat::DT_NOPREFIX;
// Seven number columns and two check boxes. The mark column is not counted, so callers add 1 for a
// grid column count.
constexpr int kStartPosColumns = 9;
// Start-position rules draw their read-only cells lighter than table rows.
constexpr COLORREF kRuleReadOnlyBk = 0x798286;
constexpr COLORREF kRuleReadOnlyText = 0xC8C6CA;

// At most nine digits are accepted, so the largest value, 999999999, fits an int and toInt cannot
// overflow. Blank text, decimals and ten-digit numbers give no value.
std::optional<int> WholeNumber(const QString& text) {
    static const QRegularExpression whole("^\\s*[-+]?\\d{1,9}\\s*$");
    if (!whole.match(text).hasMatch())
        return std::nullopt;
    return text.trimmed().toInt();
}
} // namespace

// The select source starts as the table name. SetFromText can later replace it with a join, while
// Insert and Delete go on using m_TableName.
TableGrid::TableGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid,
                     const QString& tableName, const QString& where, const QString& orderBy, bool readOnly)
    : CKalveroGrid(mainWindow, db, grid), m_TableName(tableName), m_Where(where), m_OrderBy(orderBy),
      m_From(tableName), m_ReadOnly(readOnly) {}

TableGrid::~TableGrid() = default;

// Each call appends one entry to every column vector, including an empty one where the column has
// no lookup. Skipping one of them would shift the data of the columns added after it.
bool TableGrid::AddColumn(const QString& section, const QString& table, const QString& field, int captionId,
                          unsigned flags, bool key, const QString& lookupSql,
                          std::unique_ptr<TableLookupMap> lookupMap) {
    // The column record goes where the column is, also when its caption is missing.
    const Translated caption = CMiString::GetTranslated(captionId);
    // When the caption is unusable or the base refuses the column, the layout record is built here
    // by hand, so that record i still belongs to definition i.
    if (caption.id == 0 || caption.name.isEmpty() || !CKalveroGrid::AddColumn(section, captionId, 50, true)) {
        ColumnRecord record;
        // The name is taken before the record is appended, so it carries the record's own index:
        // the fourth record reads Column3_Width and Column3_Show from the profile.
        record.name = "Column" + QString::number(m_Columns.size());
        const WindowProfile profile(m_pProfile, section);
        record.width = profile.GetInt(record.name + "_Width", 50);
        record.show = profile.GetInt(record.name + "_Show", 1) != 0;
        m_Columns.push_back(record);
    }
    m_Defs.push_back({field, table, flags, key});
    m_Captions.push_back(captionId);
    // The query takes precedence over a map passed in. Without a database the passed map is kept
    // as it is.
    if (!lookupSql.isEmpty() && m_pDB) {
        auto map = std::make_unique<TableLookupMap>();
        try {
            CKalveroRecord rs(m_pDB);
            if (rs.Open(lookupSql, true))
                for (; !rs.IsEOF(); rs.MoveNext()) {
                    std::string id, name;
                    rs.GetFieldValue(0, id);
                    rs.GetFieldValue(1, name);
                    // The query delivers id then name, but the map is keyed by name.
                    // PrepareLookups builds the opposite direction for display.
                    map->emplace(name, id);
                }
        } catch (const CDBException& e) {
            KELDRA_LOG("TableGrid::AddColumn " + e.m_strError, DebugLevel::Always);
        }
        // This also happens after a failed query: the column then has an empty or partly filled
        // map instead of none, and ReFresh and Update, which refuse a lookup column without a map,
        // still run.
        lookupMap = std::move(map);
    }
    m_Maps.push_back(std::move(lookupMap));
    m_Options.emplace_back();
    m_NameOfId.emplace_back();
    return true;
}

// The vectors are emptied together to stay in step, and the mark flag is reset so that the next
// InitGrid adds the mark record behind the new columns. Table name, condition and order stay.
void TableGrid::ClearColumns() {
    m_Defs.clear();
    m_Captions.clear();
    m_Maps.clear();
    m_Options.clear();
    m_NameOfId.clear();
    m_Columns.clear();
    m_HasMarkRecord = false;
}

// Takes a zero-based column record, not a grid column: grid column 3 is asked for as 2. Null means
// out of range or a column without a map.
const TableLookupMap* TableGrid::GetLookupMap(int column) const {
    return column >= 0 && size_t(column) < m_Maps.size() ? m_Maps[size_t(column)].get() : nullptr;
}

// With five definitions, record 2 is grid column 3, and record 5, the mark record, is grid column
// 0.
int TableGrid::ColumnOfRecord(int record) const {
    if (m_HasMarkRecord && record == int(m_Defs.size()))
        return 0;
    return record + 1;
}

// The inverse of ColumnOfRecord. Column 0 gives -1 as long as no mark record exists, so callers
// must test the result before indexing.
int TableGrid::RecordOfColumn(int column) const {
    if (column == 0)
        return m_HasMarkRecord ? int(m_Defs.size()) : -1;
    return column - 1;
}

void TableGrid::InitGrid(const QString& section, int unused) {
    // Columns have to be added before this point, because the mark record must come last. The flag
    // keeps a repeated call from adding a second one.
    if (!m_HasMarkRecord) {
        CKalveroGrid::AddColumn(section, kMarkCaption, 50, true);
        // The flag is set only if the record really landed right behind those of the definitions;
        // otherwise the mapping between records and grid columns would be wrong.
        m_HasMarkRecord = int(m_Columns.size()) == int(m_Defs.size()) + 1;
    }
    InitHeader(m_Where, 1, m_OrderBy);
    // The layout comes last, so that the header's set-up leaves the stored widths alone.
    CKalveroGrid::InitGrid(section, unused);
    // Hidden columns are set to zero width again here, so they end up hidden whatever width the
    // layout step gave them.
    if (m_pGridCtrl)
        for (size_t i = 0; i < m_Defs.size(); ++i)
            if (m_Defs[i].flags & TableColumnFlag::Hidden)
                m_pGridCtrl->SetColumnWidth(int(i) + 1, 0);
}

int TableGrid::SaveSettings(const QString& section) {
    const int result = CKalveroGrid::SaveSettings(section);
    // Left set, the flag would make the next InitGrid skip the mark record, and RecordOfColumn(0)
    // would name a record that no longer exists.
    m_HasMarkRecord = false;
    return result;
}

void TableGrid::InitHeader(const QString& where, int fixedColumns, const QString& orderBy) {
    m_Where = where;
    m_OrderBy = orderBy;
    // The condition and order are stored before this test, so SelectSql reflects them even without
    // a grid control.
    if (!m_pGridCtrl)
        return;
    // A provisional row count; ReFresh cuts the grid to its header and sizes it by the records it
    // finds.
    m_pGridCtrl->SetRowCount(100);
    m_pGridCtrl->SetColumnCount(int(m_Defs.size()) + 1);
    m_pGridCtrl->SetFixedRowCount(1);
    m_pGridCtrl->SetFixedColumnCount(fixedColumns);
    m_pGridCtrl->SetEditable(!m_ReadOnly);
    m_pGridCtrl->SetHeaderSort(false);
    m_pGridCtrl->SetSingleRowSelection(true);
    SetCellText(0, 0, CMiString::GetLangString(kMarkCaption), kTextFormat);
    for (size_t i = 0; i < m_Defs.size(); ++i) {
        SetCellText(0, int(i) + 1, CMiString::GetLangString(m_Captions[i]), kTextFormat);
        if (m_Defs[i].flags & TableColumnFlag::Hidden)
            m_pGridCtrl->SetColumnWidth(int(i) + 1, 0);
    }
}

// ReFresh reads result field i into definition i, so the select list has to follow the order of
// the definitions.
QString TableGrid::SelectSql() const {
    return TableSelectSql(m_Defs, m_From, m_Where, m_OrderBy);
}

// Grid columns count from 1, so the last valid one equals the number of definitions. The mark
// column, 0, is never editable in this sense, although clicks on it are handled.
bool TableGrid::IsEditableColumn(int col) const {
    return !m_ReadOnly && col >= 1 && size_t(col) <= m_Defs.size() &&
           !(m_Defs[size_t(col) - 1].flags & TableColumnFlag::ReadOnly);
}

// The first matching flag decides: lookup, check box, lap time, then the date and time kinds, and
// plain text for the rest. The column must be 1 or higher, since its definition is found at col -
// 1.
void TableGrid::FillCell(int row, int col, const QString& text) {
    const size_t i = size_t(col) - 1;
    const unsigned flags = m_Defs[i].flags;
    if (flags & TableColumnFlag::Lookup) {
        // The cell type has to be set before the cell is fetched; the options can only be given to
        // a combo cell.
        m_pGridCtrl->SetCellType(row, col, GRID_RUNTIME_CLASS(CGridCellCombo));
        auto* cell = dynamic_cast<CGridCellCombo*>(m_pGridCtrl->GetCell(row, col));
        // An id that has no name in the map shows as empty text.
        const QString shown = m_NameOfId[i].value(text);
        if (cell) {
            cell->SetOptions(m_Options[i]);
            cell->SetStyle(CBS_DROPDOWNLIST);
        }
        SetCellText(row, col, shown, kTextFormat);
    } else if (flags & TableColumnFlag::CheckBox) {
        // The state of a check box lives in the item data and the picture, not in the cell's text.
        // Empty or non-numeric text converts to 0 and shows as unchecked.
        SetChecked(row, col, text.toInt() != 0);
        m_pGridCtrl->SetItemState(row, col, GVIS_READONLY | GVIS_FIXED);
    } else if (flags & TableColumnFlag::LapTime) {
        SetCellText(row, col, FormatLapTime(text.toInt(), ShowLaptimeTime, 0, 1), kTextFormat);
    } else if (flags & (TableColumnFlag::Time | TableColumnFlag::DateTime | TableColumnFlag::Date)) {
        MiCDateTime time;
        // If several of these flags are set, Time wins over DateTime and DateTime over Date. The
        // same precedence is used below when the text is built.
        const auto mode = (flags & TableColumnFlag::Time)       ? MiCDateTime::TimeOnly
                          : (flags & TableColumnFlag::DateTime) ? MiCDateTime::DateAndTime
                                                                : MiCDateTime::DateOnly;
        QString shown;
        // An empty or unparsable value leaves the cell blank instead of showing the raw text.
        if (!text.isEmpty() && time.SetAsDateTime(text, mode))
            shown = (flags & TableColumnFlag::Time) ? time.GetAsTimeString()
                    : (flags & TableColumnFlag::DateTime)
                        ? time.GetAsDateString() + " " + time.GetAsTimeString()
                        : time.GetAsDateString();
        SetCellText(row, col, shown, kTextFormat);
    } else {
        SetCellText(row, col, text, kTextFormat);
    }
}

// Passes on each place a cell's value can come from: its text, its check state and the column's
// lookup map. The flags are handed along to choose between them.
TableCellValue TableGrid::CellValue(int row, size_t i) const {
    const int col = int(i) + 1;
    return TableValueOfCell(m_Defs[i].flags, m_pGridCtrl->GetItemText(row, col), IsChecked(row, col),
                            m_Maps[i].get());
}

// Compares values in the form a save would write, not the texts on screen. A row without
// remembered values, or a cell whose remembered text was no valid value, counts as changed.
bool TableGrid::CellChanged(int row, size_t i) const {
    const TableRowHeadCell* head = RowHead(row);
    if (!head || i >= head->filled.size() || !head->filled[i].known)
        return true;
    return head->filled[i].value != CellValue(row, i).value;
}

// Null for a row that has not gone through StartRow; callers then treat the row as having no
// remembered values.
TableRowHeadCell* TableGrid::RowHead(int row) const {
    return dynamic_cast<TableRowHeadCell*>(m_pGridCtrl->GetCell(row, 0));
}

void TableGrid::StartRow(int row) {
    if (!RowHead(row))
        m_pGridCtrl->SetCellType(row, 0, GRID_RUNTIME_CLASS(TableRowHeadCell));
    // The head is fetched anew because setting the cell type may just have put another cell in its
    // place.
    if (TableRowHeadCell* head = RowHead(row))
        head->filled.clear();
    m_pGridCtrl->SetItemImage(row, 0, kImageUnmarked);
    m_pGridCtrl->SetItemData(row, 0, 0);
    m_pGridCtrl->SetItemState(row, 0, GVIS_READONLY | GVIS_FIXED);
}

// Must run after the cells of the row are filled. The value is taken back from the cell as
// displayed, not from the database text, so precision lost in formatting does not later look like
// an edit by the user.
void TableGrid::RememberRow(int row) {
    TableRowHeadCell* head = RowHead(row);
    if (!head)
        return;
    head->filled.assign(m_Defs.size(), {});
    for (size_t i = 0; i < m_Defs.size(); ++i) {
        const TableCellValue v = CellValue(row, i);
        head->filled[i] = {m_pGridCtrl->GetItemText(row, int(i) + 1), v.value, v.ok};
    }
}

// Builds the options and names once per reload, so filling a cell is a single hash lookup however
// many rows there are.
bool TableGrid::PrepareLookups() {
    for (size_t i = 0; i < m_Defs.size(); ++i)
        if (m_Defs[i].flags & TableColumnFlag::Lookup) {
            if (!m_Maps[i])
                return false;
            QStringList options;
            QHash<QString, QString> names;
            for (const auto& [name, id] : *m_Maps[i]) {
                options << QString::fromStdString(name);
                const QString key = QString::fromStdString(id);
                // If Blue and Red both map to id 7, Blue comes first in the walk and is what a
                // stored 7 shows.
                if (!names.contains(key))
                    names.insert(key, options.back());
            }
            m_Options[i] = options;
            m_NameOfId[i] = std::move(names);
        }
    return true;
}

bool TableGrid::ReFresh() {
    // The lookups are checked before the grid is touched, so a column without its map leaves the
    // present rows in place.
    if (!m_pGridCtrl || !m_pDB || !PrepareLookups())
        return false;
    // From here the old rows, their marks and unsaved edits are gone, even if the query then
    // fails.
    m_pGridCtrl->SetRowCount(1);
    int row = 1;
    try {
        CKalveroRecord rs(m_pDB);
        if (rs.Open(SelectSql(), true)) {
            const int rows = int(rs.GetRowCount());
            m_pGridCtrl->SetRowCount(rows + m_pGridCtrl->GetFixedRowCount());
            for (; !rs.IsEOF(); rs.MoveNext(), ++row) {
                StartRow(row);
                for (size_t i = 0; i < m_Defs.size(); ++i) {
                    QString text;
                    rs.GetFieldValue(short(i), text);
                    FillCell(row, int(i) + 1, text);
                }
                // Taken before the user can reach the row, so later comparisons are against what
                // was loaded.
                RememberRow(row);
            }
        }
    } catch (const CDBException& e) {
        ShowError();
        return false;
    }
    // Colouring follows the filling because it adjusts the state bits that FillCell and StartRow
    // have set.
    ColourCells(1, kReadOnlyBk, kReadOnlyText, int(m_Defs.size()) + 1);
    FitColumns();
    Refresh();
    return true;
}

// The column count includes the mark column, which itself is left alone: for nine rule columns
// callers pass 10 and columns 1 to 9 are coloured. Columns without a definition count as
// read-only.
void TableGrid::ColourCells(int firstRow, COLORREF readOnlyBk, COLORREF readOnlyText, int columns) {
    IniFile* app = ProgramProfile();
    const COLORREF bk = app ? Get_BKColor(app) : RGB(255, 255, 255);
    const COLORREF fg = app ? Get_TextColor(app) : RGB(0, 0, 0);
    const int last = std::min(columns, m_pGridCtrl->GetColumnCount());
    for (int row = firstRow; row < m_pGridCtrl->GetRowCount(); ++row)
        for (int col = 1; col < last; ++col) {
            const unsigned state = m_pGridCtrl->GetItemState(row, col);
            if (IsEditableColumn(col)) {
                // Only the read-only bit is changed, so the cell's other state bits survive.
                m_pGridCtrl->SetItemState(row, col, state & ~GVIS_READONLY);
                m_pGridCtrl->SetItemBkColour(row, col, bk);
                m_pGridCtrl->SetItemFgColour(row, col, fg);
            } else {
                m_pGridCtrl->SetItemBkColour(row, col, readOnlyBk);
                m_pGridCtrl->SetItemFgColour(row, col, readOnlyText);
                m_pGridCtrl->SetItemState(row, col, state | GVIS_READONLY);
            }
        }
}

void TableGrid::FitColumns() {
    // Font metrics need a running GUI application, so without one the widths stay as they are.
    if (!bColumnAutoSize || !QGuiApplication::instance())
        return;
    // Every cell shares the grid's font. Each column's widest texts are found by the advance of
    // their characters (one measure per character), and only those cells and the header are
    // sized as the grid sizes cells (margins, pictures, the list button).
    const QFontMetrics metrics(m_pGridCtrl->font());
    // Latin-1 characters are looked up in a table: a hash per character costs more than the rest.
    std::array<int, 256> latin1;
    latin1.fill(-1);
    QHash<QChar, int> advance;
    // Sums single character widths, which ignores kerning and cell decoration. It is good enough
    // to rank texts, not to set a width.
    auto approximate = [&](const QString& text) {
        int w = 0;
        for (QChar c : text) {
            if (c.unicode() < latin1.size()) {
                int& known = latin1[c.unicode()];
                if (known < 0)
                    known = metrics.horizontalAdvance(c);
                w += known;
                continue;
            }
            auto found = advance.constFind(c);
            if (found == advance.constEnd())
                found = advance.insert(c, metrics.horizontalAdvance(c));
            w += *found;
        }
        return w;
    };
    // Because the ranking is approximate, the three best texts of each column are measured exactly
    // instead of trusting the first.
    constexpr int kCandidates = 3;
    for (int col = 0; col < m_pGridCtrl->GetColumnCount(); ++col) {
        const int r = RecordOfColumn(col);
        const bool hiddenFlag = col >= 1 && size_t(col) <= m_Defs.size() &&
                                (m_Defs[size_t(col) - 1].flags & TableColumnFlag::Hidden);
        // A column that has no layout record is taken as shown.
        const bool shown = r < 0 || r >= GetColumnRecordCount() || m_Columns[size_t(r)].show;
        // A column of zero width is skipped too, as fitting it would make it visible again.
        if (hiddenFlag || !shown || m_pGridCtrl->GetColumnWidth(col) <= 0)
            continue;
        std::vector<std::pair<int, int>> widest; // (approximate width, row), widest first
        for (int row = m_pGridCtrl->GetFixedRowCount(); row < m_pGridCtrl->GetRowCount(); ++row) {
            const int w = approximate(m_pGridCtrl->GetItemText(row, col));
            // With widths 40, 70, 55 and then 60, the list goes from 70, 55, 40 to 70, 60, 55. A
            // text no wider than the last entry of a full list costs no sort.
            if (widest.size() < kCandidates || w > widest.back().first) {
                widest.emplace_back(w, row);
                std::sort(widest.begin(), widest.end(), std::greater<>());
                if (widest.size() > kCandidates)
                    widest.pop_back();
            }
        }
        // Added after the candidates are chosen, so the header is always measured and never pushes
        // out a data row.
        widest.emplace_back(0, 0); // the header
        int width = -1;
        for (const auto& [approx, row] : widest)
            if (CGridCellBase* cell = m_pGridCtrl->GetCell(row, col))
                width = std::max(width, cell->GetCellExtent(nullptr).width());
        if (width >= 0)
            m_pGridCtrl->SetColumnWidth(col, width);
    }
}

bool TableGrid::IsChecked(int row, int col) const {
    return m_pGridCtrl->GetItemData(row, col) != 0;
}

// Data and picture must change together: the data is what gets saved, the picture is what the user
// sees.
void TableGrid::SetChecked(int row, int col, bool on) {
    m_pGridCtrl->SetItemData(row, col, on ? 1 : 0);
    m_pGridCtrl->SetItemImage(row, col, on ? kImageOn : kImageOff);
}

bool TableGrid::IsRowMarked(int row) const {
    return m_pGridCtrl && m_pGridCtrl->GetItemData(row, 0) != 0;
}

void TableGrid::MarkRow(int row, bool marked) {
    m_pGridCtrl->SetItemData(row, 0, marked ? 1 : 0);
    m_pGridCtrl->SetItemImage(row, 0, marked ? kImageMarked : kImageUnmarked);
}

bool TableGrid::IsAnyRowMarked() const {
    return CountMarkedRows() > 0;
}

bool TableGrid::HasUnsavedEdits() const {
    if (!m_pGridCtrl)
        return false;
    // An open editor counts even when its row carries no mark. The focus cell is tested for
    // validity first, since the grid may have none.
    const CCellID focus = m_pGridCtrl->GetFocusCell();
    return IsAnyRowMarked() ||
           (m_pGridCtrl->IsValid(focus.row, focus.col) && m_pGridCtrl->IsItemEditing(focus.row, focus.col));
}

int TableGrid::CountMarkedRows() const {
    if (!m_pGridCtrl)
        return 0;
    int count = 0;
    for (int row = 1; row < m_pGridCtrl->GetRowCount(); ++row)
        count += IsRowMarked(row) ? 1 : 0;
    return count;
}

// The marks select rows for Delete as well as Update. Update still leaves out cells that have not
// changed, whereas Delete takes the whole row.
void TableGrid::MarkAllRows() {
    if (!m_pGridCtrl)
        return;
    for (int row = 1; row < m_pGridCtrl->GetRowCount(); ++row)
        MarkRow(row, true);
    Refresh();
}

void TableGrid::UnmarkAllRows() {
    if (!m_pGridCtrl)
        return;
    for (int row = 1; row < m_pGridCtrl->GetRowCount(); ++row)
        MarkRow(row, false);
    Refresh();
}

// The table is not compared, so in a join where two tables share a field name the column added
// first is found.
int TableGrid::GetColumnIndex(const QString& field) const {
    for (size_t i = 0; i < m_Defs.size(); ++i)
        if (m_Defs[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return int(i) + 1;
    return -1;
}

void TableGrid::OnClickCell(int row, int col) {
    if (!m_pGridCtrl || row <= 0 || m_ReadOnly || row >= m_pGridCtrl->GetRowCount() || col < 0 ||
        col >= m_pGridCtrl->GetColumnCount())
        return;
    if (col == 0) {
        MarkRow(row, !IsRowMarked(row));
    } else if (IsEditableColumn(col)) {
        // Marking happens on the way into the cell, before a value changes, and is not undone if
        // the value stays the same. Only the mark column toggles a mark.
        MarkRow(row, true);
        const unsigned flags = m_Defs[size_t(col) - 1].flags;
        if (flags & TableColumnFlag::CheckBox) {
            const bool exclusive = flags & TableColumnFlag::Exclusive;
            if (IsChecked(row, col)) {
                // An exclusive box cannot be cleared by clicking it; it is cleared when another
                // row takes the check.
                if (!exclusive)
                    SetChecked(row, col, false);
            } else {
                if (exclusive)
                    for (int other = 1; other < m_pGridCtrl->GetRowCount(); ++other)
                        if (other != row && IsChecked(other, col)) {
                            // The row that loses its check is marked too, or the save would leave
                            // it checked in the database. With row 2 checked, a click in row 5
                            // clears and marks row 2, then checks row 5.
                            MarkRow(other, true);
                            SetChecked(other, col, false);
                        }
                SetChecked(row, col, true);
            }
        }
    } else {
        return;
    }
    Refresh();
}

// Starting an edit counts as a click, which marks the row so that Update will pick up what is
// typed.
bool TableGrid::OnBeginEdit(int row, int col) {
    OnClickCell(row, col);
    return true;
}

// Every text is accepted here; Update checks the values of marked rows before it writes.
bool TableGrid::OnEndEdit(int, int) {
    return true;
}

std::vector<QString> TableGrid::RowTexts(int row) const {
    std::vector<QString> texts;
    for (size_t i = 0; i < m_Defs.size(); ++i)
        texts.push_back(m_pGridCtrl->GetItemText(row, int(i) + 1));
    return texts;
}

std::vector<QString> TableGrid::KeyTexts(int row) const {
    std::vector<QString> texts = RowTexts(row);
    // A row with no remembered values keeps its texts from the screen. For a loaded row whose key
    // cell was changed from 12 to 15, the result still holds 12.
    if (const TableRowHeadCell* head = RowHead(row))
        for (size_t i = 0; i < m_Defs.size() && i < head->filled.size(); ++i)
            if (m_Defs[i].key)
                texts[i] = head->filled[i].text;
    return texts;
}

// Must be called from inside a catch block, because it reports the exception being handled at that
// moment.
void TableGrid::ShowError() const {
    ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONERROR);
}

void TableGrid::ShowNotANumber(size_t i, int row) const {
    KMessageBox(CMiString::GetLangString(24101) + " " + CMiString::GetLangString(m_Captions[i]) + ", " +
                    CMiString::GetLangString(24102) + " " + QString::number(row),
                MessageBox::MB_OK | MessageBox::MB_ICONERROR);
}

// Works in three steps: build every statement, run them in one transaction, then notify and
// reload. An invalid value or a failed transaction returns before the reload, so the user's marks
// and edits stay on screen.
bool TableGrid::Update() {
    if (!m_pGridCtrl || !m_pDB)
        return false;
    for (size_t i = 0; i < m_Defs.size(); ++i)
        if ((m_Defs[i].flags & TableColumnFlag::Lookup) && !m_Maps[i])
            return false;
    // Upper case and the set merge different spellings of one table, and the comparisons with
    // fixed names below rely on it. Tables with only read-only columns are left out.
    std::set<QString> tables;
    for (const auto& c : m_Defs)
        if (!(c.flags & TableColumnFlag::ReadOnly))
            tables.insert(c.table.toUpper());
    // Every value is read and checked before the first statement.
    std::vector<BoundSql> statements;
    std::vector<int> rowsWritten;
    std::set<int> savedRows;
    QStringList written;
    // For tables PARTICIPANT and PERSON and marked rows 2 and 5, the order is PARTICIPANT 2 and 5,
    // then PERSON 2 and 5, less any row that yields no statement.
    for (const QString& table : tables) {
        bool any = false;
        for (int row = 1; row < m_pGridCtrl->GetRowCount(); ++row) {
            if (!IsRowMarked(row))
                continue;
            std::vector<std::optional<QString>> values(m_Defs.size());
            const std::vector<QString> texts = KeyTexts(row);
            // A cell the user left alone is not written: it may hold what another program saved
            // since this grid was filled. Its column is read-only for this row's statement.
            std::vector<TableColumnDef> columns = m_Defs;
            for (size_t i = 0; i < m_Defs.size(); ++i) {
                const auto& c = m_Defs[i];
                // Key columns are never written, only used to find the row. The comparison is
                // non-zero for a column of another table, which gets its turn in that table's
                // pass.
                if (c.key || (c.flags & TableColumnFlag::ReadOnly) ||
                    c.table.compare(table, Qt::CaseInsensitive))
                    continue;
                const TableCellValue v = CellValue(row, i);
                // One bad value stops the whole save, not just its row; nothing has been sent to
                // the database yet.
                if (!v.ok) {
                    ShowNotANumber(i, row);
                    return false;
                }
                values[i] = v.value;
                if (!CellChanged(row, i))
                    columns[i].flags |= TableColumnFlag::ReadOnly;
            }
            BoundSql update = TableUpdateSql(columns, table, values, texts);
            if (update.sql.isEmpty())
                continue;
            statements.push_back(std::move(update));
            savedRows.insert(row);
            any = true;
            if (table == "PERSON")
                rowsWritten.push_back(row);
        }
        if (any)
            written << table;
    }
    std::vector<BoundSql> personStamps;
    if (!rowsWritten.empty()) {
        // The condition is asked for once and shared by the PERSON rows of this save.
        const QString condition =
            m_pMainWindow ? m_pMainWindow->BuildActivityRefreshCondition(4, nullptr) : QString();
        for (int row : rowsWritten) {
            BoundSql touch = PersonParticipantsEditedSql(m_Defs, KeyTexts(row), condition);
            if (!touch.sql.isEmpty())
                personStamps.push_back(std::move(touch));
        }
    }
    if (!statements.empty()) {
        // The participant stamps join the same transaction behind the updates, so they are kept or
        // dropped together with them.
        for (auto& touch : personStamps)
            statements.push_back(std::move(touch));
        if (!RunAll(statements))
            return false;
        // A view that refills only some rows keeps the rest: a saved row holds what it was
        // filled with now, so a second save before the refill writes it no more.
        for (const int row : savedRows) {
            RememberRow(row);
            MarkRow(row, false);
        }
        // The rows are already committed here, so a failure is shown but does not make the save
        // count as failed.
        try {
            StampAfterSave(written, rowsWritten);
        } catch (const CDBException& e) {
            ShowError();
        }
    }
    // Also reached when no statement was needed: the reload then just clears the marks, and the
    // result tells whether the reload worked.
    return ReFresh();
}

bool TableGrid::RunAll(const std::vector<BoundSql>& statements) {
    try {
        ExecuteInTransaction(m_pDB, statements);
    } catch (const CDBException& e) {
        ShowError();
        return false;
    }
    return true;
}

// Names are matched exactly, so they must be in upper case, as Update passes them. A table not
// listed here gets no stamp of its own, but the main window is still told to reload.
void TableGrid::StampAfterSave(const QStringList& tables, const std::vector<int>&) {
    for (const QString& t : tables) {
        if (t == "PARTICIPANT" || t == "PERSON")
            m_pDB->TimeToRefreshItem("U_PARTICIPANT", nullptr);
        else if (t == "LAP")
            m_pDB->TimeToRefreshItem("LAP", nullptr);
        else if (t == "ACTIVITY")
            m_pDB->TimeToRefreshItem("U_ACTIVITY", nullptr);
        else if (t == "TRANSPONDER")
            m_pDB->TimeToRefreshItem("U_TRANSPONDER", nullptr);
    }
    if (m_pMainWindow)
        PostMessageTo(m_pMainWindow, kReloadAllMessage, 0, 0);
}

// Deletes from m_TableName only, even when the rows come from a join, and finds each row by its
// key as loaded. With nothing marked it simply reloads.
bool TableGrid::Delete() {
    if (m_ReadOnly || !m_pGridCtrl || !m_pDB)
        return false;
    std::vector<BoundSql> statements;
    for (int row = 1; row < m_pGridCtrl->GetRowCount(); ++row)
        if (IsRowMarked(row)) {
            BoundSql del = TableDeleteSql(m_Defs, m_TableName, KeyTexts(row));
            if (!del.sql.isEmpty())
                statements.push_back(std::move(del));
        }
    if (!statements.empty() && !RunAll(statements))
        return false;
    return ReFresh();
}

// The new row is written to the database at once and appears through the reload, not as an unsaved
// grid row. When no statement can be built, nothing is reloaded.
bool TableGrid::Insert() {
    const QString sql = TableInsertSql(m_Defs, m_TableName);
    return !sql.isEmpty() && InsertThenReFresh(BoundSql{sql, {}});
}

bool TableGrid::InsertThenReFresh(const std::optional<BoundSql>& insert) {
    if (m_ReadOnly || !m_pDB)
        return false;
    const bool written = !insert || RunAll({*insert});
    // ReFresh stands first on purpose: in the other order a failed insert would skip the reload.
    // The reload drops unsaved edits in other rows.
    return ReFresh() && written;
}

// Rule i goes to grid row i + 1, and the two methods below rely on that position. The values are
// not remembered as loaded, since rules are not saved through Update.
bool TableGrid::SetStartPosArray(const std::vector<GenerateStartPos>& rules) {
    if (!m_pGridCtrl)
        return true;
    m_pGridCtrl->SetRowCount(int(rules.size()) + m_pGridCtrl->GetFixedRowCount());
    if (m_pGridCtrl->GetColumnCount() < kStartPosColumns + 1)
        m_pGridCtrl->SetColumnCount(kStartPosColumns + 1);
    for (size_t i = 0; i < rules.size(); ++i) {
        const int row = int(i) + 1;
        const GenerateStartPos& r = rules[i];
        StartRow(row);
        // A rule with AutoId 0 starts out marked, so GetGenerateStartPos reads it back even if the
        // user does not touch it.
        MarkRow(row, r.AutoId == 0);
        // This order fixes columns 1 to 7 and must match the indexes GetGenerateStartPos uses.
        const int numbers[] = {r.AutoId,          r.activitySource, r.startPosMin,     r.startPosMax,
                               r.startPosBetween, r.resultMin,      r.resultPosBetween};
        for (int c = 0; c < 7; ++c)
            SetCellText(row, c + 1, QString::number(numbers[c]), kTextFormat);
        SetChecked(row, 8, r.locked);
        SetChecked(row, 9, r.debutantLast);
    }
    ColourCells(1, kRuleReadOnlyBk, kRuleReadOnlyText, kStartPosColumns + 1);
    FitColumns();
    Refresh();
    return true;
}

bool TableGrid::GetGenerateStartPos(std::vector<GenerateStartPos>& rules) const {
    if (!m_pGridCtrl)
        return true;
    // Work is done on a copy, so a bad number in a later row cannot leave the caller's rules half
    // updated.
    std::vector<GenerateStartPos> out = rules;
    for (int row = 1; row < m_pGridCtrl->GetRowCount(); ++row) {
        // Edits in an unmarked row are ignored; its rule stays as the caller passed it.
        if (!IsRowMarked(row))
            continue;
        int numbers[7];
        for (int c = 0; c < 7; ++c) {
            const auto n = WholeNumber(m_pGridCtrl->GetItemText(row, c + 1));
            if (!n)
                return false;
            numbers[c] = *n;
        }
        GenerateStartPos rule(numbers[0]);
        rule.activitySource = numbers[1];
        rule.startPosMin = numbers[2];
        rule.startPosMax = numbers[3];
        rule.startPosBetween = numbers[4];
        rule.resultMin = numbers[5];
        rule.resultPosBetween = numbers[6];
        rule.locked = IsChecked(row, 8);
        rule.debutantLast = IsChecked(row, 9);
        // A row within the list replaces the rule at its position, and one beyond the end is
        // appended. With two rules and rows 2 and 4 marked, row 2 replaces the second rule and row
        // 4 becomes the third.
        if (out.size() >= size_t(row))
            out[size_t(row) - 1] = rule;
        else
            out.push_back(rule);
    }
    rules = std::move(out);
    return true;
}

// Drops rules by position: of three rules with row 2 marked, the first and third remain. The grid
// is not changed, so its rows no longer line up with the rules until SetStartPosArray shows them
// again.
bool TableGrid::EraseMarkedRows(std::vector<GenerateStartPos>& rules) const {
    if (!m_pGridCtrl)
        return true;
    std::vector<GenerateStartPos> kept;
    for (size_t i = 0; i < rules.size(); ++i) {
        const int row = int(i) + 1;
        // A rule that has no grid row is kept.
        if (row < m_pGridCtrl->GetRowCount() && IsRowMarked(row))
            continue;
        kept.push_back(rules[i]);
    }
    rules = std::move(kept);
    return true;
}
