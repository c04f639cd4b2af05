// Sorting the non-fixed rows by one column.
#include "keldra/grid/gridctrl.h"
#include "keldra/grid/gridwaitcursor.h"
#include "keldra/util/inifile.h"

#include <algorithm>
#include <numeric>

// One pointer shared by all grids; a virtual-mode sort points it at the grid being sorted.
CGridCtrl* CGridCtrl::m_This = nullptr;

namespace {

// Reduces a 64-bit difference to -1, 0 or 1, since a plain cast to int could lose its sign.
int Sign(long long value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

} // namespace

int CGridCtrl::pfnCellTextCompare(LPARAM lParam1, LPARAM lParam2, LPARAM /*lParamSort*/) {
    const auto* cell1 = reinterpret_cast<const CGridCellBase*>(lParam1);
    const auto* cell2 = reinterpret_cast<const CGridCellBase*>(lParam2);
    if (!cell1 || !cell2)
        return 0;
    // Code-unit order, case-sensitive: the order of the texts' bytes.
    return Sign(QString::compare(cell1->GetText(), cell2->GetText(), Qt::CaseSensitive));
}

int CGridCtrl::pfnCellNumericCompare(LPARAM lParam1, LPARAM lParam2, LPARAM /*lParamSort*/) {
    const auto* cell1 = reinterpret_cast<const CGridCellBase*>(lParam1);
    const auto* cell2 = reinterpret_cast<const CGridCellBase*>(lParam2);
    if (!cell1 || !cell2)
        return 0;
    // The first operand is widened so the subtraction runs in long long and keeps its sign for
    // operands far apart.
    return Sign(static_cast<long long>(IniFile::LeadingInt(cell1->GetText())) -
                IniFile::LeadingInt(cell2->GetText()));
}

bool CGridCtrl::SortTextItems(int nCol, bool bAscending, LPARAM data) {
    return SortItems(pfnCellTextCompare, nCol, bAscending, data);
}

bool CGridCtrl::SortItems(int nCol, bool bAscending, LPARAM data) {
    return SortItems(m_pfnCompare ? m_pfnCompare : pfnCellTextCompare, nCol, bAscending, data);
}

bool CGridCtrl::SortItems(PFNLVCOMPARE pfnCompare, int nCol, bool bAscending, LPARAM data) {
    // A sort that cannot run leaves the mark, the selection and the focus as they were.
    if (nCol < 0 || nCol >= m_nCols || m_nRows - m_nFixedRows < 2)
        return false;
    // Virtual mode ignores pfnCompare and depends on its own comparer, so each mode checks the one
    // it will use.
    if (m_bVirtualMode ? !m_pfnVirtualCompare : !pfnCompare)
        return false;
    SetSortColumn(nCol);
    m_bAscending = bAscending;
    ResetSelectedRange();
    // Fixed rows stay out of the sort by starting at m_nFixedRows; -1 stands for the last row.
    return SortItems(pfnCompare, nCol, bAscending, data, m_nFixedRows, -1);
}

bool CGridCtrl::SortItems(PFNLVCOMPARE pfnCompare, int nCol, bool bAscending, LPARAM data, int nLow,
                          int nHigh) {
    if (nCol < 0 || nCol >= m_nCols)
        return false;
    if (nHigh == -1)
        nHigh = m_nRows - 1;
    nLow = std::max(nLow, 0);
    // nHigh is inclusive, so a difference below 1 means fewer than two rows and nothing to sort.
    if (nHigh >= m_nRows || nHigh - nLow < 1)
        return false;

    if (m_bVirtualMode) {
        if (!m_pfnVirtualCompare || nHigh >= int(m_arRowOrder.size()))
            return false;
        // The virtual comparer receives two row numbers and nothing else, so the column and grid
        // are published here before sorting starts. The column is the stored one, which differs
        // from nCol once columns have been reordered.
        m_CurCol = m_arColOrder[nCol];
        m_This = this;
        const PVIRTUALCOMPARE less = m_pfnVirtualCompare;
        // Descending reverses the arguments, so equal rows keep their order both ways.
        if (bAscending)
            std::stable_sort(m_arRowOrder.begin() + nLow, m_arRowOrder.begin() + nHigh + 1, less);
        else
            std::stable_sort(m_arRowOrder.begin() + nLow, m_arRowOrder.begin() + nHigh + 1,
                             [less](int a, int b) { return less(b, a); });
        Refresh();
        return true;
    }

    if (!pfnCompare)
        return false;
    // Sort row numbers, then move whole rows (cells and heights) into the new order; a stable
    // sort keeps rows of equal keys in the order they had.
    std::vector<int> order(size_t(nHigh - nLow + 1));
    std::iota(order.begin(), order.end(), nLow);
    auto key = [this, nCol](int row) { return reinterpret_cast<LPARAM>(GetCell(row, nCol)); };
    // Descending tests for a positive result instead of negating the ascending test. Equal keys
    // therefore give false both ways, which std::stable_sort needs for a valid ordering.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int result = pfnCompare(key(a), key(b), data);
        return bAscending ? result < 0 : result > 0;
    });

    std::vector<GridRow> rows;
    rows.reserve(order.size());
    std::vector<unsigned> heights = m_arRowHeights.Data();
    // An untouched copy to read from, because heights is overwritten while later rows still need
    // their old values.
    const std::vector<unsigned> oldHeights = heights;
    // order[i] is the old row that lands on nLow + i. With nLow 1 and order {3,1,2}, old row 3 and
    // its height go to row 1, old row 1 to row 2 and old row 2 to row 3.
    for (size_t i = 0; i < order.size(); ++i) {
        rows.push_back(std::move(m_RowData[size_t(order[i])]));
        heights[size_t(nLow) + i] = oldHeights[size_t(order[i])];
    }
    // Rows go through a temporary vector because moving them directly within m_RowData would
    // overwrite rows not yet taken.
    std::move(rows.begin(), rows.end(), m_RowData.begin() + nLow);
    m_arRowHeights.Assign(heights);
    ClearTopLeftCache();
    Refresh();
    return true;
}

void CGridCtrl::HeaderSort(int nCol) {
    if (!m_bSortOnClick)
        return;
    GridWaitCursor wait;
    // Must be worked out before SortItems, which overwrites both fields. Clicking the column
    // already sorted ascending gives descending; any other click gives ascending.
    const bool ascending = !(nCol == m_nSortColumn && m_bAscending);
    SortItems(nCol, ascending, 0);
    Refresh();
}
