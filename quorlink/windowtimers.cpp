/*
 * Runs repeating timers by number, each a QTimer made at its first start and reused afterwards.
 * Held ids get no QTimer: only their period is noted, so they still count as active.
 */
#include "quorlink/windowtimers.h"

#include <QTimer>
#include <algorithm>

WindowTimers::WindowTimers(Handler handler, std::set<int> held, QObject* parent)
    : QObject(parent), m_Handler(std::move(handler)), m_Held(std::move(held)) {}

void WindowTimers::StartTimer(int id, int periodMs) {
    if (m_Held.count(id)) {
        m_HeldRunning[id] = std::max(periodMs, 10);
        return;
    }
    // A new id gives a null entry, filled through the reference. Connecting only then keeps
    // restarts from multiplying the ticks.
    QTimer*& timer = m_Timers[id];
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] { m_Handler(id); });
    }
    timer->start(std::max(periodMs, 10));
}

void WindowTimers::StopTimer(int id) {
    m_HeldRunning.erase(id);
    const auto it = m_Timers.find(id);
    if (it != m_Timers.end())
        it->second->stop();
}

bool WindowTimers::IsActive(int id) const {
    if (m_HeldRunning.count(id))
        return true;
    const auto it = m_Timers.find(id);
    return it != m_Timers.end() && it->second->isActive();
}

int WindowTimers::Interval(int id) const {
    if (const auto held = m_HeldRunning.find(id); held != m_HeldRunning.end())
        return held->second;
    // IsActive goes first, as at() would throw for an id that was never started.
    return IsActive(id) ? m_Timers.at(id)->interval() : 0;
}

void WindowTimers::StopAll() {
    m_HeldRunning.clear();
    for (auto& [id, timer] : m_Timers)
        timer->stop();
}
