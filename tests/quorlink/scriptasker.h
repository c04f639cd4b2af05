#pragma once

#include "quorlink/x2commands.h"

#include <QStringList>
#include <deque>
#include <optional>

// Answers the one-line questions and the resend dialogs from a script: each queued answer once,
// nothing (Cancel) when the script is empty. Records every title and proposed value.
class ScriptAsker : public X2Asker {
public:
    std::optional<QString> AskText(const QString& title, const QString& value) override {
        m_Asked << title + QStringLiteral("=") + value;
        std::optional<QString> answer;
        if (!m_Answers.empty()) {
            answer.swap(m_Answers.front());
            m_Answers.pop_front();
        }
        return answer;
    }
    std::optional<X2ResendAnswer> AskResend(bool) override {
        if (m_Resends.empty())
            return std::nullopt;
        const X2ResendAnswer answer = m_Resends.front();
        m_Resends.pop_front();
        return answer;
    }

    void Queue(const QString& answer) { m_Answers.push_back(answer); }
    void QueueResend(const X2ResendAnswer& answer) { m_Resends.push_back(answer); }
    QStringList m_Asked;

private:
    std::deque<std::optional<QString>> m_Answers;
    std::deque<X2ResendAnswer> m_Resends;
};
