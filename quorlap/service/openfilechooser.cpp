/*
 * Answers a request for an existing file through an installed chooser or, without one, through a
 * modal Qt dialog. The chooser sits in a function-local static, so one installation serves the
 * whole process until the next replaces it.
 */
#include "quorlap/service/openfilechooser.h"

#include "quorlap/service/savefilechooser.h"

#include <QFileDialog>

namespace {
OpenFileChooser& Installed() {
    static OpenFileChooser chooser;
    return chooser;
}
} // namespace

void InstallOpenFileChooser(OpenFileChooser chooser) {
    Installed() = std::move(chooser);
}

std::optional<QString> ChooseOpenFile(const OpenFileRequest& request, QWidget* parent) {
    if (const OpenFileChooser& chooser = Installed())
        return chooser(request, parent);
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.selectFile(request.initialName);
    dialog.setNameFilters(SaveFilterNames(request.filter));
    // An accepted dialog with no selected file counts as a cancel, so constFirst never meets an
    // empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
