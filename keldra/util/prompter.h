#pragma once

#include <QString>
#include <memory>

// Message boxes go through this interface so the library core never touches a widget:
// the programs install a box-showing prompter, headless runs and tests install their own.
namespace MessageBox {
// Button sets and answers keep the values of the original platform, which callers compare.
constexpr int MB_OK = 0x0;
constexpr int MB_OKCANCEL = 0x1;
constexpr int MB_YESNOCANCEL = 0x3;
constexpr int MB_YESNO = 0x4;
constexpr int MB_ICONERROR = 0x10;
constexpr int MB_ICONQUESTION = 0x20;
constexpr int MB_ICONWARNING = 0x30;
constexpr int MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
} // namespace MessageBox

class Prompter {
public:
    virtual ~Prompter() = default;
    // Shows text with the given MB_* flags and returns the ID* answer.
    virtual int Ask(const QString& text, const QString& title, int flags) = 0;
    // Nobody is there any more (the program closes for a signal): an open box ends with
    // NobodysAnswer, and later ones answer it without showing.
    virtual void EndUnattended() {}
};

// The answer of a box that nobody is there to answer: Cancel, else No, else Ignore (the box with
// Abort, Retry and Ignore goes on), else OK.
int NobodysAnswer(int flags);

// Writes to stderr and answers the default button; used until a program installs its own.
class ConsolePrompter : public Prompter {
public:
    int Ask(const QString& text, const QString& title, int flags) override;
};

void InstallPrompter(std::shared_ptr<Prompter> prompter);
Prompter& CurrentPrompter();

// Shorthand for the common AfxMessageBox-style call.
int KMessageBox(const QString& text, int flags = MessageBox::MB_OK, const QString& title = QString());
