/*
 * CurrentTextAsker answers with the asker last given to InstallTextAsker, or with a modal dialog
 * over the active window while none is set. Installing a null pointer brings the dialog back.
 */
#include "quorlap/views/textasker.h"

#include "keldra/widgets/inputdlg.h"

#include <QApplication>

namespace {
class DialogTextAsker : public TextAsker {
public:
    bool AskText(const QString& title, const QString& prompt, QString& value) override {
        CInputDlg dialog(154, QApplication::activeWindow(), 1001, 1002);
        dialog.m_Title = title;
        dialog.m_Prompt = prompt;
        dialog.m_Value = value;
        if (dialog.exec() != QDialog::Accepted)
            return false;
        // Written only after OK, so a cancelled question leaves the caller's text as it was.
        value = dialog.m_Value;
        return true;
    }
};

std::shared_ptr<TextAsker>& Installed() {
    static std::shared_ptr<TextAsker> asker;
    return asker;
}
} // namespace

void InstallTextAsker(std::shared_ptr<TextAsker> asker) {
    Installed() = std::move(asker);
}

TextAsker& CurrentTextAsker() {
    static DialogTextAsker dialog;
    return Installed() ? *Installed() : dialog;
}
