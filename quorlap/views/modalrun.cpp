/*
 * Sends modal dialogs to the installed runner, or to QDialog::exec() when the stored runner is
 * empty.
 */
#include "quorlap/views/modalrun.h"

#include <QDialog>

namespace {
ModalRunner& Runner() {
    static ModalRunner runner;
    return runner;
}
} // namespace

void InstallModalRunner(ModalRunner runner) {
    Runner() = std::move(runner);
}

int RunModal(QDialog& dialog) {
    if (Runner())
        return Runner()(dialog);
    return dialog.exec();
}
