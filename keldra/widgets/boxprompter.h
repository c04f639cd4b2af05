#pragma once

#include "keldra/util/prompter.h"

#include <QString>
#include <vector>

class QMessageBox;

// Message boxes of a program: a box with the buttons and icon of the flags; a box without
// a title of its own carries the program's name.
class BoxPrompter : public Prompter {
public:
    explicit BoxPrompter(QString defaultTitle);
    int Ask(const QString& text, const QString& title, int flags) override;
    void EndUnattended() override;

private:
    QString m_DefaultTitle;
    // Boxes open now, a box opened inside another's wait last.
    std::vector<QMessageBox*> m_Open;
    bool m_Unattended = false;
};
