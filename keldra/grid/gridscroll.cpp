// Scrolling by whole rows and columns: the scroll bars, their handlers, the wheel and
// bringing a cell into view.
#include "keldra/grid/gridctrl.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QWheelEvent>
#include <algorithm>
#include <climits>

using namespace Scroll;

namespace {

// Qt reports wheel angles in eighths of a degree, so 120 is one 15 degree notch of a common mouse
// wheel.
constexpr int kWheelDelta = 120;

// Sizes are summed as long long but QScrollBar takes int, so a virtual height of 3000000000
// becomes 2147483647 instead of wrapping to a negative number.
int ClampToInt(long long v) {
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

} // namespace

// The top-left non-fixed cell -------------------------------------------------------------

CCellID CGridCtrl::GetTopleftNonFixedCell(bool bForceRecalculation) {
    // The cached cell counts only while both coordinates are 0 or more. Code that moves the scroll
    // position or changes sizes has to clear the cache, or pass true here, before relying on the
    // result.
    if (m_idTopLeftCell.row >= 0 && m_idTopLeftCell.col >= 0 && !bForceRecalculation)
        return m_idTopLeftCell;
    m_idTopLeftCell.col = TopLeftCol();
    m_idTopLeftCell.row = TopLeftRow();
    return m_idTopLeftCell;
}

// With non-fixed widths of 50, 60 and 70, position 50 gives the second column and position 51 the
// third, because a column cut by the left edge is passed over. The walk ends at the last column
// even when the widths do not reach the position.
int CGridCtrl::TopLeftCol() {
    // The first column whose preceding non-fixed widths reach the scroll position.
    const int position = GetScrollPos32(SB_HORZ);
    int col = m_nFixedCols;
    if (position > 0) {
        long long x = 0;
        while (col < m_nCols - 1) {
            x += GetColumnWidth(col);
            ++col;
            if (x >= position)
                break;
        }
    }
    return col;
}

int CGridCtrl::TopLeftRow() {
    // The first row whose preceding non-fixed heights reach the scroll position. The search
    // starts where the last one ended while no height or count has changed since, so that
    // scrolling line by line costs one row per line however long the grid is.
    const int position = GetScrollPos32(SB_VERT);
    const int lastRow = m_nRows - 1;
    if (position <= 0 || lastRow <= m_nFixedRows)
        return m_nFixedRows;

    // A jump far from the anchor searches the summed heights instead.
    constexpr int kWalk = 256;
    int row = m_nFixedRows;
    long long y = 0;
    int steps = 0;
    const RowAnchor& anchor = m_RowAnchor;
    // The stored offset holds only for the heights and the fixed row count it was summed with. The
    // row is checked against lastRow as well, since the grid may have lost rows since.
    if (anchor.generation == m_arRowHeights.Generation() && anchor.fixedRows == m_nFixedRows &&
        anchor.row >= m_nFixedRows && anchor.row <= lastRow) {
        row = anchor.row;
        y = anchor.offset;
        // Steps back while the previous row's top edge still reaches the position. With rows 20
        // high and an anchor at offset 100, position 60 goes back to 80 and then to 60. Rows of
        // zero height are stepped over too, so the first of several rows with equal offsets wins.
        while (steps < kWalk && row > m_nFixedRows && y - GetRowHeight(row - 1) >= position) {
            --row;
            y -= GetRowHeight(row);
            ++steps;
        }
    }
    // Shares the step count with the walk back, so both together cost at most kWalk row heights.
    // After a finished walk back, y already reaches the position and this loop does nothing.
    while (steps < kWalk && y < position && row < lastRow) {
        y += GetRowHeight(row);
        ++row;
        ++steps;
    }
    // A full count is taken as an unfinished walk. If the last step did land on the right row, the
    // search finds the same one, since lower_bound also looks for the first offset not below the
    // position.
    if (steps == kWalk) {
        const std::vector<long long>& offset = RowSumsNow().offset;
        // The sums hold one entry more than there are non-fixed rows, the total height. The search
        // range ends behind lastRow's own offset and leaves that total out.
        const auto end = offset.begin() + (lastRow - m_nFixedRows) + 1;
        row = m_nFixedRows + int(std::lower_bound(offset.begin(), end, position) - offset.begin());
        // When no offset reaches the position, lower_bound returns the end, which is one row past
        // the last.
        row = std::min(row, lastRow);
        y = offset[size_t(row - m_nFixedRows)];
    }
    m_RowAnchor = RowAnchor{row, y, m_arRowHeights.Generation(), m_nFixedRows};
    return row;
}

// Entry i of offset is the summed height of the first i non-fixed rows, and entry i of shown
// counts those among them higher than 0. Heights 20, 0 and 30 give offsets 0, 20, 20, 50 and
// counts 0, 1, 1, 2. The returned reference is to the member itself, so a later call after a
// height or count change rewrites what the caller is holding.
const CGridCtrl::RowSums& CGridCtrl::RowSumsNow() {
    RowSums& sums = m_RowSums;
    if (sums.generation == m_arRowHeights.Generation() && sums.fixedRows == m_nFixedRows &&
        sums.rows == m_nRows)
        return sums;
    const int first = std::min(m_nFixedRows, m_nRows);
    sums.offset.assign(1, 0);
    sums.shown.assign(1, 0);
    for (int row = first; row < m_nRows; ++row) {
        const int height = GetRowHeight(row);
        sums.offset.push_back(sums.offset.back() + height);
        sums.shown.push_back(sums.shown.back() + (height > 0 ? 1 : 0));
    }
    sums.generation = m_arRowHeights.Generation();
    sums.fixedRows = m_nFixedRows;
    sums.rows = m_nRows;
    return sums;
}

// Scroll bars ----------------------------------------------------------------------------

QRect CGridCtrl::GetClientRect() const {
    // maximumViewportSize already leaves out the room of a bar whose policy is always on, so the
    // result shrinks when EnableScrollBars shows one.
    const QSize size = maximumViewportSize();
    return QRect(0, 0, std::max(size.width(), 0), std::max(size.height(), 0));
}

int CGridCtrl::GetScrollPos32(int nBar, bool bGetTrackPos) const {
    const QScrollBar* bar = nBar == SB_HORZ ? horizontalScrollBar() : verticalScrollBar();
    return bGetTrackPos ? bar->sliderPosition() : bar->value();
}

// QScrollBar clamps the value to its range, so the position reached can differ from nPos, and the
// true returned here does not tell. Callers that need to know whether the view moved read the
// position again.
bool CGridCtrl::SetScrollPos32(int nBar, int nPos, bool /*bRedraw*/) {
    ClearTopLeftCache();
    QScrollBar* bar = nBar == SB_HORZ ? horizontalScrollBar() : verticalScrollBar();
    bar->setValue(nPos);
    return true;
}

void CGridCtrl::EnableScrollBars(int nBar, bool bEnable) {
    // Showing or hiding a bar resizes the viewport; that resize is this call's own doing.
    const bool wasInSize = m_bInOnSize;
    // OnSize returns at once while this flag is set. Without it, the resize would run
    // ResetScrollBars again in the middle of its own work. The old value is put back at the end
    // because OnSize may have set the flag before calling down to here.
    m_bInOnSize = true;
    if (nBar == SB_HORZ || nBar == SB_BOTH) {
        if (IsVisibleHScroll() != bEnable) {
            setHorizontalScrollBarPolicy(bEnable ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            // The bit is flipped, not set, which is right only because this runs when the wanted
            // state differs from the current one.
            m_nBarState ^= 1;
        }
    }
    if (nBar == SB_VERT || nBar == SB_BOTH) {
        if (IsVisibleVScroll() != bEnable) {
            setVerticalScrollBarPolicy(bEnable ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
            m_nBarState ^= 2;
        }
    }
    m_bInOnSize = wasInSize;
}

// Works out which bars are needed, then their ranges and page steps. It has to run after any
// change of the client size, the row heights or the column widths, as the line and page handlers
// test against the maxima stored here.
void CGridCtrl::ResetScrollBars() {
    ClearTopLeftCache();
    if (!m_bAllowDraw)
        return;
    const QRect client = GetClientRect();
    if (client.isEmpty())
        return;
    QScrollBar* hbar = horizontalScrollBar();
    QScrollBar* vbar = verticalScrollBar();
    const int vsbExtent = vbar->sizeHint().width();
    const int hsbExtent = hbar->sizeHint().height();
    const int oldH = hbar->value();
    const int oldV = vbar->value();

    // The client area as if no bar were shown, less the fixed rows and columns.
    GridRect rect(0, 0, client.width(), client.height());
    // GetClientRect has left out the bars shown now, so their extents are added back. The decision
    // below then starts from the same area whatever the current state of the bars.
    if (IsVisibleVScroll())
        rect.right += vsbExtent;
    if (IsVisibleHScroll())
        rect.bottom += hsbExtent;
    rect.left += GetFixedColumnWidth();
    rect.top += GetFixedRowHeight();
    // The fixed rows or columns fill the whole area, so there is nothing left to scroll and both
    // bars go.
    if (rect.left >= rect.right || rect.top >= rect.bottom) {
        EnableScrollBars(SB_BOTH, false);
        m_nVScrollMax = m_nHScrollMax = 0;
        hbar->setRange(0, 0);
        vbar->setRange(0, 0);
        ClearTopLeftCache();
        return;
    }

    const long long virtualHeight = GetVirtualHeight() - GetFixedRowHeight();
    const long long virtualWidth = GetVirtualWidth() - GetFixedColumnWidth();
    int freeHeight = rect.Height();
    int freeWidth = rect.Width();
    // Each bar takes room from the other direction. With 200 by 200 free, bars 16 thick and cells
    // 500 high and 190 wide, the vertical bar cuts the width to 184, which is now less than 190,
    // so the horizontal bar is needed too.
    if (freeHeight < virtualHeight)
        freeWidth -= vsbExtent;
    if (freeWidth < virtualWidth)
        freeHeight -= hsbExtent;

    const bool needV = freeHeight < virtualHeight;
    const bool needH = freeWidth < virtualWidth;
    EnableScrollBars(SB_VERT, needV);
    // The maximum is the index of the last pixel, not the furthest position of the bar. That
    // position is derived below from the page size.
    m_nVScrollMax = needV ? ClampToInt(virtualHeight - 1) : 0;
    EnableScrollBars(SB_HORZ, needH);
    m_nHScrollMax = needH ? ClampToInt(virtualWidth - 1) : 0;

    // A bar's position runs up to maximum - page + 1, so the last page ends at the last pixel.
    const int hPage = m_nHScrollMax > 0 ? std::max(freeWidth, 1) : 0;
    const int vPage = m_nVScrollMax > 0 ? std::max(freeHeight, 1) : 0;
    hbar->setPageStep(std::max(hPage, 1));
    // The vertical range works the same way: 500 pixels of rows with 184 visible give a maximum of
    // 499 and a range up to 499 - 184 + 1 = 316, where pixels 316 to 499 fill the view.
    hbar->setRange(0, m_nHScrollMax > 0 ? std::max(0, m_nHScrollMax - hPage + 1) : 0);
    vbar->setPageStep(std::max(vPage, 1));
    vbar->setRange(0, m_nVScrollMax > 0 ? std::max(0, m_nVScrollMax - vPage + 1) : 0);
    ClearTopLeftCache();
    // setRange pulls a value that is now too large back into the range, for instance after rows
    // were removed. The view has then moved without any scroll handler running, so it is repainted
    // here.
    if (hbar->value() != oldH || vbar->value() != oldV)
        Refresh();
}

void CGridCtrl::scrollContentsBy(int, int) {
    // The scroll handlers repaint what they move; nothing is copied pixel by pixel.
}

// Translates a QAbstractSlider action into a scroll code for the handler of that bar. The vertical
// code names go to OnHScroll as well, so SB_LINEDOWN must have the same value as SB_LINERIGHT,
// SB_TOP the same as SB_LEFT, and so on.
void CGridCtrl::OnBarAction(int nBar, int action) {
    int code = -1;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        code = SB_LINEDOWN;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        code = SB_LINEUP;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        code = SB_PAGEDOWN;
        break;
    case QAbstractSlider::SliderPageStepSub:
        code = SB_PAGEUP;
        break;
    case QAbstractSlider::SliderToMinimum:
        code = SB_TOP;
        break;
    case QAbstractSlider::SliderToMaximum:
        code = SB_BOTTOM;
        break;
    case QAbstractSlider::SliderMove:
        code = SB_THUMBTRACK;
        break;
    default:
        return;
    }
    QScrollBar* bar = nBar == SB_HORZ ? horizontalScrollBar() : verticalScrollBar();
    // Read before the slider is put back, because for a drag this is the only record of where the
    // user moved it.
    const int track = bar->sliderPosition();
    // The bar has moved its slider already; the handler decides where it ends up.
    bar->setSliderPosition(bar->value());
    Guarded("scroll", [&] {
        if (nBar == SB_HORZ)
            OnHScroll(code, track);
        else
            OnVScroll(code, track);
    });
    // QAbstractSlider takes the slider position as its new value once the action has been
    // reported. Setting it to the value the handler chose keeps Qt's own step from replacing the
    // move by whole columns or rows.
    bar->setSliderPosition(bar->value());
}

// Scroll handlers ------------------------------------------------------------------------

void CGridCtrl::OnHScroll(int nSBCode, int nPos) {
    if (!m_bAllowDraw)
        return;
    HideTitleTip();
    // The edit is ended before the top-left cell and the position are read, as the cells are about
    // to move away from under the editor.
    EndEditing();
    const int scrollPos = GetScrollPos32(SB_HORZ);
    const CCellID idTopLeft = GetTopleftNonFixedCell();
    const QRect client = GetClientRect();
    const int W = GetFixedColumnWidth();
    // Starts right of the fixed columns, which stay in place, but covers the full height because
    // the fixed rows' headings move sideways with their columns.
    const QRect cells(W, 0, std::max(client.width() - W, 0), client.height());

    switch (nSBCode) {
    case SB_LINERIGHT:
        // m_nHScrollMax lies beyond the bar's furthest position, so this test still passes at the
        // right end. The comparison after the move is what avoids a needless repaint there.
        if (scrollPos < m_nHScrollMax) {
            int col = idTopLeft.col;
            // Hidden columns are skipped, since adding a width of 0 would leave the view where it
            // is.
            while (col < m_nCols && GetColumnWidth(col) <= 0)
                ++col;
            if (col >= m_nCols)
                break;
            SetScrollPos32(SB_HORZ, scrollPos + GetColumnWidth(col));
            if (GetScrollPos32(SB_HORZ) != scrollPos)
                InvalidateClient(cells);
        }
        break;
    case SB_LINELEFT:
        if (scrollPos >= 1 && idTopLeft.col > m_nFixedCols) {
            int col = idTopLeft.col - 1;
            // Looks left past hidden columns for one with a width. From position 180 with a column
            // 80 wide before the top-left one, the view goes to 100.
            while (col > m_nFixedCols && GetColumnWidth(col) <= 0)
                --col;
            SetScrollPos32(SB_HORZ, std::max(0, scrollPos - std::max(GetColumnWidth(col), 0)));
            InvalidateClient(cells);
        }
        break;
    case SB_PAGELEFT:
        if (scrollPos >= 1) {
            // Pages move by the pixel width of the scrolling area, so the new position need not
            // fall on a column edge.
            SetScrollPos32(SB_HORZ, std::max(0, scrollPos - cells.width()));
            InvalidateClient(cells);
        }
        break;
    case SB_PAGERIGHT:
        if (scrollPos < m_nHScrollMax) {
            SetScrollPos32(SB_HORZ, std::min(m_nHScrollMax, scrollPos + cells.width()));
            InvalidateClient(cells);
        }
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
        SetScrollPos32(SB_HORZ, nPos);
        ClearTopLeftCache();
        // A drag that stays within one column moves the bar but asks for no repaint.
        if (GetTopleftNonFixedCell() != idTopLeft)
            InvalidateClient(cells);
        break;
    }
    case SB_LEFT:
        if (scrollPos > 0) {
            SetScrollPos32(SB_HORZ, 0);
            Refresh();
        }
        break;
    case SB_RIGHT:
        if (scrollPos < m_nHScrollMax) {
            // The bar cuts this down to the end of its range, where the last page is in view.
            SetScrollPos32(SB_HORZ, m_nHScrollMax);
            Refresh();
        }
        break;
    default:
        break;
    }
}

// The counterpart of OnHScroll for rows, with the same rules for hidden rows, clamping and
// repainting.
void CGridCtrl::OnVScroll(int nSBCode, int nPos) {
    if (!m_bAllowDraw)
        return;
    HideTitleTip();
    EndEditing();
    const int scrollPos = GetScrollPos32(SB_VERT);
    const CCellID idTopLeft = GetTopleftNonFixedCell();
    const QRect client = GetClientRect();
    const int H = GetFixedRowHeight();
    // Starts below the fixed rows and covers the full width, because the fixed columns' cells move
    // up and down with their rows.
    const QRect cells(0, H, client.width(), std::max(client.height() - H, 0));

    switch (nSBCode) {
    case SB_LINEDOWN:
        if (scrollPos < m_nVScrollMax) {
            int row = idTopLeft.row;
            while (row < m_nRows && GetRowHeight(row) <= 0)
                ++row;
            if (row >= m_nRows)
                break;
            SetScrollPos32(SB_VERT, scrollPos + GetRowHeight(row));
            if (GetScrollPos32(SB_VERT) != scrollPos)
                InvalidateClient(cells);
        }
        break;
    case SB_LINEUP:
        if (scrollPos >= 1 && idTopLeft.row > m_nFixedRows) {
            int row = idTopLeft.row - 1;
            while (row > m_nFixedRows && GetRowHeight(row) <= 0)
                --row;
            SetScrollPos32(SB_VERT, std::max(0, scrollPos - std::max(GetRowHeight(row), 0)));
            InvalidateClient(cells);
        }
        break;
    case SB_PAGEUP:
        if (scrollPos >= 1) {
            SetScrollPos32(SB_VERT, std::max(0, scrollPos - cells.height()));
            InvalidateClient(cells);
        }
        break;
    case SB_PAGEDOWN:
        if (scrollPos < m_nVScrollMax) {
            SetScrollPos32(SB_VERT, std::min(m_nVScrollMax, scrollPos + cells.height()));
            InvalidateClient(cells);
        }
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
        SetScrollPos32(SB_VERT, nPos);
        ClearTopLeftCache();
        if (GetTopleftNonFixedCell() != idTopLeft)
            InvalidateClient(cells);
        break;
    }
    case SB_TOP:
        if (scrollPos > 0) {
            SetScrollPos32(SB_VERT, 0);
            Refresh();
        }
        break;
    case SB_BOTTOM:
        if (scrollPos < m_nVScrollMax) {
            SetScrollPos32(SB_VERT, m_nVScrollMax);
            Refresh();
        }
        break;
    default:
        break;
    }
}

// Makes the move in one jump with one repaint where the row sums allow it, and otherwise falls
// back to single line steps.
void CGridCtrl::ScrollLinesDown(int lines) {
    if (lines <= 0 || !m_bAllowDraw)
        return;
    // Each step puts the top edge of the next shown row at the top, so from a view that starts
    // at a row's top edge the steps end at the top edge of the row after the lines-th shown
    // row, or at the end of the bar's range where that comes first.
    const int scrollPos = GetScrollPos32(SB_VERT);
    const int top = GetTopleftNonFixedCell().row;
    const int lastRow = m_nRows - 1;
    const RowSums& sums = RowSumsNow();
    // The jump equals the single steps only when the view starts exactly at a row's top edge. From
    // any other position each step keeps the odd pixels, so the loop below has to do it.
    if (scrollPos < m_nVScrollMax && top >= m_nFixedRows && top <= lastRow &&
        sums.offset[size_t(top - m_nFixedRows)] == scrollPos) {
        // With one fixed row and heights 20, 0, 20, 20, 20 below it, two lines from the top want a
        // count of 2. The first such entry is index 3, so passed is row 3 and the target offset is
        // 40, the top edge of row 4.
        const long long wanted = sums.shown[size_t(top - m_nFixedRows)] + (long long)lines;
        const auto found = std::lower_bound(sums.shown.begin(), sums.shown.end(), wanted);
        const int passed = m_nFixedRows + int(found - sums.shown.begin()) - 1;
        // When fewer shown rows remain than lines asked for, or the last row would be passed, the
        // single steps find the end.
        if (found != sums.shown.end() && passed < lastRow) {
            HideTitleTip();
            EndEditing();
            const long long target = sums.offset[size_t(passed + 1 - m_nFixedRows)];
            SetScrollPos32(SB_VERT, int(std::min<long long>(target, INT_MAX)));
            if (GetScrollPos32(SB_VERT) != scrollPos) {
                const QRect client = GetClientRect();
                const int H = GetFixedRowHeight();
                InvalidateClient(QRect(0, H, client.width(), std::max(client.height() - H, 0)));
            }
            return;
        }
    }
    for (int i = 0; i < lines; ++i)
        OnVScroll(SB_LINEDOWN);
}

// Wheel, size, system changes ------------------------------------------------------------

void CGridCtrl::wheelEvent(QWheelEvent* event) {
    Guarded("wheel", [&] { OnMouseWheel(event->angleDelta().y()); });
    // Accepted even when the turn did not make a whole notch, so that the event does not go on to
    // a parent widget.
    event->accept();
}

void CGridCtrl::OnMouseWheel(int zDelta) {
    // Fine-grained wheels send parts of a notch; they add up to whole notches here.
    m_nWheelRemainder += zDelta;
    // Division rounds towards zero, so the remainder keeps its sign: -150 gives one notch down and
    // leaves -30 for the next event.
    const int notches = m_nWheelRemainder / kWheelDelta;
    m_nWheelRemainder -= notches * kWheelDelta;
    if (notches == 0)
        return;
    auto post = [this](int code) {
        // Each step runs later from the event loop, so other events get a turn between them. With
        // the grid as context object, Qt drops the waiting steps if the grid is destroyed first.
        // The code is captured by value because this call has returned by then.
        QMetaObject::invokeMethod(
            this, [this, code] { Guarded("wheel scroll", [&] { OnVScroll(code); }); }, Qt::QueuedConnection);
    };
    // A setting of -1 means a whole page per notch.
    if (m_nRowsPerWheelNotch == -1) {
        for (int i = 0; i < std::abs(notches); ++i)
            post(notches > 0 ? SB_PAGEUP : SB_PAGEDOWN);
        return;
    }
    // Turns the sign round, since a positive wheel angle scrolls up: 3 rows and 2 notches give -6,
    // which posts six SB_LINEUP steps.
    const int lines = m_nRowsPerWheelNotch * notches * kWheelDelta / -kWheelDelta;
    for (int i = 0; i < std::abs(lines); ++i)
        post(lines < 0 ? SB_LINEUP : SB_LINEDOWN);
}

void CGridCtrl::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    Guarded("size", [&] { OnSize(); });
}

void CGridCtrl::OnSize() {
    // Ignores the resizes caused by showing or hiding a bar during ResetScrollBars.
    if (m_bInOnSize)
        return;
    m_bInOnSize = true;
    EndEditing();
    ResetScrollBars();
    m_bInOnSize = false;
}

void CGridCtrl::changeEvent(QEvent* event) {
    Guarded("change", [&] {
        switch (event->type()) {
        case QEvent::PaletteChange:
            OnSysColorChange();
            break;
        case QEvent::StyleChange:
            OnSettingChange();
            break;
        case QEvent::FontChange:
            OnSetFont(LogFontFromFont(font()));
            break;
        default:
            break;
        }
    });
    QAbstractScrollArea::changeEvent(event);
}

// Compares against the system colours remembered from last time, so those members may be
// overwritten only after the cells and the grid background have been checked.
void CGridCtrl::OnSysColorChange() {
    const COLORREF windowText = GetSysColor(SysColor::COLOR_WINDOWTEXT);
    const COLORREF window = GetSysColor(SysColor::COLOR_WINDOW);
    for (CGridDefaultCell* cell :
         {&m_cellDefault, &m_cellFixedColDef, &m_cellFixedRowDef, &m_cellFixedRowColDef}) {
        // Only colours that followed the system follow it again.
        if (cell->GetTextClr() == m_crWindowText)
            cell->SetTextClr(windowText);
        if (cell->GetBackClr() == m_crWindowColour)
            cell->SetBackClr(window);
    }
    if (m_crGridBkColour == m_crShadow)
        m_crGridBkColour = GetSysColor(SysColor::COLOR_BTNSHADOW);
    m_crWindowText = windowText;
    m_crWindowColour = window;
    m_cr3DFace = GetSysColor(SysColor::COLOR_BTNFACE);
    m_crShadow = GetSysColor(SysColor::COLOR_BTNSHADOW);
}

void CGridCtrl::OnSettingChange() {
    OnSysColorChange();
    // The style hints belong to the application, so without one the current setting stays.
    if (QGuiApplication::instance())
        m_nRowsPerWheelNotch = QGuiApplication::styleHints()->wheelScrollLines();
}

void CGridCtrl::OnSetFont(const LOGFONT& lf) {
    for (CGridDefaultCell* cell :
         {&m_cellDefault, &m_cellFixedColDef, &m_cellFixedRowDef, &m_cellFixedRowColDef})
        cell->SetFont(&lf);
    Refresh();
}

// Bringing a cell into view --------------------------------------------------------------

void CGridCtrl::EnsureVisible(int nRow, int nCol) {
    if (!m_bAllowDraw)
        return;
    // Scrolling ends an edit, which may move the focus or destroy the focused widget. The QPointer
    // turns null in the second case.
    QPointer<QWidget> focus = QApplication::focusWidget();
    const CCellRange visible = GetVisibleNonFixedCellRange();

    if (nCol >= m_nFixedCols) {
        // The visible range was taken before any scrolling and is not updated, so it fixes the
        // number of steps: with columns 3 to 7 in view, column 9 takes two steps right, and column
        // 1 takes two steps left in the loop after this.
        for (int col = visible.GetMaxCol() + 1; col <= nCol && col < m_nCols; ++col)
            if (GetColumnWidth(col) > 0)
                OnHScroll(SB_LINERIGHT);
        for (int col = std::max(nCol, m_nFixedCols); col < visible.GetMinCol(); ++col)
            if (GetColumnWidth(col) > 0)
                OnHScroll(SB_LINELEFT);
    }
    if (nRow >= m_nFixedRows) {
        // One step down for every shown row between the view's last row and nRow.
        const int from = visible.GetMaxRow() + 1;
        const int to = std::min(nRow, m_nRows - 1);
        if (from >= m_nFixedRows && from <= to) {
            const std::vector<int>& shown = RowSumsNow().shown;
            // The difference of the two counts is the number of shown rows from from to to. With
            // row 10 last in view, nRow 13 and row 12 hidden, that is 2.
            ScrollLinesDown(shown[size_t(to + 1 - m_nFixedRows)] - shown[size_t(from - m_nFixedRows)]);
        } else {
            for (int row = from; row <= nRow && row < m_nRows; ++row)
                if (GetRowHeight(row) > 0)
                    OnVScroll(SB_LINEDOWN);
        }
        for (int row = std::max(nRow, m_nFixedRows); row < visible.GetMinRow(); ++row)
            if (GetRowHeight(row) > 0)
                OnVScroll(SB_LINEUP);
    }

    // A cell still cut off at the right or bottom edge takes single lines more. Each step must
    // move the view, or the loop ends.
    GridRect cell;
    if (GetCellRect(nRow, nCol, &cell)) {
        const QRect client = GetClientRect();
        const int W = GetFixedColumnWidth();
        const int H = GetFixedRowHeight();
        // Stops once the cell's left edge meets the fixed columns. A cell wider than the view
        // would otherwise be pushed out on the left in the attempt to show its right edge. The row
        // loop below does the same with the top edge.
        while (cell.right > client.width() && cell.left > W && IsVisibleHScroll()) {
            const int before = GetScrollPos32(SB_HORZ);
            OnHScroll(SB_LINERIGHT);
            if (GetScrollPos32(SB_HORZ) == before || !GetCellRect(nRow, nCol, &cell))
                break;
        }
        while (cell.bottom > client.height() && cell.top > H && IsVisibleVScroll()) {
            const int before = GetScrollPos32(SB_VERT);
            OnVScroll(SB_LINEDOWN);
            if (GetScrollPos32(SB_VERT) == before || !GetCellRect(nRow, nCol, &cell))
                break;
        }
    }
    if (focus && focus != QApplication::focusWidget())
        focus->setFocus();
}
