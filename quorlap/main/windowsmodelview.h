#pragma once

#include "quorlap/main/activitymanagerhost.h"
#include "quorlap/main/activitymodel.h"

class OpenWindows;

// Lets every open window drop what it shows of the race model in the step that drops the
// model, so no window is left pointing into it.
class WindowsModelView : public ActivityModelView {
public:
    explicit WindowsModelView(const OpenWindows& windows) : m_Windows(windows) {}
    ~WindowsModelView() override;
    WindowsModelView(const WindowsModelView&) = delete;
    WindowsModelView& operator=(const WindowsModelView&) = delete;

    // Follows the model from now on.
    void Attach(ActivityModel& model);
    void ActivityModelDropped() override;

private:
    const OpenWindows& m_Windows;
    ActivityModel* m_pModel = nullptr;
};
