// List mode, sizing rows and columns to their contents or to the window.
#include "keldra/grid/gridctrl.h"

#include <QGuiApplication>

namespace {

// Asks a virtual grid's parent to load range before its cells are measured, and ends the
// batch when it goes.
class CacheHint {
public:
    CacheHint(const CGridCtrl& grid, const CCellRange& range) : m_Grid(grid) {
        if (m_Grid.GetVirtualMode())
            m_Grid.SendCacheHintToParent(range);
    }
    ~CacheHint() {
        if (m_Grid.GetVirtualMode())
            m_Grid.SendCacheHintToParent(CCellRange(-1, -1, -1, -1));
    }
    // With copying ruled out, one hint sends at most one start and one end. A copy's destructor
    // would close the batch while cells were still being measured.
    CacheHint(const CacheHint&) = delete;
    CacheHint& operator=(const CacheHint&) = delete;

private:
    const CGridCtrl& m_Grid;
};

// Measuring needs fonts, which need the application.
bool CanMeasure() {
    return QGuiApplication::instance() != nullptr;
}

} // namespace

// The selection and the sort column are cleared while the old mode still holds. Sort column -1
// matches no column number, so the cells' Draw paints no sort arrow until a new sort is set.
void CGridCtrl::SetListMode(bool bEnableListMode) {
    ResetSelectedRange();
    SetSortColumn(-1);
    m_bListMode = bEnableListMode;
    SetFixedRowSelection(false);
    Refresh();
}

// Returns false for a bad position, a hidden column or a missing application, and true otherwise,
// even if no cell was there to measure. Style 0 means the grid's own m_nAutoSizeColumnStyle.
bool CGridCtrl::AutoSizeColumn(int nCol, unsigned nAutoSizeStyle, bool bResetScroll) {
    if (nCol < 0 || nCol >= m_nCols || GetColumnWidth(nCol) <= 0 || !CanMeasure())
        return false;
    if (nAutoSizeStyle == 0)
        nAutoSizeStyle = unsigned(m_nAutoSizeColumnStyle);
    // Bit 1 of the style takes in the fixed rows and bit 2 the rows below them. With 10 rows, 2 of
    // them fixed, style 1 measures rows 0 to 1, style 2 rows 2 to 9 and style 3 rows 0 to 9. With
    // neither bit the end lies before the start and the loop does not run.
    const int nStartRow = (nAutoSizeStyle & 1) ? 0 : m_nFixedRows;
    const int nEndRow = (nAutoSizeStyle & 2) ? m_nRows - 1 : m_nFixedRows - 1;

    // -1 stands for "no cell measured", which keeps that case apart from a cell whose extent
    // really is 0.
    int width = -1;
    {
        const CacheHint hint(*this, CCellRange(nStartRow, nCol, nEndRow, nCol));
        for (int row = nStartRow; row <= nEndRow; ++row)
            if (CGridCellBase* cell = GetCell(row, nCol))
                width = std::max(width, cell->GetCellExtent(nullptr).width());
    }
    // With nothing to measure (a list without rows yet) the column keeps its width: a width
    // of 0 would hide it, and hidden columns are not sized again.
    if (width >= 0)
        m_arColWidths.Set(m_arColOrder[nCol], unsigned(width));
    if (bResetScroll)
        ResetScrollBars();
    return true;
}

// Rows index m_arRowHeights directly, with no order table such as columns have. Every column is
// measured, fixed and hidden ones too.
bool CGridCtrl::AutoSizeRow(int nRow, bool bResetScroll) {
    if (nRow < 0 || nRow >= m_nRows || GetRowHeight(nRow) <= 0 || !CanMeasure())
        return false;
    int height = -1;
    {
        const CacheHint hint(*this, CCellRange(nRow, 0, nRow, m_nCols - 1));
        for (int col = 0; col < m_nCols; ++col)
            if (CGridCellBase* cell = GetCell(nRow, col))
                height = std::max(height, cell->GetCellExtent(nullptr).height());
    }
    if (height >= 0)
        m_arRowHeights.Set(nRow, unsigned(height));
    if (bResetScroll)
        ResetScrollBars();
    return true;
}

// The calls pass false for the scroll bars, so they are worked out once at the end and not after
// each column.
void CGridCtrl::AutoSizeColumns(unsigned nAutoSizeStyle) {
    for (int col = 0; col < m_nCols; ++col)
        if (GetColumnWidth(col) > 0)
            AutoSizeColumn(col, nAutoSizeStyle, false);
    ResetScrollBars();
}

void CGridCtrl::AutoSizeRows() {
    for (int row = 0; row < m_nRows; ++row)
        if (GetRowHeight(row) > 0)
            AutoSizeRow(row, false);
    ResetScrollBars();
}

// Sizes rows and columns in one pass, so each cell is fetched and measured once for both. The
// style picks the rows as in AutoSizeColumn. Hidden rows are not measured and hidden columns stay
// hidden, while rows outside the range keep their heights.
void CGridCtrl::AutoSize(unsigned nAutoSizeStyle) {
    if (!CanMeasure())
        return;
    if (nAutoSizeStyle == 0)
        nAutoSizeStyle = unsigned(m_nAutoSizeColumnStyle);
    const int nStartRow = (nAutoSizeStyle & 1) ? 0 : m_nFixedRows;
    const int nEndRow = (nAutoSizeStyle & 2) ? m_nRows - 1 : m_nFixedRows - 1;
    std::vector<int> rows;
    for (int row = std::max(nStartRow, 0); row <= nEndRow; ++row)
        if (GetRowHeight(row) > 0)
            rows.push_back(row);

    // As with a single column: nothing measured leaves the widths alone rather than hiding
    // every column for good.
    if (!rows.empty()) {
        const CacheHint hint(*this, CCellRange(nStartRow, 0, nEndRow, m_nCols - 1));
        // The work is done on copies and assigned at the end. The chosen heights restart at 1, so
        // a row can shrink to its contents yet never reach 0, which would hide it.
        std::vector<unsigned> heights = m_arRowHeights.Data();
        std::vector<unsigned> widths = m_arColWidths.Data();
        for (int row : rows)
            heights[size_t(row)] = 1;
        for (int col = 0; col < m_nCols; ++col) {
            // m_arColOrder turns a position on screen into the index where the width is stored. If
            // it starts with 2, the column at position 0 has its width in widths[2].
            unsigned& width = widths[size_t(m_arColOrder[col])];
            if (width == 0)
                continue;
            width = 0;
            for (int row : rows) {
                if (CGridCellBase* cell = GetCell(row, col)) {
                    const QSize size = cell->GetCellExtent(nullptr);
                    // A negative extent is raised to 0 before the cast, since -1 as unsigned would
                    // be a huge number and win every later comparison.
                    width = std::max(width, unsigned(std::max(size.width(), 0)));
                    heights[size_t(row)] =
                        std::max(heights[size_t(row)], unsigned(std::max(size.height(), 0)));
                }
            }
        }
        m_arRowHeights.Assign(heights);
        m_arColWidths.Assign(widths);
    }
    ResetScrollBars();
    Refresh();
}

// Shares the space left in the window among the shown columns or rows from first on. Fixed ones
// that are not to be expanded still count in the total, so the others absorb the whole difference.
void CGridCtrl::SpreadToFit(bool bColumns, bool bExpandFixed) {
    const int count = bColumns ? m_nCols : m_nRows;
    const int fixed = bColumns ? m_nFixedCols : m_nFixedRows;
    const int first = bExpandFixed ? 0 : fixed;
    if (count <= first)
        return;
    // The scroll bar goes before the client area is read, so that the room it took is counted.
    EnableScrollBars(bColumns ? Scroll::SB_HORZ : Scroll::SB_VERT, false);
    const QRect clientRect = GetClientRect();
    const int client = bColumns ? clientRect.width() : clientRect.height();

    GridSizeArray& sizes = bColumns ? m_arColWidths : m_arRowHeights;
    auto stored = [&](int i) { return bColumns ? m_arColOrder[i] : i; };
    int shown = 0;
    for (int i = first; i < count; ++i)
        if (sizes[stored(i)] != 0)
            ++shown;
    if (shown == 0)
        return;

    // With a client width of 400, a total of 310 and 4 shown columns, room is 90, share 22 and
    // rest 2: the first two columns gain 23 and the others 22. With a client width of 300, room is
    // -10, share -2 and rest 2, so the first two lose 3 and the others 2.
    const long long room = client - sizes.Total();
    const long long share = room / shown; // truncates toward zero: a shortfall shrinks each
    const long long rest = room < 1 ? (-room) % shown : room % shown;
    const long long extra = room < 1 ? -1 : 1;
    std::vector<unsigned> result = sizes.Data();
    for (int i = first; i < count; ++i) {
        unsigned& size = result[size_t(stored(i))];
        if (size == 0)
            continue;
        // The remainder goes to the first positions; a hidden one among them gets nothing.
        const long long add = share + (i - first < rest ? extra : 0);
        // A shown row or column keeps at least one pixel; the shortfall beyond is not spent.
        size = unsigned(std::max<long long>(1, size + add));
    }
    sizes.Assign(result);
    ClearTopLeftCache();
    Refresh();
    ResetScrollBars();
}

void CGridCtrl::ExpandColumnsToFit(bool bExpandFixed) {
    SpreadToFit(true, bExpandFixed);
}

void CGridCtrl::ExpandRowsToFit(bool bExpandFixed) {
    SpreadToFit(false, bExpandFixed);
}

void CGridCtrl::ExpandToFit(bool bExpandFixed) {
    ExpandColumnsToFit(bExpandFixed);
    ExpandRowsToFit(bExpandFixed);
    // Again, into the room a vanished scroll bar left.
    ExpandColumnsToFit(bExpandFixed);
    Refresh();
}

// Widens the rightmost shown column by the free space and never narrows it. Nothing happens if the
// search for a shown column ends at position 0 or finds none.
void CGridCtrl::ExpandLastColumn() {
    int last = m_nCols - 1;
    while (last >= 0 && GetColumnWidth(last) <= 0)
        --last;
    if (last <= 0)
        return;
    EnableScrollBars(Scroll::SB_HORZ, false);
    const long long room = GetClientRect().width() - GetVirtualWidth();
    if (room > 0) {
        m_arColWidths.Set(m_arColOrder[last], unsigned(GetColumnWidth(last) + room));
        Refresh();
    }
    ResetScrollBars();
}

// The floor of 1 keeps the divisions from dividing by zero. The extra row and column cover the
// part left over: a width of 500 with a default of 90 gives 5 + 1 = 6 columns, which ExpandToFit
// then fits to the window.
void CGridCtrl::AutoFill() {
    const QRect client = GetClientRect();
    const int width = std::max(GetDefCellWidth(), 1);
    const int height = std::max(GetDefCellHeight(), 1);
    SetColumnCount(client.width() / width + 1);
    SetRowCount(client.height() / height + 1);
    SetFixedRowCount(1);
    SetFixedColumnCount(1);
    ExpandToFit(true);
}
