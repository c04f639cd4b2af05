/*
 * Records each message box text and answers at once, taking queued answers in the order they were
 * added, with one lock around the shared lists so that several threads can use it.
 */
#include "tests/support/recordingprompter.h"

int RecordingPrompter::Ask(const QString& text, const QString&, int flags) {
    std::lock_guard lock(m_Mutex);
    m_Texts << text;
    if (!m_Answers.empty()) {
        const int answer = m_Answers.front();
        m_Answers.pop_front();
        return answer;
    }
    // The low four bits hold the button set; without the mask, an added icon flag would make both
    // comparisons fail.
    const int buttons = flags & 0xF;
    return (buttons == MessageBox::MB_YESNO || buttons == MessageBox::MB_YESNOCANCEL) ? MessageBox::IDYES
                                                                                      : MessageBox::IDOK;
}

void RecordingPrompter::QueueAnswer(int answer) {
    std::lock_guard lock(m_Mutex);
    m_Answers.push_back(answer);
}

QStringList RecordingPrompter::Texts() const {
    std::lock_guard lock(m_Mutex);
    return m_Texts;
}

void RecordingPrompter::Clear() {
    std::lock_guard lock(m_Mutex);
    m_Texts.clear();
    m_Answers.clear();
}
