// What a widget repaints, seen through its paint events. Pending repaints are flushed by
// asking for one more small area and waiting until it is painted: the window system paints
// everything dirty in one go, so what else comes with it was pending before.
#pragma once

#include "tests/support/patience.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QRegion>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* widget) : m_Widget(widget) { widget->installEventFilter(this); }
    ~PaintRecorder() override {
        if (m_Widget)
            m_Widget->removeEventFilter(this);
    }

    // Paints whatever is pending and answers it (the marker left out); an empty region when
    // nothing was.
    QRegion Flush() {
        m_Painted = QRegion();
        const QRect marker = Marker();
        m_Widget->update(marker);
        const bool painted = QTest::qWaitFor([&] { return m_Painted.contains(marker); }, kPatienceMs);
        EXPECT_TRUE(painted) << "the marker was never painted";
        const QRegion pending = m_Painted - marker;
        m_Painted = QRegion();
        return pending;
    }
    // The one-pixel corner asked for by Flush.
    QRect Marker() const { return QRect(m_Widget->width() - 1, m_Widget->height() - 1, 1, 1); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_Widget && event->type() == QEvent::Paint)
            m_Painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }

private:
    QPointer<QWidget> m_Widget;
    QRegion m_Painted;
};
