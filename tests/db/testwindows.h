#pragma once

#include "keldra/db/progresswindow.h"

#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

// Progress windows that record what the connection asks of them; a test may have each
// new window cancelled by a timer, which fires only while the waits handle events, or
// once the windows have made a number of steps, which no clock changes.
struct WindowLog {
    QStringList texts;
    int created = 0;
    int steps = 0;
    bool cancelForbidden = false;
    bool cancelled = false;
    int cancelAfterMs = -1;
    int cancelAfterSteps = -1;
    // Called with the count at each step, inside the wait that made it.
    std::function<void(int)> onStep;
};

class TestWindow : public ProgressWindow {
public:
    explicit TestWindow(std::shared_ptr<WindowLog> log) : m_Log(std::move(log)) {
        ++m_Log->created;
        m_Log->cancelled = false;
        if (m_Log->cancelAfterMs >= 0) {
            auto weak = std::weak_ptr<WindowLog>(m_Log);
            QTimer::singleShot(m_Log->cancelAfterMs, [weak] {
                if (auto log = weak.lock())
                    log->cancelled = true;
            });
        }
    }
    void SetText(const QString& text) override { m_Log->texts << text; }
    void SetRange(int, int) override {}
    void Step() override {
        ++m_Log->steps;
        if (m_Log->onStep)
            m_Log->onStep(m_Log->steps);
    }
    void ForbidCancel() override {
        m_Log->cancelForbidden = true;
        m_Forbidden = true;
    }
    bool TimeToCancel() const override {
        return m_Forbidden || m_Log->cancelled ||
               (m_Log->cancelAfterSteps >= 0 && m_Log->steps >= m_Log->cancelAfterSteps);
    }
    void BringToTop() override {}

private:
    std::shared_ptr<WindowLog> m_Log;
    bool m_Forbidden = false;
};

// Installs recording windows for one test.
class ScopedTestWindows : public ProgressWindowFactory {
public:
    static std::shared_ptr<WindowLog> Install() {
        auto log = std::make_shared<WindowLog>();
        InstallProgressWindows(std::make_shared<ScopedTestWindows>(log));
        return log;
    }
    explicit ScopedTestWindows(std::shared_ptr<WindowLog> log) : m_Log(std::move(log)) {}
    std::unique_ptr<ProgressWindow> Create() override { return std::make_unique<TestWindow>(m_Log); }

private:
    std::shared_ptr<WindowLog> m_Log;
};

struct WindowsGuard {
    ~WindowsGuard() { InstallProgressWindows(nullptr); }
};
