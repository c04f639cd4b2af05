#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// What an open dialog is asked for: a file that must exist. The filter is in the
// "Name(x)|x|...||" form of the save dialog.
struct OpenFileRequest {
    QString defaultSuffix;
    QString initialName;
    QString filter;
};

// Answers the chosen path, nothing when cancelled. Tests install their own chooser so that
// no dialog ever opens.
using OpenFileChooser =
    std::function<std::optional<QString>(const OpenFileRequest& request, QWidget* parent)>;
// An empty chooser restores the standard dialog.
void InstallOpenFileChooser(OpenFileChooser chooser);
std::optional<QString> ChooseOpenFile(const OpenFileRequest& request, QWidget* parent);
