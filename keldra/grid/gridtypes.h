#pragma once

#include "keldra/util/colorref.h"
#include "keldra/util/logfont.h"
#include "keldra/widgets/colorconv.h"
#include "keldra/widgets/fontconv.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>
#include <algorithm>
#include <cstdint>

class CGridCtrl;

using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// "Not set, take the default cell's colour".
constexpr COLORREF CLR_DEFAULT = 0xFF000000;

// System colour indexes the grid reads (values of the original platform).
namespace SysColor {
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_3DHIGHLIGHT = 20;
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
} // namespace SysColor

// The current colour of a system colour index, from the application palette.
COLORREF GetSysColor(int index);

// Text-format flags of the cells (stored numbers; 0x8824 is the default cells' format).
namespace TextFormat {
constexpr unsigned DT_TOP = 0x0000;
constexpr unsigned DT_LEFT = 0x0000;
constexpr unsigned DT_CENTER = 0x0001;
constexpr unsigned DT_RIGHT = 0x0002;
constexpr unsigned DT_VCENTER = 0x0004;
constexpr unsigned DT_BOTTOM = 0x0008;
constexpr unsigned DT_WORDBREAK = 0x0010;
constexpr unsigned DT_SINGLELINE = 0x0020;
constexpr unsigned DT_EXPANDTABS = 0x0040;
constexpr unsigned DT_NOCLIP = 0x0100;
constexpr unsigned DT_CALCRECT = 0x0400;
constexpr unsigned DT_NOPREFIX = 0x0800;
constexpr unsigned DT_PATH_ELLIPSIS = 0x4000;
constexpr unsigned DT_END_ELLIPSIS = 0x8000;
constexpr unsigned DT_WORD_ELLIPSIS = 0x40000;
} // namespace TextFormat

// Cell state bits.
constexpr unsigned GVIS_FOCUSED = 0x01;
constexpr unsigned GVIS_SELECTED = 0x02;
constexpr unsigned GVIS_DROPHILITED = 0x04;
constexpr unsigned GVIS_READONLY = 0x08;
constexpr unsigned GVIS_FIXED = 0x10;
constexpr unsigned GVIS_FIXEDROW = 0x20;
constexpr unsigned GVIS_FIXEDCOL = 0x40;
constexpr unsigned GVIS_MODIFIED = 0x80;

// GV_ITEM mask bits.
constexpr unsigned GVIF_TEXT = 0x0001;
constexpr unsigned GVIF_IMAGE = 0x0002;
constexpr unsigned GVIF_PARAM = 0x0004;
constexpr unsigned GVIF_STATE = 0x0008;
constexpr unsigned GVIF_BKCLR = 0x0010;
constexpr unsigned GVIF_FGCLR = 0x0020;
constexpr unsigned GVIF_FORMAT = 0x0040;
constexpr unsigned GVIF_FONT = 0x0080;
constexpr unsigned GVIF_MARGIN = 0x0100;
constexpr unsigned GVIF_ALL = 0x01FF;

// GetNextItem: the states looked for, and the direction.
constexpr int GVNI_FOCUSED = 0x0001;
constexpr int GVNI_SELECTED = 0x0002;
constexpr int GVNI_DROPHILITED = 0x0004;
constexpr int GVNI_READONLY = 0x0008;
constexpr int GVNI_FIXED = 0x0010;
constexpr int GVNI_MODIFIED = 0x0020;
constexpr int GVNI_ABOVE = 0x0100;
constexpr int GVNI_BELOW = 0x0200;
constexpr int GVNI_TOLEFT = 0x0400;
constexpr int GVNI_TORIGHT = 0x0800;
constexpr int GVNI_ALL = GVNI_BELOW | GVNI_TORIGHT | GVNI_TOLEFT;
constexpr int GVNI_AREA = GVNI_BELOW | GVNI_TORIGHT;

// Combo-box and edit-box styles of the in-place editors.
constexpr unsigned CBS_DROPDOWN = 0x0002;
constexpr unsigned CBS_DROPDOWNLIST = 0x0003;
constexpr unsigned ES_LEFT = 0x0000;
constexpr unsigned ES_CENTER = 0x0001;
constexpr unsigned ES_RIGHT = 0x0002;

// Grid-line modes.
constexpr int GVL_NONE = 0;
constexpr int GVL_HORZ = 1;
constexpr int GVL_VERT = 2;
constexpr int GVL_BOTH = 3;

// Notification codes sent to the grid's receiver (values of the list-view codes they mirror).
namespace GridNotify {
constexpr int NM_CLICK = -2;
constexpr int NM_DBLCLK = -3;
constexpr int NM_RCLICK = -5;
constexpr int LVN_ITEMCHANGING = -100; // selection change starts
constexpr int LVN_ITEMCHANGED = -101;  // selection change ended
constexpr int LVN_BEGINLABELEDITA = -105;
constexpr int LVN_ENDLABELEDITA = -106;
constexpr int LVN_BEGINDRAG = -109;
constexpr int LVN_ODCACHEHINT = -113;
constexpr int LVN_GETDISPINFOA = -150;
} // namespace GridNotify

// Scroll bars and scroll codes.
namespace Scroll {
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_BOTH = 3;
constexpr int SB_LINEUP = 0;
constexpr int SB_LINELEFT = 0;
constexpr int SB_LINEDOWN = 1;
constexpr int SB_LINERIGHT = 1;
constexpr int SB_PAGEUP = 2;
constexpr int SB_PAGELEFT = 2;
constexpr int SB_PAGEDOWN = 3;
constexpr int SB_PAGERIGHT = 3;
constexpr int SB_THUMBPOSITION = 4;
constexpr int SB_THUMBTRACK = 5;
constexpr int SB_TOP = 6;
constexpr int SB_LEFT = 6;
constexpr int SB_BOTTOM = 7;
constexpr int SB_RIGHT = 7;
constexpr int SB_ENDSCROLL = 8;
} // namespace Scroll

// Virtual key codes the grid compares.
namespace VKey {
constexpr unsigned VK_LBUTTON = 0x01;
constexpr unsigned VK_BACK = 0x08;
constexpr unsigned VK_TAB = 0x09;
constexpr unsigned VK_RETURN = 0x0D;
constexpr unsigned VK_SHIFT = 0x10;
constexpr unsigned VK_CONTROL = 0x11;
constexpr unsigned VK_ESCAPE = 0x1B;
constexpr unsigned VK_SPACE = 0x20;
constexpr unsigned VK_PRIOR = 0x21;
constexpr unsigned VK_NEXT = 0x22;
constexpr unsigned VK_END = 0x23;
constexpr unsigned VK_HOME = 0x24;
constexpr unsigned VK_LEFT = 0x25;
constexpr unsigned VK_UP = 0x26;
constexpr unsigned VK_RIGHT = 0x27;
constexpr unsigned VK_DOWN = 0x28;
constexpr unsigned VK_INSERT = 0x2D;
constexpr unsigned VK_DELETE = 0x2E;
constexpr unsigned VK_ADD = 0x6B;
constexpr unsigned VK_F1 = 0x70;
constexpr unsigned VK_F2 = 0x71;
constexpr unsigned VK_F12 = 0x7B;
} // namespace VKey

// A rectangle with the original platform's rules: right and bottom are one past the area
// they bound when it is filled. The grid's geometry code keeps those numbers as they are and
// converts only at the QPainter call.
struct GridRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr GridRect() = default;
    constexpr GridRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}

    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }
    constexpr bool PtInRect(QPoint p) const {
        return p.x() >= left && p.x() < right && p.y() >= top && p.y() < bottom;
    }
    void DeflateRect(int dx, int dy) {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
    }
    void InflateRect(int dx, int dy) { DeflateRect(-dx, -dy); }
    // The area the rectangle fills, as a QRect.
    QRect ToQRect() const { return QRect(left, top, right - left, bottom - top); }
    static GridRect FromQRect(const QRect& r) {
        return GridRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    }
    bool operator==(const GridRect&) const = default;
};

// The address of one cell; (-1, -1) is no cell.
struct CCellID {
    int row = -1;
    int col = -1;

    constexpr CCellID() = default;
    constexpr CCellID(int r, int c) : row(r), col(c) {}
    constexpr bool IsValid() const { return row >= 0 && col >= 0; }
    bool operator==(const CCellID&) const = default;
};

// A block of cells by its minimum and maximum row and column.
class CCellRange {
public:
    constexpr CCellRange(int minRow = -1, int minCol = -1, int maxRow = -1, int maxCol = -1)
        : m_nMinRow(minRow), m_nMinCol(minCol), m_nMaxRow(maxRow), m_nMaxCol(maxCol) {}

    void Set(int minRow = -1, int minCol = -1, int maxRow = -1, int maxCol = -1) {
        *this = CCellRange(minRow, minCol, maxRow, maxCol);
    }
    constexpr bool IsValid() const {
        return m_nMinRow >= 0 && m_nMinCol >= 0 && m_nMaxRow >= 0 && m_nMaxCol >= 0 &&
               m_nMinRow <= m_nMaxRow && m_nMinCol <= m_nMaxCol;
    }
    constexpr bool InRange(int row, int col) const {
        return row >= m_nMinRow && row <= m_nMaxRow && col >= m_nMinCol && col <= m_nMaxCol;
    }
    constexpr bool InRange(const CCellID& cell) const { return InRange(cell.row, cell.col); }
    constexpr int Count() const { return (m_nMaxRow - m_nMinRow + 1) * (m_nMaxCol - m_nMinCol + 1); }
    constexpr CCellID GetTopLeft() const { return CCellID(m_nMinRow, m_nMinCol); }
    CCellRange Intersect(const CCellRange& rhs) const {
        return CCellRange(std::max(m_nMinRow, rhs.m_nMinRow), std::max(m_nMinCol, rhs.m_nMinCol),
                          std::min(m_nMaxRow, rhs.m_nMaxRow), std::min(m_nMaxCol, rhs.m_nMaxCol));
    }

    constexpr int GetMinRow() const { return m_nMinRow; }
    constexpr int GetMinCol() const { return m_nMinCol; }
    constexpr int GetMaxRow() const { return m_nMaxRow; }
    constexpr int GetMaxCol() const { return m_nMaxCol; }
    void SetMinRow(int v) { m_nMinRow = v; }
    void SetMinCol(int v) { m_nMinCol = v; }
    void SetMaxRow(int v) { m_nMaxRow = v; }
    void SetMaxCol(int v) { m_nMaxCol = v; }
    bool operator==(const CCellRange&) const = default;

private:
    int m_nMinRow;
    int m_nMinCol;
    int m_nMaxRow;
    int m_nMaxCol;
};

// One cell described field by field; mask names the fields that count.
struct GV_ITEM {
    int row = 0;
    int col = 0;
    unsigned mask = 0;
    unsigned nState = 0;
    unsigned nFormat = 0;
    int iImage = -1;
    COLORREF crBkClr = CLR_DEFAULT;
    COLORREF crFgClr = CLR_DEFAULT;
    LPARAM lParam = 0;
    LOGFONT lfFont;
    unsigned nMargin = 0;
    QString strText;
};

// Header of every notification: the sending grid, its control id and the code. The records
// below extend it, so a receiver reaches them with static_cast from the header it is given.
struct NMHDR {
    CGridCtrl* hwndFrom = nullptr;
    unsigned idFrom = 0;
    int code = 0;
};

// Notification about one cell.
struct NM_GRIDVIEW : NMHDR {
    int iRow = -1;
    int iColumn = -1;
};

// A cell request (virtual mode) or the in-place editor's report of an ended edit.
struct GV_DISPINFO : NMHDR {
    GV_ITEM item;
};

// The block of cells the grid is about to ask for in virtual mode; (-1, -1, -1, -1) ends it.
struct GV_CACHEHINT : NMHDR {
    CCellRange range;
};

// The window that hears from a grid: it receives every notification with the grid's control
// id and answers it; a negative answer to a begin- or end-edit notification vetoes the edit.
class GridNotifyReceiver {
public:
    virtual ~GridNotifyReceiver() = default;
    virtual LRESULT OnGridNotify(unsigned controlId, NMHDR* header) = 0;
};
