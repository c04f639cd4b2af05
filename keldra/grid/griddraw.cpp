// Painting and the geometry that maps cells to client pixels.
#include "keldra/grid/gridctrl.h"
#include "keldra/grid/gridtext.h"
#include "keldra/util/debuglog.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace {

// Empty rectangles are skipped, so callers may pass strips that have shrunk to nothing.
void Fill(QPainter& painter, const GridRect& rect, COLORREF colour) {
    if (!rect.IsRectEmpty())
        painter.fillRect(rect.ToQRect(), ColorFromColorRef(colour));
}

// Without overlap the result is inverted, for example left 50 and right 40; callers must test for
// an empty rectangle before using it.
GridRect Intersect(const GridRect& a, const GridRect& b) {
    return GridRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom));
}

// The row or column under pos along one axis: the fixed ones from 0 (only when allowed),
// then the scrolled ones from firstScrolled; -1 when pos lies before or beyond them.
template <class SizeOf>
int IndexAt(int pos, int fixedSize, int nFixed, int n, int firstScrolled, bool allowFixed, SizeOf sizeOf) {
    // Example with a fixed size of 30, firstScrolled 5 and sizes of 20: pos 55 starts at edge 30,
    // passes 50 after index 5 and reaches 70 at index 6, so the answer is 6. Pos 10 gives -1
    // unless fixed ones are allowed.
    if (pos < 0 || (pos < fixedSize && !allowFixed))
        return -1;
    const bool inFixed = pos < fixedSize;
    const int end = inFixed ? nFixed : n;
    int edge = inFixed ? 0 : fixedSize;
    int index = inFixed ? 0 : firstScrolled;
    for (; index >= 0 && index < end; ++index) {
        edge += sizeOf(index);
        // The comparison is strict because edge is the first pixel after the item: pos 50 belongs
        // to the item starting at 50. It also means that an item of size 0 is never hit.
        if (edge > pos)
            break;
    }
    return index >= 0 && index < end ? index : -1;
}
// Adds up sizes from index first, whose leading edge is at start, until they reach limit or
// index end. Answers the last index reached (at most n - 1) and, in edge, where it ends.
template <class SizeOf>
int WalkToLimit(int first, int end, int n, int start, int limit, SizeOf sizeOf, int& edge) {
    // Example with first 5, start 30, sizes of 20 and limit 100: the edge goes 50, 70, 90, 110 and
    // the walk stops at index 8, which is only partly inside. An item ending exactly on the limit
    // stops the walk too, so the next one is not counted.
    edge = start;
    int index = first;
    for (; index < end; ++index) {
        edge += sizeOf(index);
        if (edge >= limit)
            break;
    }
    // When the sizes run out before the limit, index equals end, which may be one past the last
    // item.
    return std::min(index, n - 1);
}
} // namespace

void CGridCtrl::paintEvent(QPaintEvent* event) {
    Guarded("paint", [&] {
        QPainter painter(viewport());
        const QRect clip = event->rect();
        if (m_bDoubleBuffer && !clip.isEmpty()) {
            // Only the repainted area is drawn off screen and copied in one go.
            const qreal ratio = viewport()->devicePixelRatioF();
            // The buffer is sized in device pixels but painted in logical ones: a clip of 200 by
            // 100 at ratio 2 needs 400 by 200.
            QPixmap buffer(clip.size() * ratio);
            buffer.setDevicePixelRatio(ratio);
            // A new pixmap has undefined content, and OnDraw paints nothing while drawing is
            // switched off, so the buffer needs a colour of its own.
            buffer.fill(ColorFromColorRef(m_crGridBkColour));
            QPainter offscreen(&buffer);
            // Keeps client coordinates valid for OnDraw: with a clip starting at (40, 60), client
            // pixel (45, 62) lands at (5, 2) in the buffer. The clip set next is given in client
            // coordinates and so has to follow the shift.
            offscreen.translate(-clip.topLeft());
            offscreen.setClipRect(clip);
            OnDraw(&offscreen);
            // Painting on the pixmap must be finished before it is drawn to the viewport.
            offscreen.end();
            painter.drawPixmap(clip.topLeft(), buffer);
        } else {
            painter.setClipRect(clip);
            OnDraw(&painter);
        }
    });
}

// Fills the clip area by region: headers, scrolled cells, then the space beyond the last column
// and row. OnDraw calls it before drawing cells, since it would paint over them.
void CGridCtrl::EraseBkgnd(QPainter* pDC) {
    if (!pDC)
        return;
    const GridRect clip =
        GridRect::FromQRect(pDC->hasClipping() ? pDC->clipBoundingRect().toAlignedRect() : GetClientRect());
    const int W = GetFixedColumnWidth();
    const int H = GetFixedRowHeight();
    GridRect V;
    // V starts at (0, 0), headers included, and ends where the last visible column and row end or
    // at the client edge, whichever comes first.
    GetVisibleNonFixedCellRange(&V);

    if (clip.left < W && clip.top < H)
        Fill(*pDC, GridRect(clip.left, clip.top, W, H), m_cellFixedRowColDef.GetBackClr());
    if (clip.left < W && clip.top < V.bottom)
        Fill(*pDC, GridRect(clip.left, clip.top, W, V.bottom), m_cellFixedColDef.GetBackClr());
    if (clip.top < H && W < clip.right && clip.left < V.right)
        Fill(*pDC, GridRect(W - 1, clip.top, V.right, H), m_cellFixedRowDef.GetBackClr());
    GridRect cells = Intersect(V, clip);
    // V covers the headers too, so the cell area has to be cut back to start at W and H.
    cells.left = std::max(cells.left, W);
    cells.top = std::max(cells.top, H);
    Fill(*pDC, cells, m_cellDefault.GetBackClr());
    if (V.right < clip.right)
        Fill(*pDC, GridRect(V.right, clip.top, clip.right, clip.bottom), m_crGridBkColour);
    // Stops at V.right because the strip filled just before already reaches down the full height
    // of the clip.
    if (V.bottom < clip.bottom && clip.left < V.right)
        Fill(*pDC, GridRect(clip.left, V.bottom, V.right, clip.bottom), m_crGridBkColour);
}

void CGridCtrl::OnDraw(QPainter* pDC) {
    if (!m_bAllowDraw || !pDC)
        return;
    const GridRect clip =
        GridRect::FromQRect(pDC->hasClipping() ? pDC->clipBoundingRect().toAlignedRect() : GetClientRect());
    if (clip.IsRectEmpty())
        return;
    EraseBkgnd(pDC);

    const int nFixedRowHeight = GetFixedRowHeight();
    const int nFixedColWidth = GetFixedColumnWidth();
    const CCellID idTopLeft = GetTopleftNonFixedCell();
    const int minVisibleRow = idTopLeft.row;
    const int minVisibleCol = idTopLeft.col;
    GridRect visRect;
    const CCellRange visCellRange = GetVisibleNonFixedCellRange(&visRect);
    const int maxVisibleRow = visCellRange.GetMaxRow();
    const int maxVisibleCol = visCellRange.GetMaxCol();
    // The range is announced before any cell is fetched, so that the parent can prepare the rows
    // about to be drawn. The call at the end, with -1 throughout, closes the pass.
    if (m_bVirtualMode)
        SendCacheHintToParent(visCellRange);

    auto drawCell = [&](int row, int col, const GridRect& rect) {
        if (CGridCellBase* cell = GetCell(row, col)) {
            cell->SetCoords(row, col);
            cell->Draw(pDC, row, col, rect, false);
        }
    };

    // Draws rows [firstRow, lastRow] against columns [firstCol, lastCol], starting at (x0, y0);
    // clipped layers stop at the clip box.
    auto drawLayer = [&](int firstRow, int lastRow, int y0, int firstCol, int lastCol, int x0, bool clipped) {
        GridRect rect;
        // Right and bottom name the last pixel inside a cell, so the walk starts one pixel before
        // the origin. With y0 at 0 and height 20 the first row covers 0 to 19 and the next begins
        // at 20.
        rect.bottom = y0 - 1;
        for (int row = firstRow; row <= lastRow; ++row) {
            const int height = GetRowHeight(row);
            // Hidden rows, and the -1 given for an unknown row, are skipped without moving the
            // running position.
            if (height <= 0)
                continue;
            rect.top = rect.bottom + 1;
            rect.bottom = rect.top + height - 1;
            // Rows only go downwards, so the first one starting past the clip box ends the layer.
            if (clipped && rect.top >= clip.bottom)
                break;
            rect.right = x0 - 1;
            for (int col = firstCol; col <= lastCol; ++col) {
                const int width = GetColumnWidth(col);
                if (width <= 0)
                    continue;
                rect.left = rect.right + 1;
                rect.right = rect.left + width - 1;
                if (clipped && rect.left >= clip.right)
                    break;
                // Cells before the clip box are not drawn, but the rectangle has already advanced
                // past them, which keeps later cells in place.
                if (!clipped || (rect.bottom >= clip.top && rect.right >= clip.left))
                    drawCell(row, col, rect);
            }
        }
    };

    // The four layers are the fixed corner, the fixed columns beside the scrolled rows, the fixed
    // rows above the scrolled columns, and the scrolled cells. Each has its own origin. Without
    // fixed rows or columns the last index is -1 and the loops do not run.
    drawLayer(0, m_nFixedRows - 1, 0, 0, m_nFixedCols - 1, 0, false);
    drawLayer(minVisibleRow, maxVisibleRow, nFixedRowHeight, 0, m_nFixedCols - 1, 0, true);
    drawLayer(0, m_nFixedRows - 1, 0, minVisibleCol, maxVisibleCol, nFixedColWidth, true);
    drawLayer(minVisibleRow, maxVisibleRow, nFixedRowHeight, minVisibleCol, maxVisibleCol, nFixedColWidth,
              true);

    const QColor lineColour = ColorFromColorRef(m_crGridLineColour);
    // Lines lie on the last pixel of each column, not between columns. With 30 pixels of fixed
    // columns and a first column of 50, x becomes 80 and the line is drawn at 79.
    if (m_nGridLines == GVL_BOTH || m_nGridLines == GVL_VERT) {
        int x = nFixedColWidth;
        for (int col = minVisibleCol; col <= maxVisibleCol; ++col) {
            const int width = GetColumnWidth(col);
            if (width <= 0)
                continue;
            x += width;
            GridLine(*pDC, QPoint(x - 1, nFixedRowHeight), QPoint(x - 1, visRect.bottom), lineColour);
        }
    }
    if (m_nGridLines == GVL_BOTH || m_nGridLines == GVL_HORZ) {
        int y = nFixedRowHeight;
        for (int row = minVisibleRow; row <= maxVisibleRow; ++row) {
            const int height = GetRowHeight(row);
            if (height <= 0)
                continue;
            y += height;
            GridLine(*pDC, QPoint(nFixedColWidth, y - 1), QPoint(visRect.right, y - 1), lineColour);
        }
    }
    if (m_bVirtualMode)
        SendCacheHintToParent(CCellRange(-1, -1, -1, -1));
}

// Without a painter this only schedules a repaint, so true then means requested, not drawn. With
// one it draws at once. Cells out of view give false in both cases.
bool CGridCtrl::RedrawCell(int nRow, int nCol, QPainter* pDC) {
    if (!m_bAllowDraw || !IsCellVisible(nRow, nCol))
        return false;
    GridRect rect;
    if (!GetCellRect(nRow, nCol, &rect))
        return false;
    if (!pDC) {
        // Widgets paint only from their paint event: repaint the cell's area there.
        InvalidateCellRect(nRow, nCol);
        return true;
    }
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell)
        return false;
    const bool result = cell->Draw(pDC, nRow, nCol, rect, true);
    // The lines share the last pixel row and column of the cell's rectangle, so they are put back
    // after the cell has drawn. Fixed cells get none here, just as in OnDraw.
    if (!IsCellFixed(nRow, nCol)) {
        const QColor lineColour = ColorFromColorRef(m_crGridLineColour);
        if (m_nGridLines == GVL_BOTH || m_nGridLines == GVL_HORZ)
            GridLine(*pDC, QPoint(rect.left, rect.bottom), QPoint(rect.right + 1, rect.bottom), lineColour);
        if (m_nGridLines == GVL_BOTH || m_nGridLines == GVL_VERT)
            GridLine(*pDC, QPoint(rect.right, rect.top), QPoint(rect.right, rect.bottom + 1), lineColour);
    }
    return result;
}

// RedrawCell stands first in the condition so that it still runs after an earlier cell has failed.
// A single cell out of view makes the result false, so false is normal for a row wider than the
// window.
bool CGridCtrl::RedrawRow(int nRow) {
    bool result = true;
    for (int col = 0; col < m_nCols; ++col)
        result = RedrawCell(nRow, col) && result;
    return result;
}

// Works like RedrawRow: each row is tried, and false means at least one cell was not redrawn.
bool CGridCtrl::RedrawColumn(int nCol) {
    bool result = true;
    for (int row = 0; row < m_nRows; ++row)
        result = RedrawCell(row, nCol) && result;
    return result;
}

bool CGridCtrl::InvalidateCellRect(int nRow, int nCol) {
    if (!m_bAllowDraw || !IsValid(nRow, nCol) || !IsCellVisible(nRow, nCol))
        return false;
    GridRect rect;
    if (!GetCellRect(nRow, nCol, &rect))
        return false;
    // GetCellRect ends on the last pixel inside the cell; the extra pixel makes sure that the edge
    // carrying the grid lines is repainted as well.
    rect.right++;
    rect.bottom++;
    viewport()->update(rect.ToQRect());
    return true;
}

bool CGridCtrl::InvalidateCellRect(const CCellRange& range) {
    if (!m_bAllowDraw || !IsValid(range))
        return false;
    // Cutting the range down to the visible non-fixed cells keeps its first cell on screen, where
    // GetCellOrigin can place it.
    const CCellRange visible = GetVisibleNonFixedCellRange().Intersect(range);
    GridRect rect;
    if (!GetCellRangeRect(visible, &rect))
        return false;
    rect.right++;
    rect.bottom++;
    viewport()->update(rect.ToQRect());
    return true;
}

// Walks down the screen from row 0, adding heights, and repaints one full-width band around the
// requested rows that are in view. False means that none of them was.
bool CGridCtrl::InvalidateRows(int nFirst, int nLast) {
    if (!m_bAllowDraw)
        return false;
    nFirst = std::max(nFirst, 0);
    nLast = std::min(nLast, m_nRows - 1);
    // The top left cell is looked up only if the request reaches beyond the fixed rows.
    const int firstScrolled = nLast >= m_nFixedRows ? GetTopleftNonFixedCell().row : m_nRows;
    const int height = viewport()->height();
    int top = -1, bottom = -1;
    int y = 0;
    for (int row = 0; row <= nLast && y < height; ++row) {
        // After the fixed rows the walk jumps to the first row on screen. With one fixed row,
        // scrolled to row 10 and heights of 20, asking for rows 11 to 12 goes through rows 0, 10,
        // 11, 12 and gives a band from 40 to 80.
        if (row == m_nFixedRows)
            row = std::max(row, firstScrolled);
        // The jump may pass nLast, when the requested rows are scrolled off above.
        if (row > nLast)
            break;
        const int rowHeight = std::max(GetRowHeight(row), 0);
        if (row >= nFirst && rowHeight > 0) {
            if (top < 0)
                top = y;
            bottom = y + rowHeight;
        }
        y += rowHeight;
    }
    if (top < 0)
        return false;
    viewport()->update(QRect(0, top, viewport()->width(), bottom - top + 1));
    return true;
}

// update() only schedules a repaint and Qt merges pending requests, so calling this after every
// change is cheap.
void CGridCtrl::Refresh() {
    if (m_bAllowDraw)
        viewport()->update();
}

void CGridCtrl::InvalidateClient(const QRect& rect) {
    if (m_bAllowDraw)
        viewport()->update(rect);
}

void CGridCtrl::SetRedraw(bool bAllowDraw, bool bResetScrollBars) {
    // The flag must be set before Refresh, which does nothing while drawing is off. The full
    // repaint makes up for the updates dropped in the meantime.
    if (bAllowDraw && !m_bAllowDraw) {
        m_bAllowDraw = true;
        Refresh();
    }
    m_bAllowDraw = bAllowDraw;
    if (bResetScrollBars)
        ResetScrollBars();
}

void CGridCtrl::SetGridLines(int nWhichLines) {
    m_nGridLines = nWhichLines;
    Refresh();
}

// Sizes ----------------------------------------------------------------------------------

int CGridCtrl::GetRowHeight(int nRow) const {
    // Answers -1 for a row without a height. Code that sums heights over unchecked rows has to
    // clamp this to 0.
    if (nRow < 0 || nRow >= m_nRows || nRow >= m_arRowHeights.size())
        return -1;
    return int(m_arRowHeights[nRow]);
}

int CGridCtrl::GetColumnWidth(int nCol) const {
    if (nCol < 0 || nCol >= m_nCols || nCol >= m_arColOrder.size())
        return -1;
    // Widths belong to the stored column, not to its place on screen. With an order of 0, 2, 1 the
    // column shown at position 1 takes width number 2, so moving a column only has to change
    // m_arColOrder.
    const int stored = m_arColOrder[nCol];
    return stored < m_arColWidths.size() ? int(m_arColWidths[stored]) : -1;
}

bool CGridCtrl::SetRowHeight(int nRow, int height) {
    if (nRow < 0 || nRow >= m_nRows || nRow >= m_arRowHeights.size() || height < 0)
        return false;
    m_arRowHeights.Set(nRow, unsigned(height));
    ResetScrollBars();
    return true;
}

bool CGridCtrl::SetColumnWidth(int nCol, int width) {
    if (nCol < 0 || nCol >= m_nCols || nCol >= m_arColOrder.size() || width < 0)
        return false;
    // Goes through the column order as GetColumnWidth does, so the width stays with the column
    // when it is moved later.
    m_arColWidths.Set(m_arColOrder[nCol], unsigned(width));
    ResetScrollBars();
    return true;
}

// With no fixed rows this is 0, and the scrolled cells then start at the top of the client area.
int CGridCtrl::GetFixedRowHeight() const {
    int height = 0;
    for (int row = 0; row < m_nFixedRows; ++row)
        height += GetRowHeight(row);
    return height;
}

int CGridCtrl::GetFixedColumnWidth() const {
    int width = 0;
    for (int col = 0; col < m_nFixedCols; ++col)
        width += GetColumnWidth(col);
    return width;
}

// Cell positions -------------------------------------------------------------------------

bool CGridCtrl::GetCellOrigin(int nRow, int nCol, QPoint* p) {
    if (!IsValid(nRow, nCol) || !p)
        return false;
    CCellID idTopLeft;
    if (nCol >= m_nFixedCols || nRow >= m_nFixedRows)
        idTopLeft = GetTopleftNonFixedCell();
    // Cells scrolled off above or to the left have no origin, and p is left untouched. Cells
    // beyond the right or bottom edge do get one, so success does not mean that the cell is
    // visible.
    if ((nRow >= m_nFixedRows && nRow < idTopLeft.row) || (nCol >= m_nFixedCols && nCol < idTopLeft.col))
        return false;
    int x = 0;
    if (nCol < m_nFixedCols) {
        for (int col = 0; col < nCol; ++col)
            x += GetColumnWidth(col);
    } else {
        for (int col = 0; col < m_nFixedCols; ++col)
            x += GetColumnWidth(col);
        // Columns between the fixed ones and the top left cell are skipped. With 30 pixels of
        // fixed columns, column 5 leftmost and widths of 50, column 7 starts at 30 + 50 + 50 =
        // 130.
        for (int col = idTopLeft.col; col < nCol; ++col)
            x += GetColumnWidth(col);
    }
    int y = 0;
    if (nRow < m_nFixedRows) {
        for (int row = 0; row < nRow; ++row)
            y += GetRowHeight(row);
    } else {
        for (int row = 0; row < m_nFixedRows; ++row)
            y += GetRowHeight(row);
        for (int row = idTopLeft.row; row < nRow; ++row)
            y += GetRowHeight(row);
    }
    *p = QPoint(x, y);
    return true;
}

bool CGridCtrl::GetCellRect(int nRow, int nCol, GridRect* pRect) {
    QPoint origin;
    if (!pRect || !GetCellOrigin(nRow, nCol, &origin))
        return false;
    pRect->left = origin.x();
    pRect->top = origin.y();
    // The right and bottom edges are inclusive: a width of 50 at 130 ends at 179.
    pRect->right = origin.x() + GetColumnWidth(nCol) - 1;
    pRect->bottom = origin.y() + GetRowHeight(nRow) - 1;
    return true;
}

bool CGridCtrl::GetTextRect(int nRow, int nCol, GridRect* pRect) {
    if (!GetCellRect(nRow, nCol, pRect))
        return false;
    // The cell gets its full rectangle and adjusts it to where its text goes; without a cell
    // object the full rectangle stands.
    if (CGridCellBase* cell = GetCell(nRow, nCol))
        return cell->GetTextRect(pRect);
    return true;
}

// Takes the origin of the first cell and adds up sizes from there, so it fails if that first cell
// is scrolled out of view.
bool CGridCtrl::GetCellRangeRect(const CCellRange& cellRange, GridRect* lpRect) {
    QPoint minOrigin;
    if (!lpRect || !cellRange.IsValid() ||
        !GetCellOrigin(cellRange.GetMinRow(), cellRange.GetMinCol(), &minOrigin))
        return false;
    int width = 0;
    // Unknown columns report -1 and must not shorten the total.
    for (int col = cellRange.GetMinCol(); col <= cellRange.GetMaxCol(); ++col)
        width += std::max(GetColumnWidth(col), 0);
    int height = 0;
    for (int row = cellRange.GetMinRow(); row <= cellRange.GetMaxRow(); ++row)
        height += std::max(GetRowHeight(row), 0);
    *lpRect = GridRect(minOrigin.x(), minOrigin.y(), minOrigin.x() + width - 1, minOrigin.y() + height - 1);
    return true;
}

CCellID CGridCtrl::GetCellFromPt(QPoint point, bool bAllowFixedCellCheck) {
    const CCellID idTopLeft = GetTopleftNonFixedCell();
    CCellID cell;
    // With headers excluded and no scrolled cell to start from, there is nothing to hit.
    if (!bAllowFixedCellCheck && !IsValid(idTopLeft))
        return cell;

    // Column and row are found separately, so one may be -1 while the other is not; callers need
    // IsValid before using the result. With headers excluded, a point above the first scrolled row
    // gives row -1 even when the column is found.
    cell.col = IndexAt(point.x(), GetFixedColumnWidth(), m_nFixedCols, m_nCols, idTopLeft.col,
                       bAllowFixedCellCheck, [this](int col) { return GetColumnWidth(col); });
    cell.row = IndexAt(point.y(), GetFixedRowHeight(), m_nFixedRows, m_nRows, idTopLeft.row,
                       bAllowFixedCellCheck, [this](int row) { return GetRowHeight(row); });
    return cell;
}

// The last row and column may be cut off by the window edge; GetUnobstructedNonFixedCellRange
// leaves those out.
CCellRange CGridCtrl::GetVisibleNonFixedCellRange(GridRect* pRect, bool bForceRecalculation) {
    const QRect client = GetClientRect();
    const CCellID idTopLeft = GetTopleftNonFixedCell(bForceRecalculation);
    int bottom = 0, right = 0;
    const int maxRow = WalkToLimit(
        idTopLeft.row, m_nRows, m_nRows, GetFixedRowHeight(), client.height(),
        [this](int row) { return GetRowHeight(row); }, bottom);
    const int maxCol = WalkToLimit(
        idTopLeft.col, m_nCols, m_nCols, GetFixedColumnWidth(), client.width(),
        [this](int col) { return GetColumnWidth(col); }, right);
    // The rectangle starts at the client corner and not at the first scrolled cell, so it takes in
    // the headers. EraseBkgnd depends on this.
    if (pRect)
        *pRect = GridRect(0, 0, std::min(right, client.width()), std::min(bottom, client.height()));
    return CCellRange(idTopLeft.row, idTopLeft.col, maxRow, maxCol);
}

CCellRange CGridCtrl::GetVisibleFixedCellRange(GridRect* pRect, bool bForceRecalculation) {
    const QRect client = GetClientRect();
    const CCellID idTopLeft = GetTopleftNonFixedCell(bForceRecalculation);
    int bottom = 0, right = 0;
    const int maxRow = WalkToLimit(
        idTopLeft.row, m_nRows, m_nRows, GetFixedRowHeight(), client.height(),
        [this](int row) { return GetRowHeight(row); }, bottom);
    const int maxCol = WalkToLimit(
        0, m_nFixedCols, m_nCols, 0, client.width(), [this](int col) { return GetColumnWidth(col); }, right);
    if (pRect)
        *pRect = GridRect(0, 0, std::min(right, client.width()), std::min(bottom, client.height()));
    return CCellRange(idTopLeft.row, 0, maxRow, maxCol);
}

CCellRange CGridCtrl::GetUnobstructedNonFixedCellRange(bool bForceRecalculation) {
    const QRect client = GetClientRect();
    const CCellID idTopLeft = GetTopleftNonFixedCell(bForceRecalculation);
    int bottom = 0, right = 0;
    int maxRow = WalkToLimit(
        idTopLeft.row, m_nRows, m_nRows, GetFixedRowHeight(), client.height(),
        [this](int row) { return GetRowHeight(row); }, bottom);
    int maxCol = WalkToLimit(
        idTopLeft.col, m_nCols, m_nCols, GetFixedColumnWidth(), client.width(),
        [this](int col) { return GetColumnWidth(col); }, right);
    // A row or column cut by the edge is not unobstructed.
    if (maxRow > 0 && bottom > client.height())
        --maxRow;
    if (maxCol > 0 && right > client.width())
        --maxCol;
    return CCellRange(idTopLeft.row, idTopLeft.col, maxRow, maxCol);
}

// A cell counts as visible once its left and top edges lie inside the client area, even if the
// rest is cut off.
bool CGridCtrl::IsCellVisible(int nRow, int nCol) {
    CCellID idTopLeft;
    if (nCol >= m_nFixedCols || nRow >= m_nFixedRows) {
        idTopLeft = GetTopleftNonFixedCell();
        if (nCol >= m_nFixedCols && nCol < idTopLeft.col)
            return false;
        if (nRow >= m_nFixedRows && nRow < idTopLeft.row)
            return false;
    }
    const QRect client = GetClientRect();
    int x = 0;
    const int firstCol = nCol < m_nFixedCols ? 0 : idTopLeft.col;
    if (nCol >= m_nFixedCols)
        x = GetFixedColumnWidth();
    for (int col = firstCol; col <= nCol; ++col) {
        // The test comes before the column's own width is added, so it looks at the left edge.
        // With a client width of 100, 30 pixels fixed, column 5 leftmost and widths of 50, column
        // 6 starts at 80 and is visible, while column 7 would start at 130 and is not.
        if (x >= client.width())
            return false;
        x += GetColumnWidth(col);
    }
    int y = 0;
    const int firstRow = nRow < m_nFixedRows ? 0 : idTopLeft.row;
    if (nRow >= m_nFixedRows)
        y = GetFixedRowHeight();
    for (int row = firstRow; row <= nRow; ++row) {
        if (y >= client.height())
            return false;
        y += GetRowHeight(row);
    }
    return true;
}
