/*
 * Adapts WaitAbortDlg to the ProgressWindow interface; each window is visible from its creation
 * until its owner lets it go.
 */
#include "keldra/widgets/waitabortprogress.h"

#include "keldra/widgets/waitabortdlg.h"

namespace {
class WaitAbortWindow : public ProgressWindow {
public:
    WaitAbortWindow() { m_Dlg.show(); }
    void SetText(const QString& text) override { m_Dlg.SetCurrentDate(text); }
    void SetRange(int low, int high) override { m_Dlg.SetRange32(low, high); }
    // SetPos(0) means one step on: after SetRange(0, 3) the bar goes 1, 2, 3, 0.
    void Step() override { m_Dlg.SetPos(0); }
    void ForbidCancel() override { m_Dlg.OnTimetocancel(); }
    bool TimeToCancel() const override { return m_Dlg.TimeToCancel(); }
    void BringToTop() override {
        m_Dlg.show();
        m_Dlg.raise();
        m_Dlg.activateWindow();
        // repaint draws at once instead of waiting for the event loop.
        m_Dlg.repaint();
    }

private:
    WaitAbortDlg m_Dlg;
};
} // namespace

std::unique_ptr<ProgressWindow> WaitAbortProgressWindows::Create() {
    return std::make_unique<WaitAbortWindow>();
}
