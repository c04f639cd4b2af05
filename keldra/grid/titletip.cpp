#include "keldra/grid/titletip.h"

#include "keldra/grid/gridctrl.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

CGridTitleTip::CGridTitleTip(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // Moves without a button must reach the tip too, so that leaving the cell hides it.
    setMouseTracking(true);
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        m_dwDblClickMsecs = QApplication::doubleClickInterval();
    hide();
}

CGridTitleTip::~CGridTitleTip() = default;

bool CGridTitleTip::Create(QWidget* pParentWnd) {
    if (m_bCreated)
        return true;
    m_pParentWnd = pParentWnd;
    m_bCreated = pParentWnd != nullptr;
    return m_bCreated;
}

void CGridTitleTip::Show(GridRect rectTitle, const QString& title, int xoffset, const GridRect* lpHoverRect,
                         const LOGFONT* lpLogFont, COLORREF crTextClr, COLORREF crBackClr) {
    if (!m_bCreated && !Create(parentWidget()))
        return;
    if (rectTitle.IsRectEmpty() || isVisible() || !m_pParentWnd)
        return;
    m_rectHover = lpHoverRect ? *lpHoverRect : rectTitle;
    m_rectHover.right++;
    m_rectHover.bottom++;
    if (!QApplication::focusWidget())
        return;

    m_rectDisplay = GridRect(-xoffset - 1, -1, rectTitle.Width() - xoffset, rectTitle.Height() + 1);
    m_strText = QLatin1Char(' ') + title + QLatin1Char(' ');
    m_Font = lpLogFont ? FontFromLogFont(*lpLogFont) : m_pParentWnd->font();
    const int textWidth = QFontMetrics(m_Font).horizontalAdvance(m_strText);
    // Shown only when the padded text is wider than the room it has.
    if (rectTitle.left + 2 * xoffset + textWidth <= rectTitle.right - xoffset)
        return;

    m_crText = crTextClr;
    m_crBack = crBackClr;
    const QPoint topLeft = m_pParentWnd->mapToGlobal(QPoint(rectTitle.left + xoffset, rectTitle.top));
    setGeometry(topLeft.x(), topLeft.y(), textWidth + xoffset, rectTitle.Height());
    show();
    raise();
    update();
    grabMouse();
}

void CGridTitleTip::Hide() {
    if (!isVisible())
        return;
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
    hide();
}

void CGridTitleTip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& pal = palette();
    painter.fillRect(rect(), m_crBack != CLR_DEFAULT ? ColorFromColorRef(m_crBack)
                                                     : pal.color(QPalette::ToolTipBase));
    painter.setPen(pal.color(QPalette::ToolTipText));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(m_crText != CLR_DEFAULT ? ColorFromColorRef(m_crText) : pal.color(QPalette::ToolTipText));
    painter.setFont(m_Font);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_strText);
}

QWidget* CGridTitleTip::TargetAt(const QPoint& globalPos) const {
    QWidget* target = QApplication::widgetAt(globalPos);
    if (!target || target == this)
        target = m_pParentWnd ? m_pParentWnd.data() : parentWidget();
    return target;
}

void CGridTitleTip::PassOn(QEvent::Type type, QMouseEvent* event) {
    const QPoint global = event->globalPosition().toPoint();
    QWidget* target = TargetAt(global);
    if (!target)
        return;
    const QPoint local = target->mapFromGlobal(global);
    QCoreApplication::postEvent(target,
                                new QMouseEvent(type, QPointF(local), QPointF(global), event->button(),
                                                event->buttons(), event->modifiers()));
}

void CGridTitleTip::mouseMoveEvent(QMouseEvent* event) {
    if (m_pParentWnd) {
        const QPoint point = m_pParentWnd->mapFromGlobal(event->globalPosition().toPoint());
        if (m_rectHover.PtInRect(point))
            return;
    }
    Hide();
    PassOn(QEvent::MouseMove, event);
}

void CGridTitleTip::mousePressEvent(QMouseEvent* event) {
    bool doubleClick = false;
    if (event->button() == Qt::LeftButton) {
        doubleClick = m_LastLButtonDown.isValid() && m_LastLButtonDown.elapsed() <= m_dwDblClickMsecs;
        m_LastLButtonDown.start();
    }
    Hide();
    PassOn(doubleClick ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, event);
}

void CGridTitleTip::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}
