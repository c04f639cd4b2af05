/*
 * Supplies the ini file that holds the program's settings and reads or writes one window's
 * settings through it. ProgramProfile() picks the file: one put in place by SetProgramProfile()
 * wins, otherwise an object for the configuration folder's file is created on demand and kept.
 * WindowProfile works on the window's section of its file and accepts a null profile, where reads
 * give fixed answers or the caller's default and writes do nothing.
 */
#include "quorlap/views/programprofile.h"

#include "keldra/util/generalsettings.h"
#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>

namespace {
// Three states: empty means the configuration folder's file is used, a held null means no profile
// at all, and a held pointer is used as it is. The pointer is not owned here.
std::optional<IniFile*>& Override() {
    static std::optional<IniFile*> profile;
    return profile;
}
} // namespace

IniFile* ProgramProfile() {
    if (Override())
        return *Override();
    static std::unique_ptr<IniFile> file;
    const QString path = ConfigFile(GeneralSettings::QuorlapIni);
    // The configuration folder may be switched (tests): follow it.
    if (!file || file->Path() != path)
        file = std::make_unique<IniFile>(path);
    // The object belongs to this function. A call after a folder switch destroys it, so callers
    // must not keep the pointer across one.
    return file.get();
}

void SetProgramProfile(IniFile* profile) {
    Override() = profile;
}

void ResetProgramProfile() {
    Override().reset();
}

int WindowProfile::GetInt(const QString& key, int def) const {
    return m_App ? m_App->GetProfileInt(m_Section, key, def) : def;
}

void WindowProfile::WriteInt(const QString& key, int value) const {
    if (m_App)
        m_App->WriteProfileInt(m_Section, key, value);
}

bool WindowProfile::IsSettingsLocked() const {
    return !m_App || GetInt(QStringLiteral("SettingsLocked"), 0) != 0;
}

bool WindowProfile::IsExternPrint(bool def) const {
    return !m_App || GetInt(QStringLiteral("ExternPrint"), def ? 1 : 0) != 0;
}

bool WindowProfile::IsShowAllways(bool def) const {
    return m_App && GetInt(QStringLiteral("ShowAllways"), def ? 1 : 0) != 0;
}

QRect WindowProfile::GetRect(const QRect& start) const {
    int left = start.x(), top = start.y();
    int width = start.width(), height = start.height();
    if (m_App) {
        width = GetInt(QStringLiteral("WIDHT"), width);
        height = GetInt(QStringLiteral("HEIGHT"), height);
        left = GetInt(QStringLiteral("X"), left);
        top = GetInt(QStringLiteral("Y"), top);
    }
    // The minimum applies to stored and start sizes alike and must come before the fit, which
    // needs the final size.
    width = std::max(width, 30);
    height = std::max(height, 25);
    // A stored place so far out that the far edge passes the int range is pulled back, so the
    // rectangle keeps its size instead of wrapping.
    const auto fit = [](int low, int size) { return int(std::min<int64_t>(low, int64_t(INT_MAX) - size)); };
    // With width 100, a stored X of INT_MAX becomes INT_MAX - 100, while an X of 40 stays 40.
    return QRect(fit(left, width), fit(top, height), width, height);
}

void WindowProfile::WriteRect(const QRect& rect) const {
    if (!m_App)
        return;
    m_App->WriteProfileString(m_Section, QStringLiteral("X"), QString::number(rect.x()));
    m_App->WriteProfileString(m_Section, QStringLiteral("Y"), QString::number(rect.y()));
    m_App->WriteProfileString(m_Section, QStringLiteral("WIDHT"), QString::number(rect.width()));
    m_App->WriteProfileString(m_Section, QStringLiteral("HEIGHT"), QString::number(rect.height()));
}

bool IsShowAllways(const QString& windowName, bool def) {
    return WindowProfile(ProgramProfile(), windowName).IsShowAllways(def);
}
