#pragma once

#include "quorlap/main/openwindows.h"
#include "quorlap/service/generalkalverodialog.h"

// The three ways a display or register command opens its window. Every new window is made
// with (main window, connection) and handed to AddAndCreatThisDialog.
class WindowOpener {
public:
    WindowOpener(CGeneralKalveroDialog& mainWindow, const OpenWindows& windows)
        : m_Main(mainWindow), m_Windows(windows) {}

    // Only while no window of the class is listed; null when one is.
    template <class T> T* OpenSingle() {
        if (m_Windows.HasClass<T>())
            return nullptr;
        return OpenAlways<T>();
    }
    // A window made without main window and connection tells the name; a new one is opened
    // only while no listed window carries it.
    template <class T> T* OpenByName() {
        QString name;
        {
            T probe(nullptr, nullptr);
            name = probe.GetWindowName();
        }
        if (m_Main.bExistThisDialog(name))
            return nullptr;
        return OpenAlways<T>();
    }
    template <class T> T* OpenAlways() {
        auto* window = new T(&m_Main, m_Main.GetDB());
        m_Main.AddAndCreatThisDialog(window);
        return window;
    }

private:
    CGeneralKalveroDialog& m_Main;
    const OpenWindows& m_Windows;
};
