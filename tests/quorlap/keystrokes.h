#pragma once

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWindow>

// The window system's time of each key: qt_handleKeyEvent stamps its events with the
// milliseconds since start, so two keys close together may share a time. Each key sent here
// has a time of its own, or the one given, set as the event enters the application.
inline ulong NextKeyTime() {
    static ulong time = 1000;
    return time += 40;
}

class KeyTime : public QObject {
public:
    KeyTime(QEvent::Type type, int key, ulong time) : m_Type(type), m_Key(key), m_Time(time) {
        qApp->installEventFilter(this);
    }
    ~KeyTime() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        const bool ours = event->type() == m_Type ||
                          (m_Type == QEvent::KeyPress && event->type() == QEvent::ShortcutOverride);
        if (ours && static_cast<QKeyEvent*>(event)->key() == m_Key)
            static_cast<QKeyEvent*>(event)->setTimestamp(m_Time);
        return false;
    }

private:
    QEvent::Type m_Type;
    int m_Key;
    ulong m_Time;
};

// A key as the window system delivers it: offered to the shortcuts, then to the window, which
// hands it to its focus widget.
inline void SendKey(QWindow* window, QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers held,
                    bool autoRepeat, ulong time = NextKeyTime()) {
    KeyTime stamp(type, key, time);
    qt_handleKeyEvent(window, type, key, held, QString(), autoRepeat);
}

// How the repeats of a held key arrive.
enum class Repeats {
    Alone,        // flagged presses, no release between
    AfterRelease, // X11: a flagged release before each flagged press
    Unflagged,    // X11 on a busy machine: a release and a press of one time, neither flagged
};

// A key held down: its press, then each auto-repeated press, then its release.
inline void HoldKey(QWindow* window, Qt::Key key, Qt::KeyboardModifiers held, int repeats, Repeats how) {
    SendKey(window, QEvent::KeyPress, key, held, false);
    const bool flagged = how != Repeats::Unflagged;
    for (int i = 0; i < repeats; ++i) {
        const ulong time = NextKeyTime();
        if (how != Repeats::Alone)
            SendKey(window, QEvent::KeyRelease, key, held, flagged, time);
        SendKey(window, QEvent::KeyPress, key, held, flagged, time);
    }
    SendKey(window, QEvent::KeyRelease, key, held, false);
}
