#pragma once

#include "tests/quorlink/waitfor.h"

#include <QElapsedTimer>
#include <functional>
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
        while (!Done() && m_Steps[m_Next]())
            ++m_Next;
    }

private:
    std::vector<Step> m_Steps;
    size_t m_Next = 0;
};

// Runs the event loop until the script is done. A long script on a busy machine takes as long as
// the machine lets it, so the patience counts from its last sign of progress: a step done, or a
// new value of moved() (the passings a decoder made, say).
template <class Moved> bool WaitForScript(const StepScript& script, Moved moved) {
    return WaitWhileMoving([&] { return script.Done(); },
                           [&] { return std::make_tuple(script.At(), moved()); });
}
