// The mouse: clicks that focus and select, dragging out a selection with automatic scrolling,
// sizing rows and columns at their dividers, and the title tip over cut-off texts.
#include "keldra/grid/gridctrl.h"
#include "keldra/grid/titletip.h"

#include <QCursor>
#include <QMouseEvent>
#include <QRubberBand>
#include <QTimerEvent>

using namespace GridNotify;
using namespace VKey;

namespace {

// Turns Qt's mouse and timer events into grid actions, steered by one state, m_MouseMode, which
// holds these values. A press picks the mode, moves with the button held act by it, and the
// release finishes the gesture and returns to MOUSE_NOTHING. Moves without a gesture switch
// between the two divider modes and MOUSE_NOTHING, and a press in a divider mode becomes sizing.
// m_LeftClickDownCell and m_LeftClickDownPoint carry the press to the later handlers. A press on
// ordinary cells also starts a timer, which scrolls and extends the selection while the cursor is
// outside the scrolling area.
enum MouseMode {
    MOUSE_NOTHING = 0,
    MOUSE_SELECT_ALL = 1,
    MOUSE_SELECT_COL = 2,
    MOUSE_SELECT_ROW = 3,
    MOUSE_SELECT_CELLS = 4,
    MOUSE_OVER_ROW_DIVIDE = 6,
    MOUSE_SIZING_ROW = 7,
    MOUSE_OVER_COL_DIVIDE = 8,
    MOUSE_SIZING_COL = 9,
    MOUSE_PREPARE_EDIT = 10,
    MOUSE_PREPARE_DRAG = 11,
    MOUSE_DRAGGING = 12,
};

} // namespace

// Without mouse tracking Qt sends moves only while a button is held, and the divider cursors and
// title tips in OnMouseMove would not appear.
void CGridCtrl::InitInput() {
    viewport()->setMouseTracking(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
}

// Created on first use. HideTitleTip tests the pointer itself, so hiding does not create a tip.
CGridTitleTip* CGridCtrl::GetTitleTip() {
    if (!m_pTitleTip) {
        m_pTitleTip = new CGridTitleTip(viewport());
        m_pTitleTip->Create(viewport());
    }
    return m_pTitleTip;
}

void CGridCtrl::HideTitleTip() {
    if (m_pTitleTip)
        m_pTitleTip->Hide();
}

// Qt events ------------------------------------------------------------------------------

void CGridCtrl::mousePressEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    // The right button's press is left to derived classes, as the original control did.
    if (event->button() == Qt::LeftButton)
        Guarded("mouse down", [&] { OnLButtonDown(event->modifiers(), point); });
}

void CGridCtrl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    // The order matters: OnSetCursor picks the cursor from the mode that OnMouseMove has just
    // settled.
    Guarded("mouse move", [&] {
        OnMouseMove(event->buttons(), point);
        OnSetCursor();
    });
}

void CGridCtrl::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
        Guarded("mouse up", [&] { OnLButtonUp(point); });
    else if (event->button() == Qt::RightButton)
        Guarded("right mouse up", [&] { OnRButtonUp(point); });
}

void CGridCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    Guarded("double click", [&] {
        // Qt delivers a press before the double click, where the original platform sent the
        // double click in place of that press: undo the gesture the press began.
        StopSelectionTimer();
        if (m_pSizingLine)
            m_pSizingLine->hide();
        // OnLButtonDblClk auto-sizes in the divider modes, so a sizing mode goes back to its
        // divider mode. Other gestures are dropped, which makes the double click count as one on a
        // cell.
        if (m_MouseMode == MOUSE_SIZING_COL)
            m_MouseMode = MOUSE_OVER_COL_DIVIDE;
        else if (m_MouseMode == MOUSE_SIZING_ROW)
            m_MouseMode = MOUSE_OVER_ROW_DIVIDE;
        else if (m_MouseMode != MOUSE_OVER_COL_DIVIDE && m_MouseMode != MOUSE_OVER_ROW_DIVIDE)
            m_MouseMode = MOUSE_NOTHING;
        // Otherwise the next move would be taken as a drag with the button held.
        m_bLMouseButtonDown = false;
        OnLButtonDblClk(point);
    });
}

void CGridCtrl::timerEvent(QTimerEvent* event) {
    // An id of 0 means that no selection timer runs. Ticks of other timers belong to the base
    // class.
    if (m_nTimerID != 0 && event->timerId() == m_nTimerID)
        Guarded("timer", [&] { OnTimer(kSelectionTimerId); });
    else
        QAbstractScrollArea::timerEvent(event);
}

void CGridCtrl::StartSelectionTimer() {
    // A running timer is kept, so a second call neither restarts it nor leaks an id. The interval
    // is at least 10 ms, whatever m_nTimerInterval says.
    if (!m_nTimerID)
        m_nTimerID = startTimer(std::max(m_nTimerInterval, 10));
}

void CGridCtrl::StopSelectionTimer() {
    if (m_nTimerID)
        killTimer(m_nTimerID);
    m_nTimerID = 0;
}

// Geometry helpers ------------------------------------------------------------------------

QPoint CGridCtrl::GetPointClicked(int nRow, int nCol, const QPoint& point) {
    QPoint origin;
    // A cell without an origin gives (0, 0), which callers cannot tell from a click on the cell's
    // top left corner.
    if (!GetCellOrigin(nRow, nCol, &origin))
        return QPoint(0, 0);
    return point - origin;
}

bool CGridCtrl::MouseOverResizeArea(bool bColumn, const QPoint& point) {
    // Columns are sized in the fixed rows, rows in the fixed columns.
    if (bColumn ? point.y() >= GetFixedRowHeight() : point.x() >= GetFixedColumnWidth())
        return false;
    // The tests above leave only the headings, so a point over ordinary cells does not count as a
    // divider.
    const CCellID cell = GetCellFromPt(point);
    QPoint start;
    if (!GetCellOrigin(cell, &start))
        return false;
    const int index = bColumn ? cell.col : cell.row;
    const int offset = bColumn ? point.x() - start.x() : point.y() - start.y();
    const int size = bColumn ? GetColumnWidth(cell.col) : GetRowHeight(cell.row);
    // Both sides of a divider count, but the near edge of index 0 has nothing before it to size.
    // With a capture range of 3 and a width of 50, offsets 0 to 2 and 48 to 49 hit.
    return (offset < m_nResizeCaptureRange && index != 0) || size - offset < m_nResizeCaptureRange;
}

bool CGridCtrl::MouseOverColumnResizeArea(const QPoint& point) {
    return MouseOverResizeArea(true, point);
}

bool CGridCtrl::MouseOverRowResizeArea(const QPoint& point) {
    return MouseOverResizeArea(false, point);
}

// Gives the column or row that ends at the divider near the point, or -1 if there is none. It does
// not check that a divider is near: callers must have established that, as the divider modes do.
int CGridCtrl::DividerAt(bool bColumn, QPoint point) {
    const CCellID cell = GetCellFromPt(point);
    QPoint start;
    if (!GetCellOrigin(cell, &start))
        return -1;
    int index = bColumn ? cell.col : cell.row;
    const int offset = bColumn ? point.x() - start.x() : point.y() - start.y();
    if (offset < m_nResizeCaptureRange) {
        // The near edge of a cell is the far edge of the one before it. Hidden ones of size 0 are
        // skipped, so a point 1 pixel into column 5 gives 3 when column 4 is hidden.
        --index;
        while (index >= 0 && (bColumn ? GetColumnWidth(index) : GetRowHeight(index)) == 0)
            --index;
    }
    return index;
}

void CGridCtrl::AutoSizeAtDivider(bool bColumn, QPoint point) {
    const int index = DividerAt(bColumn, point);
    // Happens when the point has no cell, or when everything before the divider is hidden.
    if (index < 0)
        return;
    if (bColumn)
        AutoSizeColumn(index, unsigned(m_nAutoSizeColumnStyle));
    else
        AutoSizeRow(index);
    Refresh();
}

void CGridCtrl::AutoSizeAllColumns() {
    AutoSizeColumns(unsigned(m_nAutoSizeColumnStyle));
    Refresh();
}

// Sizing with the mouse -------------------------------------------------------------------

void CGridCtrl::StartSizing(bool bColumn, QPoint point) {
    // Finds the column or row to size and where its near edge lies, then shows the line. The
    // caller sets the sizing mode first; if nothing can be sized, the mode goes back to
    // MOUSE_NOTHING here.
    CCellID cell = GetCellFromPt(point);
    const int range = m_nResizeCaptureRange;
    const int last = bColumn ? m_nCols - 1 : m_nRows - 1;
    auto size = [&](int i) { return bColumn ? GetColumnWidth(i) : GetRowHeight(i); };
    auto coord = [&](QPoint p) { return bColumn ? p.x() : p.y(); };

    // A last column narrower than the capture range is grabbed at the right edge of the cells.
    GridRect visible;
    GetVisibleNonFixedCellRange(&visible);
    const int edge = bColumn ? visible.right : visible.bottom;
    const bool lastNarrow = last >= 0 && size(last) < range;
    if (lastNarrow && std::abs(coord(point) - edge) < range) {
        if (bColumn)
            cell.col = last;
        else
            cell.row = last;
        // Beyond the last cell the lookup may have given no row (column). Index 0 stands in, since
        // just the coordinate along the sizing direction is used from here on.
        if (!IsValid(cell))
            cell = bColumn ? CCellID(std::max(cell.row, 0), last) : CCellID(last, std::max(cell.col, 0));
    }
    QPoint start;
    if (!GetCellOrigin(cell, &start)) {
        m_MouseMode = MOUSE_NOTHING;
        return;
    }
    const int index = bColumn ? cell.col : cell.row;
    const int origin = coord(start);
    int sized = index;
    // Near its start, a cell hands the divider to the one before it. The narrow last one is
    // exempt: with a range of 3 and a width of 2, every point in it is near its start, and it
    // could not be grabbed at all.
    if (coord(point) - origin < range && !(index == last && lastNarrow))
        sized = index - 1;
    // With unhiding allowed, a hidden neighbour of size 0 is sized itself and can be pulled open.
    // Otherwise the nearest visible one before it is taken.
    const bool unhide = bColumn ? m_bHiddenColUnhide : m_bHiddenRowUnhide;
    if (!unhide)
        while (sized >= 0 && size(sized) == 0)
            --sized;
    if (sized < 0) {
        m_MouseMode = MOUSE_NOTHING;
        return;
    }
    // Walks back from the clicked cell to the near edge of the sized one. If column 5 starts at
    // 300 and column 4 is 80 wide, sizing column 4 gives an edge of 220 and a limit of 221.
    int leftEdge = origin;
    for (int i = index - 1; i >= sized; --i)
        leftEdge -= std::max(size(i), 0);

    m_nSizingIndex = sized;
    // One past the edge, so the line cannot lie on it. EndSizing takes the 1 off again to recover
    // the edge.
    m_nSizingLimit = leftEdge + 1;
    // From here on the pressed cell names what is being sized, not what lay under the pointer.
    if (bColumn)
        m_LeftClickDownCell.col = sized;
    else
        m_LeftClickDownCell.row = sized;

    // Made once and kept for later gestures; as a child of the viewport it is deleted with it.
    if (!m_pSizingLine)
        m_pSizingLine = new QRubberBand(QRubberBand::Line, viewport());
    // Needs the sizing mode and m_nSizingLimit, both set by now. Placing the line before showing
    // it avoids a flash at its old position.
    MoveSizingLine(point);
    m_pSizingLine->show();
}

void CGridCtrl::MoveSizingLine(QPoint point) {
    if (!m_pSizingLine)
        return;
    // Stands in for confining the cursor: the line never goes left of (above) the sized one.
    const QRect client = viewport()->rect();
    // Modes other than MOUSE_SIZING_COL are treated as row sizing.
    if (m_MouseMode == MOUSE_SIZING_COL)
        m_pSizingLine->setGeometry(std::max(point.x(), m_nSizingLimit), 0, 2, client.height());
    else
        m_pSizingLine->setGeometry(0, std::max(point.y(), m_nSizingLimit), client.width(), 2);
}

void CGridCtrl::EndSizing(QPoint point) {
    if (m_pSizingLine)
        m_pSizingLine->hide();
    const bool column = m_MouseMode == MOUSE_SIZING_COL;
    // A release at the very point of the press is a plain click on the divider and must not change
    // the size by the few pixels between pointer and edge.
    if (point == m_LeftClickDownPoint || point == QPoint(0, 0) || m_nSizingIndex < 0)
        return;
    const int origin = m_nSizingLimit - 1;
    if (column) {
        // The new size is the distance from the near edge to the release: with the edge at 220, a
        // release at 270 gives 50. A release before the edge gives 0 where hiding is allowed,
        // otherwise 1, which keeps the column visible.
        SetColumnWidth(m_nSizingIndex, std::max(point.x() - origin, m_bAllowColHide ? 0 : 1));
    } else {
        SetRowHeight(m_nSizingIndex, std::max(point.y() - origin, m_bAllowRowHide ? 0 : 1));
    }
    // The total size has changed, so the scroll ranges are set before the repaint.
    ResetScrollBars();
    Refresh();
}

// Buttons ----------------------------------------------------------------------------------

void CGridCtrl::OnLButtonDown(Qt::KeyboardModifiers modifiers, QPoint point) {
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    setFocus(Qt::MouseFocusReason);
    m_LeftClickDownPoint = point;
    m_LastMousePoint = point;
    // Stays -1 unless this press prepares a column drag further down.
    m_CurCol = -1;
    m_bLMouseButtonDown = true;

    m_LeftClickDownCell = GetCellFromPt(point);
    // A press beyond the cells leaves the selection and the focus alone. The invalid
    // m_LeftClickDownCell also keeps OnMouseMove from treating the following moves as a drag.
    if (!IsValid(m_LeftClickDownCell))
        return;
    m_CurRow = m_LeftClickDownCell.row;

    // Shift keeps the start of the earlier selection, so that the new one extends from there;
    // without a usable start, the focus cell serves.
    if (!shift)
        m_SelectionStartCell = m_LeftClickDownCell;
    else if (!IsValid(m_SelectionStartCell))
        m_SelectionStartCell = m_idCurrentCell;

    EndEditing();
    // Ending an edit told the parent, which may have changed the grid.
    if (!IsValid(m_LeftClickDownCell))
        return;
    const CCellID clicked = m_LeftClickDownCell;
    if (CGridCellBase* cell = GetCell(clicked.row, clicked.col))
        cell->OnClickDown(GetPointClicked(clicked.row, clicked.col, point));

    // A further press on the text of the focus cell may open the editor. That waits for the
    // release in OnLButtonUp, because a move before it turns the gesture into a drag. With Ctrl
    // the press goes on to the selection code instead.
    if (clicked == m_idCurrentCell && !ctrl) {
        GridRect text;
        if (GetTextRect(clicked, &text) && text.PtInRect(point) && IsCellEditable(clicked)) {
            m_MouseMode = MOUSE_PREPARE_EDIT;
            return;
        }
    }

    // Without Ctrl, a press on a selected cell does not clear the selection yet, so that the whole
    // block can be dragged; OnLButtonUp clears it if no drag followed. When dragging is not
    // allowed, the mode stays as it was and a new selection begins below.
    if (IsCellSelected(clicked)) {
        SetFocusCell(clicked);
        if (ctrl) {
            if (m_bListMode)
                SelectRows(clicked, true, false);
            else
                SelectCells(clicked, true, false);
            return;
        }
        if (m_bAllowDragAndDrop)
            m_MouseMode = MOUSE_PREPARE_DRAG;
    } else if (m_MouseMode != MOUSE_OVER_COL_DIVIDE && m_MouseMode != MOUSE_OVER_ROW_DIVIDE) {
        // A pressed heading takes the focus away from the cells rather than receiving it.
        if (IsCellFixed(clicked.row, clicked.col))
            SetFocusCell(-1, -1);
        else
            SetFocusCell(clicked);
    }

    m_bCapture = true;
    // The mode may be MOUSE_NOTHING over a divider when no move came before the press, for
    // instance after a release at the same spot, so the dividers are tested again.
    if (m_MouseMode == MOUSE_NOTHING) {
        if (m_bAllowColumnResize && MouseOverColumnResizeArea(point)) {
            viewport()->setCursor(Qt::SizeHorCursor);
            m_MouseMode = MOUSE_OVER_COL_DIVIDE;
        } else if (m_bAllowRowResize && MouseOverRowResizeArea(point)) {
            viewport()->setCursor(Qt::SizeVerCursor);
            m_MouseMode = MOUSE_OVER_ROW_DIVIDE;
        }
    }

    // The sizing mode is set before StartSizing, which needs it to place the line and may cancel
    // it.
    if (m_MouseMode == MOUSE_OVER_COL_DIVIDE) {
        m_MouseMode = MOUSE_SIZING_COL;
        StartSizing(true, point);
    } else if (m_MouseMode == MOUSE_OVER_ROW_DIVIDE) {
        m_MouseMode = MOUSE_SIZING_ROW;
        StartSizing(false, point);
    } else if (m_MouseMode != MOUSE_PREPARE_DRAG) {
        SendMessageToParent(clicked.row, clicked.col, LVN_ITEMCHANGING);
        // With Ctrl this holds the selection as it stood before the press; otherwise it is empty.
        m_PrevSelectedCellMap.Clear();
        if (ctrl)
            m_PrevSelectedCellMap = m_SelectedCellMap;
        CCellID cell = m_LeftClickDownCell;
        // Rows are tested first, so a cell in the top left corner is handled as a column heading,
        // where OnFixedRowClick selects everything.
        if (cell.row < m_nFixedRows) {
            OnFixedRowClick(cell);
            // A sort may have left its column here; only a column drag keeps one.
            m_CurCol = -1;
            // Reordering wins over column selection: what OnFixedRowClick has just selected is
            // cleared, and m_CurCol remembers the column to be dragged.
            if (m_AllowReorder && cell.col >= m_nFixedCols && IsValid(cell)) {
                ResetSelectedRange();
                m_MouseMode = MOUSE_PREPARE_DRAG;
                m_CurCol = cell.col;
            }
        } else if (cell.col < m_nFixedCols) {
            OnFixedColumnClick(cell);
        } else {
            m_MouseMode = m_bListMode ? MOUSE_SELECT_ROW : MOUSE_SELECT_CELLS;
            OnSelecting(cell);
            // Headings and dividers take the other branches, so a drag from them does not scroll
            // by the timer.
            StartSelectionTimer();
        }
    }
    m_LastMousePoint = point;
}

void CGridCtrl::OnLButtonUp(QPoint point) {
    m_bLMouseButtonDown = false;
    if (m_bCapture) {
        m_bCapture = false;
        StopSelectionTimer();
    }
    const CCellID focus = m_idCurrentCell;
    const QPoint relative = GetPointClicked(focus.row, focus.col, point);

    switch (m_MouseMode) {
    case MOUSE_PREPARE_EDIT:
        // Reset before the editor opens, so that nothing called from there still finds an edit
        // pending.
        m_MouseMode = MOUSE_NOTHING;
        OnEditCell(focus.row, focus.col, relative, VK_LBUTTON);
        break;
    case MOUSE_PREPARE_DRAG: {
        // A click on a selected cell that did not become a drag.
        m_MouseMode = MOUSE_NOTHING;
        if (CGridCellBase* cell = GetCell(focus.row, focus.col))
            cell->OnClick(relative);
        SendMessageToParent(m_LeftClickDownCell.row, m_LeftClickDownCell.col, NM_CLICK);
        SendMessageToParent(m_LeftClickDownCell.row, m_LeftClickDownCell.col, LVN_ITEMCHANGING);
        // The selection spared by the press goes now, between the changing and the changed
        // message.
        ResetSelectedRange();
        SendMessageToParent(m_idCurrentCell.row, m_idCurrentCell.col, LVN_ITEMCHANGED);
        break;
    }
    case MOUSE_SIZING_COL:
    case MOUSE_SIZING_ROW:
        EndSizing(point);
        break;
    // Covers the selecting modes and also a press that set no mode.
    default:
        SendMessageToParent(focus.row, focus.col, LVN_ITEMCHANGED);
        // The focus is read again instead of using the copy, because the parent may have moved it
        // while handling the message.
        if (CGridCellBase* cell = GetCell(m_idCurrentCell.row, m_idCurrentCell.col))
            cell->OnClick(GetPointClicked(m_idCurrentCell.row, m_idCurrentCell.col, point));
        SendMessageToParent(m_LeftClickDownCell.row, m_LeftClickDownCell.col, NM_CLICK);
        break;
    }
    m_MouseMode = MOUSE_NOTHING;
    viewport()->setCursor(Qt::ArrowCursor);
    // Emitted after sizing too, since the pressed cell then names the sized column or row.
    if (IsValid(m_LeftClickDownCell))
        emit Clicked(m_nID);
}

void CGridCtrl::OnLButtonDblClk(QPoint point) {
    const CCellID cell = GetCellFromPt(point);
    if (!IsValid(cell))
        return;
    // A double click on a divider fits the size and goes no further: neither the cell nor the
    // parent hears of it.
    if (m_MouseMode == MOUSE_OVER_COL_DIVIDE || m_MouseMode == MOUSE_OVER_ROW_DIVIDE) {
        AutoSizeAtDivider(m_MouseMode == MOUSE_OVER_COL_DIVIDE, point);
    } else if (m_MouseMode == MOUSE_NOTHING) {
        const QPoint relative = GetPointClicked(cell.row, cell.col, point);
        GridRect text;
        // The editor opens for a double click on the text of an ordinary cell. The cell's own
        // handler and the parent's message follow in either case.
        if (!IsCellFixed(cell.row, cell.col) && (m_bListMode || IsValid(m_LeftClickDownCell)) &&
            GetTextRect(cell, &text) && text.PtInRect(point))
            OnEditCell(cell.row, cell.col, relative, VK_LBUTTON);
        if (CGridCellBase* target = GetCell(cell.row, cell.col))
            target->OnDblClick(relative);
        SendMessageToParent(cell.row, cell.col, NM_DBLCLK);
    }
}

void CGridCtrl::OnRButtonDown(QPoint /*point*/) {
    // Holds back title tips in OnMouseMove until OnRButtonUp clears it.
    m_bRMouseButtonDown = true;
}

void CGridCtrl::OnRButtonUp(QPoint point) {
    m_bRMouseButtonDown = false;
    // Comes before the lookup, because ending an edit may change the grid and with it the cell
    // under the point.
    EndEditing();
    const CCellID cell = GetCellFromPt(point);
    if (IsValid(cell)) {
        // The focus follows the right button; the selection does not.
        SetFocusCell(-1, -1);
        // A click on a heading focuses the nearest ordinary cell: with one fixed row, (0, 4)
        // focuses (1, 4). The handler and the message below still get the clicked cell itself.
        SetFocusCell(std::max(cell.row, m_nFixedRows), std::max(cell.col, m_nFixedCols));
        if (CGridCellBase* target = GetCell(cell.row, cell.col))
            target->OnRClick(GetPointClicked(cell.row, cell.col, point));
        SendMessageToParent(cell.row, cell.col, NM_RCLICK);
    } else {
        // Row and column -1 tell the parent that the click lay outside the cells.
        SendMessageToParent(-1, -1, NM_RCLICK);
    }
}

void CGridCtrl::OnCaptureChanged(bool bToOtherWindow) {
    if (!bToOtherWindow)
        return;
    StopSelectionTimer();
    if (m_MouseMode == MOUSE_DRAGGING)
        m_MouseMode = MOUSE_NOTHING;
}

// Moves ------------------------------------------------------------------------------------

void CGridCtrl::OnMouseMove(Qt::MouseButtons /*buttons*/, QPoint point) {
    // Moves outside the viewport are left to OnTimer, which reads the cursor itself.
    if (!viewport()->rect().contains(point) && m_MouseMode != MOUSE_DRAGGING)
        return;

    if (m_bLMouseButtonDown && m_MouseMode != MOUSE_NOTHING && IsValid(m_LeftClickDownCell)) {
        switch (m_MouseMode) {
        case MOUSE_SELECT_COL:
        case MOUSE_SELECT_ROW:
        case MOUSE_SELECT_CELLS: {
            const CCellID cell = GetCellFromPt(point);
            // Moves within the focus cell change nothing, so the selection is not rebuilt for
            // every pixel.
            if (!IsValid(cell) || cell == m_idCurrentCell)
                break;
            OnSelecting(cell);
            // In cell mode the focus stays out of the headings, though the selection is still told
            // about them. Row and column modes let it follow anywhere.
            if ((cell.row >= m_nFixedRows && cell.col >= m_nFixedCols) || m_MouseMode == MOUSE_SELECT_COL ||
                m_MouseMode == MOUSE_SELECT_ROW)
                SetFocusCell(cell);
            break;
        }
        case MOUSE_SIZING_ROW:
        case MOUSE_SIZING_COL:
            MoveSizingLine(point);
            break;
        case MOUSE_PREPARE_EDIT:
        case MOUSE_PREPARE_DRAG:
            // One pixel of movement is enough. A pending edit becomes a drag as well, so the
            // release will not open the editor.
            if (point != m_LeftClickDownPoint) {
                m_MouseMode = MOUSE_PREPARE_DRAG;
                OnBeginDrag();
            }
            break;
        default:
            break;
        }
        m_LastMousePoint = point;
        return;
    }

    // Columns come first, so in the top left corner, where both kinds of divider can be near, the
    // column wins.
    if (m_bAllowColumnResize && MouseOverColumnResizeArea(point)) {
        if (m_MouseMode != MOUSE_OVER_COL_DIVIDE) {
            viewport()->setCursor(Qt::SizeHorCursor);
            m_MouseMode = MOUSE_OVER_COL_DIVIDE;
        }
    } else if (m_bAllowRowResize && MouseOverRowResizeArea(point)) {
        if (m_MouseMode != MOUSE_OVER_ROW_DIVIDE) {
            viewport()->setCursor(Qt::SizeVerCursor);
            m_MouseMode = MOUSE_OVER_ROW_DIVIDE;
        }
    } else if (m_MouseMode != MOUSE_NOTHING) {
        viewport()->setCursor(Qt::ArrowCursor);
        m_MouseMode = MOUSE_NOTHING;
    }

    // In virtual mode, cells are looked up for a mere hover only when title tips are wanted.
    if (m_MouseMode == MOUSE_NOTHING && (!m_bVirtualMode || m_bTitleTips)) {
        const CCellID id = GetCellFromPt(point);
        if (CGridCellBase* cell = IsValid(id) ? GetCell(id.row, id.col) : nullptr) {
            cell->OnMouseOver();
            const QString tip = cell->GetTipText();
            GridRect textRect;
            if (m_bTitleTips && !m_bRMouseButtonDown && !tip.isEmpty() && !cell->IsEditing() &&
                GetCellRect(id, &textRect)) {
                // GetTipTextRect works on textRect, so the full cell rectangle is copied first;
                // the tip needs both.
                const GridRect cellRect = textRect;
                if (cell->GetTipTextRect(&textRect))
                    GetTitleTip()->Show(textRect, tip, 0, &cellRect, cell->GetFont(), m_crTTipTextClr,
                                        m_crTTipBackClr);
            }
        }
    }
    m_LastMousePoint = point;
}

void CGridCtrl::OnTimer(int nIDEvent) {
    if (nIDEvent != kSelectionTimerId)
        return;
    // A cursor resting outside sends no moves, so its position is asked for on every tick.
    QPoint point = viewport()->mapFromGlobal(QCursor::pos());
    const QRect client = viewport()->rect();
    int x = std::clamp(point.x(), client.left(), client.right());

    // The arrow key moves on by one cell, then the selection is extended to the cell at the edge.
    // Resting over the fixed rows counts as above the cells and scrolls up.
    if (point.y() > client.bottom()) {
        OnKeyDown(VK_DOWN);
        OnSelecting(GetCellFromPt(QPoint(x, client.bottom())));
    } else if (point.y() < GetFixedRowHeight()) {
        OnKeyDown(VK_UP);
        OnSelecting(GetCellFromPt(QPoint(x, GetFixedRowHeight() + 1)));
    }

    // Runs after the vertical part, so a cursor beyond the bottom right corner goes down and right
    // in one tick.
    if (point.x() > client.right()) {
        OnKeyDown(VK_RIGHT);
        x = client.right();
    } else if (point.x() < GetFixedColumnWidth()) {
        OnKeyDown(VK_LEFT);
        x = GetFixedColumnWidth() + 1;
    } else {
        // Inside the width, the vertical part has already done what was needed.
        return;
    }
    OnSelecting(GetCellFromPt(QPoint(x, std::clamp(point.y(), client.top(), client.bottom()))));
}

bool CGridCtrl::OnSetCursor() {
    switch (m_MouseMode) {
    case MOUSE_OVER_ROW_DIVIDE:
        viewport()->setCursor(Qt::SizeVerCursor);
        return true;
    case MOUSE_OVER_COL_DIVIDE:
        viewport()->setCursor(Qt::SizeHorCursor);
        return true;
    // During a drag the cursor is left as it is.
    case MOUSE_DRAGGING:
        return true;
    default:
        break;
    }
    if (!m_bVirtualMode) {
        const CCellID id = GetCellFromPt(viewport()->mapFromGlobal(QCursor::pos()));
        // An ordinary cell chooses its own cursor, and its answer is passed on.
        if (CGridCellBase* cell = IsValid(id) ? GetCell(id.row, id.col) : nullptr)
            return cell->OnSetCursor();
    }
    viewport()->setCursor(Qt::ArrowCursor);
    return true;
}

// Fixed cells --------------------------------------------------------------------------------

void CGridCtrl::OnFixedRowClick(CCellID& cell) {
    if (!IsValid(cell))
        return;
    // Runs whether or not a click on a heading may select the column.
    HeaderSort(cell.col);
    if (m_bFixedColumnSelection) {
        m_MouseMode = cell.col < m_nFixedCols ? MOUSE_SELECT_ALL : MOUSE_SELECT_COL;
        OnSelecting(cell);
    }
}

void CGridCtrl::OnFixedColumnClick(CCellID& cell) {
    if (!IsValid(cell))
        return;
    if (m_bFixedRowSelection) {
        // OnLButtonDown sends corner cells to OnFixedRowClick, so a press arriving from there
        // selects rows.
        m_MouseMode = cell.row < m_nFixedRows ? MOUSE_SELECT_ALL : MOUSE_SELECT_ROW;
        OnSelecting(cell);
    }
}
