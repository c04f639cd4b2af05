#pragma once

#include "keldra/grid/gridtypes.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFont>
#include <QPointer>
#include <QWidget>

// A small bordered pop-up that shows the whole text of a grid cell whose text does not fit,
// laid over the cell while the mouse rests on it. While shown it holds the mouse and passes
// every move out of the cell and every click on to the window below.
class CGridTitleTip : public QWidget {
    Q_OBJECT

public:
    // parent: the widget whose coordinates the rectangles given to Show are in.
    explicit CGridTitleTip(QWidget* parent);
    ~CGridTitleTip() override;

    bool Create(QWidget* pParentWnd);
    // Shows title (padded by a blank on each side) over rectTitle when it does not fit there.
    // The tip stays while the mouse is inside lpHoverRect (rectTitle when null).
    void Show(GridRect rectTitle, const QString& title, int xoffset = 0,
              const GridRect* lpHoverRect = nullptr, const LOGFONT* lpLogFont = nullptr,
              COLORREF crTextClr = CLR_DEFAULT, COLORREF crBackClr = CLR_DEFAULT);
    void Hide();
    // The text shown, blanks included.
    QString GetShownText() const { return m_strText; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // The widget under a screen point; the tip itself stands for its parent.
    QWidget* TargetAt(const QPoint& globalPos) const;
    void PassOn(QEvent::Type type, QMouseEvent* event);

    QPointer<QWidget> m_pParentWnd;
    GridRect m_rectDisplay;
    GridRect m_rectHover; // in the parent's coordinates, one pixel wider to the right and bottom
    QElapsedTimer m_LastLButtonDown;
    int m_dwDblClickMsecs = 400;
    bool m_bCreated = false;
    QString m_strText;
    QFont m_Font;
    COLORREF m_crText = CLR_DEFAULT;
    COLORREF m_crBack = CLR_DEFAULT;
};
