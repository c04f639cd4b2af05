#pragma once

#include <QString>
#include <utility>

// One text of the language file: its number, a short name (column profiles use it)
// and the text shown to the user. Id 0 stands for "no such text".
struct Translated {
    Translated() = default;
    Translated(int id, QString name, QString text) : id(id), name(std::move(name)), text(std::move(text)) {}
    Translated(const Translated&) = default;
    Translated& operator=(const Translated&) = default;
    virtual ~Translated() = default;

    int id = 0;
    QString name;
    QString text;
};

// A string that also carries the process-wide table of user-interface texts, looked
// up by number. The table is loaded from the language file at start.
class CMiString {
public:
    CMiString() = default;
    CMiString(const QString& text) : m_Text(text) {}
    CMiString(const CMiString&) = default;
    ~CMiString() = default;
    CMiString& operator=(const CMiString&) = default;
    CMiString& operator=(const QString& text) {
        m_Text = text;
        return *this;
    }

    const QString& Text() const { return m_Text; }
    operator const QString&() const { return m_Text; }

    // Replaces the table with the records of the file. False, with the table empty,
    // when the file is empty or cannot be read; a read failure is also reported.
    static bool LoadFromFile(const QString& path);

    // The text of id: empty for id 0, else the loaded text, else defaultText when one is
    // given (nothing is stored then), else "String id= <id>", which is stored for the id.
    static QString GetLangString(int id, const char* defaultText = nullptr);
    static QString GetLangString(int id, const QString& defaultText);

    // Holds GetLangString(id) and returns it.
    const QString& LoadLangString(int id);

    // A copy of the record of id; an empty record (id 0) when there is none.
    static Translated GetTranslated(int id);

private:
    QString m_Text;
};
