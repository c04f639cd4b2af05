#pragma once

#include <QColor>
#include <functional>
#include <optional>

class QWidget;

// Answers the chosen colour, nothing when cancelled. The programs keep the standard colour
// dialog; tests install a chooser that answers without a window.
using ColorChooser = std::function<std::optional<QColor>(const QColor& initial, QWidget* parent)>;
// An empty chooser restores the standard dialog.
void InstallColorChooser(ColorChooser chooser);
std::optional<QColor> ChooseColor(const QColor& initial, QWidget* parent);
