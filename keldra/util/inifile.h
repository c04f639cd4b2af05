#pragma once

#include <QString>
#include <cstdint>
#include <functional>

// A private INI file with the semantics of the original platform's profile calls:
// section and key names ignore case, a value is the raw text to the end of the line
// (commas kept, surrounding blanks and one pair of quotes dropped), texts are capped
// at 255 characters, and a missing file or key gives the caller's default.
// Every call sees the file as it is now, and every write that changes it rewrites it, so two
// programs sharing one file see each other's writes. A read parses the file again only when
// its identity, size or times changed, or it changed in the last seconds.
class IniFile {
public:
    static constexpr int MaxValueLength = 255;

    explicit IniFile(QString path);
    const QString& Path() const { return m_Path; }

    QString GetProfileString(const QString& section, const QString& key,
                             const QString& def = QString()) const;
    // The leading decimal number of the value (0 when it has none); def when the key is missing.
    int GetProfileInt(const QString& section, const QString& key, int def) const;
    // True once the file holds the value, written now or already there.
    bool WriteProfileString(const QString& section, const QString& key, const QString& value);
    bool WriteProfileInt(const QString& section, const QString& key, int value);
    // Removes the key; true when the file was written.
    bool DeleteKey(const QString& section, const QString& key);

    static int LeadingInt(const QString& text);
    // Seconds since the epoch for telling a settled file from one changed just now; empty
    // for the real clock. Tests move it.
    static void SetWallClock(std::function<int64_t()> secondsSinceEpoch);

private:
    bool Write(const QString& section, const QString& key, const QString* value);
    QString m_Path;
};
