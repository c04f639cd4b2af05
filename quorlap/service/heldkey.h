#pragma once

#include <Qt>
#include <functional>

class QKeyEvent;

// A held key repeats its press (on X11 each repeat comes as a release and a press). The keys
// that run commands act once per real press: each repeat is used, or left to the widgets, as
// the press it repeats was, and runs nothing. Keys the commands leave alone (arrows, Page
// keys, typing) reach their widgets on every repeat.
//
// Qt flags a repeat only when the repeated press is already queued behind its release; on a
// busy machine it comes a little later and both arrive as a real release and press. The
// window system gives a repeat's release and press one time, which a person's second press
// cannot have, so such a press is a repeat too. Events without a time (made by a program)
// are taken as Qt flags them.
class HeldKey {
public:
    // act runs for a real press and says whether the key was used.
    bool Press(const QKeyEvent& key, const std::function<bool()>& act);
    // Whether a press repeats the held key's; the same press seen again gets the same answer.
    bool Repeats(const QKeyEvent& press);
    void Release(const QKeyEvent& key);

private:
    enum class Seen { Nothing, Press, Release };
    bool IsHeld(const QKeyEvent& key) const;

    int m_Key = 0;
    Qt::KeyboardModifiers m_Modifiers;
    bool m_Used = false;
    // The held key's last event and its time.
    Seen m_Seen = Seen::Nothing;
    quint64 m_Time = 0;
    bool m_Repeat = false;
};
