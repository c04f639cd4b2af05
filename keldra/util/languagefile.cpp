/*
 * Turns the bytes of a language file into records and loads the user's language. Parsing works on
 * the raw bytes and decodes just the name and text it has cut out, since the separators are plain
 * ASCII. LoadUserLanguage joins the language setting, the file path and the loader.
 */
#include "keldra/util/languagefile.h"

#include "keldra/util/generalsettings.h"
#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"

namespace {
// 0x80-0x9F of Windows-1252; the rest of the code page is Latin-1. Unused bytes map
// to themselves, as the platform's converter does.
constexpr char16_t High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                               0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

qsizetype NameEnd(const QByteArray& bytes, qsizetype from) {
    for (qsizetype i = from; i < bytes.size(); ++i)
        if (bytes[i] == ',' || bytes[i] == '"')
            return i;
    return -1;
}
} // namespace

QString DecodeWindows1252(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // The unsigned copy matters, as a plain char may be negative and miss the range: 0x80
        // becomes U+20AC through the table, 0xE5 stays U+00E5.
        text += QChar(b >= 0x80 && b < 0xA0 ? High[b - 0x80] : char16_t(b));
    }
    return text;
}

std::vector<Translated> ParseLanguageFile(const QByteArray& bytes) {
    std::vector<Translated> records;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype comma = bytes.indexOf(',', pos);
        if (comma < 0)
            break;
        const int id = IniFile::LeadingInt(QString::fromLatin1(bytes.mid(pos, comma - pos)));
        if (id == 0)
            break;
        const qsizetype nameEnd = NameEnd(bytes, comma + 1);
        if (nameEnd < 0)
            break;
        const qsizetype lineEnd = bytes.indexOf('\n', nameEnd);
        if (lineEnd < 0)
            break;
        // For 7,OK,"Yes" with CR LF, the start skips the comma and the opening quote, and the end
        // drops the CR before the closing quote, leaving Yes. One quote goes at either end, so
        // inner quotes stay.
        qsizetype start = nameEnd;
        if (bytes[start] == ',')
            ++start;
        if (start < lineEnd && bytes[start] == '"')
            ++start;
        qsizetype end = lineEnd;
        if (end > start && bytes[end - 1] == '\r')
            --end;
        if (end > start && bytes[end - 1] == '"')
            --end;
        records.emplace_back(id, DecodeWindows1252(bytes.mid(comma + 1, nameEnd - comma - 1)),
                             DecodeWindows1252(bytes.mid(start, end - start)));
        pos = lineEnd + 1;
    }
    return records;
}

QString LanguageFilePath(const QString& language) {
    return InstallFolder() + "/" + language + ".lang";
}

bool LoadUserLanguage() {
    // Setting 49 lives in an INI file, so no database is needed and null will do.
    return CMiString::LoadFromFile(LanguageFilePath(GetValueFromGeneralSettings(49, nullptr)));
}
