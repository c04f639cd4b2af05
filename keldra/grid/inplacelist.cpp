#include "keldra/grid/inplacelist.h"

#include "keldra/grid/gridctrl.h"
#include "keldra/grid/inplaceedit.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPointer>
#include <QStyle>

using namespace VKey;

namespace {

bool EndsEdit(unsigned vk) {
    return vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE;
}

bool IsTabKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Tab || key == Qt::Key_Backtab;
}

} // namespace

// CComboEdit --------------------------------------------------------------------------------

CComboEdit::CComboEdit(CInPlaceList* owner) : QLineEdit(owner), m_pOwner(owner) {
    setObjectName(QStringLiteral("ComboEdit"));
}

bool CComboEdit::event(QEvent* event) {
    if (IsTabKey(event)) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QLineEdit::event(event);
}

void CComboEdit::keyPressEvent(QKeyEvent* event) {
    CGridCtrl::Guarded("combo edit key", [&] {
        const unsigned vk = VirtualKeyFromQt(event->key());
        if (IsInPlaceExitKey(vk) && (event->modifiers() & Qt::ControlModifier))
            m_pOwner->OnKeyDown(event);
        else if (EndsEdit(vk))
            m_pOwner->OnKeyUp(vk);
        else
            QLineEdit::keyPressEvent(event);
    });
}

void CComboEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (FocusOutEndsInPlaceEdit(*event))
        CGridCtrl::Guarded("combo edit focus", [&] { m_pOwner->EndEdit(); });
}

// CInPlaceList ------------------------------------------------------------------------------

CInPlaceList::CInPlaceList(QWidget* pParent, GridRect& rect, unsigned dwStyle, unsigned nID, int nRow,
                           int nColumn, COLORREF crFore, COLORREF crBack, const QStringList& Items,
                           const QString& sInitText, unsigned nFirstChar)
    : QComboBox(pParent), m_sInitText(sInitText), m_nRow(nRow), m_nCol(nColumn), m_crForeClr(crFore),
      m_crBackClr(crBack), m_nID(nID) {
    setObjectName(QStringLiteral("InPlaceList"));
    const int height = rect.Height();
    // The caller's rectangle grows to hold the list's lines; the box itself keeps the cell height.
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    rect.bottom += m_nNumLines * height + scrollBar;
    setGeometry(rect.left, rect.top, rect.Width(), height);
    setMaxVisibleItems(m_nNumLines);

    const bool dropDownList = (dwStyle & 0x3) == CBS_DROPDOWNLIST;
    if (!dropDownList) {
        m_pEdit = new CComboEdit(this);
        setEditable(true);
        setLineEdit(m_pEdit);
        // The edit part shows what is typed, never a completion of it.
        setCompleter(nullptr);
        setInsertPolicy(QComboBox::NoInsert);
    }
    addItems(Items);
    if (pParent)
        setFont(pParent->font());
    view()->setMinimumWidth(GetCorrectDropWidth());

    // An exact choice wins over the first that merely begins with the text; no text selects nothing.
    int index = -1;
    if (!sInitText.isEmpty()) {
        index = findText(sInitText, Qt::MatchFixedString);
        if (index < 0)
            index = findText(sInitText, Qt::MatchStartsWith);
    }
    setCurrentIndex(index);
    if (index < 0 && m_pEdit)
        m_pEdit->setText(sInitText);
    show();
    showPopup();

    if (dropDownList) {
        setFocus(Qt::OtherFocusReason);
        return;
    }
    m_pEdit->setFocus(Qt::OtherFocusReason);
    if (nFirstChar == VK_LBUTTON || nFirstChar == VK_RETURN) {
        m_pEdit->setCursorPosition(int(m_pEdit->text().size()));
        return;
    }
    if (nFirstChar == VK_BACK) {
        m_pEdit->setCursorPosition(int(m_pEdit->text().size()));
        m_pEdit->backspace();
        return;
    }
    m_pEdit->selectAll();
    if (nFirstChar >= VK_PRIOR && nFirstChar <= VK_DOWN)
        return;
    m_pEdit->insert(QString(QChar(char16_t(nFirstChar))));
}

CInPlaceList::~CInPlaceList() = default;

int CInPlaceList::GetCorrectDropWidth() {
    const QFontMetrics metrics(font());
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    int width = 0;
    for (int i = 0; i < count(); ++i)
        width = std::max(width, metrics.horizontalAdvance(itemText(i)) + scrollBar);
    width += metrics.horizontalAdvance(QLatin1Char('0'));
    return std::min(width, kMaxDropWidth);
}

void CInPlaceList::showPopup() {
    view()->setMinimumWidth(GetCorrectDropWidth());
    QComboBox::showPopup();
}

bool CInPlaceList::event(QEvent* event) {
    if (IsTabKey(event)) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QComboBox::event(event);
}

void CInPlaceList::keyPressEvent(QKeyEvent* event) {
    CGridCtrl::Guarded("list key", [&] {
        const unsigned vk = VirtualKeyFromQt(event->key());
        if (EndsEdit(vk))
            OnKeyUp(vk);
        else
            OnKeyDown(event);
    });
}

void CInPlaceList::OnKeyDown(QKeyEvent* event) {
    const unsigned vk = VirtualKeyFromQt(event->key());
    if (IsInPlaceExitKey(vk) && (m_bExitOnArrows || (event->modifiers() & Qt::ControlModifier))) {
        FinishWith(vk);
        return;
    }
    QComboBox::keyPressEvent(event);
}

void CInPlaceList::OnKeyUp(unsigned nChar) {
    if (!EndsEdit(nChar))
        return;
    if (nChar == VK_ESCAPE) {
        m_bRestoreInitial = true;
        if (m_pEdit)
            m_pEdit->setText(m_sInitText);
    }
    FinishWith(nChar);
}

void CInPlaceList::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    // An editable box ends through its edit part.
    if (!m_pEdit && FocusOutEndsInPlaceEdit(*event))
        CGridCtrl::Guarded("list focus", [&] { EndEdit(); });
}

void CInPlaceList::FinishWith(unsigned nKey) {
    m_nLastChar = nKey;
    hidePopup();
    QPointer<CInPlaceList> self(this);
    FocusInPlaceEditOwner(this);
    if (self)
        EndEdit();
}

void CInPlaceList::EndEdit() {
    if (m_bEnded)
        return;
    m_bEnded = true;
    QString text;
    if (m_bRestoreInitial)
        text = m_sInitText;
    else if (m_pEdit)
        text = m_pEdit->text();
    else
        // A list that only picks reports the old text while nothing is picked.
        text = currentIndex() >= 0 ? currentText() : m_sInitText;
    QPointer<CInPlaceList> self(this);
    hidePopup();
    ReportInPlaceEditEnd(this, m_nID, m_nRow, m_nCol, text, m_nLastChar);
    if (self)
        CloseInPlaceEditor(this);
}
