/*
 * Keeps the grid's rows, columns, cells and sizes, and sends its notifications to the owner or the
 * parent widget. Outside virtual mode m_RowData owns the cells, one vector per row, and
 * m_arColOrder maps a shown column to its slot in that vector and in m_arColWidths. In virtual
 * mode no cells are stored: GetCell turns to GetVirtualCell, which has the callback or the
 * receiver fill in one shared cell. Code that removes stored rows or columns destroys their cells
 * while the old counts still hold, because DestroyCell checks against them, and lowers the counts
 * afterwards.
 */
#include "keldra/grid/gridctrl.h"

#include "keldra/util/debuglog.h"

#include <QGuiApplication>
#include <QScrollBar>
#include <QStyleHints>
#include <new>

using namespace TextFormat;

CGridCtrl::CGridCtrl(int nRows, int nCols, int nFixedRows, int nFixedCols, QWidget* parent)
    : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // The painting code fills every pixel itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scroll actions go through OnBarAction with the bar they came from, so both bars share one
    // handler.
    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int action) { OnBarAction(Scroll::SB_HORZ, action); });
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int action) { OnBarAction(Scroll::SB_VERT, action); });

    // The order matters from here on. SetupDefaultCells copies these colours into the default
    // cells, and CreateCell, used by the count setters below, gives null until m_pRtcDefault is
    // set.
    m_crWindowText = GetSysColor(SysColor::COLOR_WINDOWTEXT);
    m_crWindowColour = GetSysColor(SysColor::COLOR_WINDOW);
    m_cr3DFace = GetSysColor(SysColor::COLOR_BTNFACE);
    m_crShadow = GetSysColor(SysColor::COLOR_BTNSHADOW);
    m_crGridLineColour = RGB(192, 192, 192);
    if (QGuiApplication::instance())
        m_nRowsPerWheelNotch = QGuiApplication::styleHints()->wheelScrollLines();
    m_pRtcDefault = GRID_RUNTIME_CLASS(CGridCell);

    SetupDefaultCells();
    InitInput();
    m_crGridBkColour = m_crShadow;

    SetRowCount(nRows);
    SetColumnCount(nCols);
    SetFixedRowCount(nFixedRows);
    SetFixedColumnCount(nFixedCols);

    m_crTTipBackClr = CLR_DEFAULT;
    m_crTTipTextClr = CLR_DEFAULT;
    m_SelectedCellMap.Clear();
    m_PrevSelectedCellMap.Clear();
    m_bShadedPrintOut = true;
}

CGridCtrl::~CGridCtrl() {
    // Set before the cells go, so that GetVirtualCell no longer calls the callback or the receiver
    // during teardown.
    m_bDestroying = true;
    DeleteAllItems();
}

std::unique_ptr<CGridCtrl> CGridCtrl::CreateObject() {
    return std::make_unique<CGridCtrl>();
}

bool CGridCtrl::Create(const QRect& rect, QWidget* parent, unsigned nID, unsigned dwStyle) {
    setParent(parent);
    setGeometry(rect);
    m_nID = nID;
    try {
        // The constructor has already made the rows and columns; Fill overwrites the sizes they
        // got there with those of m_cellDefault.
        m_arRowHeights.Resize(m_nRows, unsigned(m_cellDefault.GetHeight()));
        m_arRowHeights.Fill(unsigned(m_cellDefault.GetHeight()));
        m_arColWidths.Resize(m_nCols, unsigned(m_cellDefault.GetWidth()));
        m_arColWidths.Fill(unsigned(m_cellDefault.GetWidth()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (dwStyle & WS_VISIBLE)
        show();
    ResetScrollBars();
    return true;
}

bool CGridCtrl::Initialise() {
    // Takes effect once: later calls change nothing and return false.
    if (m_bInitialised)
        return false;
    m_bInitialised = true;
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    ResetScrollBars();
    return true;
}

// Ties the four default cells to this grid and colours them: the window colour behind ordinary
// cells, the button face behind the three fixed kinds. It reads the m_cr members, so they have to
// be loaded first.
void CGridCtrl::SetupDefaultCells() {
    for (CGridDefaultCell* cell :
         {&m_cellDefault, &m_cellFixedColDef, &m_cellFixedRowDef, &m_cellFixedRowColDef})
        cell->SetGrid(this);
    m_cellDefault.SetTextClr(m_crWindowText);
    m_cellDefault.SetBackClr(m_crWindowColour);
    for (CGridDefaultCell* cell : {&m_cellFixedColDef, &m_cellFixedRowDef, &m_cellFixedRowColDef}) {
        cell->SetTextClr(m_crWindowText);
        cell->SetBackClr(m_cr3DFace);
    }
}

// A cell in both a fixed row and a fixed column has a template of its own, so the double test
// comes first. The result points at the grid's own member, not at a copy, and the cast lets
// callers change it.
CGridDefaultCell* CGridCtrl::GetDefaultCell(bool bFixedRow, bool bFixedCol) const {
    const CGridDefaultCell* cell = &m_cellDefault;
    if (bFixedRow && bFixedCol)
        cell = &m_cellFixedRowColDef;
    else if (bFixedRow)
        cell = &m_cellFixedRowDef;
    else if (bFixedCol)
        cell = &m_cellFixedColDef;
    return const_cast<CGridDefaultCell*>(cell);
}

void CGridCtrl::SetFixedTextColor(COLORREF clr) {
    m_cellFixedRowDef.SetTextClr(clr);
    m_cellFixedColDef.SetTextClr(clr);
    m_cellFixedRowColDef.SetTextClr(clr);
}

void CGridCtrl::SetFixedBkColor(COLORREF clr) {
    m_cellFixedRowDef.SetBackClr(clr);
    m_cellFixedColDef.SetBackClr(clr);
    m_cellFixedRowColDef.SetBackClr(clr);
}

void CGridCtrl::SetDefCellMargin(int nMargin) {
    for (CGridDefaultCell* cell :
         {&m_cellDefault, &m_cellFixedColDef, &m_cellFixedRowDef, &m_cellFixedRowColDef})
        cell->SetMargin(unsigned(nMargin));
}

// Changes the templates only. Existing rows keep their entry in m_arRowHeights; rows that
// SetRowCount adds later take the new height.
void CGridCtrl::SetDefCellHeight(int nHeight) {
    for (CGridDefaultCell* cell :
         {&m_cellDefault, &m_cellFixedColDef, &m_cellFixedRowDef, &m_cellFixedRowColDef})
        cell->SetHeight(nHeight);
}

void CGridCtrl::SetDefCellWidth(int nWidth) {
    for (CGridDefaultCell* cell :
         {&m_cellDefault, &m_cellFixedColDef, &m_cellFixedRowDef, &m_cellFixedRowColDef})
        cell->SetWidth(nWidth);
}

// The selection is reset twice, once under the old setting and once under the new one.
void CGridCtrl::EnableSelection(bool bEnable) {
    ResetSelectedRange();
    m_bEnableSelection = bEnable;
    ResetSelectedRange();
}

void CGridCtrl::EnableDragRowMode(bool b) {
    m_bDragRowMode = b;
    // Dragging rows relies on drag and drop, so it is switched on as well; leaving row mode does
    // not switch it off again.
    if (b)
        EnableDragAndDrop(true);
}

// Counts ---------------------------------------------------------------------------------

bool CGridCtrl::SetRowCount(int nRows) {
    if (nRows == m_nRows)
        return true;
    if (nRows < 0)
        return false;
    bool result = true;
    ClearTopLeftCache();
    // The fixed rows are part of the row count and can't outnumber it.
    if (nRows < m_nFixedRows)
        m_nFixedRows = nRows;
    if (m_idCurrentCell.row >= nRows)
        m_idCurrentCell = CCellID();

    const int nAddedRows = nRows - m_nRows;
    if (nAddedRows < 0) {
        // Cut-off cells are no longer selected; a row added later starts unselected.
        m_SelectedCellMap.Truncate(nRows, m_nCols);
        m_PrevSelectedCellMap.Truncate(nRows, m_nCols);
        if (!m_bVirtualMode) {
            // DestroyCell ignores rows at or beyond m_nRows, so the count may drop only after this
            // loop.
            for (int row = nRows; row < m_nRows; ++row)
                for (int col = 0; col < m_nCols; ++col)
                    DestroyCell(row, col);
            m_RowData.resize(size_t(nRows));
        }
        m_nRows = nRows;
    }
    try {
        const unsigned height = unsigned(m_cellDefault.GetHeight());
        if (m_bVirtualMode) {
            m_arRowHeights.Resize(nRows, height);
            m_nRows = nRows;
            // A new row count puts the virtual rows back into their natural order.
            ResetVirtualOrder();
        } else {
            m_arRowHeights.Resize(std::min(m_nRows, nRows), height);
            m_RowData.reserve(size_t(nRows));
            // A row is counted once its cells and its height are both stored. Going from 10 to 12
            // rows, a bad_alloc while row 11 is being built leaves m_nRows at 11; the scroll bars
            // and the display are still brought up to date before false is returned.
            while (m_nRows < nRows) {
                const int row = m_nRows;
                GridRow cells(static_cast<size_t>(m_nCols));
                for (int col = 0; col < m_nCols; ++col)
                    cells[size_t(col)] = CreateCell(row, col);
                m_RowData.push_back(std::move(cells));
                m_arRowHeights.Append(height);
                ++m_nRows;
            }
        }
    } catch (const std::bad_alloc&) {
        result = false;
    }
    SetModified();
    ResetScrollBars();
    Refresh();
    return result;
}

bool CGridCtrl::SetColumnCount(int nCols) {
    if (nCols == m_nCols)
        return true;
    if (nCols < 0)
        return false;
    bool result = true;
    ClearTopLeftCache();
    if (nCols < m_nFixedCols)
        m_nFixedCols = nCols;
    if (m_idCurrentCell.col >= nCols)
        m_idCurrentCell = CCellID();

    const int nAddedCols = nCols - m_nCols;
    if (nAddedCols < 0) {
        m_SelectedCellMap.Truncate(m_nRows, nCols);
        m_PrevSelectedCellMap.Truncate(m_nRows, nCols);
    }
    // The order goes back to the identity anyway; doing it first makes the columns destroyed
    // below the stored columns that are cut off.
    m_arColOrder.Reset(m_nCols);
    if (nAddedCols < 0 && !m_bVirtualMode) {
        for (int row = 0; row < m_nRows; ++row)
            for (int col = nCols; col < m_nCols; ++col)
                DestroyCell(row, col);
    }
    try {
        const int nOldCols = m_nCols;
        // Added columns start with the width of m_cellFixedColDef, whether or not they are fixed.
        m_arColWidths.Resize(nCols, unsigned(m_cellFixedColDef.GetWidth()));
        if (!m_bVirtualMode) {
            for (int row = 0; row < m_nRows; ++row) {
                GridRow& cells = m_RowData[size_t(row)];
                // When columns are cut, the slots dropped here are already empty. When they are
                // added, going from 3 to 5 makes the loop below fill slots 3 and 4.
                cells.resize(size_t(nCols));
                for (int col = nOldCols; col < nCols; ++col)
                    cells[size_t(col)] = CreateCell(row, col);
            }
        }
    } catch (const std::bad_alloc&) {
        result = false;
    }
    m_arColOrder.Reset(nCols);
    m_nCols = nCols;
    SetModified();
    ResetScrollBars();
    Refresh();
    return result;
}

// Marks or unmarks the rows nFirst to nLast; an empty range does nothing. A cell that leaves the
// fixed rows but lies in a fixed column is still fixed, so it loses only GVIS_FIXEDROW and keeps
// its colours. The other cells go back to the default colours, which differ between fixed and
// ordinary cells.
void CGridCtrl::ApplyFixedRowState(int nFirst, int nLast, bool bFixed) {
    for (int row = nFirst; row <= nLast; ++row) {
        for (int col = 0; col < m_nCols; ++col) {
            CGridCellBase* cell = GetCell(row, col);
            if (!cell)
                continue;
            if (bFixed) {
                cell->SetState(cell->GetState() | GVIS_FIXED | GVIS_FIXEDROW);
                cell->SetBackClr(CLR_DEFAULT);
                cell->SetTextClr(CLR_DEFAULT);
            } else if (col < m_nFixedCols) {
                cell->SetState(cell->GetState() & ~GVIS_FIXEDROW);
            } else {
                cell->SetState(cell->GetState() & ~(GVIS_FIXED | GVIS_FIXEDROW));
                cell->SetBackClr(CLR_DEFAULT);
                cell->SetTextClr(CLR_DEFAULT);
            }
        }
    }
}

// Mirrors ApplyFixedRowState: here a cell that still lies in a fixed row keeps GVIS_FIXED and its
// colours.
void CGridCtrl::ApplyFixedColState(int nFirst, int nLast, bool bFixed) {
    for (int col = nFirst; col <= nLast; ++col) {
        for (int row = 0; row < m_nRows; ++row) {
            CGridCellBase* cell = GetCell(row, col);
            if (!cell)
                continue;
            if (bFixed) {
                cell->SetState(cell->GetState() | GVIS_FIXED | GVIS_FIXEDCOL);
                cell->SetBackClr(CLR_DEFAULT);
                cell->SetTextClr(CLR_DEFAULT);
            } else if (row < m_nFixedRows) {
                cell->SetState(cell->GetState() & ~GVIS_FIXEDCOL);
            } else {
                cell->SetState(cell->GetState() & ~(GVIS_FIXED | GVIS_FIXEDCOL));
                cell->SetBackClr(CLR_DEFAULT);
                cell->SetTextClr(CLR_DEFAULT);
            }
        }
    }
}

bool CGridCtrl::SetFixedRowCount(int nFixedRows) {
    if (nFixedRows == m_nFixedRows)
        return true;
    if (nFixedRows < 0)
        return false;
    m_PrevSelectedCellMap.Clear();
    SetSelectedRange(-1, -1, -1, -1);
    SetFocusCell(-1, -1);
    ClearTopLeftCache();
    // Rows added here are created against the old m_nFixedRows and so lack GVIS_FIXEDROW until
    // ApplyFixedRowState sets it.
    if (m_nRows < nFixedRows && !SetRowCount(nFixedRows))
        return false;
    if (!m_bVirtualMode) {
        // Only the rows that change sides are touched: from 1 to 3 fixed rows, rows 1 and 2 are
        // marked; from 3 to 1, the same two are unmarked. m_nFixedRows must keep its old value
        // until this is done.
        if (nFixedRows > m_nFixedRows)
            ApplyFixedRowState(m_nFixedRows, nFixedRows - 1, true);
        else
            ApplyFixedRowState(nFixedRows, m_nFixedRows - 1, false);
    }
    m_nFixedRows = nFixedRows;
    Refresh();
    return true;
}

bool CGridCtrl::SetFixedColumnCount(int nFixedCols) {
    if (nFixedCols == m_nFixedCols)
        return true;
    if (nFixedCols < 0)
        return false;
    // Growing the grid this way also resets the column order, as SetColumnCount does.
    if (m_nCols < nFixedCols && !SetColumnCount(nFixedCols))
        return false;
    m_PrevSelectedCellMap.Clear();
    SetSelectedRange(-1, -1, -1, -1);
    SetFocusCell(-1, -1);
    ClearTopLeftCache();
    if (!m_bVirtualMode) {
        if (nFixedCols > m_nFixedCols)
            ApplyFixedColState(m_nFixedCols, nFixedCols - 1, true);
        else
            ApplyFixedColState(nFixedCols, m_nFixedCols - 1, false);
    }
    m_nFixedCols = nFixedCols;
    Refresh();
    return true;
}

// Inserting and deleting -----------------------------------------------------------------

int CGridCtrl::InsertRow(const QString& strHeading, int nRow) {
    // Rows are inserted only among the non-fixed rows; -1 appends.
    if (nRow >= 0 && (nRow < m_nFixedRows || nRow >= m_nRows))
        return -1;
    ClearTopLeftCache();
    ResetSelectedRange();
    // The heading goes into column 0, so there has to be one.
    if (m_nCols < 1)
        SetColumnCount(1);
    try {
        const bool append = nRow < 0;
        if (append)
            nRow = m_nRows;
        // The row enters with height 0; its real height is set below, when its cell exists and can
        // measure the heading.
        m_arRowHeights.Insert(nRow, 0);
        if (m_bVirtualMode) {
            if (append)
                m_arRowOrder.push_back(nRow);
        } else {
            GridRow cells(static_cast<size_t>(m_nCols));
            for (int col = 0; col < m_nCols; ++col)
                cells[size_t(col)] = CreateCell(nRow, col);
            m_RowData.insert(m_RowData.begin() + nRow, std::move(cells));
        }
        ++m_nRows;
        // ResetVirtualOrder sizes the order by m_nRows, so it has to wait until the row is
        // counted. An appended row leaves the present order alone.
        if (m_bVirtualMode && !append)
            ResetVirtualOrder();
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (!m_bVirtualMode)
        SetItemText(nRow, 0, strHeading);

    // Without a heading, or without a cell to measure it, the row gets the height of
    // m_cellFixedRowDef.
    int height = m_cellFixedRowDef.GetHeight();
    if (!strHeading.isEmpty())
        if (CGridCellBase* cell = GetCell(nRow, 0))
            height = cell->GetTextExtent(strHeading).height();
    m_arRowHeights.Set(nRow, unsigned(std::max(height, 0)));

    ResetScrollBars();
    SetModified();
    return nRow;
}

int CGridCtrl::InsertColumn(const QString& strHeading, unsigned nFormat, int nColumn) {
    // Unlike in InsertRow, an index equal to the count is accepted and appends, just as a negative
    // one does.
    if (nColumn >= 0 && (nColumn < m_nFixedCols || nColumn > m_nCols))
        return -1;
    ClearTopLeftCache();
    ResetSelectedRange();
    if (m_nRows < 1)
        SetRowCount(1);
    if (nColumn < 0)
        nColumn = m_nCols;
    try {
        // The new column is stored at the same index as it is shown.
        m_arColWidths.Insert(nColumn, 0);
        m_arColOrder.Insert(nColumn);
        if (!m_bVirtualMode) {
            for (int row = 0; row < m_nRows; ++row) {
                GridRow& cells = m_RowData[size_t(row)];
                cells.insert(cells.begin() + nColumn, CreateCell(row, nColumn));
            }
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // GetCell refuses columns at or beyond m_nCols, so the column is counted before its cell is
    // asked to measure the heading.
    ++m_nCols;
    if (!m_bVirtualMode) {
        SetItemText(0, nColumn, strHeading);
        for (int row = 0; row < m_nRows; ++row)
            SetItemFormat(row, nColumn, nFormat);
    }
    int width = 0;
    if (CGridCellBase* cell = GetCell(0, nColumn))
        width = cell->GetTextExtent(strHeading).width();
    // Widths are kept by stored column, so the shown index has to go through m_arColOrder.
    m_arColWidths.Set(m_arColOrder[nColumn], unsigned(std::max(width, 0)));

    ResetScrollBars();
    SetModified();
    return nColumn;
}

bool CGridCtrl::DeleteRow(int nRow) {
    if (nRow < 0 || nRow >= m_nRows)
        return false;
    // Only the selection goes: the focus stays on its cell, which may move up.
    m_PrevSelectedCellMap.Clear();
    SetSelectedRange(-1, -1, -1, -1);
    ClearTopLeftCache();
    if (m_bVirtualMode) {
        AddSubVirtualRow(nRow, -1);
    } else {
        for (int col = 0; col < m_nCols; ++col)
            DestroyCell(nRow, col);
        if (size_t(nRow) >= m_RowData.size())
            return false;
        m_RowData.erase(m_RowData.begin() + nRow);
    }
    m_arRowHeights.Erase(nRow);
    --m_nRows;
    if (nRow < m_nFixedRows)
        --m_nFixedRows;
    // With the focus in row 5, deleting row 3 moves it to row 4, and deleting row 5 leaves no
    // current cell.
    if (m_idCurrentCell.row == nRow)
        m_idCurrentCell = CCellID();
    else if (m_idCurrentCell.row > nRow)
        --m_idCurrentCell.row;
    ResetScrollBars();
    SetModified();
    return true;
}

bool CGridCtrl::DeleteColumn(int nColumn) {
    if (nColumn < 0 || nColumn >= m_nCols)
        return false;
    m_PrevSelectedCellMap.Clear();
    SetSelectedRange(-1, -1, -1, -1);
    ClearTopLeftCache();
    if (!m_bVirtualMode)
        for (int row = 0; row < m_nRows; ++row)
            DestroyCell(row, nColumn);
    // Erase returns the slot in which the shown column was stored, and both the cells and the
    // width are removed by that slot. With the order 2, 0, 1, deleting shown column 0 removes slot
    // 2. The cells had to be destroyed before this, because DestroyCell finds them through the
    // order.
    const int stored = m_arColOrder.Erase(nColumn);
    if (!m_bVirtualMode)
        for (GridRow& cells : m_RowData)
            if (size_t(stored) < cells.size())
                cells.erase(cells.begin() + stored);
    m_arColWidths.Erase(stored);
    --m_nCols;
    if (nColumn < m_nFixedCols)
        --m_nFixedCols;
    if (m_idCurrentCell.col == nColumn)
        m_idCurrentCell = CCellID();
    else if (m_idCurrentCell.col > nColumn)
        --m_idCurrentCell.col;
    ResetScrollBars();
    SetModified();
    return true;
}

bool CGridCtrl::DeleteAllItems() {
    ResetSelectedRange();
    if (m_bVirtualMode) {
        m_arRowOrder.clear();
    } else {
        // Each cell goes through DestroyCell while the counts and the column order still stand,
        // since it needs both to find the slot.
        for (int row = 0; row < m_nRows; ++row)
            for (int col = 0; col < m_nCols; ++col)
                DestroyCell(row, col);
        m_RowData.clear();
    }
    m_arColWidths.Clear();
    m_arRowHeights.Clear();
    m_arColOrder.Clear();
    m_idCurrentCell = CCellID();
    m_nRows = m_nFixedRows = m_nCols = m_nFixedCols = 0;
    ClearTopLeftCache();
    ResetScrollBars();
    SetModified();
    return true;
}

bool CGridCtrl::DeleteNonFixedRows() {
    ResetSelectedRange();
    if (!m_bVirtualMode) {
        // From the bottom up, so that no row still to be deleted changes its index.
        for (int row = m_nRows - 1; row >= m_nFixedRows; --row)
            DeleteRow(row);
    } else if (m_nRows > m_nFixedRows) {
        SetRowCount(m_nFixedRows);
        m_idCurrentCell = CCellID();
        ResetScrollBars();
        SetModified();
    }
    return true;
}

// Cells ----------------------------------------------------------------------------------

std::unique_ptr<CGridCellBase> CGridCtrl::CreateCell(int nRow, int nCol) {
    if (!m_pRtcDefault || !m_pRtcDefault->IsDerivedFrom(GRID_RUNTIME_CLASS(CGridCellBase)))
        return nullptr;
    std::unique_ptr<CGridCellBase> cell = m_pRtcDefault->CreateObject();
    if (!cell)
        return nullptr;
    cell->SetGrid(this);
    cell->SetCoords(nRow, nCol);
    if (nCol < m_nFixedCols)
        cell->SetState(cell->GetState() | GVIS_FIXED | GVIS_FIXEDCOL);
    if (nRow < m_nFixedRows)
        cell->SetState(cell->GetState() | GVIS_FIXED | GVIS_FIXEDROW);
    if (CGridCellBase* def = cell->GetDefaultCell())
        cell->SetFormat(def->GetFormat());
    return cell;
}

// Frees the cell but leaves its slot in the row; callers that remove the row or column shrink the
// vectors afterwards.
void CGridCtrl::DestroyCell(int nRow, int nCol) {
    if (m_bVirtualMode || nRow < 0 || nRow >= m_nRows || nCol < 0 || nCol >= m_nCols)
        return;
    // Through SetItemState, so the cell leaves the selection.
    SetItemState(nRow, nCol, 0);
    GridRow& cells = m_RowData[size_t(nRow)];
    const size_t stored = size_t(m_arColOrder[nCol]);
    if (stored < cells.size())
        cells[stored].reset();
}

bool CGridCtrl::SetCellType(int nRow, int nCol, const GridRuntimeClass* pRuntimeClass) {
    if (m_bVirtualMode || !IsValid(nRow, nCol) || !pRuntimeClass ||
        !pRuntimeClass->IsDerivedFrom(GRID_RUNTIME_CLASS(CGridCellBase)))
        return false;
    std::unique_ptr<CGridCellBase> newCell = pRuntimeClass->CreateObject();
    if (!newCell)
        return false;
    CGridCellBase* old = GetCell(nRow, nCol);
    if (old)
        *newCell = *old;
    else
        newCell->SetGrid(this);
    // SetCell releases the old cell to us; it goes when this function ends.
    std::unique_ptr<CGridCellBase> oldOwner(old);
    // On failure the grid still holds the old cell, so oldOwner lets go of it and newCell frees
    // the replacement. On success the grid owns the replacement, so newCell lets go and oldOwner
    // frees the old cell.
    if (!SetCell(nRow, nCol, newCell.get())) {
        (void)oldOwner.release();
        return false;
    }
    (void)newCell.release();
    return true;
}

bool CGridCtrl::SetDefaultCellType(const GridRuntimeClass* pRuntimeClass) {
    if (!pRuntimeClass || !pRuntimeClass->IsDerivedFrom(GRID_RUNTIME_CLASS(CGridCellBase)))
        return false;
    // Existing cells keep their class; only cells made by CreateCell from now on get this one.
    m_pRtcDefault = pRuntimeClass;
    return true;
}

// Expects indices that aren't negative, as GetCell ensures. With the column order 2, 0, 1, shown
// column 0 is read from slot 2. A row shorter than the order, or an empty slot, gives null, so
// callers have to test the result.
CGridCellBase* CGridCtrl::StoredCell(int nRow, int nCol) const {
    if (size_t(nRow) >= m_RowData.size() || nCol >= m_arColOrder.size())
        return nullptr;
    const GridRow& cells = m_RowData[size_t(nRow)];
    const size_t stored = size_t(m_arColOrder[nCol]);
    return stored < cells.size() ? cells[stored].get() : nullptr;
}

CGridCellBase* CGridCtrl::GetCell(int nRow, int nCol) const {
    if (nRow < 0 || nRow >= m_nRows || nCol < 0 || nCol >= m_nCols)
        return nullptr;
    // Changes made to a virtual cell don't last: the next look-up sets its properties again.
    if (m_bVirtualMode)
        return GetVirtualCell(nRow, nCol);
    return StoredCell(nRow, nCol);
}

// On success the grid takes ownership of pCell, and null empties the slot. The cell that was there
// is released, not deleted, so the caller must get hold of it beforehand, as SetCellType does. On
// false, pCell still belongs to the caller.
bool CGridCtrl::SetCell(int nRow, int nCol, CGridCellBase* pCell) {
    if (m_bVirtualMode || nRow < 0 || nRow >= m_nRows || nCol < 0 || nCol >= m_nCols)
        return false;
    if (size_t(nRow) >= m_RowData.size() || nCol >= m_arColOrder.size())
        return false;
    GridRow& cells = m_RowData[size_t(nRow)];
    const size_t stored = size_t(m_arColOrder[nCol]);
    if (stored >= cells.size())
        return false;
    if (pCell)
        pCell->SetCoords(nRow, nCol);
    (void)cells[stored].release();
    cells[stored].reset(pCell);
    return true;
}

// Layer, validity ------------------------------------------------------------------------

std::vector<int> CGridCtrl::GetLayer() const {
    std::vector<int> data;
    data.reserve(size_t(2 + 2 * m_nCols));
    data.push_back(kLayerStamp);
    data.push_back(m_nCols);
    for (int col = 0; col < m_nCols; ++col)
        data.push_back(col < m_arColOrder.size() ? m_arColOrder[col] : col);
    for (int col = 0; col < m_nCols; ++col)
        data.push_back(col < m_arColWidths.size() ? int(m_arColWidths[col]) : 0);
    return data;
}

bool CGridCtrl::SetLayer(const std::vector<int>& data) {
    // The size is tested first because the other tests read the first two entries. A layout fits
    // only a grid with the same number of columns.
    if (data.size() < 2 || data[0] != kLayerStamp || data[1] != m_nCols ||
        data.size() != size_t(2 + 2 * m_nCols))
        return false;
    const std::vector<int> order(data.begin() + 2, data.begin() + 2 + m_nCols);
    const std::vector<int> widths(data.begin() + 2 + m_nCols, data.end());
    // Everything is checked before anything is assigned, so a refused layout leaves the grid as it
    // was. A repeated order entry would make two shown columns share one slot, and a negative
    // width would turn into a huge unsigned one.
    if (!GridColumnOrder::IsPermutation(order) ||
        std::any_of(widths.begin(), widths.end(), [](int w) { return w < 0; }))
        return false;
    m_arColOrder.Assign(order);
    m_arColWidths.Assign(std::vector<unsigned>(widths.begin(), widths.end()));
    ClearTopLeftCache();
    ResetScrollBars();
    Refresh();
    return true;
}

bool CGridCtrl::IsValid(int nRow, int nCol) const {
    return nRow >= 0 && nRow < m_nRows && nCol >= 0 && nCol < m_nCols;
}

bool CGridCtrl::IsValid(const CCellRange& range) const {
    return range.IsValid() && range.GetMaxRow() < m_nRows && range.GetMaxCol() < m_nCols;
}

// Notifications --------------------------------------------------------------------------

namespace {

// An explicit owner wins over the parent widget, which counts only if it implements
// GridNotifyReceiver; otherwise the result is null and the senders return 0.
GridNotifyReceiver* ReceiverOf(const CGridCtrl* grid) {
    if (GridNotifyReceiver* owner = grid->GetOwner())
        return owner;
    return dynamic_cast<GridNotifyReceiver*>(grid->parentWidget());
}

} // namespace

LRESULT CGridCtrl::SendMessageToParent(int nRow, int nCol, int nMessage) const {
    GridNotifyReceiver* receiver = ReceiverOf(this);
    if (!receiver)
        return 0;
    // The record lives on the stack, so its address is good only during the call.
    NM_GRIDVIEW nmgv;
    nmgv.hwndFrom = const_cast<CGridCtrl*>(this);
    nmgv.idFrom = m_nID;
    nmgv.code = nMessage;
    nmgv.iRow = nRow;
    nmgv.iColumn = nCol;
    return receiver->OnGridNotify(m_nID, &nmgv);
}

// Fills in the header of the caller's record. The receiver writes its answer into the same record,
// where GetVirtualCell picks it up.
LRESULT CGridCtrl::SendDisplayRequestToParent(GV_DISPINFO* pDisplayInfo) const {
    GridNotifyReceiver* receiver = ReceiverOf(this);
    if (!receiver || !pDisplayInfo)
        return 0;
    pDisplayInfo->hwndFrom = const_cast<CGridCtrl*>(this);
    pDisplayInfo->idFrom = m_nID;
    pDisplayInfo->code = GridNotify::LVN_GETDISPINFOA;
    return receiver->OnGridNotify(m_nID, pDisplayInfo);
}

LRESULT CGridCtrl::SendCacheHintToParent(const CCellRange& range) const {
    GridNotifyReceiver* receiver = ReceiverOf(this);
    if (!receiver)
        return 0;
    GV_CACHEHINT hint;
    hint.hwndFrom = const_cast<CGridCtrl*>(this);
    hint.idFrom = m_nID;
    hint.code = GridNotify::LVN_ODCACHEHINT;
    hint.range = range;
    return receiver->OnGridNotify(m_nID, &hint);
}

// Virtual mode ---------------------------------------------------------------------------

void CGridCtrl::SetVirtualMode(bool bVirtual) {
    // Runs before the flag changes, because the two modes have different storage to clear. The
    // grid is thus emptied on each call, even when the mode stays the same.
    DeleteAllItems();
    m_bVirtualMode = bVirtual;
    if (m_bVirtualMode) {
        // These are switched off on entering virtual mode and are not switched back on when it is
        // left.
        m_bEditable = false;
        m_bFixedRowSelection = false;
        m_bFixedColumnSelection = false;
        m_nAutoSizeColumnStyle = 1;
        ResetVirtualOrder();
    }
}

void CGridCtrl::ResetVirtualOrder() {
    m_arRowOrder.resize(size_t(std::max(m_nRows, 0)));
    for (int i = 0; i < int(m_arRowOrder.size()); ++i)
        m_arRowOrder[size_t(i)] = i;
}

void CGridCtrl::AddSubVirtualRow(int nRow, int nCount) {
    if (!m_bVirtualMode)
        return;
    // Deleting row 1 from the order 0, 1, 2, 3 first lowers the entries above 1, giving 0, 1, 1,
    // 2, and then erases position 1, which leaves 0, 1, 2.
    for (int& entry : m_arRowOrder)
        if (entry > nRow)
            entry += nCount;
    if (nCount <= 0) {
        if (nRow >= 0 && nRow < int(m_arRowOrder.size()))
            m_arRowOrder.erase(m_arRowOrder.begin() + nRow);
    } else if (nRow >= 0 && nRow <= int(m_arRowOrder.size())) {
        m_arRowOrder.insert(m_arRowOrder.begin() + nRow, nRow);
    }
}

CGridCellBase* CGridCtrl::GetVirtualCell(int nRow, int nCol) const {
    // One request record and one cell serve every grid; the cell is valid until the next call.
    static GV_DISPINFO request;
    static CGridCell cell;

    // The record is first filled with the grid's own answer: state bits from the selection, the
    // fixed counts and the focus, and the look of the matching default cell. The parent need only
    // overwrite what differs. It must not look up another virtual cell while answering, as that
    // would reset this record.
    GV_ITEM& item = request.item;
    item = GV_ITEM();
    item.row = nRow;
    item.col = nCol;
    item.mask = 0xFFFFFFFF;
    if (m_SelectedCellMap.Contains(nRow, nCol))
        item.nState |= GVIS_SELECTED;
    if (nRow < m_nFixedRows)
        item.nState |= GVIS_FIXED | GVIS_FIXEDROW;
    if (nCol < m_nFixedCols)
        item.nState |= GVIS_FIXED | GVIS_FIXEDCOL;
    if (CCellID(nRow, nCol) == m_idCurrentCell)
        item.nState |= GVIS_FOCUSED;
    const CGridDefaultCell* def = GetDefaultCell(nRow < m_nFixedRows, nCol < m_nFixedCols);
    item.nFormat = def->GetFormat();
    item.iImage = def->GetImage();
    item.crBkClr = def->GetBackClr();
    item.crFgClr = def->GetTextClr();
    item.lParam = def->GetData();
    if (const LOGFONT* lf = def->GetFont())
        item.lfFont = *lf;
    item.nMargin = def->GetMargin();

    if (!m_bDestroying) {
        // The request names the row and column of the data, not of the display: with the row order
        // 2, 0, 1, shown row 0 asks for row 2. The shown indices are put back after the answer.
        item.row = nRow < int(m_arRowOrder.size()) ? m_arRowOrder[size_t(nRow)] : nRow;
        item.col = nCol < m_arColOrder.size() ? m_arColOrder[nCol] : nCol;
        // A callback takes the place of the notification; only one of the two is asked.
        if (m_pfnCallback)
            m_pfnCallback(&request, m_lParam);
        else
            SendDisplayRequestToParent(&request);
        item.row = nRow;
        item.col = nCol;
    }

    // Each property is written again, since the shared cell still carries those of the last
    // look-up, perhaps from another grid.
    cell.SetState(item.nState);
    cell.SetFormat(item.nFormat);
    cell.SetImage(item.iImage);
    cell.SetBackClr(item.crBkClr);
    cell.SetTextClr(item.crFgClr);
    cell.SetData(item.lParam);
    cell.SetFont(&item.lfFont);
    cell.SetMargin(item.nMargin);
    cell.SetText(item.strText);
    cell.SetGrid(const_cast<CGridCtrl*>(this));
    return &cell;
}

void CGridCtrl::ReportHandlerFailure(const char* handler, const char* error) noexcept {
    // Building or writing the message may itself throw, and an exception leaving a noexcept
    // function would end the program, so it is swallowed.
    try {
        OutPutToDebugFile(
            LogSourceName(__FILE__), __LINE__,
            QStringLiteral("Grid %1 failed: %2").arg(QLatin1String(handler), QString::fromUtf8(error)),
            DebugLevel::Always, 0);
    } catch (...) {
    }
}

void CGridCtrl::EndEditing() {
    // Only the current cell is told to stop. If it lies outside the grid, GetCell gives null and
    // nothing happens.
    if (CGridCellBase* cell = GetCell(m_idCurrentCell.row, m_idCurrentCell.col))
        cell->EndEdit();
}
