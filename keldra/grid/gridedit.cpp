// Editing a cell in place: starting it with the parent's consent, and keeping the edited
// text only when the cell and the parent accept it.
#include "keldra/grid/gridctrl.h"

#include <QGuiApplication>

using namespace GridNotify;

void CGridCtrl::OnEditCell(int nRow, int nCol, QPoint point, unsigned nChar) {
    HideTitleTip();
    if (!IsValid(nRow, nCol) || !m_bEditable || !IsCellEditable(nRow, nCol))
        return;
    EnsureVisible(nRow, nCol);
    GridRect rect;
    if (!IsCellVisible(nRow, nCol) || !GetCellRect(nRow, nCol, &rect))
        return;
    if (SendMessageToParent(nRow, nCol, LVN_BEGINLABELEDITA) < 0)
        return;
    // The parent may have changed the grid while it was asked.
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell || !GetCellRect(nRow, nCol, &rect))
        return;
    cell->Edit(nRow, nCol, rect, point, kInPlaceEditId, nChar);
}

bool CGridCtrl::ValidateEdit(int nRow, int nCol, const QString& str) {
    CGridCellBase* cell = GetCell(nRow, nCol);
    return cell ? cell->ValidateEdit(str) : true;
}

bool CGridCtrl::StoreEditedText(int nRow, int nCol, const QString& str) {
    CGridCellBase* cell = GetCell(nRow, nCol);
    if (!cell)
        return false;
    const QString old = cell->GetText();
    if (str == old)
        return true;
    // Stored without marking: a refused text leaves the modified bit and the sort column alone.
    cell->SetText(str);
    const bool accepted =
        ValidateEdit(nRow, nCol, str) && SendMessageToParent(nRow, nCol, LVN_ENDLABELEDITA) >= 0;
    // The parent may have deleted or replaced the cell while it was told.
    if (GetCell(nRow, nCol) != cell)
        return false;
    if (!accepted) {
        cell->SetText(old);
        return false;
    }
    SetModified(true, nRow, nCol);
    RedrawCell(nRow, nCol);
    return true;
}

void CGridCtrl::OnEndEditCell(int nRow, int nCol, const QString& str) {
    StoreEditedText(nRow, nCol, str);
    if (CGridCellBase* cell = GetCell(nRow, nCol))
        cell->OnEndEdit();
}

bool CGridCtrl::ValidateAndModifyCellContents(int nRow, int nCol, const QString& str) {
    if (!IsCellEditable(nRow, nCol))
        return false;
    if (SendMessageToParent(nRow, nCol, LVN_BEGINLABELEDITA) < 0)
        return false;
    return StoreEditedText(nRow, nCol, str);
}

LRESULT CGridCtrl::OnGridNotify(unsigned controlId, NMHDR* header) {
    if (header && controlId == kInPlaceEditId && header->code == LVN_ENDLABELEDITA)
        return OnEndInPlaceEdit(static_cast<GV_DISPINFO*>(header));
    return 0;
}

LRESULT CGridCtrl::OnEndInPlaceEdit(GV_DISPINFO* pDispInfo) {
    if (!pDispInfo || m_bDestroying)
        return 0;
    const GV_ITEM item = pDispInfo->item;
    const unsigned key = unsigned(item.lParam);
    // Only the cell that opened the editor takes its text: rows may have moved meanwhile.
    const CGridCellBase* cell = GetCell(item.row, item.col);
    if (!cell || !cell->IsEditing())
        return 0;
    OnEndEditCell(item.row, item.col, item.strText);
    if (IsNavigationKey(key)) {
        OnKeyDown(key, QGuiApplication::keyboardModifiers());
        OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, QPoint(-1, -1), key);
    }
    return 0;
}
