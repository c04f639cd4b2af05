#include "keldra/util/inifile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <mutex>
#include <optional>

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

std::optional<QString> Lookup(const QString& path, const QString& section, const QString& key) {
    bool inSection = false;
    for (const QString& line : ReadLines(path)) {
        if (auto name = SectionName(line)) {
            inSection = Same(*name, section);
            continue;
        }
        if (!inSection)
            continue;
        if (auto kv = KeyValue(line); kv && Same(kv->first, key)) {
            QString value = kv->second;
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return std::nullopt;
}
} // namespace

IniFile::IniFile(QString path) : m_Path(std::move(path)) {}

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
    QStringList lines = ReadLines(m_Path);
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
    return file.commit();
}
