/*
 * Asks for a path to save to, through the installed chooser when there is one and through a modal
 * Qt dialog otherwise, and turns a filter string into the dialog's name filters.
 */
#include "quorlap/service/savefilechooser.h"

#include <QFileDialog>

namespace {
SaveFileChooser& Installed() {
    static SaveFileChooser chooser;
    return chooser;
}
} // namespace

void InstallSaveFileChooser(SaveFileChooser chooser) {
    Installed() = std::move(chooser);
}

QStringList SaveFilterNames(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList names;
    // Parts come in pairs of name and pattern. "A(*.x)|*.x||" splits into four: the name at 0 is
    // kept and the empty one at 2 is skipped.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].isEmpty())
            names << parts[i];
    return names;
}

SaveFileAnswer ChooseSaveFile(const SaveFileRequest& request, QWidget* parent) {
    if (const SaveFileChooser& chooser = Installed())
        return chooser(request, parent);
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.selectFile(request.initialName);
    dialog.setNameFilters(SaveFilterNames(request.filter));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return SaveFileAnswer(dialog.selectedFiles().constFirst());
}
