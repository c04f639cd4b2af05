#pragma once

#include "tests/support/patience.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <thread>

// Runs the event loop a little; processEvents does not block when nothing is queued: don't spin.
inline void PumpEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Runs the event loop until pred holds or the time is up.
template <class Pred> bool WaitFor(Pred pred, int ms = kPatienceMs) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return false;
        PumpEvents();
    }
    return true;
}

// Runs the event loop until pred holds, or until moved() has given the same value for the whole
// patience: what moves on, however slowly, is waited for.
template <class Pred, class Moved> bool WaitWhileMoving(Pred pred, Moved moved) {
    auto last = moved();
    QElapsedTimer still;
    still.start();
    while (!pred()) {
        if (auto now = moved(); now != last) {
            last = now;
            still.restart();
        } else if (still.elapsed() > kPatienceMs) {
            return false;
        }
        PumpEvents();
    }
    return true;
}
