#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// What a save dialog is asked for. The filter is in the "Name(*.x)|*.x|...||" form.
struct SaveFileRequest {
    QString defaultSuffix;
    QString initialName;
    QString filter;
    bool overwritePrompt = true;
};

// Answers the chosen path, nothing when cancelled. The standard one shows the file dialog;
// tests install their own so that no dialog ever opens.
using SaveFileChooser =
    std::function<std::optional<QString>(const SaveFileRequest& request, QWidget* parent)>;
// An empty chooser restores the standard dialog.
void InstallSaveFileChooser(SaveFileChooser chooser);
std::optional<QString> ChooseSaveFile(const SaveFileRequest& request, QWidget* parent);

// "Name(*.x)|*.x|Other(*.y)|*.y||" as the dialog's name filters ("Name(*.x)", "Other(*.y)").
QStringList SaveFilterNames(const QString& filter);
