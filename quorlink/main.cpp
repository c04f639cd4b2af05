#include "keldra/db/kalveroupgrade.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/languagefile.h"
#include "keldra/util/prompter.h"
#include "keldra/widgets/boxprompter.h"
#include "keldra/widgets/signalclose.h"
#include "keldra/widgets/waitabortprogress.h"
#include "quorlink/mainframe.h"
#include "quorlink/singleinstance.h"

#include <QApplication>
#include <QGuiApplication>
#include <csignal>
#include <memory>

int main(int argc, char** argv) {
    // A timing program that goes away must not end this one.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Quorlink"));
    DebugLog::SetProgramName(QStringLiteral("Quorlink"));
    // Without a screen nobody could answer a box: messages go to the error stream then.
    std::shared_ptr<ProgressWindowFactory> windows;
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        InstallPrompter(std::make_shared<BoxPrompter>(QStringLiteral("Quorlink")));
        // A lost database shows its reconnect wait, and Cancel ends it.
        windows = std::make_shared<WaitAbortProgressWindows>();
    }
    // ... and so does a signal that closes the program.
    InstallProgressWindows(SignalClose::CancelledOnSignal(windows));
    DebugLog::SetCurrentDirectoryA();
    // The warnings of the window follow the language of the timing program (setting 49).
    LoadUserLanguage();
    InstallSchemaUpgrade(std::make_shared<KalveroUpgrade>());

    SingleInstance instance(QStringLiteral("QuorlinkMutex"));
    if (!instance.Acquire()) {
        KMessageBox(QStringLiteral("Quorlink already started"), MessageBox::MB_OK, QStringLiteral("Error"));
        return 1;
    }
    CMainFrame frame;
    // The start script ends the program with SIGTERM when the timing program closes.
    SignalClose closer([&frame] { frame.CloseBySignal(); });
    frame.show();
    if (app.arguments().contains(QStringLiteral("--simulate")))
        frame.StartSimulation();
    return app.exec();
}
