#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <utility>

class QWidget;

// What a save dialog is asked for. The filter is in the "Name(*.x)|*.x|...||" form.
struct SaveFileRequest {
    QString defaultSuffix;
    QString initialName;
    QString filter;
    bool overwritePrompt = true;
};

// The chosen path, or none: a cancel, or a dialog that failed with an error code.
struct SaveFileAnswer {
    SaveFileAnswer() = default;
    SaveFileAnswer(std::optional<QString> chosen) : path(std::move(chosen)) {}
    static SaveFileAnswer Failed(int code) {
        SaveFileAnswer answer;
        answer.error = code;
        return answer;
    }
    std::optional<QString> path;
    int error = 0;
};

// The standard one shows the file dialog; tests install their own so that no dialog ever
// opens.
using SaveFileChooser = std::function<SaveFileAnswer(const SaveFileRequest& request, QWidget* parent)>;
// An empty chooser restores the standard dialog.
void InstallSaveFileChooser(SaveFileChooser chooser);
SaveFileAnswer ChooseSaveFile(const SaveFileRequest& request, QWidget* parent);

// "Name(*.x)|*.x|Other(*.y)|*.y||" as the dialog's name filters ("Name(*.x)", "Other(*.y)").
QStringList SaveFilterNames(const QString& filter);
