#pragma once

#include "keldra/db/progresswindow.h"

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

// Closes the program the way closing its window does when SIGTERM, SIGINT or SIGHUP arrives. The
// handler only writes the signal's number to a pipe; the window thread reads it and calls close.
// A signal that the starter set to be ignored (nohup) stays ignored. One at a time per process;
// the earlier handlers come back when it goes. Once a signal came, message boxes answer as
// nobody would (NobodysAnswer), the open ones included. Both programs close this way.
class SignalClose : public QObject {
public:
    explicit SignalClose(std::function<void()> close, QObject* parent = nullptr);
    ~SignalClose() override;
    SignalClose(const SignalClose&) = delete;
    SignalClose& operator=(const SignalClose&) = delete;

    // A signal came: nobody is there to answer, so waits for a person or for the database give up.
    static bool Requested();

    // Windows of the factory given (silent ones when null) whose waits give up once a signal came,
    // so that a reconnect wait does not hold up the close.
    static std::shared_ptr<ProgressWindowFactory>
    CancelledOnSignal(std::shared_ptr<ProgressWindowFactory> windows);

    // Ends the modal dialogs that wait for a person (input, settings, log-on) as their Cancel.
    static void RejectModalDialogs();
    // Whether a close must wait because busy: then `again` runs 50 ms later, once however often
    // this is asked meanwhile (due says a retry is set). Closed from inside a wait, a window
    // would go while the code that opened the wait still runs.
    static bool Deferred(QObject* owner, bool& due, bool busy, std::function<void()> again);

private:
    void OnReadable();

    std::function<void()> m_Close;
    QSocketNotifier* m_Notifier = nullptr;
    int m_Read = -1;
    int m_Write = -1;
};
