/*
 * Joins a list view's column records, its grid window and the stored window settings. AddColumn
 * gathers the records, InitGrid applies them to the grid, and SaveSettings writes them back and
 * empties the list, so the three belong in that order. The shown activity is held as an id that
 * ReFreshActivity sets and GetCurrentActivity looks up. SetCellText collects the range of changed
 * rows, which UpdateWindow repaints and Refresh discards. The grid window may be null, and most
 * methods then do nothing or give an empty answer.
 */
#include "quorlap/views/kalverogrid.h"

#include "keldra/db/kalverodb.h"
#include "keldra/model/activity.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/inifile.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/programprofile.h"

#include <algorithm>

namespace {
const QString kColumnAutoSize = QStringLiteral("ColumnAutoSize");
const QString kRowAutoSize = QStringLiteral("RowAutoSize");
const QString kHideFixedRows = QStringLiteral("HideFixedRows");
const QString kEnableScrollBar = QStringLiteral("EnableScrollBar");
const QString kRowSize = QStringLiteral("RowSize");
// Narrower columns are not written, so the width stored earlier survives a column dragged almost
// shut.
constexpr int kMinSavedWidth = 21;
} // namespace

CKalveroGrid::CKalveroGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid)
    : m_pDB(db), m_pMainWindow(mainWindow), m_pGridCtrl(grid), m_pProfile(ProgramProfile()) {}

CKalveroGrid::~CKalveroGrid() = default;

// Looked up by id on each call and not kept as a pointer, so callers must be ready for null when
// the activity is no longer found.
Activity* CKalveroGrid::GetCurrentActivity() const {
    if (m_CurrentActivityId <= 0 || !m_pMainWindow)
        return nullptr;
    return m_pMainWindow->pFindActivity(m_CurrentActivityId, false);
}

// The record's name forms the keys, as in name + "_Width", and the defaults apply where nothing is
// stored. A caption with id 0 adds no record, so the records after it move up by one.
bool CKalveroGrid::AddColumn(const QString& section, int captionId, int defaultWidth, bool defaultShow) {
    ColumnRecord record(CMiString::GetTranslated(captionId));
    if (record.id == 0)
        return false;
    const WindowProfile profile(m_pProfile, section);
    record.width = profile.GetInt(record.name + "_Width", defaultWidth);
    record.show = profile.GetInt(record.name + "_Show", defaultShow ? 1 : 0) != 0;
    m_Columns.push_back(record);
    return true;
}

// Needs the records from AddColumn; without them only the general settings are applied. Each
// setting falls back to a present or default value, so a first start without stored values works
// too.
void CKalveroGrid::InitGrid(const QString& section, int) {
    if (!m_pGridCtrl)
        return;
    try {
        if (m_pProfile) {
            const WindowProfile profile(m_pProfile, section);
            SetColumnAutoSize(profile.GetInt(kColumnAutoSize, bColumnAutoSize ? 1 : 0) != 0);
            SetRowAutoSize(profile.GetInt(kRowAutoSize, bRowAutoSize ? 1 : 0) != 0);
            SetHideFixedRows(profile.GetInt(kHideFixedRows, GetHideFixedRows() ? 1 : 0) != 0);
            SetEnableScrollBar(profile.GetInt(kEnableScrollBar, GetDefaultEnableScrollBar() ? 1 : 0) != 0);
            // Read after the switches above have been set. It is the height used when rows size
            // themselves or the stored size is 0; with row sizing off and a stored 24, the rows
            // become 24 high.
            const int stored = m_pGridCtrl->GetStoredRowHeight();
            const int rowSize = bRowAutoSize ? 0 : profile.GetInt(kRowSize, GetDefaultRowSize());
            m_pGridCtrl->SetRowHeight(0, rowSize != 0 ? rowSize : stored);
        }
        if (m_Columns.empty())
            return;
        int columns = 0;
        // The highest column decides, not the number of records: records in columns 0, 1 and 4
        // need five columns.
        for (int i = 0; i < GetColumnRecordCount(); ++i)
            columns = std::max(columns, ColumnOfRecord(i) + 1);
        m_pGridCtrl->SetColumnCount(columns);
        // The captions go into the lowest fixed row. Without fixed rows this is -1 and no caption
        // is written.
        const int captionRow = m_pGridCtrl->GetFixedRowCount() - 1;
        for (int i = 0; i < GetColumnRecordCount(); ++i) {
            const ColumnRecord& record = m_Columns[size_t(i)];
            const int col = ColumnOfRecord(i);
            if (captionRow >= 0)
                SetCellText(captionRow, col, record.text,
                            TextFormat::DT_SINGLELINE | TextFormat::DT_NOCLIP | TextFormat::DT_NOPREFIX);
            // Hidden columns get width 0 in both modes. A shown column takes its stored width only
            // when automatic sizing is off, since sizing would override it.
            if (!record.show)
                m_pGridCtrl->SetColumnWidth(col, 0);
            else if (!bColumnAutoSize)
                m_pGridCtrl->SetColumnWidth(col, record.width);
        }
    } catch (const std::bad_alloc&) {
        KELDRA_LOG(QStringLiteral("CKalveroGrid::InitGrid out of memory"), DebugLevel::Always);
    }
}

// Works in two passes: the grid's present widths go into the records first, then the records go to
// the profile. A hidden column is 0 wide in the grid, so its record keeps the last width it had.
int CKalveroGrid::SaveSettings(const QString& section) {
    if (m_pGridCtrl)
        for (int col = 0; col < m_pGridCtrl->GetColumnCount(); ++col) {
            const int r = RecordOfColumn(col);
            if (r >= 0 && r < GetColumnRecordCount() && m_Columns[size_t(r)].show)
                m_Columns[size_t(r)].width = m_pGridCtrl->GetColumnWidth(col);
        }
    const WindowProfile profile(m_pProfile, section);
    for (const ColumnRecord& record : m_Columns) {
        if (record.show && record.width >= kMinSavedWidth)
            profile.WriteInt(record.name + "_Width", record.width);
        profile.WriteInt(record.name + "_Show", record.show ? 1 : 0);
    }
    if (m_pProfile && m_pGridCtrl) {
        // An automatic height is not stored, so the last height set by hand is still there when
        // row sizing is turned off.
        if (!bRowAutoSize && m_pGridCtrl->GetRowCount() > 0)
            profile.WriteInt(kRowSize, m_pGridCtrl->GetUsedRowHeight());
        profile.WriteInt(kRowAutoSize, bRowAutoSize ? 1 : 0);
        profile.WriteInt(kColumnAutoSize, bColumnAutoSize ? 1 : 0);
        profile.WriteInt(kHideFixedRows, GetHideFixedRows() ? 1 : 0);
        profile.WriteInt(kEnableScrollBar, GetEnableScrollBar() ? 1 : 0);
    }
    // From here on the view has no columns to offer: InitGrid stops early and the popup menu gets
    // no grid entries until AddColumn has run again.
    m_Columns.clear();
    return 0;
}

// With the database closed the current id stays as it is. With it open, an activity that can no
// longer be found resets the id to 0 through ReFreshActivity.
bool CKalveroGrid::ReFresh() {
    KELDRA_LOG(QStringLiteral("CKalveroGrid::ReFresh"), DebugLevel::Program);
    if (!m_pDB || !m_pDB->IsOpen())
        return false;
    return ReFreshActivity(GetCurrentActivity());
}

// Subclasses can rely on the answer: true means the id is above 0 and belongs to a valid activity,
// false means it has been cleared.
bool CKalveroGrid::ReFreshActivity(Activity* activity) {
    KELDRA_LOG(QStringLiteral("CKalveroGrid::ReFreshActivity"), DebugLevel::Program);
    if (activity && activity->IsValid() && activity->AutoId > 0) {
        m_CurrentActivityId = activity->AutoId;
        return true;
    }
    m_CurrentActivityId = 0;
    return false;
}

// The header rows stay; only the data rows go.
void CKalveroGrid::Clear() {
    m_CurrentActivityId = 0;
    if (m_pGridCtrl)
        SetRowCount(m_pGridCtrl->GetFixedRowCount());
}

bool CKalveroGrid::Debug() {
    OutPutToDebugFile(LogSourceName(__FILE__), __LINE__,
                      QStringLiteral("CKalveroGrid::Debug() bRowAutoSize(%1) bColumnAutoSize(%2) m_nRows(%3)")
                          .arg(bRowAutoSize)
                          .arg(bColumnAutoSize)
                          .arg(m_nRows),
                      DebugLevel::Dump, 0);
    return m_pGridCtrl ? m_pGridCtrl->Debug() : true;
}

void CKalveroGrid::FillPopupMenu(MenuEntries& menu) const {
    if (!m_pGridCtrl || m_Columns.empty())
        return;
    menu.push_back({});
    menu.push_back({WindowCommand::GridScrollBars, CMiString::GetLangString(1997, "Rullningslistor"),
                    GetEnableScrollBar()});
    menu.push_back({WindowCommand::GridHideFixedRows, CMiString::GetLangString(1998, "Dölj fixerade rader"),
                    GetHideFixedRows()});
    menu.push_back({WindowCommand::GridRowAutoSize,
                    CMiString::GetLangString(1999, "Anpassa rader automatiskt"), bRowAutoSize});
    menu.push_back({WindowCommand::GridColumnAutoSize,
                    CMiString::GetLangString(2000, "Anpassa kolumner automatiskt"), bColumnAutoSize});
    menu.push_back({});
    for (int i = 0; i < GetColumnRecordCount(); ++i) {
        const ColumnRecord& record = m_Columns[size_t(i)];
        // The record's index is added to the first command id, and OnGridCommand subtracts it
        // again, so the records must not change order while the menu is open. A column dragged to
        // width 0 is shown without its tick.
        menu.push_back({WindowCommand::GridFirstColumn + i, record.text,
                        record.show && m_pGridCtrl->GetColumnWidth(ColumnOfRecord(i)) > 0});
    }
}

// Each command flips the present state, so the ticks set in FillPopupMenu and the effect here have
// to use the same tests.
void CKalveroGrid::OnGridCommand(int id) {
    if (!m_pGridCtrl)
        return;
    switch (id) {
    case WindowCommand::GridScrollBars:
        SetEnableScrollBar(!GetEnableScrollBar());
        break;
    case WindowCommand::GridHideFixedRows:
        SetHideFixedRows(!GetHideFixedRows());
        // The header rows take their new height at once.
        m_pGridCtrl->SetRowHeight(0, m_pGridCtrl->GetUsedRowHeight());
        break;
    case WindowCommand::GridRowAutoSize:
        SetRowAutoSize(!bRowAutoSize);
        break;
    case WindowCommand::GridColumnAutoSize:
        SetColumnAutoSize(!bColumnAutoSize);
        break;
    default:
        if (id >= WindowCommand::GridFirstColumn && id <= WindowCommand::GridLastColumn) {
            const int i = id - WindowCommand::GridFirstColumn;
            // The range of column commands can be wider than the list, so an id without a record
            // is ignored.
            if (i < GetColumnRecordCount()) {
                ColumnRecord& record = m_Columns[size_t(i)];
                const int col = ColumnOfRecord(i);
                // Width counts as well as the flag. A column with record width 80 that was dragged
                // to 0 is not visible, so choosing it sets show to true and brings back 80 instead
                // of hiding it a second time.
                const bool visible = record.show && m_pGridCtrl->GetColumnWidth(col) > 0;
                record.show = !visible;
                m_pGridCtrl->SetColumnWidth(col, record.show ? record.width : 0);
            }
        }
        break;
    }
    // Does nothing unless automatic column sizing is on, which may just have been switched on
    // above.
    AutoSizeColumns(0);
    Refresh();
}

void CKalveroGrid::MakeReadOnly() {
    if (!m_pGridCtrl)
        return;
    m_pGridCtrl->SetEditable(false);
    m_pGridCtrl->SetTrackFocusCell(false);
    m_pGridCtrl->SetFrameFocusCell(false);
}

void CKalveroGrid::ShowWindow(bool show) {
    if (m_pGridCtrl)
        m_pGridCtrl->setVisible(show);
}

void CKalveroGrid::EndEditing() {
    if (m_pGridCtrl)
        m_pGridCtrl->EndEditing();
}

bool CKalveroGrid::SetItem(const GV_ITEM* item) {
    return m_pGridCtrl && m_pGridCtrl->SetItem(item);
}

// Marks the row only if text or format really differ, so filling a grid with the same values
// causes no repaint. The comparison has to come before SetItem, which replaces the old content.
void CKalveroGrid::SetCellText(int row, int col, const QString& text, unsigned format) {
    if (m_pGridCtrl && m_pGridCtrl->IsValid(row, col) &&
        (m_pGridCtrl->GetItemText(row, col) != text || m_pGridCtrl->GetItemFormat(row, col) != format)) {
        // A last row below the first means the range is empty, and the new row then starts it.
        // Changes in rows 5, 2 and 9 make the range 5 to 5, then 2 to 5, then 2 to 9.
        m_FirstChangedRow = m_LastChangedRow < m_FirstChangedRow ? row : std::min(m_FirstChangedRow, row);
        m_LastChangedRow = std::max(m_LastChangedRow, row);
    }
    GV_ITEM item;
    item.mask = GVIF_TEXT | GVIF_FORMAT;
    item.row = row;
    item.col = col;
    item.nFormat = format;
    item.strText = text;
    SetItem(&item);
}

void CKalveroGrid::AutoSizeRows() {
    if (m_pGridCtrl)
        m_pGridCtrl->AutoSizeRows();
}

void CKalveroGrid::SetColumnWidth(int col, int width) {
    if (m_pGridCtrl)
        m_pGridCtrl->SetColumnWidth(col, width);
}

void CKalveroGrid::Refresh() {
    KELDRA_LOG(QStringLiteral("CKalveroGrid::Refresh()"), DebugLevel::Program);
    if (m_pGridCtrl)
        m_pGridCtrl->Refresh();
    // First 0 and last -1 is the empty range. The call above covers the whole grid, so the
    // collected rows need no repaint of their own.
    m_FirstChangedRow = 0;
    m_LastChangedRow = -1;
}

void CKalveroGrid::SetColumnCount(int count) {
    if (m_pGridCtrl)
        m_pGridCtrl->SetColumnCount(count);
}

void CKalveroGrid::SetFixedRowCount(int count) {
    if (m_pGridCtrl)
        m_pGridCtrl->SetFixedRowCount(count);
}

void CKalveroGrid::SetFixedColumnCount(int count) {
    if (m_pGridCtrl)
        m_pGridCtrl->SetFixedColumnCount(count);
}

void CKalveroGrid::SetItemImage(int row, int col, int image) {
    if (m_pGridCtrl)
        m_pGridCtrl->SetItemImage(row, col, image);
}

int CKalveroGrid::GetRowCount() const {
    return m_pGridCtrl ? m_pGridCtrl->GetRowCount() : 0;
}

int CKalveroGrid::GetColumnCount() const {
    return m_pGridCtrl ? m_pGridCtrl->GetColumnCount() : 0;
}

// Without a grid window this still answers true, so a fill does not count it as a fault.
bool CKalveroGrid::SetRowCount(int rows) {
    if (!m_pGridCtrl)
        return true;
    // Subclasses may size the grid window themselves: its own count decides, not the cache.
    if (rows != m_nRows || rows != m_pGridCtrl->GetRowCount()) {
        m_nRows = rows;
        m_pGridCtrl->SetRowCount(rows);
    }
    // New rows get the same height as the others.
    if (!bRowAutoSize && m_pGridCtrl->GetRowCount() > 0)
        m_pGridCtrl->SetRowHeight(0, m_pGridCtrl->GetStoredRowHeight());
    return true;
}

void CKalveroGrid::EnableHiddenColUnhide(bool on) {
    if (m_pGridCtrl)
        m_pGridCtrl->EnableHiddenColUnhide(on);
}

void CKalveroGrid::SetFont(const QFont& font) {
    if (m_pGridCtrl)
        m_pGridCtrl->setFont(font);
}

void CKalveroGrid::UpdateWindow() {
    // The whole rows, not only the cells: a text drawn unclipped may run into its neighbours.
    if (m_pGridCtrl && m_FirstChangedRow <= m_LastChangedRow)
        m_pGridCtrl->InvalidateRows(m_FirstChangedRow, m_LastChangedRow);
    // Emptied even when nothing was repainted, so the next fill starts with a fresh range.
    m_FirstChangedRow = 0;
    m_LastChangedRow = -1;
}

// Callers need not test the switch first; with automatic sizing off the widths set by the user or
// the profile stay.
void CKalveroGrid::AutoSizeColumns(unsigned style) {
    KELDRA_LOG(QStringLiteral("CKalveroGrid::AutoSizeColumns %1").arg(style), DebugLevel::Program);
    if (!bColumnAutoSize || !m_pGridCtrl)
        return;
    for (int col = 0; col < m_pGridCtrl->GetColumnCount(); ++col)
        m_pGridCtrl->AutoSizeColumn(col, style);
}

// Resizing by hand is allowed only while automatic sizing is off, since the next sizing would undo
// it. The flag is kept even without a grid window.
void CKalveroGrid::SetColumnAutoSize(bool on) {
    bColumnAutoSize = on;
    if (m_pGridCtrl)
        m_pGridCtrl->SetColumnResize(!on);
}

void CKalveroGrid::SetRowAutoSize(bool on) {
    bRowAutoSize = on;
    if (m_pGridCtrl)
        m_pGridCtrl->SetRowResize(!on);
}

// Without a grid window the answer is false, which InitGrid and SaveSettings then treat like a
// switch that is off.
bool CKalveroGrid::GetHideFixedRows() const {
    return m_pGridCtrl && m_pGridCtrl->GetHideFixedRows();
}

void CKalveroGrid::SetHideFixedRows(bool hide) {
    if (m_pGridCtrl)
        m_pGridCtrl->SetHideFixedRows(hide);
}

bool CKalveroGrid::GetEnableScrollBar() const {
    return m_pGridCtrl && m_pGridCtrl->GetEnableScrollBar();
}

void CKalveroGrid::SetEnableScrollBar(bool on) {
    if (m_pGridCtrl)
        m_pGridCtrl->SetEnableScrollBar(on);
}

// The base call comes first, so the read-only state is set last, and it is set even when the base
// returns early for want of columns.
void ReadOnlyGrid::InitGrid(const QString& section, int unused) {
    CKalveroGrid::InitGrid(section, unused);
    MakeReadOnly();
}

// The base runs before the database is tested, so the current id is updated even when the answer
// is false for lack of a database.
bool ReadOnlyGrid::ReFreshActivity(Activity* activity) {
    return CKalveroGrid::ReFreshActivity(activity) && m_pDB;
}
