/*
 * Holds a text cell's own values and falls back to the grid's default cell for format, margin and
 * font where none is set. The fallback runs through GetDefaultCell, so it works only once SetGrid
 * has been called. Default cells end that chain: they carry a real format, font and margin, and
 * derive their width and height from the font. Editing is a small state kept between calls, in
 * which Edit opens the editor, EndEdit asks it to finish and OnEndEdit clears the state.
 */
#include "keldra/grid/gridcell.h"

#include "keldra/grid/gridctrl.h"
#include "keldra/grid/inplaceedit.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>

using namespace TextFormat;

GRID_IMPLEMENT_DYNCREATE(CGridCell, CGridCellBase)
GRID_IMPLEMENT_DYNCREATE(CGridDefaultCell, CGridCell)

CGridCell::CGridCell() {
    CGridCell::Reset();
}

CGridCell::~CGridCell() = default;

// Clears the grid pointer as well, so until SetGrid is called again an unset format or margin
// reads as 0 and an unset font as null.
void CGridCell::Reset() {
    CGridCellBase::Reset();
    m_strText.clear();
    m_nImage = -1;
    m_nFormat = kUseDefault;
    m_nMargin = kUseDefault;
    m_pGrid = nullptr;
    m_pEditWnd = nullptr;
    m_bEditing = false;
    m_crFgClr = CLR_DEFAULT;
    m_crBkClr = CLR_DEFAULT;
    m_plfFont.reset();
    // The user data survives a reset: callers keep their row keys in it.
}

// The LOGFONT is copied, so the caller keeps its own. Null drops the cell's font and brings back
// the inherited one.
void CGridCell::SetFont(const LOGFONT* plf) {
    if (!plf) {
        m_plfFont.reset();
        return;
    }
    if (!m_plfFont)
        m_plfFont = std::make_unique<LOGFONT>();
    *m_plfFont = *plf;
}

// The test against this stops a default cell from asking itself without end. GetMargin, GetFont
// and GetFontObject follow the same pattern, but the colour getters return CLR_DEFAULT as it is
// and leave Draw to resolve it.
unsigned CGridCell::GetFormat() const {
    if (m_nFormat != kUseDefault)
        return m_nFormat;
    const CGridCellBase* def = GetDefaultCell();
    return def && def != this ? def->GetFormat() : 0;
}

unsigned CGridCell::GetMargin() const {
    if (m_nMargin != kUseDefault)
        return m_nMargin;
    const CGridCellBase* def = GetDefaultCell();
    return def && def != this ? def->GetMargin() : 0;
}

const LOGFONT* CGridCell::GetFont() const {
    if (m_plfFont)
        return m_plfFont.get();
    const CGridCellBase* def = GetDefaultCell();
    return def && def != this ? def->GetFont() : nullptr;
}

const QFont* CGridCell::GetFontObject() const {
    if (m_plfFont) {
        // One font object serves every cell with a font of its own; it is valid until the next call.
        static QFont shared;
        shared = FontFromLogFont(*m_plfFont);
        return &shared;
    }
    const CGridCellBase* def = GetDefaultCell();
    return def && def != this ? def->GetFontObject() : nullptr;
}

// A cell that is already being edited opens no second editor: the character goes to the open one
// as a key press and the call returns true. A cell without a grid returns false, as the editor
// needs the grid's viewport as its parent.
bool CGridCell::Edit(int nRow, int nCol, GridRect rect, QPoint /*point*/, unsigned nID, unsigned nChar) {
    if (m_bEditing) {
        if (m_pEditWnd) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(char16_t(nChar))));
            QCoreApplication::sendEvent(m_pEditWnd.data(), &key);
        }
        return true;
    }
    if (!m_pGrid)
        return false;
    const unsigned format = GetFormat();
    const unsigned style = (format & DT_RIGHT) ? ES_RIGHT : (format & DT_CENTER) ? ES_CENTER : ES_LEFT;
    m_bEditing = true;
    m_pEditWnd = new CInPlaceEdit(m_pGrid->viewport(), rect, style, nID, nRow, nCol, GetText(), nChar);
    return true;
}

// The editor's method is called by name, so a plain QWidget pointer is enough. The editing flag is
// not cleared here but in OnEndEdit.
void CGridCell::EndEdit() {
    if (m_pEditWnd)
        QMetaObject::invokeMethod(m_pEditWnd.data(), "EndEdit");
}

void CGridCell::OnEndEdit() {
    m_bEditing = false;
    m_pEditWnd = nullptr;
}

CGridDefaultCell::CGridDefaultCell() {
    m_nFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
    m_crFgClr = CLR_DEFAULT;
    m_crBkClr = CLR_DEFAULT;
    m_nWidth = 30;
    m_nHeight = 10;
    // Font metrics need a running application. Without one, fixed sizes are used and no LOGFONT is
    // stored.
    if (QGuiApplication::instance()) {
        const LOGFONT lf = LogFontFromFont(QGuiApplication::font());
        CGridDefaultCell::SetFont(&lf);
    } else {
        m_nMargin = 3;
        m_nWidth = 40;
        m_nHeight = 16;
    }
}

CGridDefaultCell::~CGridDefaultCell() = default;

// Null is ignored, because the grid's other cells fall back on this font. Any other call
// recomputes margin, width and height and so overwrites values set through SetWidth, SetHeight or
// SetMargin. A font 15 pixels high gives a row height of 15 * 3 / 2 = 22.
void CGridDefaultCell::SetFont(const LOGFONT* plf) {
    if (!plf)
        return;
    m_Font = FontFromLogFont(*plf);
    CGridCell::SetFont(plf);
    if (!QGuiApplication::instance()) {
        m_nMargin = 3;
        m_nWidth = 40;
        m_nHeight = 16;
        return;
    }
    const QFontMetrics metrics(m_Font);
    m_nMargin = unsigned(metrics.horizontalAdvance(QLatin1Char(' ')));
    m_nWidth = metrics.horizontalAdvance(QStringLiteral(" XXXXXXXXXXXX "));
    m_nHeight = metrics.height() * 3 / 2;
}
