/*
 * Hands out progress windows from the installed factory, or a silent window when the factory is
 * missing or makes none; a mutex guards the factory pointer that both functions share.
 */
#include "keldra/db/progresswindow.h"

#include <mutex>

namespace {
class SilentWindow : public ProgressWindow {
public:
    void SetText(const QString&) override {}
    void SetRange(int, int) override {}
    void Step() override {}
    void ForbidCancel() override { m_Cancel = true; }
    bool TimeToCancel() const override { return m_Cancel; }
    void BringToTop() override {}

private:
    bool m_Cancel = false;
};

std::mutex g_Mutex;
std::shared_ptr<ProgressWindowFactory> g_Factory;
} // namespace

void InstallProgressWindows(std::shared_ptr<ProgressWindowFactory> factory) {
    std::lock_guard lock(g_Mutex);
    g_Factory = std::move(factory);
}

std::unique_ptr<ProgressWindow> CreateProgressWindow() {
    std::shared_ptr<ProgressWindowFactory> factory;
    {
        std::lock_guard lock(g_Mutex);
        // The copy keeps the factory alive while Create runs outside the lock, even if another is
        // installed meanwhile.
        factory = g_Factory;
    }
    if (factory)
        if (auto window = factory->Create())
            return window;
    return std::make_unique<SilentWindow>();
}
