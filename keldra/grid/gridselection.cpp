// Selecting whole columns, rows and blocks from the selection start cell, and finding cells by state.
#include "keldra/grid/gridctrl.h"

// Reads the whole state and writes it back with one bit changed, so the cell's other state bits
// are kept.
void CGridCtrl::SetStateBit(int nRow, int nCol, unsigned bit, bool on) {
    const unsigned state = GetItemState(nRow, nCol);
    SetItemState(nRow, nCol, on ? (state | bit) : (state & ~bit));
}

void CGridCtrl::SelectAllCells() {
    if (!m_bEnableSelection)
        return;
    SetSelectedRange(m_nFixedRows, m_nFixedCols, m_nRows - 1, m_nCols - 1);
}

// The block runs from the start cell's column to the current one in either direction: start 5 and
// current 2 select columns 2 to 5 over all non-fixed rows. In single column mode the start cell is
// ignored and only the current column is selected.
void CGridCtrl::SelectColumns(CCellID currentCell, bool bForceRedraw, bool bSelectCells) {
    if (!m_bEnableSelection || currentCell.col < m_nFixedCols || !IsValid(currentCell))
        return;
    if (m_bSingleColSelection)
        SetSelectedRange(m_nFixedRows, currentCell.col, m_nRows - 1, currentCell.col, bForceRedraw,
                         bSelectCells);
    else
        SetSelectedRange(m_nFixedRows, std::min(m_SelectionStartCell.col, currentCell.col), m_nRows - 1,
                         std::max(m_SelectionStartCell.col, currentCell.col), bForceRedraw, bSelectCells);
}

void CGridCtrl::SelectRows(CCellID currentCell, bool bForceRedraw, bool bSelectCells) {
    if (!m_bEnableSelection || currentCell.row < m_nFixedRows || !IsValid(currentCell))
        return;
    // Column 0 takes the fixed columns into the row selection when that is allowed.
    const int minCol = m_AllowSelectRowInFixedCol ? 0 : m_nFixedCols;
    if (GetSingleRowSelection())
        SetSelectedRange(currentCell.row, minCol, currentCell.row, m_nCols - 1, bForceRedraw, bSelectCells);
    else
        SetSelectedRange(std::min(m_SelectionStartCell.row, currentCell.row), minCol,
                         std::max(m_SelectionStartCell.row, currentCell.row), m_nCols - 1, bForceRedraw,
                         bSelectCells);
}

// The start cell and the current cell are opposite corners of the block, so it can grow in any
// direction: (5, 4) and (2, 6) give rows 2 to 5 and columns 4 to 6. A current cell among the fixed
// ones changes nothing, which leaves the last selection standing when the pointer is over a
// heading.
void CGridCtrl::SelectCells(CCellID currentCell, bool bForceRedraw, bool bSelectCells) {
    if (!m_bEnableSelection || !IsValid(currentCell) || IsCellFixed(currentCell.row, currentCell.col))
        return;
    const CCellID& start = m_SelectionStartCell;
    SetSelectedRange(std::min(start.row, currentCell.row), std::min(start.col, currentCell.col),
                     std::max(start.row, currentCell.row), std::max(start.col, currentCell.col), bForceRedraw,
                     bSelectCells);
}

void CGridCtrl::OnSelecting(const CCellID& currentCell) {
    if (!m_bEnableSelection)
        return;
    // The mode decides what the current cell extends: 1 the whole grid, 2 columns, 3 rows, 4 a
    // block. Other modes select nothing.
    switch (m_MouseMode) {
    case 1:
        SelectAllCells();
        break;
    case 2:
        SelectColumns(currentCell, false);
        break;
    case 3:
        SelectRows(currentCell, false);
        break;
    case 4:
        SelectCells(currentCell, false);
        break;
    default:
        break;
    }
}

// Returns the first cell having at least one of the wanted states, or a default CCellID when there
// is none. Without a state flag the mask is 0 and no cell can match. The directions are tried in a
// fixed order, so of several given at once only the first one tested is searched.
CCellID CGridCtrl::GetNextItem(const CCellID& start, int nFlags) const {
    const unsigned wanted =
        ((nFlags & GVNI_FOCUSED) ? GVIS_FOCUSED : 0) | ((nFlags & GVNI_SELECTED) ? GVIS_SELECTED : 0) |
        ((nFlags & GVNI_DROPHILITED) ? GVIS_DROPHILITED : 0) |
        ((nFlags & GVNI_READONLY) ? GVIS_READONLY : 0) | ((nFlags & GVNI_FIXED) ? GVIS_FIXED : 0) |
        ((nFlags & GVNI_MODIFIED) ? GVIS_MODIFIED : 0);
    auto qualifies = [&](int row, int col) { return (GetItemState(row, col) & wanted) != 0; };

    // Both flags are compared whole, so having just some of their bits set does not start this
    // search. From (4, 2) it looks at row 4 from column 3 on; in row 5 the area search starts at
    // column 3 again, the full one at the first non-fixed column.
    if ((nFlags & GVNI_ALL) == GVNI_ALL || (nFlags & GVNI_AREA) == GVNI_AREA) {
        // Row by row after the start; the area search keeps to the columns right of the start.
        const bool area = (nFlags & GVNI_ALL) != GVNI_ALL;
        const int firstCol = area ? std::max(start.col + 1, m_nFixedCols) : m_nFixedCols;
        int row = start.row;
        int col = std::max(start.col + 1, m_nFixedCols);
        if (row < 1) {
            row = m_nFixedRows;
            col = firstCol;
        }
        for (; row < m_nRows; ++row, col = firstCol)
            for (; col < m_nCols; ++col)
                if (qualifies(row, col))
                    return CCellID(row, col);
    } else if (nFlags & GVNI_ABOVE) {
        // This search and the three after it begin one cell past the start and stay in its column
        // or row. Going up or left they stop before the fixed cells.
        for (int row = start.row - 1; row >= m_nFixedRows; --row)
            if (qualifies(row, start.col))
                return CCellID(row, start.col);
    } else if (nFlags & GVNI_BELOW) {
        for (int row = start.row + 1; row < m_nRows; ++row)
            if (qualifies(row, start.col))
                return CCellID(row, start.col);
    } else if (nFlags & GVNI_TOLEFT) {
        for (int col = start.col - 1; col >= m_nFixedCols; --col)
            if (qualifies(start.row, col))
                return CCellID(start.row, col);
    } else if (nFlags & GVNI_TORIGHT) {
        for (int col = start.col + 1; col < m_nCols; ++col)
            if (qualifies(start.row, col))
                return CCellID(start.row, col);
    }
    return CCellID();
}
