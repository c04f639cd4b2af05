#pragma once

#include <QString>
#include <memory>

// Asks for one line of text (the one-line input dialog); tests install an asker that answers
// from a script, so nothing waits for a person.
class TextAsker {
public:
    virtual ~TextAsker() = default;
    // False on Cancel; value holds the typed text after OK.
    virtual bool AskText(const QString& title, const QString& prompt, QString& value) = 0;
};

void InstallTextAsker(std::shared_ptr<TextAsker> asker);
// The installed asker; the input dialog when none is.
TextAsker& CurrentTextAsker();
