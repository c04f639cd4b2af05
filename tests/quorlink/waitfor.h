#pragma once

#include "tests/support/patience.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <thread>

// Runs the event loop until pred holds or the time is up.
template <class Pred> bool WaitFor(Pred pred, int ms = kPatienceMs) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents does not block when nothing is queued: don't spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
