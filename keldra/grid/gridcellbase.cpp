/*
 * Draws, prints, measures and copies a cell purely through its virtual getters and setters, so a
 * derived cell kind need only supply values. Drawing and measuring both depend on the cell's grid,
 * which provides the image list, the grid line setting and the default cell for values the cell
 * leaves open. The state word picks that default cell and also the focused, selected or fixed
 * look. Draw and PrintCell work inwards from background to border, image and text, narrowing one
 * rectangle as they go. The runtime class records form a linked chain towards the base class, used
 * for type tests and for creating cells.
 */
#include "keldra/grid/gridcellbase.h"

#include "keldra/grid/gridcell.h"
#include "keldra/grid/gridctrl.h"
#include "keldra/grid/gridimagelist.h"
#include "keldra/grid/gridtext.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QPolygon>

using namespace TextFormat;

// Compares the addresses of the records, not their names. A class counts as derived from itself,
// and a null base gives false.
bool GridRuntimeClass::IsDerivedFrom(const GridRuntimeClass* base) const {
    for (const GridRuntimeClass* c = this; c; c = c->baseClass)
        if (c == base)
            return true;
    return false;
}

std::unique_ptr<CGridCellBase> GridRuntimeClass::CreateObject() const {
    return createObject ? createObject() : nullptr;
}

// The root of the chain: its null base ends the walk in IsDerivedFrom, and its null factory makes
// CreateObject return null.
const GridRuntimeClass CGridCellBase::s_RuntimeClass = {"CGridCellBase", nullptr, nullptr};

namespace {

// Escapement is in tenths of a degree, so these are quarter turns either way. For both,
// GetTextExtent swaps width and height.
bool IsVerticalFont(const LOGFONT* lf) {
    return lf && (lf->lfEscapement == 900 || lf->lfEscapement == -900);
}

// A null cell, or one that is not a CGridDefaultCell, gives 0, since the cast then yields null.
int DefaultCellWidth(const CGridCellBase* cell) {
    auto* def = dynamic_cast<const CGridDefaultCell*>(cell);
    return def ? def->GetWidth() : 0;
}

int DefaultCellHeight(const CGridCellBase* cell) {
    auto* def = dynamic_cast<const CGridDefaultCell*>(cell);
    return def ? def->GetHeight() : 0;
}

void FillRect(QPainter& painter, const GridRect& rect, COLORREF colour) {
    if (!rect.IsRectEmpty())
        painter.fillRect(rect.ToQRect(), ColorFromColorRef(colour));
}

// A triangle s wide and s high with its top-left at (x, y), pointing up or down.
void DrawArrow(QPainter& painter, int x, int y, int s, bool up, const QColor& colour) {
    QPolygon triangle;
    if (up)
        triangle << QPoint(x + s / 2, y) << QPoint(x + s, y + s) << QPoint(x, y + s);
    else
        triangle << QPoint(x, y) << QPoint(x + s, y) << QPoint(x + s / 2, y + s);
    painter.save();
    painter.setPen(colour);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(triangle);
    painter.restore();
}

} // namespace

// Works between different cell kinds, as each value passes through virtual calls and a setter may
// ignore what it gets, as CGridDefaultCell does with data and state. A copied format or margin no
// longer follows the default cell.
CGridCellBase& CGridCellBase::operator=(const CGridCellBase& cell) {
    if (this == &cell)
        return *this;
    SetGrid(cell.GetGrid());
    SetText(cell.GetText());
    SetImage(cell.GetImage());
    SetData(cell.GetData());
    SetState(cell.GetState());
    // Format and margin arrive resolved against the source's default cell.
    SetFormat(cell.GetFormat());
    SetTextClr(cell.GetTextClr());
    SetBackClr(cell.GetBackClr());
    // Null keeps an inherited font inherited. Passing the resolved font would pin it to this cell.
    SetFont(cell.IsDefaultFont() ? nullptr : cell.GetFont());
    SetMargin(cell.GetMargin());
    return *this;
}

// The choice rests on the fixed-row and fixed-column bits of the state, so those must be set
// before inherited values are read.
CGridCellBase* CGridCellBase::GetDefaultCell() const {
    CGridCtrl* grid = GetGrid();
    if (!grid)
        return nullptr;
    return grid->GetDefaultCell(IsFixedRow(), IsFixedCol());
}

void CGridCellBase::DrawRaisedBorder(QPainter& painter, const GridRect& rect) {
    const QColor light = ColorFromColorRef(GetSysColor(SysColor::COLOR_3DHIGHLIGHT));
    const QColor dark = ColorFromColorRef(GetSysColor(SysColor::COLOR_3DDKSHADOW));
    GridLine(painter, QPoint(rect.right, rect.top), QPoint(rect.left, rect.top), light);
    GridLine(painter, QPoint(rect.left, rect.top), QPoint(rect.left, rect.bottom), light);
    GridLine(painter, QPoint(rect.right, rect.top), QPoint(rect.right, rect.bottom), dark);
    GridLine(painter, QPoint(rect.right, rect.bottom), QPoint(rect.left, rect.bottom), dark);
}

// All early returns come before save(), so the painter's state is restored on every path that
// changes it. The return value is false if nothing was drawn.
bool CGridCellBase::Draw(QPainter* pDC, int nRow, int nCol, GridRect rect, bool bEraseBkgnd) {
    CGridCtrl* grid = GetGrid();
    if (!grid || !pDC || rect.Width() <= 0 || rect.Height() <= 0)
        return false;
    CGridCellBase* def = GetDefaultCell();
    if (!def)
        return false;

    pDC->save();
    COLORREF textClr = GetTextClr() == CLR_DEFAULT ? def->GetTextClr() : GetTextClr();
    COLORREF backClr = def->GetBackClr();
    // A background colour of the cell's own is painted even if the caller asked for no erasing.
    if (GetBackClr() != CLR_DEFAULT) {
        backClr = GetBackClr();
        bEraseBkgnd = true;
    }
    const bool gridLines = grid->GetGridLines() != GVL_NONE;

    if (IsFocused() || IsDropHighlighted()) {
        if (IsSelected()) {
            backClr = GetSysColor(SysColor::COLOR_HIGHLIGHT);
            textClr = GetSysColor(SysColor::COLOR_HIGHLIGHTTEXT);
            bEraseBkgnd = true;
        }
        // Right and bottom name the last pixel, so the rectangle grows by one for the fill to
        // cover it. With grid lines it shrinks back before the focus frame is drawn, which keeps
        // the frame off the lines; without them the frame takes the full area. The final deflation
        // keeps the contents inside the frame.
        rect.right++;
        rect.bottom++;
        if (bEraseBkgnd)
            FillRect(*pDC, rect, backClr);
        if (gridLines) {
            rect.right--;
            rect.bottom--;
        }
        if (grid->GetFrameFocusCell())
            GridFrameRect(*pDC, rect, ColorFromColorRef(textClr));
        if (!gridLines) {
            rect.right--;
            rect.bottom--;
        }
        rect.DeflateRect(1, 1);
    } else if (IsSelected()) {
        rect.right++;
        rect.bottom++;
        FillRect(*pDC, rect, GetSysColor(SysColor::COLOR_HIGHLIGHT));
        rect.right--;
        rect.bottom--;
        textClr = GetSysColor(SysColor::COLOR_HIGHLIGHTTEXT);
    } else if (bEraseBkgnd) {
        rect.right++;
        rect.bottom++;
        FillRect(*pDC, rect, backClr);
        rect.right--;
        rect.bottom--;
    }

    if (IsFixed() && gridLines) {
        const CCellID focus = grid->GetFocusCell();
        // With focus tracking on, the fixed cells in the focus cell's row or column look pressed
        // in, and the others raised.
        if (grid->GetTrackFocusCell() && focus.IsValid() && (focus.row == nRow || focus.col == nCol)) {
            rect.right++;
            rect.bottom++;
            // Sunken inner edge: dark top and left, light bottom and right.
            const QColor dark = ColorFromColorRef(GetSysColor(SysColor::COLOR_3DDKSHADOW));
            const QColor light = ColorFromColorRef(GetSysColor(SysColor::COLOR_3DLIGHT));
            GridLine(*pDC, QPoint(rect.left, rect.top), QPoint(rect.right, rect.top), dark);
            GridLine(*pDC, QPoint(rect.left, rect.top), QPoint(rect.left, rect.bottom), dark);
            GridLine(*pDC, QPoint(rect.left, rect.bottom - 1), QPoint(rect.right, rect.bottom - 1), light);
            GridLine(*pDC, QPoint(rect.right - 1, rect.top), QPoint(rect.right - 1, rect.bottom), light);
        } else {
            DrawRaisedBorder(*pDC, rect);
        }
        rect.DeflateRect(1, 1);
    }

    if (const QFont* font = GetFontObject())
        pDC->setFont(*font);
    const int margin = int(GetMargin());
    rect.DeflateRect(margin, 0);

    GridImageList* images = grid->GetImageList();
    QSize imageSize;
    if (images && GetImage() >= 0 && images->GetImageSize(GetImage(), &imageSize)) {
        // The margins already taken off are added back, so the image is compared with the full
        // width: with a margin of 4, a 40 pixel cell is now 32 wide, and 32 + 8 admits an image of
        // up to 40. An image that is too large is not drawn, but the text still moves over by its
        // width.
        if (imageSize.width() <= rect.Width() + 2 * margin &&
            imageSize.height() <= rect.Height() + 2 * margin)
            images->Draw(*pDC, GetImage(), QPoint(rect.left, rect.top));
        rect.left += imageSize.width() + margin;
    }

    const bool vertical = GetFont() && GetFont()->lfEscapement == 900;
    if (grid->GetSortColumn() == nCol && nRow == 0) {
        // The arrow is 4 pixels smaller than the font height, or than the cell if that is lower. A
        // font height of 16 gives 12, but in a cell 10 high it becomes 6. If no size is left or
        // the cell is too narrow, there is no arrow.
        int s = pDC->fontMetrics().height() - 4;
        if (s >= rect.Height())
            s = rect.Height() - 4;
        if (s > 0 && s < rect.Width() + 2 * margin) {
            const int x0 = vertical ? rect.left + (rect.Width() - s) / 2 : rect.right - s;
            const int y0 = rect.bottom - s - 2;
            const bool up = grid->GetSortAscending();
            // The light triangle goes first, one pixel down and right, so the dark one drawn over
            // it looks embossed.
            DrawArrow(*pDC, x0 + 1, y0 + 1, s, up,
                      ColorFromColorRef(GetSysColor(SysColor::COLOR_3DHIGHLIGHT)));
            DrawArrow(*pDC, x0, y0, s, up, ColorFromColorRef(GetSysColor(SysColor::COLOR_BTNSHADOW)));
            // Horizontal text gives up the arrow's width so that it does not run beneath it. With
            // vertical text the arrow is centred and the text keeps its full width.
            if (!vertical)
                rect.right -= s;
        }
    }

    pDC->setPen(ColorFromColorRef(textClr));
    // DT_NOPREFIX makes an ampersand in the text show as itself.
    GridDrawText(*pDC, GetText(), rect, GetFormat() | DT_NOPREFIX, vertical);
    pDC->restore();
    return true;
}

// Moves only the left edge, past the image, and leaves the caller's rectangle alone if the cell
// has no usable image. The result is true in every case.
bool CGridCellBase::GetTextRect(GridRect* pRect) {
    CGridCtrl* grid = GetGrid();
    QSize imageSize;
    if (pRect && grid && GetImage() >= 0 && grid->GetImageList() &&
        grid->GetImageList()->GetImageSize(GetImage(), &imageSize))
        pRect->left += imageSize.width() + int(GetMargin());
    return true;
}

QSize CGridCellBase::GetTextExtent(const QString& text, QPainter* pDC) {
    CGridCtrl* grid = GetGrid();
    CGridCellBase* def = GetDefaultCell();
    // Without a painter the font comes from the grid and its metrics need the application. If
    // either is missing, the default cell's size stands in, or 0 by 0 if there is no default cell.
    if (!pDC && (!grid || !QGuiApplication::instance()))
        return QSize(DefaultCellWidth(def), DefaultCellHeight(def));

    QFont font = pDC ? pDC->font() : grid->font();
    if (const QFont* own = GetFontObject())
        font = *own;
    const QFontMetrics metrics(font, pDC ? pDC->device() : nullptr);
    const unsigned format = GetFormat();
    QSize size;
    // Wrapping applies only with DT_WORDBREAK set and DT_SINGLELINE clear, so the single-line flag
    // wins if both are set.
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) {
        size = GridTextExtent(metrics, text);
    } else {
        int widest = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        // The wrap width is one pixel more than the widest line, so the text breaks at its own
        // line ends and the height does not depend on the current column width.
        size = GridWrappedExtent(metrics, text, widest + 1, format);
    }
    const int margin = int(GetMargin());
    // With a margin of 4, text of 50 by 16 becomes 66 by 24. A vertical font turns that into 24 by
    // 66 and then adds another 16 to the height, giving 24 by 82.
    size.rwidth() += 4 * margin;
    size.rheight() += 2 * margin;
    if (IsVerticalFont(GetFont())) {
        size.transpose();
        size.rheight() += 4 * margin;
    }
    return size;
}

// The image sits beside the text, so widths add up while the height is the larger of the two: text
// of 66 by 24 with an image of 16 by 32 needs 82 by 32. The grid's autosizing calls this with a
// null painter.
QSize CGridCellBase::GetCellExtent(QPainter* pDC) {
    QSize size = GetTextExtent(GetText(), pDC);
    CGridCtrl* grid = GetGrid();
    QSize imageSize;
    if (grid && GetImage() >= 0 && grid->GetImageList() &&
        grid->GetImageList()->GetImageSize(GetImage(), &imageSize)) {
        size.rwidth() += imageSize.width();
        size.setHeight(std::max(size.height(), imageSize.height()));
    }
    return size;
}

bool CGridCellBase::PrintCell(QPainter* pDC, int /*nRow*/, int /*nCol*/, GridRect rect) {
    CGridCtrl* grid = GetGrid();
    if (!grid || !pDC || rect.Width() <= 0 || rect.Height() <= 0)
        return false;
    // Unless the grid prints shaded, cells come out as black text with no fill. CLR_DEFAULT in
    // backClr means "do not fill" from here on.
    COLORREF textClr = 0;
    COLORREF backClr = CLR_DEFAULT;
    if (grid->GetShadedPrintOut()) {
        CGridCellBase* def = GetDefaultCell();
        if (!def)
            return false;
        const bool ownBack = GetBackClr() != CLR_DEFAULT;
        if (IsFixed()) {
            backClr = ownBack ? GetBackClr() : def->GetBackClr();
            textClr = ownBack ? GetTextClr() : def->GetTextClr();
        } else {
            // Cells that are not fixed are filled only if their background differs from the
            // default one, so ordinary cells leave the paper bare.
            if (ownBack && GetBackClr() != def->GetBackClr())
                backClr = GetBackClr();
            if (ownBack)
                textClr = GetTextClr();
            else if (GetTextClr() != CLR_DEFAULT && GetTextClr() != def->GetTextClr())
                textClr = GetTextClr();
        }
    }
    pDC->save();
    const bool twoColour = pDC->device() && pDC->device()->depth() == 1;
    // Only cells without a fill have their text colour converted. A filled cell takes the other
    // branch and keeps its colours.
    if (twoColour && backClr == CLR_DEFAULT) {
        // Colours print as shades of grey on a two-colour device.
        textClr = RGB(int(GetRValue(textClr) * 0.30), int(GetGValue(textClr) * 0.59),
                               int(GetBValue(textClr) * 0.11));
    } else if (backClr != CLR_DEFAULT) {
        FillRect(*pDC, GridRect(rect.left, rect.top, rect.right + 1, rect.bottom + 1), backClr);
    }
    if (const QFont* font = GetFontObject())
        pDC->setFont(*font);
    if (IsFixed() && grid->GetGridLines() != GVL_NONE)
        DrawRaisedBorder(*pDC, rect);
    const int margin = int(GetMargin());
    rect.DeflateRect(margin, 0);
    QSize imageSize;
    if (grid->GetImageList() && GetImage() >= 0 &&
        grid->GetImageList()->GetImageSize(GetImage(), &imageSize)) {
        grid->GetImageList()->Draw(*pDC, GetImage(), QPoint(rect.left, rect.top));
        rect.left += imageSize.width() - 1 + margin;
    }
    pDC->setPen(ColorFromColorRef(textClr));
    GridDrawText(*pDC, GetText(), rect, GetFormat() | DT_NOPREFIX,
                 GetFont() && GetFont()->lfEscapement == 900);
    pDC->restore();
    return true;
}

bool CGridCellBase::OnSetCursor() {
    if (CGridCtrl* grid = GetGrid())
        grid->viewport()->setCursor(Qt::ArrowCursor);
    return true;
}

// Returns 0 if the cell belongs to no grid; otherwise the grid's answer is passed on unchanged.
LRESULT CGridCellBase::SendMessageToParent(int nRow, int nCol, int nMessage) {
    CGridCtrl* grid = GetGrid();
    return grid ? grid->SendMessageToParent(nRow, nCol, nMessage) : 0;
}
