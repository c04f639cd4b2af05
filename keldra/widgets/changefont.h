#pragma once

#include <QFont>
#include <QString>
#include <functional>
#include <optional>

class IniFile;
class QWidget;

// Lets the user pick a font starting from initial; nullopt when cancelled. The programs keep
// the standard font dialog; tests install a chooser that answers without a window.
using FontChooser = std::function<std::optional<QFont>(const QFont& initial, QWidget* parent)>;
// An empty chooser restores the standard dialog.
void InstallFontChooser(FontChooser chooser);

// Asks for a font starting from *font (when given); on OK replaces *font with the chosen one and
// stores it in section of the profile. True when a font was chosen.
bool ChangeFont(QFont* font, const QString& section, IniFile* app, QWidget* parent = nullptr);
