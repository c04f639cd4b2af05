/*
 * Keeps the opened windows in order as QPointers, which turn null when a window is deleted
 * elsewhere. Null entries stay in the list, so the lookups skip them.
 */
#include "quorlap/main/openwindows.h"

#include "quorlap/views/modeless.h"

#include <algorithm>

void OpenWindows::Append(Modeless* window) {
    if (window)
        m_Windows.emplace_back(window);
}

bool OpenWindows::Remove(Modeless* window) {
    // The test of window keeps a null argument from matching an entry whose window is already
    // gone.
    auto it = std::find_if(m_Windows.begin(), m_Windows.end(),
                           [window](const QPointer<Modeless>& w) { return window && w == window; });
    if (it == m_Windows.end())
        return false;
    m_Windows.erase(it);
    // Never inside the window's own handler: it may still be on the stack.
    window->deleteLater();
    return true;
}

bool OpenWindows::Remove(const QString& name) {
    Modeless* window = Find(name);
    return window && Remove(window);
}

Modeless* OpenWindows::Find(const QString& name) const {
    for (const auto& w : m_Windows)
        if (w && w->GetWindowName() == name)
            return w.data();
    return nullptr;
}

bool OpenWindows::Exists(const QString& name) const {
    return Find(name) != nullptr;
}

bool OpenWindows::HasClass(const std::type_info& type) const {
    // Modeless has virtual functions, so typeid of the dereferenced pointer gives the class of the
    // live object and not Modeless itself.
    return std::any_of(m_Windows.begin(), m_Windows.end(),
                       [&type](const QPointer<Modeless>& w) { return w && typeid(*w) == type; });
}

std::vector<Modeless*> OpenWindows::List() const {
    std::vector<Modeless*> out;
    for (const auto& w : m_Windows)
        if (w)
            out.push_back(w.data());
    return out;
}
