#include "keldra/db/dbexception.h"
#include "keldra/db/errorreport.h"
#include "keldra/db/kalveroupgrade.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/prompter.h"
#include "keldra/util/textexception.h"
#include "keldra/widgets/boxprompter.h"
#include "keldra/widgets/signalclose.h"
#include "keldra/widgets/waitabortprogress.h"
#include "quorlap/main/kalverodlg.h"
#include "quorlap/views/pictures.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <csignal>
#include <memory>

int main(int argc, char** argv) {
    // A communication program that goes away must not end this one.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Quorlap"));
    DebugLog::SetProgramName(QStringLiteral("Quorlap"));
    app.setWindowIcon(WindowIcon(CKalveroDlg::IDI_PROGRAM));
    std::shared_ptr<ProgressWindowFactory> windows;
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        InstallPrompter(std::make_shared<BoxPrompter>(QStringLiteral("Quorlap")));
        windows = std::make_shared<WaitAbortProgressWindows>();
    }
    // A signal ends a reconnect wait as its Cancel does.
    InstallProgressWindows(SignalClose::CancelledOnSignal(windows));
    DebugLog::SetCurrentDirectoryA();
    InstallSchemaUpgrade(std::make_shared<KalveroUpgrade>());
    // SIGTERM, SIGINT (Ctrl+C in the terminal of the start script) and SIGHUP close the window
    // as its close box does. A signal is read by the event loop only, where the window exists.
    QPointer<CKalveroDlg> window;
    SignalClose closer([&window] {
        if (window)
            window->CloseBySignal();
    });
    try {
        CKalveroDlg dialog;
        window = &dialog;
        dialog.Run();
    } catch (const CDBException& e) {
        ReportErrorText(std::current_exception(), e.m_strStateNativeOrigin + " " + e.m_strError,
                        MessageBox::MB_ICONWARNING);
    } catch (const TextException& e) {
        OutPutToDebugFile(QStringLiteral("Kalvero"), __LINE__, e.text(), DebugLevel::Always, 0);
        ReportError(std::current_exception(), MessageBox::MB_OK, QStringLiteral("Error"));
    } catch (const std::exception& e) {
        OutPutToDebugFile(QStringLiteral("Kalvero"), __LINE__, QString::fromUtf8(e.what()),
                          DebugLevel::Always, 0);
        ReportError(std::current_exception(), MessageBox::MB_OK, QStringLiteral("Error"));
    }
    return 0;
}
