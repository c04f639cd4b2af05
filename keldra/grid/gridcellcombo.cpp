/*
 * Implements a grid cell that shows a drop-down button and is edited through a CInPlaceList. Edit
 * creates that editor over the cell and keeps it in m_pEditWnd, from where GetEditWnd reads it
 * back. GetCellExtent and Draw both size the button by ScrollBarExtent, so the room reserved for
 * it matches what is painted. While the cell is being edited, Draw leaves out both the button and
 * the text.
 */
#include "keldra/grid/gridcellcombo.h"

#include "keldra/grid/gridctrl.h"
#include "keldra/grid/inplacelist.h"

#include <QApplication>
#include <QPainter>
#include <QPolygon>
#include <QStyle>

GRID_IMPLEMENT_DYNCREATE(CGridCellCombo, CGridCell)

namespace {

// The width of a vertical scroll bar (and height of a horizontal one): the button's size.
int ScrollBarExtent() {
    // The cast fails when there is no application object or one without widgets; the fixed size
    // below then applies.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return 16;
}

void DrawDropDownButton(QPainter& painter, const GridRect& button) {
    painter.save();
    painter.fillRect(button.ToQRect(), ColorFromColorRef(GetSysColor(SysColor::COLOR_BTNFACE)));
    const QColor dark = ColorFromColorRef(GetSysColor(SysColor::COLOR_3DDKSHADOW));
    painter.setPen(dark);
    painter.drawRect(button.ToQRect().adjusted(0, 0, -1, -1));
    // For a 16 by 16 button s is 5, and the triangle's corners lie at 5,7 and 10,7 and 7,9 from
    // the button's top left.
    const int s = std::max(button.Width() / 3, 2);
    const int x = button.left + (button.Width() - s) / 2;
    const int y = button.top + (button.Height() - s / 2) / 2;
    QPolygon arrow;
    arrow << QPoint(x, y) << QPoint(x + s, y) << QPoint(x + s / 2, y + s / 2);
    painter.setBrush(dark);
    painter.drawPolygon(arrow);
    painter.restore();
}

} // namespace

CGridCellCombo::CGridCellCombo() = default;
CGridCellCombo::~CGridCellCombo() = default;

bool CGridCellCombo::Edit(int nRow, int nCol, GridRect rect, QPoint /*point*/, unsigned nID, unsigned nChar) {
    if (!m_pGrid)
        return false;
    m_bEditing = true;
    m_pEditWnd = new CInPlaceList(m_pGrid->viewport(), rect, m_dwStyle, nID, nRow, nCol, GetTextClr(),
                                  GetBackClr(), m_Strings, GetText(), nChar);
    return true;
}

QWidget* CGridCellCombo::GetEditWnd() const {
    auto* list = qobject_cast<CInPlaceList*>(m_pEditWnd.data());
    if (!m_bEditing || !list || (m_dwStyle & 0x3) == CBS_DROPDOWNLIST)
        return nullptr;
    return list->GetEdit();
}

QSize CGridCellCombo::GetCellExtent(QPainter* pDC) {
    QSize size = CGridCell::GetCellExtent(pDC);
    const int extent = ScrollBarExtent();
    size.rwidth() += extent;
    size.setHeight(std::max(size.height(), extent));
    return size;
}

bool CGridCellCombo::Draw(QPainter* pDC, int nRow, int nCol, GridRect rect, bool bEraseBkgnd) {
    CGridCtrl* grid = GetGrid();
    const int extent = ScrollBarExtent();
    // Both comparisons are strict: with an extent of 16, a cell 16 wide gets no button, since no
    // room would be left for text.
    if (pDC && grid && grid->IsCellEditable(nRow, nCol) && !IsEditing() && extent < rect.Width() &&
        extent < rect.Height()) {
        const GridRect button(rect.right - extent, rect.top, rect.right, rect.top + extent);
        DrawDropDownButton(*pDC, button);
        // rect is a copy, so narrowing it only keeps the base class from drawing under the button.
        rect.right = button.left;
    }
    // While editing, only the editor shows the text.
    const QString saved = m_strText;
    if (IsEditing())
        m_strText.clear();
    const bool drawn = CGridCell::Draw(pDC, nRow, nCol, rect, bEraseBkgnd);
    m_strText = saved;
    return drawn;
}
