#pragma once

#include "quorlink/frametimers.h"

#include <QObject>
#include <functional>
#include <map>
#include <set>

class QTimer;

// Numbered timers of a window, started and stopped by id as the original timers were: starting a
// running id restarts it with the new period. Every tick calls the handler with the id.
class WindowTimers : public QObject, public FrameTimers {
    Q_OBJECT
public:
    using Handler = std::function<void(int id)>;

    // The held ids are started and stopped as any other but never tick by themselves: whoever
    // holds them calls the handler, so their ticks follow a clock of its own, not the real one.
    explicit WindowTimers(Handler handler, std::set<int> held = {}, QObject* parent = nullptr);

    // Periods below 10 ms run at 10 ms, as on the original platform.
    void StartTimer(int id, int periodMs) override;
    void StopTimer(int id) override;
    bool IsActive(int id) const;
    // 0 when the timer does not run.
    int Interval(int id) const;
    void StopAll();

private:
    Handler m_Handler;
    std::map<int, QTimer*> m_Timers;
    std::set<int> m_Held;
    // Period of each held timer that runs.
    std::map<int, int> m_HeldRunning;
};
