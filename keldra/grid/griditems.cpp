// The item interface (cell contents by row and column) and the focus and selection state.
#include "keldra/grid/gridctrl.h"
#include "keldra/grid/gridwaitcursor.h"

#include <cstdarg>

// Item setters ---------------------------------------------------------------------------

bool CGridCtrl::SetItem(const GV_ITEM* pItem) {
    // A virtual grid refuses writes through these item setters; only SetItemState still records
    // something there, namely the selection.
    if (!pItem || m_bVirtualMode)
        return false;
    CGridCellBase* cell = GetCell(pItem->row, pItem->col);
    if (!cell)
        return false;
    SetModified(true, pItem->row, pItem->col);
    // The mask picks the fields to store. A field without its bit is not read, and the cell keeps
    // its own value.
    if (pItem->mask & GVIF_TEXT)
        cell->SetText(pItem->strText);
    if (pItem->mask & GVIF_PARAM)
        cell->SetData(pItem->lParam);
    if (pItem->mask & GVIF_IMAGE)
        cell->SetImage(pItem->iImage);
    // State goes through SetItemState rather than straight to the cell, so that m_SelectedCellMap
    // follows the selected bit.
    if (pItem->mask & GVIF_STATE)
        SetItemState(pItem->row, pItem->col, pItem->nState);
    if (pItem->mask & GVIF_FORMAT)
        cell->SetFormat(pItem->nFormat);
    if (pItem->mask & GVIF_BKCLR)
        cell->SetBackClr(pItem->crBkClr);
    if (pItem->mask & GVIF_FGCLR)
        cell->SetTextClr(pItem->crFgClr);
    if (pItem->mask & GVIF_FONT)
        cell->SetFont(&pItem->lfFont);
    if (pItem->mask & GVIF_MARGIN)
        cell->SetMargin(pItem->nMargin);
    return true;
}

// Row, column and mask are input here, the other fields output. A field whose bit is missing from
// the mask keeps what the caller left in it.
bool CGridCtrl::GetItem(GV_ITEM* pItem) const {
    if (!pItem)
        return false;
    CGridCellBase* cell = GetCell(pItem->row, pItem->col);
    if (!cell)
        return false;
    if (pItem->mask & GVIF_TEXT)
        pItem->strText = cell->GetText();
    if (pItem->mask & GVIF_PARAM)
        pItem->lParam = cell->GetData();
    if (pItem->mask & GVIF_IMAGE)
        pItem->iImage = cell->GetImage();
    if (pItem->mask & GVIF_STATE)
        pItem->nState = cell->GetState();
    if (pItem->mask & GVIF_FORMAT)
        pItem->nFormat = cell->GetFormat();
    if (pItem->mask & GVIF_BKCLR)
        pItem->crBkClr = cell->GetBackClr();
    if (pItem->mask & GVIF_FGCLR)
        pItem->crFgClr = cell->GetTextClr();
    if (pItem->mask & GVIF_FONT) {
        // A cell that has no font leaves lfFont as the caller passed it, and the call still
        // succeeds.
        if (const LOGFONT* lf = cell->GetFont())
            pItem->lfFont = *lf;
    }
    if (pItem->mask & GVIF_MARGIN)
        pItem->nMargin = cell->GetMargin();
    return true;
}

// Stores the text at once, without ValidateEdit and without telling the parent; StoreEditedText is
// the path that asks both.
bool CGridCtrl::SetItemText(int nRow, int nCol, const QString& str) {
    if (m_bVirtualMode)
        return false;
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell)
        return false;
    cell->SetText(str);
    SetModified(true, nRow, nCol);
    return true;
}

// Formats printf-style and leaves storing and marking to SetItemText. The cell is looked up first
// so that nothing is formatted for a cell that does not exist.
bool CGridCtrl::SetItemTextFmt(int nRow, int nCol, const char* szFmt, ...) {
    if (m_bVirtualMode || !szFmt || !GetCell(nRow, nCol))
        return false;
    va_list args;
    va_start(args, szFmt);
    const QString text = QString::vasprintf(szFmt, args);
    va_end(args);
    return SetItemText(nRow, nCol, text);
}

// Caller data counts as content: the cell is marked modified, and the sort column is dropped if
// this cell lies in it.
bool CGridCtrl::SetItemData(int nRow, int nCol, LPARAM lParam) {
    if (m_bVirtualMode)
        return false;
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell)
        return false;
    cell->SetData(lParam);
    SetModified(true, nRow, nCol);
    return true;
}

bool CGridCtrl::SetItemImage(int nRow, int nCol, int iImage) {
    if (m_bVirtualMode)
        return false;
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell)
        return false;
    cell->SetImage(iImage);
    SetModified(true, nRow, nCol);
    return true;
}

// Format, colours and font do not count as content. This setter and the three below it leave the
// modified flags and the sort column alone, whereas SetItem marks the cell whichever fields it
// writes.
bool CGridCtrl::SetItemFormat(int nRow, int nCol, unsigned nFormat) {
    CGridCellBase* cell = m_bVirtualMode ? nullptr : GetCell(nRow, nCol);
    if (!cell)
        return false;
    cell->SetFormat(nFormat);
    return true;
}

bool CGridCtrl::SetItemBkColour(int nRow, int nCol, COLORREF cr) {
    CGridCellBase* cell = m_bVirtualMode ? nullptr : GetCell(nRow, nCol);
    if (!cell)
        return false;
    cell->SetBackClr(cr);
    return true;
}

bool CGridCtrl::SetItemFgColour(int nRow, int nCol, COLORREF cr) {
    CGridCellBase* cell = m_bVirtualMode ? nullptr : GetCell(nRow, nCol);
    if (!cell)
        return false;
    cell->SetTextClr(cr);
    return true;
}

bool CGridCtrl::SetItemFont(int nRow, int nCol, const LOGFONT* plf) {
    CGridCellBase* cell = m_bVirtualMode ? nullptr : GetCell(nRow, nCol);
    if (!cell)
        return false;
    cell->SetFont(plf);
    return true;
}

// Item getters ---------------------------------------------------------------------------

QString CGridCtrl::GetItemText(int nRow, int nCol) const {
    const CGridCellBase* cell = GetCell(nRow, nCol);
    return cell ? cell->GetText() : QString();
}

LPARAM CGridCtrl::GetItemData(int nRow, int nCol) const {
    const CGridCellBase* cell = GetCell(nRow, nCol);
    return cell ? cell->GetData() : 0;
}

// A missing cell gives -1 rather than 0, because 0 is the index of the first picture in a
// GridImageList.
int CGridCtrl::GetItemImage(int nRow, int nCol) const {
    const CGridCellBase* cell = GetCell(nRow, nCol);
    return cell ? cell->GetImage() : -1;
}

unsigned CGridCtrl::GetItemState(int nRow, int nCol) const {
    const CGridCellBase* cell = GetCell(nRow, nCol);
    return cell ? cell->GetState() : 0;
}

unsigned CGridCtrl::GetItemFormat(int nRow, int nCol) const {
    const CGridCellBase* cell = GetCell(nRow, nCol);
    return cell ? cell->GetFormat() : 0;
}

// A missing cell gives 0, which is also black as a COLORREF, so the result alone does not tell the
// two apart.
COLORREF CGridCtrl::GetItemBkColour(int nRow, int nCol) const {
    const CGridCellBase* cell = GetCell(nRow, nCol);
    return cell ? cell->GetBackClr() : 0;
}

COLORREF CGridCtrl::GetItemFgColour(int nRow, int nCol) const {
    const CGridCellBase* cell = GetCell(nRow, nCol);
    return cell ? cell->GetTextClr() : 0;
}

// With no cell to ask, the font comes from the default cell for that area, chosen by whether the
// row and the column are fixed. A negative index compares as fixed. The pointer belongs to the
// cell or the default cell, not to the caller.
const LOGFONT* CGridCtrl::GetItemFont(int nRow, int nCol) const {
    if (const CGridCellBase* cell = GetCell(nRow, nCol))
        return cell->GetFont();
    return GetDefaultCell(nRow < m_nFixedRows, nCol < m_nFixedCols)->GetFont();
}

QSize CGridCtrl::GetTextExtent(int nRow, int nCol, const QString& str) {
    CGridCellBase* cell = GetCell(nRow, nCol);
    return cell ? cell->GetTextExtent(str) : QSize(0, 0);
}

// Modified flags -------------------------------------------------------------------------

void CGridCtrl::SetSortColumn(int nCol) {
    // The headings of both the old and the new sort column are redrawn, since both change their
    // look; -1 means that no column is sorted.
    if (m_nSortColumn >= 0)
        InvalidateCellRect(0, m_nSortColumn);
    m_nSortColumn = nCol;
    if (nCol >= 0)
        InvalidateCellRect(0, nCol);
}

void CGridCtrl::SetModified(bool bModified, int nRow, int nCol) {
    // A change in the sort column (or anywhere) means the order no longer holds.
    if (m_nSortColumn >= 0 && (nCol < 0 || nCol == m_nSortColumn))
        SetSortColumn(-1);

    // A negative row or column addresses the grid's own flag instead of a cell. Marking one cell
    // raises the grid's flag as well, but clearing one cell leaves it up, as other cells may still
    // be modified.
    if (nRow < 0 || nCol < 0) {
        m_bModified = bModified;
    } else if (CGridCellBase* cell = m_bVirtualMode ? nullptr : GetCell(nRow, nCol)) {
        if (bModified) {
            cell->SetState(cell->GetState() | GVIS_MODIFIED);
            m_bModified = true;
        } else {
            cell->SetState(cell->GetState() & ~GVIS_MODIFIED);
        }
    }

    // While the grid's flag is down no cell may keep its modified bit, so SetModified(false, -1,
    // -1) ends up here and clears them all. Empty slots in a row are skipped.
    if (!m_bModified && !m_bVirtualMode) {
        for (GridRow& cells : m_RowData)
            for (auto& cell : cells)
                if (cell)
                    cell->SetState(cell->GetState() & ~GVIS_MODIFIED);
    }
}

bool CGridCtrl::GetModified(int nRow, int nCol) const {
    if (nRow < 0 || nCol < 0)
        return m_bModified;
    const CGridCellBase* cell = GetCell(nRow, nCol);
    return cell && cell->IsModified();
}

// The grid's own switch comes first. A cell that does not exist is not read-only, so the answer
// for it is that of the grid.
bool CGridCtrl::IsCellEditable(int nRow, int nCol) const {
    const CGridCellBase* cell = GetCell(nRow, nCol);
    return m_bEditable && !(cell && cell->IsReadOnly());
}

bool CGridCtrl::IsItemEditing(int nRow, int nCol) const {
    const CGridCellBase* cell = GetCell(nRow, nCol);
    return cell && cell->IsEditing();
}

// Focus and selection --------------------------------------------------------------------

bool CGridCtrl::SetItemState(int nRow, int nCol, unsigned state) {
    const bool selected = state & GVIS_SELECTED;
    // A virtual grid has no stored cells to carry the state, so only the selected bit is used and
    // it lives in the set alone.
    if (m_bVirtualMode) {
        if (!IsValid(nRow, nCol))
            return false;
        if (selected)
            m_SelectedCellMap.Insert(nRow, nCol);
        else
            m_SelectedCellMap.Erase(nRow, nCol);
        return false;
    }
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell)
        return false;
    // The XOR leaves the selected bit standing only when old and new state differ in it, so the
    // set is touched just when selection really changes. Set and bit must stay in step, because
    // SetSelectedRange finds the cells to clear through the set.
    if ((cell->GetState() ^ state) & GVIS_SELECTED) {
        if (selected)
            m_SelectedCellMap.Insert(nRow, nCol);
        else
            m_SelectedCellMap.Erase(nRow, nCol);
    }
    cell->SetState(state);
    return true;
}

// Moves the focus and returns the cell that had it. Passing -1, -1 leaves the grid without a focus
// cell. A fixed cell is never focused: with one fixed row, a request for (0, 3) becomes (1, 3).
CCellID CGridCtrl::SetFocusCell(int nRow, int nCol) {
    CCellID cell(nRow, nCol);
    const CCellID prev = m_idCurrentCell;
    if (cell == prev)
        return prev;
    if (cell.row != -1 && cell.row < m_nFixedRows)
        cell.row = m_nFixedRows;
    if (cell.col != -1 && cell.col < m_nFixedCols)
        cell.col = m_nFixedCols;
    // Set before any redraw, so that cells drawn from here on already see the new focus cell.
    m_idCurrentCell = cell;

    // The fixed cells of the focus cell's row and column show it; they follow it when tracking.
    auto redrawHeaders = [this](const CCellID& id, bool column, bool row) {
        if (!m_bTrackFocusCell)
            return;
        if (column)
            for (int r = 0; r < m_nFixedRows; ++r)
                RedrawCell(r, id.col);
        if (row)
            for (int c = 0; c < m_nFixedCols; ++c)
                RedrawCell(id.row, c);
    };
    // Moving from (5, 2) to (5, 3) redraws the fixed cells of columns 2 and 3 but not those of row
    // 5, which still holds the focus.
    if (IsValid(prev)) {
        if (!m_bVirtualMode)
            SetItemState(prev.row, prev.col, GetItemState(prev.row, prev.col) & ~GVIS_FOCUSED);
        RedrawCell(prev);
        redrawHeaders(prev, prev.col != cell.col, prev.row != cell.row);
    }
    if (IsValid(cell)) {
        if (!m_bVirtualMode)
            SetItemState(cell.row, cell.col, GetItemState(cell.row, cell.col) | GVIS_FOCUSED);
        RedrawCell(cell);
        redrawHeaders(cell, prev.col != cell.col, prev.row != cell.row);
    }
    return prev;
}

bool CGridCtrl::IsCellSelected(int nRow, int nCol) const {
    if (!m_bEnableSelection)
        return false;
    if (m_bVirtualMode)
        return m_SelectedCellMap.Contains(nRow, nCol);
    const CGridCellBase* cell = GetCell(nRow, nCol);
    return cell && cell->IsSelected();
}

void CGridCtrl::SetSelectedRange(const CCellRange& range, bool bForceRepaint, bool bSelectCells) {
    SetSelectedRange(range.GetMinRow(), range.GetMinCol(), range.GetMaxRow(), range.GetMaxCol(),
                     bForceRepaint, bSelectCells);
}

// Makes the range the selection, or with bSelectCells false only takes the range out of it. Bounds
// of -1 name no range, so such a call just clears. The work goes in three steps: drop what is no
// longer selected, add back the cells of m_PrevSelectedCellMap, then walk the range for cells
// still in the wrong state.
void CGridCtrl::SetSelectedRange(int nMinRow, int nMinCol, int nMaxRow, int nMaxCol, bool /*bForceRepaint*/,
                                 bool bSelectCells) {
    if (!m_bEnableSelection)
        return;
    GridWaitCursor wait;
    const CCellRange visibleNonFixed = GetVisibleNonFixedCellRange();
    const CCellRange visibleFixed = GetVisibleFixedCellRange();
    auto redrawIfVisible = [&](int row, int col) {
        if (visibleNonFixed.InRange(row, col) || visibleFixed.InRange(row, col))
            RedrawCell(row, col);
    };
    // SetItemState overwrites the full state, so the focus and modified bits are read and passed
    // back. A virtual grid only looks at the selected bit, and 0 will do as the base.
    auto setSelected = [this](int row, int col, bool select) {
        const unsigned state = m_bVirtualMode ? 0 : GetItemState(row, col);
        SetItemState(row, col, select ? (state | GVIS_SELECTED) : (state & ~GVIS_SELECTED));
    };

    // Bounds inside the fixed area are pulled to the first cell beyond it; with two fixed rows,
    // rows 0 to 6 become 2 to 6. A bound of -1 passes untouched. Fixed columns are pulled in the
    // same way unless m_AllowSelectRowInFixedCol is set.
    if (nMinRow >= 0 && nMinRow < m_nFixedRows)
        nMinRow = m_nFixedRows;
    if (nMaxRow >= 0 && nMaxRow < m_nFixedRows)
        nMaxRow = m_nFixedRows;
    if (!m_AllowSelectRowInFixedCol) {
        if (nMinCol >= 0 && nMinCol < m_nFixedCols)
            nMinCol = m_nFixedCols;
        if (nMaxCol >= 0 && nMaxCol < m_nFixedCols)
            nMaxCol = m_nFixedCols;
    }
    const CCellRange newRange(nMinRow, nMinCol, nMaxRow, nMaxCol);
    const bool wholeRange = nMinRow >= 0 && nMinCol >= 0 && nMaxRow >= 0 && nMaxCol >= 0;

    // The range below selects every cell of newRange that is not selected yet.
    const bool rangeSelects =
        bSelectCells && wholeRange && nMaxRow < m_nRows && nMaxCol < m_nCols && nMaxCol >= nMinCol;
    long long kept = 0;
    if (bSelectCells) {
        if (rangeSelects && m_SelectedCellMap.IsExactly(newRange)) {
            // Selecting the selection again changes no cell; its shown cells are drawn again.
            kept = m_SelectedCellMap.Size();
            // Draws only the overlap of the range and a visible area, so the cost follows the
            // window and not the size of the selection. The second call skips cells that the first
            // has already drawn.
            auto redrawPart = [&](const CCellRange& visible, const CCellRange* drawn) {
                const int r0 = std::max(visible.GetMinRow(), nMinRow),
                          r1 = std::min(visible.GetMaxRow(), nMaxRow);
                const int c0 = std::max(visible.GetMinCol(), nMinCol),
                          c1 = std::min(visible.GetMaxCol(), nMaxCol);
                for (int row = r0; row <= r1; ++row)
                    for (int col = c0; col <= c1; ++col)
                        if (!drawn || !drawn->InRange(row, col))
                            RedrawCell(row, col);
            };
            redrawPart(visibleNonFixed, nullptr);
            redrawPart(visibleFixed, &visibleNonFixed);
        } else {
            // A selected cell of the new range stays selected: clearing it only for the range to
            // select it again would cost two changes per cell. It is drawn again all the same.
            // The others are cleared after the walk, since clearing takes them out of the set.
            std::vector<CCellID> cleared;
            m_SelectedCellMap.ForEach([&](int row, int col) {
                if (rangeSelects && newRange.InRange(row, col) && IsValid(row, col)) {
                    redrawIfVisible(row, col);
                    ++kept;
                } else {
                    cleared.emplace_back(row, col);
                }
            });
            for (const CCellID& cell : cleared) {
                // Clearing one cell may have removed others from the set, so each is looked up
                // again before it is touched.
                if (!m_SelectedCellMap.Contains(cell.row, cell.col))
                    continue;
                // Rows or columns may be gone since this cell was selected. It has no state left
                // to change and only leaves the set.
                if (!IsValid(cell)) {
                    m_SelectedCellMap.Erase(cell.row, cell.col);
                    continue;
                }
                setSelected(cell.row, cell.col, false);
                // SetItemState erases only when the cell's bit changes. This removes the entry
                // also when the bit was already clear, so that no stale cell stays in the set.
                m_SelectedCellMap.Erase(cell.row, cell.col);
                if (!newRange.InRange(cell))
                    redrawIfVisible(cell.row, cell.col);
            }
        }
        // Cells held in m_PrevSelectedCellMap join the new range, which lets an earlier selection
        // survive. Single row selection leaves them out, and so does a call that only clears.
        if (!GetSingleRowSelection() && wholeRange) {
            for (const CCellID& cell : m_PrevSelectedCellMap.Cells()) {
                if (!IsValid(cell))
                    continue;
                setSelected(cell.row, cell.col, true);
                redrawIfVisible(cell.row, cell.col);
            }
        }
    }

    // Every cell of the range kept its place in the selection: none is left to select.
    const bool allKept = rangeSelects && nMaxRow >= nMinRow &&
                         kept == (long long)(nMaxRow - nMinRow + 1) * (nMaxCol - nMinCol + 1);
    // The product is taken in long long, since 100000 rows by 30000 columns already exceed an int.
    // Rows 2 to 4 by columns 1 to 3 make 9 cells; with 9 kept the walk is skipped, with 8 it runs
    // and selects the missing one.
    if (wholeRange && nMaxRow < m_nRows && nMaxCol < m_nCols && nMaxCol >= nMinCol && !allKept) {
        for (int row = nMinRow; row <= nMaxRow; ++row) {
            for (int col = nMinCol; col <= nMaxCol; ++col) {
                // Cells already in the wanted state are passed over, so only real changes cost a
                // state write and a redraw.
                if (IsCellSelected(row, col) == bSelectCells)
                    continue;
                setSelected(row, col, bSelectCells);
                redrawIfVisible(row, col);
            }
        }
    }
}

void CGridCtrl::ResetSelectedRange() {
    // Without this, the next whole range to be selected would bring the old cells back.
    m_PrevSelectedCellMap.Clear();
    SetSelectedRange(-1, -1, -1, -1);
    // Through SetFocusCell so the old focus cell stops drawing itself focused.
    SetFocusCell(-1, -1);
}

CCellRange CGridCtrl::GetSelectedCellRange() const {
    // An empty selection gives a range whose minimum lies above its maximum, so a loop from
    // minimum to maximum runs zero times.
    if (m_SelectedCellMap.Empty())
        return CCellRange(m_nRows, m_nCols, -1, -1);
    return m_SelectedCellMap.Bounds();
}
