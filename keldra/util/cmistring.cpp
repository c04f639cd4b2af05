/*
 * Keeps the table of user-interface texts, which LoadFromFile fills and the lookups read by number
 * under one mutex. Loading clears the table first, so lookups made before it ends, or after it
 * fails, get the default or placeholder text. The lookups return copies, so no caller holds a
 * reference into the table.
 */
#include "keldra/util/cmistring.h"

#include "keldra/util/debuglog.h"
#include "keldra/util/languagefile.h"
#include "keldra/util/prompter.h"

#include <QFile>
#include <map>
#include <mutex>

namespace {
// Loaded on the window thread at start; the lock only keeps a late lookup from
// another thread from tearing the map.
std::mutex g_Mutex;
std::map<int, Translated> g_Loadstring;

bool Fail(const QString& text) {
    OutPutErrorToDebugFile("debug.txt", LogSourceName(__FILE__), __LINE__, text, 0);
    KMessageBox(text, MessageBox::MB_OK | MessageBox::MB_ICONERROR);
    return false;
}
} // namespace

bool CMiString::LoadFromFile(const QString& path) {
    {
        // The inner scope frees the lock before Fail can open its box. The mutex is not recursive,
        // so a lookup from this thread while the box is open would otherwise deadlock.
        std::lock_guard lock(g_Mutex);
        g_Loadstring.clear();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("Can't read the language file %1: %2").arg(path, file.errorString()));
    if (file.size() == 0)
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Fail(QStringLiteral("Can't read the language file %1: %2").arg(path, file.errorString()));

    std::vector<Translated> records = ParseLanguageFile(bytes);
    std::lock_guard lock(g_Mutex);
    for (Translated& record : records)
        g_Loadstring.try_emplace(record.id, std::move(record)); // the first record of an id wins
    return true;
}

QString CMiString::GetLangString(int id, const char* defaultText) {
    if (id == 0)
        return QString();
    std::lock_guard lock(g_Mutex);
    if (const auto it = g_Loadstring.find(id); it != g_Loadstring.end())
        return it->second.text;
    if (defaultText)
        return QString::fromUtf8(defaultText);
    // Stored, so that the next question for the id finds it.
    const QString text = QStringLiteral("String id= %1").arg(id);
    // From now on this placeholder also wins over a default text given in a later call for the id.
    g_Loadstring.try_emplace(id, id, QString(), text);
    return text;
}

QString CMiString::GetLangString(int id, const QString& defaultText) {
    // constData is never null, so even an empty default counts as given and no placeholder is
    // stored. The temporary bytes live until the call returns.
    return GetLangString(id, defaultText.toUtf8().constData());
}

const QString& CMiString::LoadLangString(int id) {
    m_Text = GetLangString(id);
    return m_Text;
}

Translated CMiString::GetTranslated(int id) {
    if (id == 0)
        return Translated();
    std::lock_guard lock(g_Mutex);
    const auto it = g_Loadstring.find(id);
    return it != g_Loadstring.end() ? it->second : Translated();
}
