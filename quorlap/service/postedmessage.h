#pragma once

#include <QEvent>
#include <QtGlobal>

class QObject;

// Private messages the windows post to the main dialog; it handles them later, by number.
constexpr int WM_USER = 0x0400;

class PostedMessageEvent : public QEvent {
public:
    PostedMessageEvent(int message, quintptr wParam, qintptr lParam)
        : QEvent(EventType()), m_Message(message), m_WParam(wParam), m_LParam(lParam) {}
    static QEvent::Type EventType();

    int Message() const { return m_Message; }
    quintptr WParam() const { return m_WParam; }
    qintptr LParam() const { return m_LParam; }

private:
    int m_Message;
    quintptr m_WParam;
    qintptr m_LParam;
};

// Queues the message for receiver; nothing without a receiver.
void PostMessageTo(QObject* receiver, int message, quintptr wParam = 0, qintptr lParam = 0);
