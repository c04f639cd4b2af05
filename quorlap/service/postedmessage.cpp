/*
 * Registers one Qt event type on first use and posts numbered messages under it; Qt's event queue
 * owns each posted event and deletes it.
 */
#include "quorlap/service/postedmessage.h"

#include <QCoreApplication>
#include <QObject>

QEvent::Type PostedMessageEvent::EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void PostMessageTo(QObject* receiver, int message, quintptr wParam, qintptr lParam) {
    if (receiver)
        QCoreApplication::postEvent(receiver, new PostedMessageEvent(message, wParam, lParam));
}
