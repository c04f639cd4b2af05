/*
 * Asks for a font through a replaceable chooser and stores the answer in the profile. ChangeFont
 * calls whatever Chooser() holds, turns the result into a LOGFONT and uses that one value for both
 * the caller's font and the profile.
 */
#include "keldra/widgets/changefont.h"

#include "keldra/util/profilehelpers.h"
#include "keldra/widgets/fontconv.h"

#include <QFontDialog>

namespace {
std::optional<QFont> StandardFontDialog(const QFont& initial, QWidget* parent) {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, initial, parent);
    if (!ok)
        return std::nullopt;
    return chosen;
}

FontChooser& Chooser() {
    static FontChooser chooser = StandardFontDialog;
    return chooser;
}
} // namespace

void InstallFontChooser(FontChooser chooser) {
    Chooser() = chooser ? std::move(chooser) : FontChooser(StandardFontDialog);
}

bool ChangeFont(QFont* font, const QString& section, IniFile* app, QWidget* parent) {
    const std::optional<QFont> chosen = Chooser()(font ? *font : QFont(), parent);
    if (!chosen)
        return false;
    // Through the stored form, so the font in use is exactly what the profile gives back.
    const LOGFONT lf = LogFontFromFont(*chosen);
    if (font)
        *font = FontFromLogFont(lf);
    // Runs without a caller's font too: the choice is then only stored.
    WriteProfileFont(section, &lf, app);
    return true;
}
