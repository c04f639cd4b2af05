/*
 * Feeds scripted key events to HeldKey and checks how it tells a held key's automatic repeats from
 * new presses. Qt's own flag settles it when set; without it, a press counts as a repeat if a
 * release of the same key with the same modifiers carried the same time. HeldKey therefore has to
 * see the releases as well as the presses, in the order they came. The second test checks what
 * Press does with that answer: a repeat runs no action and returns what the real press returned.
 */
#include "quorlap/service/heldkey.h"

#include <QKeyEvent>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct Key {
    QEvent::Type type;
    Qt::Key key;
    // Zero stands for an event without a time. Two zeros are not taken as a match, or every press
    // made by a program would look like a repeat.
    quint64 time;
    bool flagged = false; // Qt's auto-repeat flag
    // Part of the comparison: a release with Shift at 130 does not make a press without Shift at
    // 130 a repeat.
    Qt::KeyboardModifiers held = Qt::NoModifier;
};

Key Press(Qt::Key key, quint64 time, bool flagged = false, Qt::KeyboardModifiers held = Qt::NoModifier) {
    return {QEvent::KeyPress, key, time, flagged, held};
}

Key Release(Qt::Key key, quint64 time, bool flagged = false, Qt::KeyboardModifiers held = Qt::NoModifier) {
    return {QEvent::KeyRelease, key, time, flagged, held};
}

TEST(HeldKeyTest, APressRepeatsWhenQtSaysSoOrItsReleaseHadItsTime) {
    struct Case {
        const char* what;
        std::vector<Key> keys;
        std::vector<bool> repeats; // for each press
    };
    // In the third case the release at 130 meets a press at 130 and the release at 160 a press at
    // 160, so both are repeats. In the fifth the release is at 150 and the press at 300, so the
    // key was really pressed twice.
    const Case cases[] = {
        {"repeats flagged by Qt, no release between",
         {Press(Qt::Key_F9, 100), Press(Qt::Key_F9, 130, true), Press(Qt::Key_F9, 160, true),
          Release(Qt::Key_F9, 190)},
         {false, true, true}},
        {"flagged releases and presses",
         {Press(Qt::Key_F9, 100), Release(Qt::Key_F9, 130, true), Press(Qt::Key_F9, 130, true),
          Release(Qt::Key_F9, 190)},
         {false, true}},
        {"unflagged, a release and a press of one time",
         {Press(Qt::Key_F9, 100), Release(Qt::Key_F9, 130), Press(Qt::Key_F9, 130), Release(Qt::Key_F9, 160),
          Press(Qt::Key_F9, 160), Release(Qt::Key_F9, 190)},
         {false, true, true}},
        {"unflagged with Ctrl held",
         {Press(Qt::Key_B, 100, false, Qt::ControlModifier),
          Release(Qt::Key_B, 130, false, Qt::ControlModifier),
          Press(Qt::Key_B, 130, false, Qt::ControlModifier)},
         {false, true}},
        {"two presses at different times",
         {Press(Qt::Key_F9, 100), Release(Qt::Key_F9, 150), Press(Qt::Key_F9, 300), Release(Qt::Key_F9, 350)},
         {false, false}},
        {"the release of that time was another key's",
         {Press(Qt::Key_F9, 100), Release(Qt::Key_F3, 130), Press(Qt::Key_F9, 130)},
         {false, false}},
        {"another key released between a repeat's release and press",
         {Press(Qt::Key_F9, 100), Release(Qt::Key_F9, 130), Release(Qt::Key_F3, 130), Press(Qt::Key_F9, 130)},
         {false, true}},
        {"the release of that time was the same key with other modifiers",
         {Press(Qt::Key_F9, 100, false, Qt::ShiftModifier),
          Release(Qt::Key_F9, 130, false, Qt::ShiftModifier), Press(Qt::Key_F9, 130)},
         {false, false}},
        {"events without a time, as a program makes them",
         {Press(Qt::Key_F9, 0), Release(Qt::Key_F9, 0), Press(Qt::Key_F9, 0), Release(Qt::Key_F9, 0),
          Press(Qt::Key_F9, 0, true)},
         {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case, so no release is remembered from the case before.
        HeldKey held;
        std::vector<bool> repeats;
        for (const Key& k : c.keys) {
            QKeyEvent event(k.type, k.key, k.held, QString(), k.flagged);
            event.setTimestamp(k.time);
            if (k.type == QEvent::KeyRelease) {
                held.Release(event);
                continue;
            }
            repeats.push_back(held.Repeats(event));
            // Asking must not use up the remembered release, nor make a first press look like a
            // repeat of itself.
            EXPECT_EQ(held.Repeats(event), repeats.back()) << "the same press seen again on its way up";
        }
        EXPECT_EQ(repeats, c.repeats);
    }
}

TEST(HeldKeyTest, ARepeatRunsNothingAndIsUsedAsItsPressWas) {
    for (const bool used : {false, true}) {
        SCOPED_TRACE(used ? "used" : "left to the widgets");
        HeldKey held;
        int runs = 0;
        // Stands for a key's action: it counts its runs and says whether it used the key.
        const auto act = [&] {
            ++runs;
            return used;
        };
        std::vector<bool> answers;
        for (const Key& k : {Press(Qt::Key_F9, 100), Release(Qt::Key_F9, 130), Press(Qt::Key_F9, 130),
                             Release(Qt::Key_F9, 160), Press(Qt::Key_F9, 300)}) {
            QKeyEvent event(k.type, k.key, k.held, QString(), k.flagged);
            event.setTimestamp(k.time);
            if (k.type == QEvent::KeyRelease)
                held.Release(event);
            else
                answers.push_back(held.Press(event, act));
        }
        // The presses at 100 and 300 run the action. The one at 130 has the time of the release
        // before it, so it is a repeat and runs nothing.
        EXPECT_EQ(runs, 2);
        // Three answers, the repeat's included. A key that its press left to the widgets is left
        // to them on repeats too.
        EXPECT_EQ(answers, std::vector<bool>(3, used));
    }
}

} // namespace
