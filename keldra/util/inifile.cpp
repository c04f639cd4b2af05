#include "keldra/util/inifile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace {
std::mutex g_IniMutex;

QStringList ReadLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    for (QString& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

std::optional<QString> SectionName(const QString& line) {
    const QString t = line.trimmed();
    if (t.startsWith('[')) {
        const int end = t.indexOf(']');
        if (end > 0)
            return t.mid(1, end - 1).trimmed();
    }
    return std::nullopt;
}

// Splits "key = value"; nullopt for lines that carry no key.
std::optional<std::pair<QString, QString>> KeyValue(const QString& line) {
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(';'))
        return std::nullopt;
    const int eq = t.indexOf('=');
    if (eq <= 0)
        return std::nullopt;
    return std::make_pair(t.left(eq).trimmed(), t.mid(eq + 1).trimmed());
}

bool Same(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

struct Entry {
    QString section;
    QString key;
    QString value;
};
using Entries = std::vector<Entry>;

// The keys in file order, so the first match wins as in a scan of the lines.
Entries Parse(const QStringList& lines) {
    Entries entries;
    std::optional<QString> section;
    for (const QString& line : lines) {
        if (auto name = SectionName(line)) {
            section = *name;
            continue;
        }
        if (!section)
            continue;
        if (auto kv = KeyValue(line)) {
            QString value = kv->second;
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            entries.push_back({*section, kv->first, value});
        }
    }
    return entries;
}

struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};
    bool operator==(const Stamp& o) const {
        const auto same = [](const timespec& a, const timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return device == o.device && inode == o.inode && size == o.size && same(modified, o.modified) &&
               same(changed, o.changed);
    }
};

// The file's lines for a write, and its keys for a read.
struct Content {
    QStringList lines;
    Entries entries;
};

struct Cached {
    Stamp stamp;
    std::shared_ptr<const Content> content;
};

// A window reads and writes its settings key by key, hundreds of times at a heat's end: the
// read file is kept while the file's stamp stays the same.
std::map<QString, Cached> g_Parsed;
constexpr std::size_t kParsedFiles = 32;
// The file system's times move in steps of milliseconds, so a change within a step of the
// last one could keep the stamp: a file changed this recently is read again each time.
constexpr int64_t kSettledSeconds = 2;
std::function<int64_t()> g_WallSeconds;

int64_t WallSeconds() {
    if (g_WallSeconds)
        return g_WallSeconds();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

std::shared_ptr<const Content> FileContent(const QString& path) {
    const int64_t now = WallSeconds();
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        g_Parsed.erase(path);
        return std::make_shared<const Content>();
    }
    const Stamp stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    if (const auto it = g_Parsed.find(path); it != g_Parsed.end() && it->second.stamp == stamp)
        return it->second.content;
    // Stamped before the read: a change meanwhile shows as a new stamp at the next call.
    QStringList lines = ReadLines(path);
    Entries entries = Parse(lines);
    auto content = std::make_shared<const Content>(Content{std::move(lines), std::move(entries)});
    if (now - st.st_ctim.tv_sec >= kSettledSeconds) {
        if (g_Parsed.size() >= kParsedFiles)
            g_Parsed.clear();
        g_Parsed[path] = {stamp, content};
    } else {
        g_Parsed.erase(path);
    }
    return content;
}

std::optional<QString> Lookup(const QString& path, const QString& section, const QString& key) {
    const auto content = FileContent(path);
    for (const Entry& e : content->entries)
        if (Same(e.section, section) && Same(e.key, key))
            return e.value;
    return std::nullopt;
}
} // namespace

IniFile::IniFile(QString path) : m_Path(std::move(path)) {}

void IniFile::SetWallClock(std::function<int64_t()> secondsSinceEpoch) {
    std::lock_guard lock(g_IniMutex);
    g_WallSeconds = std::move(secondsSinceEpoch);
    g_Parsed.clear();
}

QString IniFile::GetProfileString(const QString& section, const QString& key, const QString& def) const {
    std::lock_guard lock(g_IniMutex);
    return Lookup(m_Path, section, key).value_or(def).left(MaxValueLength);
}

int IniFile::GetProfileInt(const QString& section, const QString& key, int def) const {
    std::lock_guard lock(g_IniMutex);
    const auto value = Lookup(m_Path, section, key);
    return value ? LeadingInt(*value) : def;
}

int IniFile::LeadingInt(const QString& text) {
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    long long n = 0;
    for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i) {
        n = n * 10 + (t[i].unicode() - '0');
        if (n > 0x7FFFFFFFLL)
            n = 0x7FFFFFFFLL;
    }
    return int(negative ? -n : n);
}

bool IniFile::WriteProfileString(const QString& section, const QString& key, const QString& value) {
    return Write(section, key, &value);
}

bool IniFile::WriteProfileInt(const QString& section, const QString& key, int value) {
    const QString text = QString::number(value);
    return Write(section, key, &text);
}

bool IniFile::DeleteKey(const QString& section, const QString& key) {
    return Write(section, key, nullptr);
}

bool IniFile::Write(const QString& section, const QString& key, const QString* value) {
    std::lock_guard lock(g_IniMutex);
    QStringList lines = FileContent(m_Path)->lines;
    // A value must stay on one line, or it would split into a stray key.
    const QString newLine =
        value ? key + "=" + QString(*value).replace('\r', ' ').replace('\n', ' ') : QString();

    int sectionStart = -1;
    int sectionEnd = lines.size();
    for (int i = 0; i < lines.size(); ++i) {
        if (auto name = SectionName(lines[i])) {
            if (sectionStart >= 0) {
                sectionEnd = i;
                break;
            }
            if (Same(*name, section))
                sectionStart = i;
        }
    }
    bool done = false;
    if (sectionStart >= 0) {
        for (int i = sectionStart + 1; i < sectionEnd; ++i) {
            if (auto kv = KeyValue(lines[i]); kv && Same(kv->first, key)) {
                // A window saves every column as it closes: a line that already reads so is
                // left alone, as each rewrite waits for the disk.
                if (value && lines[i] == newLine)
                    return true;
                if (value)
                    lines[i] = newLine;
                else
                    lines.removeAt(i);
                done = true;
                break;
            }
        }
        if (!done && !value)
            return false;
        if (!done && value) {
            int at = sectionEnd;
            while (at > sectionStart + 1 && lines[at - 1].trimmed().isEmpty())
                --at;
            lines.insert(at, newLine);
        }
    } else if (value) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << "[" + section + "]" << newLine;
    } else {
        return false;
    }

    QSaveFile file(m_Path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write((lines.join('\n') + '\n').toUtf8());
    g_Parsed.erase(m_Path);
    return file.commit();
}
