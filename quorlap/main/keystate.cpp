/*
 * Reports the keyboard modifiers that are down, preferring a value set by HoldModifiers to the
 * live keyboard until nullopt clears it.
 */
#include "quorlap/main/keystate.h"

#include <QGuiApplication>

namespace {
std::optional<Qt::KeyboardModifiers>& Held() {
    static std::optional<Qt::KeyboardModifiers> held;
    return held;
}
} // namespace

Qt::KeyboardModifiers HeldModifiers() {
    if (Held())
        return *Held();
    return QGuiApplication::queryKeyboardModifiers();
}

void HoldModifiers(std::optional<Qt::KeyboardModifiers> held) {
    Held() = held;
}
