#pragma once

#include <QRect>
#include <QString>

class IniFile;

// The timing program's profile, "QUORLAP.INI" in the configuration folder. Tests put their
// own in place, or none (null): then readers give defaults and nothing is written.
IniFile* ProgramProfile();
void SetProgramProfile(IniFile* profile);
// Back to the configuration folder's file.
void ResetProgramProfile();

// The settings of one window, kept in the section of its window name.
class WindowProfile {
public:
    WindowProfile(IniFile* app, QString section) : m_App(app), m_Section(std::move(section)) {}

    IniFile* App() const { return m_App; }
    const QString& Section() const { return m_Section; }

    // def without a profile.
    int GetInt(const QString& key, int def) const;
    // Nothing without a profile.
    void WriteInt(const QString& key, int value) const;

    // True without a profile, so such a window counts as locked.
    bool IsSettingsLocked() const;
    bool IsExternPrint(bool def) const;
    bool IsShowAllways(bool def) const;

    // The stored place and size over start, at least 30 x 25.
    QRect GetRect(const QRect& start) const;
    // X, Y, WIDHT and HEIGHT as decimal text.
    void WriteRect(const QRect& rect) const;

private:
    IniFile* m_App;
    QString m_Section;
};

// Whether the main window opens the named window at log-on; def when the key is absent,
// false without a profile.
bool IsShowAllways(const QString& windowName, bool def);
