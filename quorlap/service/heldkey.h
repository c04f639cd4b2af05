#pragma once

#include <Qt>
#include <functional>

class QKeyEvent;

// A held key repeats its press (on X11 each repeat comes as a release and a press). The keys
// that run commands act once per real press: each repeat is used, or left to the widgets, as
// the press it repeats was, and runs nothing. Keys the commands leave alone (arrows, Page
// keys, typing) reach their widgets on every repeat.
class HeldKey {
public:
    // act runs for a real press and says whether the key was used.
    bool Press(const QKeyEvent& key, const std::function<bool()>& act);

private:
    int m_Key = 0;
    Qt::KeyboardModifiers m_Modifiers;
    bool m_Used = false;
};
