#pragma once

#include "keldra/util/prompter.h"

#include <QString>

// Message boxes of a program: a box with the buttons and icon of the flags; a box without
// a title of its own carries the program's name.
class BoxPrompter : public Prompter {
public:
    explicit BoxPrompter(QString defaultTitle);
    int Ask(const QString& text, const QString& title, int flags) override;

private:
    QString m_DefaultTitle;
};
