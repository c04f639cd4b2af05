#include "keldra/db/dbexception.h"
#include "keldra/db/kalveroupgrade.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/dialogs/waitabortprogress.h"
#include "keldra/util/prompter.h"
#include "keldra/util/textexception.h"
#include "quorlap/main/kalverodlg.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <csignal>
#include <memory>

namespace {
// Message boxes of the program, until the library offers the shared one.
class BoxPrompter : public Prompter {
public:
    int Ask(const QString& text, const QString& title, int flags) override {
        using namespace MessageBox;
        QMessageBox box;
        box.setWindowTitle(title.isEmpty() ? QStringLiteral("Quorlap") : title);
        box.setText(text);
        const int buttons = flags & 0xF;
        box.setStandardButtons(buttons == MB_YESNO      ? QMessageBox::Yes | QMessageBox::No
                               : buttons == MB_OKCANCEL ? QMessageBox::Ok | QMessageBox::Cancel
                               : buttons == MB_YESNOCANCEL
                                   ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel
                                   : QMessageBox::Ok);
        const int icon = flags & 0xF0;
        box.setIcon(icon == MB_ICONERROR         ? QMessageBox::Critical
                    : icon == MB_ICONWARNING     ? QMessageBox::Warning
                    : icon == MB_ICONQUESTION    ? QMessageBox::Question
                    : icon == MB_ICONINFORMATION ? QMessageBox::Information
                                                 : QMessageBox::NoIcon);
        switch (box.exec()) {
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        case QMessageBox::Cancel:
            return IDCANCEL;
        default:
            return IDOK;
        }
    }
};
} // namespace

int main(int argc, char** argv) {
    // A communication program that goes away must not end this one.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Quorlap"));
    DebugLog::SetProgramName(QStringLiteral("Quorlap"));
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        InstallPrompter(std::make_shared<BoxPrompter>());
        InstallProgressWindows(std::make_shared<WaitAbortProgressWindows>());
    }
    DebugLog::SetCurrentDirectoryA();
    InstallSchemaUpgrade(std::make_shared<KalveroUpgrade>());
    try {
        CKalveroDlg dialog;
        dialog.Run();
    } catch (const CDBException& e) {
        KMessageBox(e.m_strStateNativeOrigin + " " + e.m_strError, MessageBox::MB_ICONWARNING);
    } catch (const TextException& e) {
        OutPutToDebugFile(QStringLiteral("Kalvero"), __LINE__, e.text(), DebugLevel::Always, 0);
        KMessageBox(e.text(), MessageBox::MB_OK, QStringLiteral("Error"));
    } catch (const std::exception& e) {
        OutPutToDebugFile(QStringLiteral("Kalvero"), __LINE__, QString::fromUtf8(e.what()),
                          DebugLevel::Always, 0);
        KMessageBox(QString::fromUtf8(e.what()), MessageBox::MB_OK, QStringLiteral("Error"));
    }
    return 0;
}
