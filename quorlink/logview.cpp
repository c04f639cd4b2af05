/*
 * Keeps the log text in a model with its own line-end and backspace rules, and reloads the whole
 * text into the widget after each append.
 */
#include "quorlink/logview.h"

#include <QScrollBar>

void LogViewText::Append(const QString& text) {
    // Checked before the new text is added, so the length may pass the maximum until the next
    // call; 16384 characters shrink to 12287 here.
    if (m_Text.size() > MaxLength)
        m_Text.remove(0, DropLength);

    // Backspaces first eat the new text, and the surplus is counted for the stored text: "ab",
    // three backspaces and "c" leave "c" and take one stored character.
    QString kept;
    qsizetype takeBack = 0;
    for (const QChar c : text) {
        if (c.unicode() != 8)
            kept += c;
        else if (!kept.isEmpty())
            kept.chop(1);
        else
            ++takeBack;
    }
    QString added;
    added.reserve(kept.size() * 2);
    for (const QChar c : kept) {
        // Line feeds are dropped and one is put after each carriage return, so a pair is not
        // doubled.
        if (c.unicode() == 10)
            continue;
        added += c;
        if (c.unicode() == 13)
            added += QChar(10);
    }
    m_Text.chop(std::min(takeBack, m_Text.size()));
    m_Text += added;
}

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void LogView::Append(const QString& text) {
    m_Model.Append(text);
    QString shown = m_Model.Text();
    shown.remove(QChar(13));
    setPlainText(shown);
    moveCursor(QTextCursor::End);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogView::SetTextColour(const QColor& colour) {
    QPalette p = palette();
    if (p.color(QPalette::Text) == colour)
        return;
    p.setColor(QPalette::Text, colour);
    setPalette(p);
}

QColor LogView::TextColour() const {
    return palette().color(QPalette::Text);
}
