/*
 * Keeps one prompter for the whole process, at first a console one, and sends every KMessageBox
 * call to it. A mutex guards replacing and looking up the pointer, but is not held while a
 * question is being asked.
 */
#include "keldra/util/prompter.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex g_PrompterMutex;
std::shared_ptr<Prompter> g_Prompter = std::make_shared<ConsolePrompter>();
} // namespace

int ConsolePrompter::Ask(const QString& text, const QString& title, int flags) {
    std::fprintf(stderr, "%s%s%s\n", qPrintable(title), title.isEmpty() ? "" : ": ", qPrintable(text));
    // The low four bits choose the buttons and the icon bits are masked off: 0x24 gives 0x4, a
    // Yes/No box.
    switch (flags & 0xF) {
    case MessageBox::MB_YESNO:
    case MessageBox::MB_YESNOCANCEL:
        return MessageBox::IDYES;
    default:
        return MessageBox::IDOK;
    }
}

int NobodysAnswer(int flags) {
    using namespace MessageBox;
    switch (flags & 0xF) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    case 0x2:
        return 5; // Ignore
    default:
        return IDOK;
    }
}

void InstallPrompter(std::shared_ptr<Prompter> prompter) {
    std::lock_guard lock(g_PrompterMutex);
    // A null pointer puts the console prompter back, so g_Prompter is never empty.
    g_Prompter = prompter ? std::move(prompter) : std::make_shared<ConsolePrompter>();
}

Prompter& CurrentPrompter() {
    std::lock_guard lock(g_PrompterMutex);
    return *g_Prompter;
}

int KMessageBox(const QString& text, int flags, const QString& title) {
    return CurrentPrompter().Ask(text, title, flags);
}
