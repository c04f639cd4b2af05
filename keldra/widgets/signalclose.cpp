/*
 * Turns a termination signal into an ordinary call of the close function from the Qt event loop.
 * OnSignal writes a byte to a pipe, the socket notifier wakes OnReadable, and that sets
 * g_Requested, ends open message boxes and calls close. The progress windows wrapped here read the
 * same flag, so a wait that polls TimeToCancel can give up. A signal handler gets no object, so
 * the pipe's write end and the earlier handlers are process-wide, which leaves room for one active
 * SignalClose.
 */
#include "keldra/widgets/signalclose.h"

#include "keldra/util/debuglog.h"
#include "keldra/util/prompter.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};
// Read by the handler: set before the handlers are installed, cleared after they are gone.
volatile sig_atomic_t g_WriteEnd = -1;
bool g_Requested = false;
std::array<struct sigaction, kSignals.size()> g_Earlier{};
std::array<bool, kSignals.size()> g_Installed{};

extern "C" void OnSignal(int number) {
    // write may change errno under the code the signal interrupted, so the old value is put back.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe has a close waiting already.
    [[maybe_unused]] const ssize_t written = write(g_WriteEnd, &byte, 1);
    errno = saved;
}

class CancelledWindow : public ProgressWindow {
public:
    explicit CancelledWindow(std::unique_ptr<ProgressWindow> inner) : m_Inner(std::move(inner)) {}
    void SetText(const QString& text) override {
        if (m_Inner)
            m_Inner->SetText(text);
    }
    void SetRange(int low, int high) override {
        if (m_Inner)
            m_Inner->SetRange(low, high);
    }
    void Step() override {
        if (m_Inner)
            m_Inner->Step();
    }
    void ForbidCancel() override {
        m_Forbidden = true;
        if (m_Inner)
            m_Inner->ForbidCancel();
    }
    bool TimeToCancel() const override {
        // A signal wins over the inner window. Without an inner window, ForbidCancel itself makes
        // the answer true, as it does in WaitAbortWindow.
        return SignalClose::Requested() || (m_Inner ? m_Inner->TimeToCancel() : m_Forbidden);
    }
    void BringToTop() override {
        if (m_Inner)
            m_Inner->BringToTop();
    }

private:
    std::unique_ptr<ProgressWindow> m_Inner;
    bool m_Forbidden = false;
};

class CancelledWindows : public ProgressWindowFactory {
public:
    explicit CancelledWindows(std::shared_ptr<ProgressWindowFactory> inner) : m_Inner(std::move(inner)) {}
    std::unique_ptr<ProgressWindow> Create() override {
        return std::make_unique<CancelledWindow>(m_Inner ? m_Inner->Create() : nullptr);
    }

private:
    std::shared_ptr<ProgressWindowFactory> m_Inner;
};
} // namespace

SignalClose::SignalClose(std::function<void()> close, QObject* parent)
    : QObject(parent), m_Close(std::move(close)) {
    int ends[2];
    // Both ends are non-blocking: the handler must not hang on a full pipe, and OnReadable's loop
    // must end on an empty one. On failure m_Write stays -1, which tells the destructor there is
    // nothing to undo.
    if (g_WriteEnd >= 0 || pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        OutPutToDebugFile(LogSourceName(__FILE__), __LINE__,
                          QStringLiteral("Signals cannot close ") + QCoreApplication::applicationName(),
                          DebugLevel::Always, errno);
        return;
    }
    m_Read = ends[0];
    m_Write = ends[1];
    g_WriteEnd = m_Write;
    m_Notifier = new QSocketNotifier(m_Read, QSocketNotifier::Read, this);
    connect(m_Notifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
    for (size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction earlier {};
        sigaction(kSignals[i], nullptr, &earlier);
        g_Installed[i] = earlier.sa_handler != SIG_IGN;
        if (!g_Installed[i])
            continue;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        // The database's and the sockets' calls go on where the signal found them.
        action.sa_flags = SA_RESTART;
        sigaction(kSignals[i], &action, &g_Earlier[i]);
    }
}

SignalClose::~SignalClose() {
    if (m_Write < 0)
        return;
    // The handlers go first, so that OnSignal no longer runs when g_WriteEnd is cleared and the
    // pipe closed. The notifier goes before the descriptor it watches.
    for (size_t i = 0; i < kSignals.size(); ++i)
        if (g_Installed[i])
            sigaction(kSignals[i], &g_Earlier[i], nullptr);
    g_WriteEnd = -1;
    g_Requested = false;
    delete m_Notifier;
    ::close(m_Read);
    ::close(m_Write);
}

bool SignalClose::Requested() {
    return g_Requested;
}

std::shared_ptr<ProgressWindowFactory>
SignalClose::CancelledOnSignal(std::shared_ptr<ProgressWindowFactory> windows) {
    return std::make_shared<CancelledWindows>(std::move(windows));
}

void SignalClose::RejectModalDialogs() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible() && dialog->isModal())
            dialog->reject();
}

bool SignalClose::Deferred(QObject* owner, bool& due, bool busy, std::function<void()> again) {
    if (!busy)
        return false;
    // due is cleared before again runs, so a close that is still busy then can set the next retry.
    // Asked at 0 and at 20 ms, one timer runs, at 50 ms. It holds due by reference, so due must
    // live as long as owner.
    if (!due) {
        due = true;
        QTimer::singleShot(50, owner, [&due, again = std::move(again)] {
            due = false;
            again();
        });
    }
    return true;
}

void SignalClose::OnReadable() {
    unsigned char bytes[16];
    // Emptied completely, so signals that came together cause one close.
    while (read(m_Read, bytes, sizeof(bytes)) > 0) {
    }
    // Set before close runs, so waits that it meets already see the request.
    g_Requested = true;
    // A box open now would hold the close until a person came.
    CurrentPrompter().EndUnattended();
    if (m_Close)
        m_Close();
}
