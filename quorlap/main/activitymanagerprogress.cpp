#include "quorlap/main/activitymanagerprogress.h"

#include "keldra/util/cmistring.h"
#include "keldra/widgets/waitabortdlg.h"

#include <QCoreApplication>
#include <chrono>

namespace {
constexpr int kLoadingText = 662;
std::function<int64_t()> g_Clock;

int64_t MachineMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

void WaitAbortLoadProgress::SetClock(std::function<int64_t()> nowMs) {
    g_Clock = std::move(nowMs);
}

WaitAbortLoadProgress::WaitAbortLoadProgress(std::function<int64_t()> nowMs) : m_NowMs(std::move(nowMs)) {
    if (!m_NowMs)
        m_NowMs = g_Clock ? g_Clock : MachineMs;
    m_Started = m_LastEvents = m_NowMs();
}

WaitAbortLoadProgress::~WaitAbortLoadProgress() = default;

void WaitAbortLoadProgress::Show() {
    m_Dialog = std::make_unique<WaitAbortDlg>();
    m_Dialog->SetRange32(0, 450);
    m_Dialog->SetCurrentDate(CMiString::GetLangString(kLoadingText));
    // A refresh poll loads too: the window must not take the keyboard from the user's editor.
    m_Dialog->setAttribute(Qt::WA_ShowWithoutActivating);
    m_Dialog->show();
}

void WaitAbortLoadProgress::Pump() {
    const int64_t now = m_NowMs();
    if (!m_Dialog && now - m_Started >= kShowAfterMs)
        Show();
    if (m_Dialog)
        m_Dialog->SetPos(0);
    // Each run of the event loop costs even with nothing waiting, and paints what waits.
    if (now - m_LastEvents < kEventsEveryMs)
        return;
    m_LastEvents = now;
    if (m_Dialog)
        m_Dialog->DoMessagePump();
    else
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool WaitAbortLoadProgress::TimeToCancel() const {
    return m_Dialog && m_Dialog->TimeToCancel();
}
