/*
 * Resolves a setting number through one sorted table to its place, then reads or writes it in the
 * store handed in or in one of two INI files. The text getter does the work: it finds the row and
 * passes it to ReadDatabase or ReadIni, which supply the built-in default and apply the special
 * rules of a few ids. The number and bool getters parse that text, so those rules hold for them
 * too. Nothing is cached here; each call goes to the setting's place again.
 */
#include "keldra/util/generalsettings.h"

#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"
#include "keldra/util/prompter.h"
#include "keldra/util/textexception.h"

#include <algorithm>
#include <iterator>

namespace {

enum class Place { Database, QuorlapIni, QuorlinkIni };
enum class Kind { Text, Int };

// The kind matters for INI reads alone: a database value passes through as text, and a write
// stores the text whatever the kind.
struct Setting {
    unsigned int id;
    Place place;
    Kind kind;           // how an INI value is read
    const char* key;     // INI key; null for database rows
    const char* initial; // built-in default, as text
};

constexpr Place DB = Place::Database;
constexpr Place INI = Place::QuorlapIni;
constexpr Place INI2 = Place::QuorlinkIni;
constexpr Kind T = Kind::Text;
constexpr Kind I = Kind::Int;

// Where the registration feed lives is a deployment choice; the path is fixed.
constexpr const char* RegistrationFeed = "localhost/_export/getregs.php?xml=all";

// Sorted by id.
constexpr Setting Table[] = {
    {1, DB, T, nullptr, "5"},
    {2, DB, T, nullptr, "10"},
    {3, DB, T, nullptr, "0"},
    {4, DB, T, nullptr, "0"},
    {5, DB, T, nullptr, "2"},
    {6, INI, I, "NUMBEROFROWINPRINTOUT", "20"},
    {7, DB, T, nullptr, "1"},
    {8, DB, T, nullptr, "1"},
    {9, INI, T, "LOGOPATH", ""},
    {10, DB, T, nullptr, "0"},
    {11, INI, I, "PRINT_AFTERFINISH", "1"},
    {12, INI, I, "PRINTPROPERTY", "0"},
    {13, INI, I, "CLOSEDIALOGFINISH", "1"},
    {14, DB, T, nullptr, "0"},
    {15, INI, I, "PRINTSTARTLISTAFTERNEW", "1"},
    {16, INI, I, "SHOW_SPEED_OR_TIME", "1"},
    {17, INI, I, "SHOWBIGICON", "1"},
    {18, INI, I, "SHOWALLACTIVITY", "0"},
    {19, DB, T, nullptr, "20"},
    {20, DB, T, nullptr, "0"},
    {21, DB, T, nullptr, "600"},
    {22, INI, I, "SPLITSCREEN", "0"},
    {23, INI, I, "SHOWTREE_SCHEMA", "0"},
    {24, INI, I, "DEBUG_ON2", "0"},
    {25, DB, T, nullptr, "0"},
    {26, DB, T, nullptr, "1"},
    {27, DB, T, nullptr, "0"},
    {28, DB, T, nullptr, "25"},
    {30, DB, T, nullptr, "20000"},
    {31, DB, T, nullptr, "200"},
    {34, DB, T, nullptr, "0"},
    {35, DB, T, nullptr, "1"},
    {37, DB, T, nullptr, "1"},
    {38, DB, T, nullptr, "1"},
    {39, DB, T, nullptr, "0"},
    {40, DB, T, nullptr, "0"},
    {41, DB, T, nullptr, "1"},
    {42, DB, T, nullptr, ""},
    {43, DB, T, nullptr, ""},
    {44, DB, T, nullptr, ""},
    {45, DB, T, nullptr, "0"},
    {46, DB, T, nullptr, "1"},
    {47, DB, T, nullptr, "1"},
    {48, DB, T, nullptr, "1"},
    {49, INI, T, "LANGUAGE1", "sv"},
    {50, INI, T, "LANGUAGE2", ""},
    {51, DB, T, nullptr, "0"},
    {52, INI, I, "PRINT_DETERMINATE", "1"},
    {53, DB, T, nullptr, ""},
    {54, DB, T, nullptr, RegistrationFeed},
    {55, INI, T, "FILTER_NAME", ""},
    {56, INI, T, "FILTER_LASTNAME", ""},
    {57, INI, T, "FILTER_LASTCLASS", ""},
    {58, INI, T, "FILTER_CLUB", ""},
    {59, INI, T, "FILTER_LICENSNUMBER", ""},
    {60, INI, T, "FILTER_LASTNUMBER", ""},
    {61, INI2, I, "BUFFERPASSINGS", "0"},
    // Three S in a row: the key as the installations have it.
    {62, INI2, I, "PASSSINGSACTIVE", "1"},
    {63, DB, T, nullptr, "0"},
    {64, DB, T, nullptr, "0"},
    {65, DB, T, nullptr, "0"},
    {66, INI, I, "GETACTIVITY_LOCAL", "1"},
    {67, INI, T, "DATABASE_NAME", "PASSING"},
    {68, INI, T, "DATABASE_SERVER", "PASSING"},
    {10000, DB, T, nullptr, "0"},
    {10001, DB, T, nullptr, "0"},
    {10002, DB, T, nullptr, "0"},
    {10003, DB, T, nullptr, "0"},
    {10004, DB, T, nullptr, "0"},
    {10005, DB, T, nullptr, "0"},
    {10006, DB, T, nullptr, "0"},
};

// Find searches by halving, so a row out of order could be missed. The >= also rejects a number
// listed twice, and as this runs at compile time a bad table stops the build.
constexpr bool Sorted() {
    for (size_t i = 1; i < std::size(Table); ++i)
        if (Table[i - 1].id >= Table[i].id)
            return false;
    return true;
}
static_assert(Sorted(), "the settings table must be sorted by id");

constexpr unsigned int LogoPath = 9;
constexpr unsigned int HeatEndDelay = 40;
constexpr unsigned int Language1 = 49;
constexpr unsigned int Language2 = 50;
constexpr unsigned int DatabaseName = 67;
constexpr unsigned int DatabaseServer = 68;
const QString Passing = QStringLiteral("PASSING");

const Setting* Find(unsigned int id) {
    // lower_bound stops at the first id not below the wanted one, so gaps need the second test: 29
    // lands on 30 and gives null, 10007 runs off the end.
    const auto it = std::lower_bound(std::begin(Table), std::end(Table), id,
                                     [](const Setting& s, unsigned int v) { return s.id < v; });
    return it != std::end(Table) && it->id == id ? &*it : nullptr;
}

IniFile IniFor(Place place) {
    return IniFile(
        ConfigFile(place == Place::QuorlinkIni ? GeneralSettings::QuorlinkIni : GeneralSettings::QuorlapIni));
}

// For setting 40 a number below 5 is returned as "0" while the stored row stays as it is: "4" and
// a text without a number give "0", "5" stays "5".
QString ReadDatabase(const Setting& s, GeneralSettingsStore* db) {
    if (!db || !db->IsOpen())
        throw TextException("Can't get value");
    QString value = db->GetValueGeneralSettings(s.id, QString::fromLatin1(s.initial));
    // A heat must not end a moment after its first finisher.
    if (s.id == HeatEndDelay && IniFile::LeadingInt(value) < 5)
        value = "0";
    return value;
}

QString ReadIni(const Setting& s) {
    IniFile ini = IniFor(s.place);
    const QString section = GeneralSettings::Section;
    const QString key = QString::fromLatin1(s.key);
    switch (s.id) {
    case LogoPath: {
        // Too short to be a path: treat as unset.
        const QString path = ini.GetProfileString(section, key, "1");
        // The fallback "1" is itself too short, so a missing key and a path of up to four
        // characters both give an empty text.
        return path.size() > 4 ? path : QString();
    }
    case Language1:
    case Language2: {
        const QString language = ini.GetProfileString(section, key, QString::fromLatin1(s.initial));
        // The comparison minds case, so "EN" reads as "sv". A missing LANGUAGE2 gives "sv" as
        // well, though its table default is empty.
        return language == "en" || language == "sv" ? language : QStringLiteral("sv");
    }
    case DatabaseName:
    case DatabaseServer: {
        const QString name = ini.GetProfileString(section, key);
        if (!name.isEmpty())
            return name;
        // Reading a missing or empty name also writes the default into the file. The caller gets
        // the default even when that write fails.
        ini.WriteProfileString(section, key, Passing);
        return Passing;
    }
    default:
        break;
    }
    // The number is parsed and turned back into text, so anything after it is lost: "12 rows"
    // reads as "12", "abc" as "0". A missing key gives the table default, 20 for setting 6.
    if (s.kind == Kind::Int)
        return QString::number(ini.GetProfileInt(section, key, QString::fromLatin1(s.initial).toInt()));
    return ini.GetProfileString(section, key, QString::fromLatin1(s.initial));
}

} // namespace

QString GetValueFromGeneralSettings(unsigned int id, GeneralSettingsStore* db) {
    const Setting* s = Find(id);
    if (!s) {
        KMessageBox(QStringLiteral("Can't get setting for id%1").arg(id));
        throw TextException("Can't get setting");
    }
    return s->place == Place::Database ? ReadDatabase(*s, db) : ReadIni(*s);
}

int GetIntValueFromGeneralSettings(unsigned int id, GeneralSettingsStore* db) {
    return IniFile::LeadingInt(GetValueFromGeneralSettings(id, db));
}

// An unknown id still shows the message box before the exception turns into 0. Exceptions of other
// types pass through.
int GetIntValueFromGeneralSettingsOrZero(unsigned int id, GeneralSettingsStore* db) {
    try {
        return GetIntValueFromGeneralSettings(id, db);
    } catch (const TextException&) {
        return 0;
    }
}

bool GetBoolValueFromGeneralSettings(unsigned int id, GeneralSettingsStore* db) {
    return GetIntValueFromGeneralSettings(id, db) > 0;
}

int SetValueGeneralSettings(unsigned int id, const QString& text, GeneralSettingsStore* db) {
    const Setting* s = Find(id);
    if (!s) {
        KMessageBox(QStringLiteral("Can't set setting for id%1").arg(id));
        throw TextException("Can't set setting");
    }
    if (s->place == Place::Database) {
        if (!db || !db->IsOpen())
            throw TextException("Can't set value");
        return db->SetValueGeneralSettings(id, text) ? 1 : 0;
    }
    IniFile ini = IniFor(s->place);
    // The text is not checked against the setting's kind: "abc" stored for a number setting reads
    // back as 0.
    return ini.WriteProfileString(GeneralSettings::Section, QString::fromLatin1(s->key), text) ? 1 : 0;
}

int SetValueGeneralSettings(unsigned int id, int value, GeneralSettingsStore* db) {
    return SetValueGeneralSettings(id, QString::number(value), db);
}

// Answers without opening the store or a file, so it can differ from a read: setting 50 is empty
// here but reads as "sv" when its key is missing.
QString GetDefaultValueFromGeneralSettings(unsigned int id) {
    if (id == DatabaseName || id == DatabaseServer)
        return Passing;
    const Setting* s = Find(id);
    return s ? QString::fromLatin1(s->initial) : QString();
}
