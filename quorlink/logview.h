#pragma once

#include <QPlainTextEdit>
#include <QString>

// The text of the log view with the rules of the original edit control: lines end in CR LF, a
// backspace takes back one character, and the oldest text goes once the view grows too long.
class LogViewText {
public:
    static constexpr int MaxLength = 16383;
    static constexpr int DropLength = 4097;

    void Append(const QString& text);
    const QString& Text() const { return m_Text; }
    void Clear() { m_Text.clear(); }

private:
    QString m_Text;
};

// The frame's log: a read-only view that keeps the newest line in sight.
class LogView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogView(QWidget* parent = nullptr);

    void Append(const QString& text);
    // The control's text, line ends as CR LF.
    const QString& Text() const { return m_Model.Text(); }
    void SetTextColour(const QColor& colour);
    QColor TextColour() const;

private:
    LogViewText m_Model;
};
