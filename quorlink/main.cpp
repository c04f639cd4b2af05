#include "keldra/db/kalveroupgrade.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/dialogs/waitabortprogress.h"
#include "keldra/util/prompter.h"
#include "quorlink/mainframe.h"
#include "quorlink/singleinstance.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <csignal>
#include <memory>

namespace {
// Message boxes of the program.
class BoxPrompter : public Prompter {
public:
    int Ask(const QString& text, const QString& title, int flags) override {
        using namespace MessageBox;
        QMessageBox box;
        box.setWindowTitle(title.isEmpty() ? QStringLiteral("Quorlink") : title);
        box.setText(text);
        switch (flags & 0xF) {
        case MB_OKCANCEL:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case 0x2:
            box.setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
            break;
        case MB_YESNOCANCEL:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        case MB_YESNO:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        default:
            box.setStandardButtons(QMessageBox::Ok);
        }
        switch (flags & 0xF0) {
        case MB_ICONERROR:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
        }
        switch (box.exec()) {
        case QMessageBox::Ok:
            return IDOK;
        case QMessageBox::Cancel:
            return IDCANCEL;
        case QMessageBox::Abort:
            return 3;
        case QMessageBox::Retry:
            return 4;
        case QMessageBox::Ignore:
            return 5;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        default:
            return IDCANCEL;
        }
    }
};
} // namespace

int main(int argc, char** argv) {
    // A timing program that goes away must not end this one.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Quorlink"));
    DebugLog::SetProgramName(QStringLiteral("Quorlink"));
    // Without a screen nobody could answer a box: messages go to the error stream then.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        InstallPrompter(std::make_shared<BoxPrompter>());
        // A lost database shows its reconnect wait, and Cancel ends it.
        InstallProgressWindows(std::make_shared<WaitAbortProgressWindows>());
    }
    DebugLog::SetCurrentDirectoryA();
    InstallSchemaUpgrade(std::make_shared<KalveroUpgrade>());

    SingleInstance instance(QStringLiteral("QuorlinkMutex"));
    if (!instance.Acquire()) {
        KMessageBox(QStringLiteral("Quorlink already started"), MessageBox::MB_OK, QStringLiteral("Error"));
        return 1;
    }
    CMainFrame frame;
    frame.show();
    if (app.arguments().contains(QStringLiteral("--simulate")))
        frame.StartSimulation();
    return app.exec();
}
