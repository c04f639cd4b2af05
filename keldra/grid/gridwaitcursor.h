#pragma once

#include <QApplication>

// Shows the wait cursor while a long grid operation runs.
class GridWaitCursor {
public:
    GridWaitCursor() {
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            m_bActive = true;
        }
    }
    ~GridWaitCursor() {
        if (m_bActive)
            QApplication::restoreOverrideCursor();
    }
    GridWaitCursor(const GridWaitCursor&) = delete;
    GridWaitCursor& operator=(const GridWaitCursor&) = delete;

private:
    bool m_bActive = false;
};
