#pragma once

#include <QTest>
#include <QWindow>

// A key as the window system delivers it: offered to the shortcuts, then to the window, which
// hands it to its focus widget.
inline void SendKey(QWindow* window, QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers held,
                    bool autoRepeat) {
    qt_handleKeyEvent(window, type, key, held, QString(), autoRepeat);
}

// A key held down: its press, then each auto-repeated press (on X11 after an auto-repeated
// release), then its release.
inline void HoldKey(QWindow* window, Qt::Key key, Qt::KeyboardModifiers held, int repeats,
                    bool releaseBeforeRepeat) {
    SendKey(window, QEvent::KeyPress, key, held, false);
    for (int i = 0; i < repeats; ++i) {
        if (releaseBeforeRepeat)
            SendKey(window, QEvent::KeyRelease, key, held, true);
        SendKey(window, QEvent::KeyPress, key, held, true);
    }
    SendKey(window, QEvent::KeyRelease, key, held, false);
}
