// Dragging cells out as text, dropping text on cells, and moving rows and columns by dragging.
#include "keldra/grid/gridctrl.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>

using namespace GridNotify;

namespace {

// Holding Ctrl asks for a copy; any other modifier state, including none, means a move.
Qt::DropAction EffectOf(Qt::KeyboardModifiers keys) {
    return (keys & Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction;
}

constexpr int kDragging = 12;

} // namespace

void CGridCtrl::OnBeginDrag() {
    // m_CurCol is -1 unless a column is being dragged, so column moves start even when
    // m_bAllowDragAndDrop is off.
    if (!m_bAllowDragAndDrop && m_CurCol == -1)
        return;
    std::unique_ptr<QMimeData> source;
    if (m_CurCol >= 0) {
        // The data stays empty for a column: the drop handlers learn which column is moving from
        // m_CurCol, not from the payload.
        source = std::make_unique<QMimeData>();
    } else {
        source = CopyTextFromGrid();
        if (!source)
            return;
    }
    const CCellID topLeft = GetSelectedCellRange().GetTopLeft();
    SendMessageToParent(topLeft.row, topLeft.col, LVN_BEGINDRAG);
    m_MouseMode = kDragging;
    m_bLMouseButtonDown = false;
    // The drag loop takes the mouse.
    StopSelectionTimer();
    m_bCapture = false;

    // DoDragDrop blocks until the drag ends, and a drop on this same grid runs OnDrop inside that
    // call. The flag must therefore be cleared beforehand and read only afterwards.
    m_bDropMovedInPlace = false;
    const Qt::DropAction result = DoDragDrop(std::move(source), Qt::CopyAction | Qt::MoveAction);
    // Text moved elsewhere leaves its cells; rows or columns moved within the grid keep theirs.
    if (result == Qt::MoveAction && !m_bDropMovedInPlace)
        CutSelectedText();
    m_bDropMovedInPlace = false;
    // OnDrop has already reset the mode if the drop landed here; this covers a cancelled drag or a
    // drop elsewhere, and leaves alone a mode set by something else in the meantime.
    if (m_MouseMode == kDragging)
        m_MouseMode = 0;
}

Qt::DropAction CGridCtrl::DoDragDrop(std::unique_ptr<QMimeData> data, Qt::DropActions allowed) {
    auto* drag = new QDrag(this);
    // QDrag takes ownership of the mime data, hence the release().
    drag->setMimeData(data.release());
    QPoint hotSpot;
    const QPixmap image = CreateDragImage(&hotSpot);
    if (!image.isNull()) {
        drag->setPixmap(image);
        drag->setHotSpot(hotSpot);
    }
    // Returns only once the drag is over, with IgnoreAction when nothing accepted it. Move is the
    // default when the target states no preference.
    const Qt::DropAction result = drag->exec(allowed, Qt::MoveAction);
    drag->deleteLater();
    return result;
}

// Draws the focus cell into a pixmap. A null pixmap comes back when that cell is missing, scrolled
// out of reach or without area, and DoDragDrop then goes on without a custom image.
QPixmap CGridCtrl::CreateDragImage(QPoint* pHotSpot) {
    GridRect rect;
    CGridCellBase* cell = GetCell(m_idCurrentCell.row, m_idCurrentCell.col);
    if (!cell || !GetCellRect(m_idCurrentCell, &rect) || rect.Width() <= 0 || rect.Height() <= 0)
        return QPixmap();
    QPixmap image(rect.Width(), rect.Height());
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        cell->Draw(&painter, m_idCurrentCell.row, m_idCurrentCell.col,
                   GridRect(0, 0, rect.Width() - 1, rect.Height() - 1));
    }
    // The hot spot is the bottom right corner, so the picture hangs above and to the left of the
    // pointer and leaves the target cell in view.
    if (pHotSpot)
        *pHotSpot = QPoint(rect.Width(), rect.Height());
    return image;
}

Qt::DropAction CGridCtrl::OnDragEnter(const QMimeData* pDataObject, Qt::KeyboardModifiers keys,
                                      QPoint point) {
    const bool columnDrag = m_CurCol >= 0;
    m_LastDragOverCell = GetCellFromPt(point, columnDrag);
    if (!columnDrag) {
        if (!m_bAllowDragAndDrop || !pDataObject || !pDataObject->hasText() || !IsValid(m_LastDragOverCell) ||
            !IsCellEditable(m_LastDragOverCell))
            return Qt::IgnoreAction;
    } else if (m_LastDragOverCell.row >= m_nFixedRows || m_LastDragOverCell.col < m_nFixedCols) {
        // A column over a place where it cannot land is still answered with an effect, but nothing
        // is highlighted.
        return EffectOf(keys);
    }
    if (IsValid(m_LastDragOverCell)) {
        SetStateBit(m_LastDragOverCell.row, m_LastDragOverCell.col, GVIS_DROPHILITED, true);
        RedrawCell(m_LastDragOverCell);
    }
    return EffectOf(keys);
}

Qt::DropAction CGridCtrl::OnDragOver(const QMimeData* pDataObject, Qt::KeyboardModifiers keys, QPoint point) {
    const bool columnDrag = m_CurCol >= 0;
    // A column is dropped on a header cell; anything else on the cells.
    const CCellID cell = GetCellFromPt(point, columnDrag);
    bool accepted;
    if (columnDrag)
        accepted = IsValid(cell) && cell.col >= m_nFixedCols && cell.row < m_nFixedRows;
    else if (m_bDragRowMode)
        accepted = IsValid(cell) && !IsCellFixed(cell.row, cell.col);
    else
        accepted = m_bAllowDragAndDrop && m_bEditable && pDataObject && pDataObject->hasText() &&
                   IsValid(cell) && IsCellEditable(cell);
    if (!accepted) {
        // Column and row drags lose both highlight and remembered target over a forbidden spot. A
        // text drag keeps its last accepted cell, which OnDrop then uses.
        if (columnDrag || m_bDragRowMode) {
            OnDragLeave();
            m_LastDragOverCell = CCellID();
        }
        return Qt::IgnoreAction;
    }
    // Work is done only when the pointer enters another cell. The old highlight goes before the
    // new one is set, so moving on does not leave a trail of marked cells.
    if (cell != m_LastDragOverCell) {
        if (IsValid(m_LastDragOverCell)) {
            SetStateBit(m_LastDragOverCell.row, m_LastDragOverCell.col, GVIS_DROPHILITED, false);
            RedrawCell(m_LastDragOverCell);
        }
        m_LastDragOverCell = cell;
        SetStateBit(cell.row, cell.col, GVIS_DROPHILITED, true);
        RedrawCell(cell);
    }
    return EffectOf(keys);
}

// Removes the highlight but keeps m_LastDragOverCell, because OnDrop calls this first and then
// still needs the cell as its target.
void CGridCtrl::OnDragLeave() {
    if (!IsValid(m_LastDragOverCell))
        return;
    SetStateBit(m_LastDragOverCell.row, m_LastDragOverCell.col, GVIS_DROPHILITED, false);
    RedrawCell(m_LastDragOverCell);
}

bool CGridCtrl::OnDrop(const QMimeData* pDataObject, Qt::DropAction /*effect*/, QPoint point) {
    m_MouseMode = 0;
    const bool columnDrag = m_CurCol >= 0;
    if (!columnDrag) {
        if (!m_bAllowDragAndDrop)
            return false;
        // Row moves skip the editing test, since they rearrange rows and do not change cell text.
        if ((!m_bEditable || !IsCellEditable(m_LastDragOverCell)) && !m_bDragRowMode)
            return false;
    }
    OnDragLeave();
    if (!columnDrag) {
        if (!m_bDragRowMode)
            return PasteTextToGrid(m_LastDragOverCell, pDataObject, false);
        if (!Reorder(m_CurRow, m_LastDragOverCell.row))
            return false;
        // Tells the waiting OnBeginDrag that a move result must not cut the selected text.
        m_bDropMovedInPlace = true;
        Refresh();
        return true;
    }
    const CCellID cell = GetCellFromPt(point);
    if (!IsValid(cell) || cell.col == m_CurCol || cell.row >= m_nFixedRows || cell.col < m_nFixedCols)
        return false;
    m_arColOrder.Move(m_CurCol, cell.col);
    m_CurCol = -1;
    m_bDropMovedInPlace = true;
    // Columns of different widths may have changed places, so the cached top left cell can no
    // longer be relied on.
    ClearTopLeftCache();
    Refresh();
    return true;
}

// Moves row from so that it ends up directly below row to, in either direction. Both must be
// existing non-fixed rows; equal positions count as success with nothing changed.
bool CGridCtrl::Reorder(int from, int to) {
    if (from < m_nFixedRows || to < m_nFixedRows || from >= m_nRows || to >= m_nRows)
        return false;
    if (from == to)
        return true;
    // Selection keys and the focus name positions, which are about to move.
    ResetSelectedRange();
    // The index applies after the source row is erased. Moving 2 to 5 inserts at 5, as the target
    // has slipped to 4; moving 5 to 2 inserts at 3, as the target stays at 2.
    const int position = from < to ? to : to + 1;
    if (m_bVirtualMode) {
        if (std::max(from, position) >= int(m_arRowOrder.size()))
            return false;
        const int entry = m_arRowOrder[size_t(from)];
        m_arRowOrder.erase(m_arRowOrder.begin() + from);
        m_arRowOrder.insert(m_arRowOrder.begin() + position, entry);
    } else {
        if (std::max(from, position) >= int(m_RowData.size()))
            return false;
        GridRow cells = std::move(m_RowData[size_t(from)]);
        m_RowData.erase(m_RowData.begin() + from);
        m_RowData.insert(m_RowData.begin() + position, std::move(cells));
        // Heights are stored by position, so the height has to travel with its row.
        const unsigned height = m_arRowHeights[from];
        m_arRowHeights.Erase(from);
        m_arRowHeights.Insert(position, height);
        // Only rows between the two positions have shifted, for example 2 to 5, and their cells
        // must be told their new coordinates.
        for (int row = std::min(from, position); row <= std::max(from, position); ++row)
            for (int col = 0; col < m_nCols; ++col)
                if (CGridCellBase* cell = GetCell(row, col))
                    cell->SetCoords(row, col);
    }
    ClearTopLeftCache();
    return true;
}

// Qt drop events -----------------------------------------------------------------------------

void CGridCtrl::dragEnterEvent(QDragEnterEvent* event) {
    // Remains IgnoreAction if the guarded call does not get as far as an answer.
    Qt::DropAction action = Qt::IgnoreAction;
    Guarded("drag enter", [&] {
        action = OnDragEnter(event->mimeData(), event->modifiers(), event->position().toPoint());
    });
    // Accepted so that the moves arrive; each move decides for itself.
    event->setDropAction(action);
    event->accept();
}

void CGridCtrl::dragMoveEvent(QDragMoveEvent* event) {
    Qt::DropAction action = Qt::IgnoreAction;
    Guarded("drag over",
            [&] { action = OnDragOver(event->mimeData(), event->modifiers(), event->position().toPoint()); });
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void CGridCtrl::dragLeaveEvent(QDragLeaveEvent* /*event*/) {
    Guarded("drag leave", [&] { OnDragLeave(); });
}

void CGridCtrl::dropEvent(QDropEvent* event) {
    bool dropped = false;
    const Qt::DropAction action = EffectOf(event->modifiers());
    Guarded("drop", [&] { dropped = OnDrop(event->mimeData(), action, event->position().toPoint()); });
    if (!dropped) {
        event->ignore();
        return;
    }
    // This action is what exec() returns to a Qt drag source, so for drags from a grid it decides
    // whether OnBeginDrag may cut the text.
    event->setDropAction(action);
    event->accept();
}
