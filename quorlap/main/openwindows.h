#pragma once

#include <QPointer>
#include <QString>
#include <typeinfo>
#include <vector>

class Modeless;

// The display and register windows the main window opened, in the order they were opened.
// Windows are known by identity: two windows may carry one name.
class OpenWindows {
public:
    void Append(Modeless* window);
    // Takes the window off the list and deletes it once its own handler has returned;
    // false when it is not listed.
    bool Remove(Modeless* window);
    // The first listed window of that name, as Remove(window).
    bool Remove(const QString& name);
    bool Exists(const QString& name) const;
    Modeless* Find(const QString& name) const;
    // Whether a window of exactly this class is listed (a subclass does not count).
    bool HasClass(const std::type_info& type) const;
    template <class T> bool HasClass() const { return HasClass(typeid(T)); }
    // The windows still alive, in list order; a copy, so callers may close windows meanwhile.
    std::vector<Modeless*> List() const;
    bool IsEmpty() const { return List().empty(); }

private:
    void Prune();
    std::vector<QPointer<Modeless>> m_Windows;
};
