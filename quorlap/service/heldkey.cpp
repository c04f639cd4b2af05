#include "quorlap/service/heldkey.h"

#include <QKeyEvent>

bool HeldKey::Press(const QKeyEvent& key, const std::function<bool()>& act) {
    if (key.isAutoRepeat())
        return m_Used && key.key() == m_Key && key.modifiers() == m_Modifiers;
    m_Key = key.key();
    m_Modifiers = key.modifiers();
    m_Used = false;
    m_Used = act();
    return m_Used;
}
