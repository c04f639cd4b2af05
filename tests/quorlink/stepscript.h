#pragma once

#include "tests/quorlink/waitfor.h"

#include <QElapsedTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <tuple>
#include <vector>

// A script of steps, each run on a timer until it says it is done, so that it goes on while the
// program waits inside its own event loops (a reconnect wait runs for as long as the server is away).
class StepScript {
public:
    using Step = std::function<bool()>;
    StepScript& Then(Step step) {
        m_Steps.push_back(std::move(step));
        return *this;
    }
    // A step that waits for a time, counted from when it is reached.
    StepScript& Pause(int ms) {
        auto started = std::make_shared<QElapsedTimer>();
        return Then([started, ms] {
            if (!started->isValid())
                started->start();
            return started->elapsed() >= ms;
        });
    }
    bool Done() const { return m_Next == m_Steps.size(); }
    size_t At() const { return m_Next; }
    void Tick() {
        if (!m_SinceStep.isValid())
            m_SinceStep.start();
        const size_t at = m_Next;
        while (!Done() && m_Steps[m_Next]())
            ++m_Next;
        if (m_Next != at) {
            m_SinceStep.restart();
        } else if (!m_StallSaid && m_SinceStep.elapsed() > kStallMs) {
            // A wait the script never leaves (the program's own loop with the server away) would
            // otherwise end only at the runner's time-out, without saying where.
            m_StallSaid = true;
            ADD_FAILURE() << "the script stands at step " << m_Next << " since " << kStallMs / 1000 << " s";
        }
    }

private:
    static constexpr int kStallMs = 5 * kPatienceMs;
    std::vector<Step> m_Steps;
    size_t m_Next = 0;
    QElapsedTimer m_SinceStep;
    bool m_StallSaid = false;
};

// Runs the event loop until the script is done. A long script on a busy machine takes as long as
// the machine lets it, so the patience counts from its last sign of progress: a step done, or a
// new value of moved() (the passings a decoder made, say).
template <class Moved> bool WaitForScript(const StepScript& script, Moved moved) {
    return WaitWhileMoving([&] { return script.Done(); },
                           [&] { return std::make_tuple(script.At(), moved()); });
}
