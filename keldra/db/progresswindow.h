#pragma once

#include <QString>
#include <memory>

// The modeless progress window that the connection shows during a schema upgrade and
// while it reconnects. The library core has no widgets: a program installs a factory
// that makes real windows; without one, a silent window that is never cancelled is used.
class ProgressWindow {
public:
    virtual ~ProgressWindow() = default;
    virtual void SetText(const QString& text) = 0;
    virtual void SetRange(int low, int high) = 0;
    // Advances the bar by one step (wrapping at the top).
    virtual void Step() = 0;
    // Sets the cancel flag and disables the Cancel button: the work cannot be cancelled.
    virtual void ForbidCancel() = 0;
    virtual bool TimeToCancel() const = 0;
    // Activates the window, brings it to the top and repaints it.
    virtual void BringToTop() = 0;
};

class ProgressWindowFactory {
public:
    virtual ~ProgressWindowFactory() = default;
    virtual std::unique_ptr<ProgressWindow> Create() = 0;
};

void InstallProgressWindows(std::shared_ptr<ProgressWindowFactory> factory);
std::unique_ptr<ProgressWindow> CreateProgressWindow();
