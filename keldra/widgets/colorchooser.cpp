/*
 * Picks a colour through the installed chooser, or through Qt's colour dialog while the shared
 * function object is empty.
 */
#include "keldra/widgets/colorchooser.h"

#include <QColorDialog>

namespace {
ColorChooser& Installed() {
    static ColorChooser chooser;
    return chooser;
}
} // namespace

void InstallColorChooser(ColorChooser chooser) {
    Installed() = std::move(chooser);
}

std::optional<QColor> ChooseColor(const QColor& initial, QWidget* parent) {
    if (const ColorChooser& chooser = Installed())
        return chooser(initial, parent);
    const QColor chosen = QColorDialog::getColor(initial, parent);
    // getColor reports a cancel as an invalid colour.
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}
