#pragma once

#include "keldra/util/prompter.h"

#include <QStringList>
#include <deque>
#include <mutex>

// Records every message box and answers from a queue (IDOK/IDYES when it is empty),
// so no test ever waits for a person.
class RecordingPrompter : public Prompter {
public:
    int Ask(const QString& text, const QString& title, int flags) override;
    void QueueAnswer(int answer);
    QStringList Texts() const;
    void Clear();

private:
    mutable std::mutex m_Mutex;
    QStringList m_Texts;
    std::deque<int> m_Answers;
};

// The prompter that the test main installed for the whole run.
RecordingPrompter& TestPrompter();
