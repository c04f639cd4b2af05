#pragma once

#include "quorlink/x2commands.h"

#include <QStringList>
#include <deque>
#include <optional>

// Answers the one-line questions from a script: each queued answer once, nothing (Cancel) when
// the script is empty. Records every title and proposed value.
class ScriptAsker : public X2Asker {
public:
    std::optional<QString> AskText(const QString& title, const QString& value) override {
        m_Asked << title + QStringLiteral("=") + value;
        if (m_Answers.empty())
            return std::nullopt;
        auto answer = m_Answers.front();
        m_Answers.pop_front();
        return answer;
    }
    std::optional<X2ResendAnswer> AskResend(bool) override { return std::nullopt; }

    void Queue(const QString& answer) { m_Answers.push_back(answer); }
    QStringList m_Asked;

private:
    std::deque<std::optional<QString>> m_Answers;
};
