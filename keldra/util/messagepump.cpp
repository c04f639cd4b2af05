/*
 * Sleeps first, so events that arrive meanwhile are handled by the same call.
 */
#include "keldra/util/messagepump.h"

#include <QCoreApplication>
#include <QThread>

void MessagePump() {
    QThread::msleep(10);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
