// Moving the focus cell with the keyboard, scrolling it into view as it goes.
#include "keldra/grid/gridctrl.h"

#include <QKeyEvent>

using namespace Scroll;
using namespace VKey;

// Returns 0 for a key without a code here; keyPressEvent then skips OnKeyDown and tries the key as
// a character. Backtab maps to the same code as Tab, and the direction travels in the Shift
// modifier.
unsigned VirtualKeyFromQt(int key) {
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    default:
        if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
            return VK_F1 + unsigned(key - Qt::Key_F1);
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return unsigned(key); // 'A' .. 'Z' are their own key codes
        return 0;
    }
}

namespace {

constexpr unsigned DLGC_WANTARROWS = 0x0001;
constexpr unsigned DLGC_WANTTAB = 0x0002;
constexpr unsigned DLGC_WANTCHARS = 0x0080;

} // namespace

unsigned CGridCtrl::OnGetDlgCode(Qt::KeyboardModifiers modifiers) const {
    unsigned code = DLGC_WANTARROWS | DLGC_WANTCHARS;
    // Ctrl+Tab is never claimed, so it remains available to the surrounding window.
    if (m_bHandleTabKey && !(modifiers & Qt::ControlModifier))
        code |= DLGC_WANTTAB;
    return code;
}

bool CGridCtrl::event(QEvent* event) {
    // Tab moves between cells rather than between widgets while the grid handles it.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            (OnGetDlgCode(key->modifiers()) & DLGC_WANTTAB)) {
            // Handled before the base class sees it, because QWidget::event would use Tab to move
            // the focus to another widget.
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void CGridCtrl::keyPressEvent(QKeyEvent* event) {
    unsigned vk = VirtualKeyFromQt(event->key());
    // Only the keypad plus becomes VK_ADD. With Ctrl it sizes the columns; without, OnKeyDown
    // declines it and '+' goes on to start an edit.
    if (event->key() == Qt::Key_Plus && (event->modifiers() & Qt::KeypadModifier))
        vk = VK_ADD;
    Qt::KeyboardModifiers modifiers = event->modifiers();
    // Backtab already implies Shift; adding the modifier makes OnKeyDown step backwards in every
    // case.
    if (event->key() == Qt::Key_Backtab)
        modifiers |= Qt::ShiftModifier;
    bool handled = false;
    Guarded("key", [&] {
        HideTitleTip();
        if (vk)
            handled = OnKeyDown(vk, modifiers);
        // Keys that are not the grid's own go on as characters (they start editing).
        const QString text = event->text();
        if (!handled && !text.isEmpty() && !(modifiers & Qt::ControlModifier) &&
            text.at(0).unicode() != VK_ESCAPE) {
            OnChar(text.at(0).unicode(), modifiers);
            handled = true;
        }
    });
    if (!handled)
        event->ignore();
}

void CGridCtrl::OnChar(unsigned nChar, Qt::KeyboardModifiers modifiers) {
    // OnKeyDown declines a forward Tab when no shown cell follows, and its character then arrives
    // here. Dropping it keeps a tab from opening the editor.
    if (nChar == VK_TAB && m_bHandleTabKey)
        return;
    OnImeChar(nChar, modifiers);
}

// Opens the editor on the focus cell and passes the character along. Nothing opens while a mouse
// mode is active.
void CGridCtrl::OnImeChar(unsigned nChar, Qt::KeyboardModifiers modifiers) {
    if ((modifiers & Qt::ControlModifier) || m_MouseMode != 0 || nChar == VK_ESCAPE)
        return;
    OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, QPoint(-1, -1), nChar);
}

// The keys that carry an edit on to another cell: OnEndInPlaceEdit replays them through OnKeyDown
// and then edits the cell reached. Each one needs a movement case in OnKeyDown.
bool CGridCtrl::IsNavigationKey(unsigned nChar) {
    switch (nChar) {
    case VK_TAB:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
        return true;
    default:
        return false;
    }
}

// Finds the nearest non-fixed column of non-zero width, not counting nCol itself, or -1. Starting
// just outside gives the ends: m_nFixedCols - 1 with step 1 finds the first shown column, m_nCols
// with step -1 the last. The step must not be 0.
int CGridCtrl::NextShownColumn(int nCol, int step) const {
    for (int col = nCol + step; col >= m_nFixedCols && col < m_nCols; col += step)
        if (GetColumnWidth(col) > 0)
            return col;
    return -1;
}

int CGridCtrl::NextShownRow(int nRow, int step) const {
    for (int row = nRow + step; row >= m_nFixedRows && row < m_nRows; row += step)
        if (GetRowHeight(row) > 0)
            return row;
    return -1;
}

// Runs commands at once; for movement keys it first works out the target in next, then selects,
// moves the focus and scrolls. True means the key is used up, even if the focus could not move.
// False lets keyPressEvent try it as a character.
bool CGridCtrl::OnKeyDown(unsigned nChar, Qt::KeyboardModifiers modifiers) {
    if (!IsValid(m_idCurrentCell))
        return false;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    // Ctrl keys not listed here fall through to the movement keys below, which is how Ctrl+Home
    // and Ctrl+End get there.
    if (ctrl) {
        switch (nChar) {
        case VK_INSERT:
        case 'C':
            OnEditCopy();
            return true;
        case 'A':
            OnEditSelectAll();
            return true;
        case 'V':
            OnEditPaste();
            return true;
        case 'X':
            OnEditCut();
            return true;
        case VK_ADD:
            AutoSizeAllColumns();
            return true;
        default:
            break;
        }
    }
    if (shift && nChar == VK_INSERT) {
        OnEditPaste();
        return true;
    }
    CCellID next = m_idCurrentCell;
    bool wrapped = false;

    switch (nChar) {
    case VK_DELETE:
        CutSelectedText();
        return true;
    case VK_F2:
        OnEditCell(m_idCurrentCell.row, m_idCurrentCell.col, QPoint(-1, -1), VK_LBUTTON);
        return true;
    case VK_TAB:
        if (!shift) {
            if (m_QuitFocusOnTab) {
                focusNextPrevChild(true); // the focus leaves the grid
                return true;
            }
            const int col = NextShownColumn(next.col, 1);
            if (col >= 0) {
                next.col = col;
            } else {
                // Past the last shown column Tab goes on in the next shown row: with five columns,
                // one of them fixed and none hidden, (2, 4) leads to (3, 1).
                const int row = NextShownRow(next.row, 1);
                const int first = NextShownColumn(m_nFixedCols - 1, 1);
                if (row < 0 || first < 0)
                    return false;
                next = CCellID(row, first);
                wrapped = true;
            }
        } else {
            const int col = NextShownColumn(next.col, -1);
            if (col >= 0) {
                next.col = col;
            } else {
                const int row = NextShownRow(next.row, -1);
                const int last = NextShownColumn(m_nCols, -1);
                if (row < 0 || last < 0)
                    return true;
                next = CCellID(row, last);
                wrapped = true;
            }
        }
        break;
    case VK_LEFT:
    case VK_RIGHT: {
        const int col = NextShownColumn(next.col, nChar == VK_LEFT ? -1 : 1);
        if (col >= 0)
            next.col = col;
        break;
    }
    case VK_UP:
    case VK_DOWN: {
        const int row = NextShownRow(next.row, nChar == VK_UP ? -1 : 1);
        if (row >= 0)
            next.row = row;
        break;
    }
    case VK_PRIOR:
    case VK_NEXT: {
        // The focus moves by as many rows as the page moved the top row.
        const int oldTop = GetTopleftNonFixedCell().row;
        OnVScroll(nChar == VK_PRIOR ? SB_PAGEUP : SB_PAGEDOWN);
        const int newTop = GetTopleftNonFixedCell().row;
        // If the page moved the top row from 10 to 25, a focus on row 12 goes to 27. A top row
        // that did not move means the end was reached, and the focus jumps to the first non-fixed
        // or the last row.
        if (newTop == oldTop)
            next.row = nChar == VK_PRIOR ? m_nFixedRows : m_nRows - 1;
        else
            next.row = std::clamp(next.row + newTop - oldTop, m_nFixedRows, m_nRows - 1);
        break;
    }
    case VK_HOME: {
        OnHScroll(SB_LEFT);
        const int col = NextShownColumn(m_nFixedCols - 1, 1);
        if (col >= 0)
            next.col = col;
        // Plain Home stays in the row; Ctrl also goes to the first shown row. End mirrors this.
        if (ctrl) {
            OnVScroll(SB_TOP);
            const int row = NextShownRow(m_nFixedRows - 1, 1);
            if (row >= 0)
                next.row = row;
        }
        break;
    }
    case VK_END: {
        OnHScroll(SB_RIGHT);
        const int col = NextShownColumn(m_nCols, -1);
        if (col >= 0)
            next.col = col;
        if (ctrl) {
            OnVScroll(SB_BOTTOM);
            const int row = NextShownRow(m_nRows, -1);
            if (row >= 0)
                next.row = row;
        }
        break;
    }
    default:
        return false;
    }

    // Nothing to move to, as with Right in the last shown column: selection and scroll position
    // stay, but the key is used up.
    if (next == m_idCurrentCell)
        return true;
    if (m_MouseMode == 0) {
        // The move selects: Shift extends the block from the selection start.
        m_PrevSelectedCellMap.Clear();
        // The mode is set only for OnSelecting and the two notifications around it. It must return
        // to 0, or OnImeChar would refuse to start edits and later moves would no longer select.
        m_MouseMode = m_bListMode ? 3 : 4;
        // Shift+Tab means backwards, not extend, so Tab restarts the block at the new cell in
        // either direction.
        if (!shift || nChar == VK_TAB)
            m_SelectionStartCell = next;
        SendMessageToParent(next.row, next.col, GridNotify::LVN_ITEMCHANGING);
        OnSelecting(next);
        SendMessageToParent(next.row, next.col, GridNotify::LVN_ITEMCHANGED);
        m_MouseMode = 0;
        // The parent may have changed the grid while it was told.
        if (!IsValid(next))
            return true;
    }
    SetFocusCell(next);
    if (!IsCellVisible(next.row, next.col)) {
        // A step in the direction of the move comes first, and EnsureVisible then does whatever is
        // still needed. After a wrap Tab scrolls one row on and back to the left edge; Shift+Tab
        // scrolls one row up and to the right edge.
        switch (nChar) {
        case VK_LEFT:
            OnHScroll(SB_LINELEFT);
            break;
        case VK_RIGHT:
            OnHScroll(SB_LINERIGHT);
            break;
        case VK_UP:
            OnVScroll(SB_LINEUP);
            break;
        case VK_DOWN:
            OnVScroll(SB_LINEDOWN);
            break;
        case VK_TAB:
            if (wrapped) {
                OnVScroll(shift ? SB_LINEUP : SB_LINEDOWN);
                OnHScroll(shift ? SB_RIGHT : SB_LEFT);
            } else {
                OnHScroll(shift ? SB_LINELEFT : SB_LINERIGHT);
            }
            break;
        default:
            break;
        }
        EnsureVisible(next.row, next.col);
        Refresh();
    }
    EnsureVisible(next.row, next.col);
    return true;
}
