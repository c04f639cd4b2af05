/*
 * Tells real key presses from repeats by remembering the held key, its last event and the answer
 * given.
 */
#include "quorlap/service/heldkey.h"

#include <QKeyEvent>

bool HeldKey::IsHeld(const QKeyEvent& key) const {
    return key.key() == m_Key && key.modifiers() == m_Modifiers;
}

bool HeldKey::Repeats(const QKeyEvent& press) {
    const bool sameTime = IsHeld(press) && press.timestamp() != 0 && press.timestamp() == m_Time;
    if (sameTime && m_Seen == Seen::Press)
        return m_Repeat;
    // After a release at time 500, an unflagged press at 500 is a repeat, while one at 620 is new
    // and becomes the held key.
    m_Repeat = press.isAutoRepeat() || (sameTime && m_Seen == Seen::Release);
    if (!m_Repeat) {
        m_Key = press.key();
        m_Modifiers = press.modifiers();
    }
    if (IsHeld(press)) {
        m_Seen = Seen::Press;
        m_Time = press.timestamp();
    }
    return m_Repeat;
}

void HeldKey::Release(const QKeyEvent& key) {
    if (!IsHeld(key))
        return;
    m_Seen = Seen::Release;
    m_Time = key.timestamp();
}

bool HeldKey::Press(const QKeyEvent& key, const std::function<bool()>& act) {
    const bool held = IsHeld(key);
    // A repeat of some other key counts as unused.
    if (Repeats(key))
        return m_Used && held;
    m_Used = false;
    m_Used = act();
    return m_Used;
}
