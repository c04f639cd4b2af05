#pragma once

#include <QString>
#include <map>
#include <optional>

class CKalveroDB;

// The shared settings a command reads, kept while it runs: one heat's end reads some of them
// a dozen times from its windows. Only reads of one connection are kept, and only between its
// writes: a statement other than a read forgets them all, as does every new command or poll
// (a poll may run inside another command's dialog).
class SettingsMemo {
public:
    bool Active() const { return m_Depth > 0; }
    // The value read before, if kept: a missing row is kept as none.
    const std::optional<QString>* Find(const QString& key) const {
        const auto found = m_Values.find(key);
        return found == m_Values.end() ? nullptr : &found->second;
    }
    void Keep(const QString& key, std::optional<QString> value) {
        if (Active())
            m_Values[key] = std::move(value);
    }
    void Forget() { m_Values.clear(); }

private:
    friend class SettingsReadScope;
    int m_Depth = 0;
    std::map<QString, std::optional<QString>> m_Values;
};

// One command or poll: while it lives, the connection's setting reads are kept.
class SettingsReadScope {
public:
    explicit SettingsReadScope(CKalveroDB* db);
    ~SettingsReadScope();
    SettingsReadScope(const SettingsReadScope&) = delete;
    SettingsReadScope& operator=(const SettingsReadScope&) = delete;

private:
    SettingsMemo* m_Memo;
};
