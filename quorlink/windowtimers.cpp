#include "quorlink/windowtimers.h"

#include <QTimer>
#include <algorithm>

WindowTimers::WindowTimers(Handler handler, QObject* parent)
    : QObject(parent), m_Handler(std::move(handler)) {}

void WindowTimers::StartTimer(int id, int periodMs) {
    QTimer*& timer = m_Timers[id];
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] { m_Handler(id); });
    }
    timer->start(std::max(periodMs, 10));
}

void WindowTimers::StopTimer(int id) {
    const auto it = m_Timers.find(id);
    if (it != m_Timers.end())
        it->second->stop();
}

bool WindowTimers::IsActive(int id) const {
    const auto it = m_Timers.find(id);
    return it != m_Timers.end() && it->second->isActive();
}

int WindowTimers::Interval(int id) const {
    return IsActive(id) ? m_Timers.at(id)->interval() : 0;
}

void WindowTimers::StopAll() {
    for (auto& [id, timer] : m_Timers)
        timer->stop();
}
