#include "keldra/grid/inplaceedit.h"

#include "keldra/grid/gridctrl.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPointer>

using namespace VKey;

namespace {

QWidget* OwnerOf(QWidget* editor, GridNotifyReceiver** receiver) {
    for (QWidget* w = editor ? editor->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* r = dynamic_cast<GridNotifyReceiver*>(w)) {
            if (receiver)
                *receiver = r;
            return w;
        }
    }
    return nullptr;
}

} // namespace

void ReportInPlaceEditEnd(QWidget* editor, unsigned nID, int nRow, int nColumn, const QString& text,
                          unsigned nLastKey) {
    GridNotifyReceiver* receiver = nullptr;
    if (!OwnerOf(editor, &receiver))
        return;
    GV_DISPINFO info;
    info.hwndFrom = nullptr;
    info.idFrom = nID;
    info.code = GridNotify::LVN_ENDLABELEDITA;
    info.item.row = nRow;
    info.item.col = nColumn;
    info.item.mask = GVIF_TEXT | GVIF_PARAM;
    info.item.strText = text;
    info.item.lParam = LPARAM(nLastKey);
    receiver->OnGridNotify(nID, &info);
}

void FocusInPlaceEditOwner(QWidget* editor) {
    if (QWidget* owner = OwnerOf(editor, nullptr))
        owner->setFocus(Qt::OtherFocusReason);
}

void CloseInPlaceEditor(QWidget* editor) {
    if (editor->hasFocus() || editor->isAncestorOf(QApplication::focusWidget()))
        FocusInPlaceEditOwner(editor);
    editor->hide();
    editor->deleteLater();
}

bool FocusOutEndsInPlaceEdit(const QFocusEvent& event) {
    if (event.reason() == Qt::PopupFocusReason)
        return false;
    const QWidget* active = QApplication::activeWindow();
    return event.reason() != Qt::ActiveWindowFocusReason || !active ||
           !active->testAttribute(Qt::WA_ShowWithoutActivating);
}

bool IsInPlaceExitKey(unsigned nChar) {
    return nChar == VK_PRIOR || nChar == VK_NEXT || (nChar >= VK_LEFT && nChar <= VK_DOWN);
}

CInPlaceEdit::CInPlaceEdit(QWidget* pParent, GridRect& rect, unsigned dwStyle, unsigned nID, int nRow,
                           int nColumn, const QString& sInitText, unsigned nFirstChar)
    : QLineEdit(pParent), m_nRow(nRow), m_nColumn(nColumn), m_sInitText(sInitText),
      m_bExitOnArrows(nFirstChar != VK_LBUTTON), m_Rect(rect), m_nID(nID) {
    setObjectName(QStringLiteral("InPlaceEdit"));
    if (dwStyle & ES_RIGHT)
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    else if (dwStyle & ES_CENTER)
        setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    setGeometry(rect.ToQRect());
    if (pParent)
        setFont(pParent->font());
    setText(sInitText);
    show();
    setFocus(Qt::OtherFocusReason);

    // The first character tells how the edit began.
    if (nFirstChar == VK_LBUTTON || nFirstChar == VK_RETURN) {
        setCursorPosition(int(text().size()));
        return;
    }
    if (nFirstChar == VK_BACK) {
        setCursorPosition(int(text().size()));
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
        keyPressEvent(&key);
        return;
    }
    selectAll();
    if (nFirstChar == VK_TAB || nFirstChar == VK_SPACE || (nFirstChar >= VK_PRIOR && nFirstChar <= VK_DOWN))
        return;
    // The typed character replaces the selected old text.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(char16_t(nFirstChar))));
    keyPressEvent(&key);
}

CInPlaceEdit::~CInPlaceEdit() = default;

bool CInPlaceEdit::event(QEvent* event) {
    // Tab ends the edit rather than moving between widgets.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QLineEdit::event(event);
}

void CInPlaceEdit::keyPressEvent(QKeyEvent* event) {
    CGridCtrl::Guarded("edit key", [&] {
        const unsigned vk = VirtualKeyFromQt(event->key());
        const bool ctrl = event->modifiers() & Qt::ControlModifier;
        if (IsInPlaceExitKey(vk) && (m_bExitOnArrows || ctrl)) {
            FinishWith(vk);
            return;
        }
        if (vk == VK_ESCAPE)
            setText(m_sInitText);
        if (vk == VK_ESCAPE || vk == VK_TAB || vk == VK_RETURN) {
            FinishWith(vk);
            return;
        }
        QLineEdit::keyPressEvent(event);
        if (!event->text().isEmpty())
            GrowToFit();
    });
}

void CInPlaceEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (FocusOutEndsInPlaceEdit(*event))
        CGridCtrl::Guarded("edit focus", [&] { EndEdit(); });
}

void CInPlaceEdit::FinishWith(unsigned nKey) {
    m_nLastChar = nKey;
    QPointer<CInPlaceEdit> self(this);
    FocusInPlaceEditOwner(this);
    // Without focus events (an inactive window) the edit still has to end.
    if (self)
        EndEdit();
}

void CInPlaceEdit::GrowToFit() {
    const int width = QFontMetrics(font()).horizontalAdvance(text() + QStringLiteral("  "));
    if (width <= m_Rect.Width())
        return;
    int right = m_Rect.left + width;
    if (QWidget* parent = parentWidget())
        right = std::min(right, parent->rect().right() + 1);
    m_Rect.right = std::max(right, m_Rect.left);
    setGeometry(m_Rect.ToQRect());
    update();
}

void CInPlaceEdit::EndEdit() {
    if (m_bEnded)
        return;
    m_bEnded = true;
    QPointer<CInPlaceEdit> self(this);
    ReportInPlaceEditEnd(this, m_nID, m_nRow, m_nColumn, text(), m_nLastChar);
    if (self)
        CloseInPlaceEditor(this);
}
