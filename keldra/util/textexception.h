#pragma once

#include <QString>
#include <stdexcept>

// The system reports most failures by throwing a plain text ("Can't get value",
// "Activity not valid Activity::GetLeaderLap"); handlers log it and show it.
class TextException : public std::runtime_error {
public:
    explicit TextException(const QString& text) : std::runtime_error(text.toStdString()), m_Text(text) {}
    const QString& text() const { return m_Text; }

private:
    QString m_Text;
};
