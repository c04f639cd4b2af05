/*
 * Checks that a numeric setting id is routed to its own place, either a key in one of two INI
 * files or a row in the settings store, and that reading applies the right default and special
 * rules. The fixture gives each test a fresh in-memory store and deletes both INI files before and
 * after it. One table lists place and default per id and drives the tests that cover the settings
 * as a whole. Tests prepare or inspect the INI files directly, so a fault in the settings
 * functions cannot hide itself. Messages to the user land in a prompter shared between tests,
 * which is cleared before each one.
 */
#include "keldra/util/generalsettings.h"
#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"
#include "keldra/util/textexception.h"
#include "tests/support/recordingprompter.h"

#include <QFile>
#include <gtest/gtest.h>
#include <map>

// Stands in for the connection's GENERALSETTING rows, so that these tests check only
// where each id goes; the SQL of the rows is tested with the connection.
class FakeSettingsStore : public GeneralSettingsStore {
public:
    // Only reports the flag; the two methods below work even when it is false, so the functions
    // under test must ask first.
    bool IsOpen() const override { return open; }
    // Looks up with find rather than the index operator, which would add an empty row and spoil
    // the checks that reading stores nothing.
    QString GetValueGeneralSettings(unsigned int id, const QString& def) override {
        if (failing)
            return "-1";
        const auto it = rows.find(id);
        return it != rows.end() ? it->second : def;
    }
    // Returns true for an updated row and false for a new one, which SetValueGeneralSettings
    // passes on as 1 and 0.
    bool SetValueGeneralSettings(unsigned int id, const QString& value) override {
        const bool existed = rows.count(id) > 0;
        rows[id] = value;
        return existed;
    }
    bool open = true;
    bool failing = false;
    std::map<unsigned int, QString> rows;
};

namespace {
class GeneralSettingsTest : public ::testing::Test {
protected:
    // Cleans up here as well as in TearDown, since an interrupted run may have left its files
    // behind.
    void SetUp() override {
        RemoveFiles();
        TestPrompter().Clear();
    }
    void TearDown() override { RemoveFiles(); }
    static void RemoveFiles() {
        QFile::remove(ConfigFile("QUORLAP.INI"));
        QFile::remove(ConfigFile("Quorlink.INI"));
    }
    // Reads past the settings functions. The marker default tells a missing key from one stored
    // empty. Section names ignore case, so this finds what WriteIni puts under "Settings".
    static QString Ini(const char* file, const char* key) {
        return IniFile(ConfigFile(file)).GetProfileString("SETTINGS", key, "<missing>");
    }
    static void WriteIni(const char* file, const char* key, const QString& value) {
        IniFile(ConfigFile(file)).WriteProfileString("Settings", key, value);
    }
    FakeSettingsStore m_Db;
};

// Key is null exactly when file is null. A new setting needs a row in the table below to be
// covered by the default and round-trip tests.
struct Place {
    unsigned int id;
    const char* file; // null: a database row
    const char* key;
    const char* initial;
};

// Every setting: where it lives and what it reads while never stored.
const Place Settings[] = {
    {1, nullptr, nullptr, "5"},
    {2, nullptr, nullptr, "10"},
    {3, nullptr, nullptr, "0"},
    {4, nullptr, nullptr, "0"},
    {5, nullptr, nullptr, "2"},
    {6, "QUORLAP.INI", "NUMBEROFROWINPRINTOUT", "20"},
    {7, nullptr, nullptr, "1"},
    {8, nullptr, nullptr, "1"},
    {9, "QUORLAP.INI", "LOGOPATH", ""},
    {10, nullptr, nullptr, "0"},
    {11, "QUORLAP.INI", "PRINT_AFTERFINISH", "1"},
    {12, "QUORLAP.INI", "PRINTPROPERTY", "0"},
    {13, "QUORLAP.INI", "CLOSEDIALOGFINISH", "1"},
    {14, nullptr, nullptr, "0"},
    {15, "QUORLAP.INI", "PRINTSTARTLISTAFTERNEW", "1"},
    {16, "QUORLAP.INI", "SHOW_SPEED_OR_TIME", "1"},
    {17, "QUORLAP.INI", "SHOWBIGICON", "1"},
    {18, "QUORLAP.INI", "SHOWALLACTIVITY", "0"},
    {19, nullptr, nullptr, "20"},
    {20, nullptr, nullptr, "0"},
    {21, nullptr, nullptr, "600"},
    {22, "QUORLAP.INI", "SPLITSCREEN", "0"},
    {23, "QUORLAP.INI", "SHOWTREE_SCHEMA", "0"},
    {24, "QUORLAP.INI", "DEBUG_ON2", "0"},
    {25, nullptr, nullptr, "0"},
    {26, nullptr, nullptr, "1"},
    {27, nullptr, nullptr, "0"},
    {28, nullptr, nullptr, "25"},
    {30, nullptr, nullptr, "20000"},
    {31, nullptr, nullptr, "200"},
    {34, nullptr, nullptr, "0"},
    {35, nullptr, nullptr, "1"},
    {37, nullptr, nullptr, "1"},
    {38, nullptr, nullptr, "1"},
    {39, nullptr, nullptr, "0"},
    {40, nullptr, nullptr, "0"},
    {41, nullptr, nullptr, "1"},
    {42, nullptr, nullptr, ""},
    {43, nullptr, nullptr, ""},
    {44, nullptr, nullptr, ""},
    {45, nullptr, nullptr, "0"},
    {46, nullptr, nullptr, "1"},
    {47, nullptr, nullptr, "1"},
    {48, nullptr, nullptr, "1"},
    {49, "QUORLAP.INI", "LANGUAGE1", "sv"},
    {50, "QUORLAP.INI", "LANGUAGE2", "sv"},
    {51, nullptr, nullptr, "0"},
    {52, "QUORLAP.INI", "PRINT_DETERMINATE", "1"},
    {53, nullptr, nullptr, ""},
    {55, "QUORLAP.INI", "FILTER_NAME", ""},
    {56, "QUORLAP.INI", "FILTER_LASTNAME", ""},
    {57, "QUORLAP.INI", "FILTER_LASTCLASS", ""},
    {58, "QUORLAP.INI", "FILTER_CLUB", ""},
    {59, "QUORLAP.INI", "FILTER_LICENSNUMBER", ""},
    {60, "QUORLAP.INI", "FILTER_LASTNUMBER", ""},
    {61, "Quorlink.INI", "BUFFERPASSINGS", "0"},
    {62, "Quorlink.INI", "PASSSINGSACTIVE", "1"},
    {63, nullptr, nullptr, "0"},
    {64, nullptr, nullptr, "0"},
    {65, nullptr, nullptr, "0"},
    {66, "QUORLAP.INI", "GETACTIVITY_LOCAL", "1"},
    {67, "QUORLAP.INI", "DATABASE_NAME", "PASSING"},
    {68, "QUORLAP.INI", "DATABASE_SERVER", "PASSING"},
    {10000, nullptr, nullptr, "0"},
    {10001, nullptr, nullptr, "0"},
    {10002, nullptr, nullptr, "0"},
    {10003, nullptr, nullptr, "0"},
    {10004, nullptr, nullptr, "0"},
    {10005, nullptr, nullptr, "0"},
    {10006, nullptr, nullptr, "0"},
};
} // namespace

// The store hands back the default it is given when it has no row, so this also checks the
// defaults passed to it.
TEST_F(GeneralSettingsTest, NeverStoredSettingsReadTheirDefaultsAndStoreNothing) {
    for (const Place& p : Settings)
        EXPECT_EQ(GetValueFromGeneralSettings(p.id, &m_Db), p.initial) << p.id;
    EXPECT_TRUE(m_Db.rows.empty());
    // Setting 54 is kept out of the table because only the end of its default is checked.
    EXPECT_TRUE(GetValueFromGeneralSettings(54, &m_Db).endsWith("/_export/getregs.php?xml=all"));
}

TEST_F(GeneralSettingsTest, EachSettingIsWrittenToItsOwnPlaceAndReadBack) {
    for (const Place& p : Settings) {
        // The number differs for each id, for example 1000006 for setting 6, so a value that lands
        // under another setting's key is noticed. Setting 49 reads back only "en" or "sv" and so
        // gets a real language.
        const QString value = p.id == 49 ? "en" : QString::number(1000000 + p.id);
        SetValueGeneralSettings(p.id, value, &m_Db);
        if (p.file) {
            EXPECT_EQ(Ini(p.file, p.key), value) << p.id;
            // An INI setting must not leave a copy in the database as well.
            EXPECT_EQ(m_Db.rows.count(p.id), 0u) << p.id;
        } else {
            // If the write went elsewhere, the index operator creates an empty row here and the
            // comparison fails.
            EXPECT_EQ(m_Db.rows[p.id], value) << p.id;
        }
        // LANGUAGE2 only takes "en" or "sv".
        const QString expected = p.id == 50 ? "sv" : value;
        EXPECT_EQ(GetValueFromGeneralSettings(p.id, &m_Db), expected) << p.id;
    }
}

// A null store is enough for ids kept in an INI file. Setting 61 also shows that the two files are
// kept apart.
TEST_F(GeneralSettingsTest, IniSettingsNeedNoConnection) {
    SetValueGeneralSettings(61, 1, nullptr);
    EXPECT_EQ(Ini("Quorlink.INI", "BUFFERPASSINGS"), "1");
    EXPECT_EQ(Ini("QUORLAP.INI", "BUFFERPASSINGS"), "<missing>");
    EXPECT_TRUE(GetBoolValueFromGeneralSettings(61, nullptr));
    EXPECT_EQ(GetIntValueFromGeneralSettings(6, nullptr), 20);
}

TEST_F(GeneralSettingsTest, IniIntsTakeTheLeadingNumber) {
    // A stored empty text reads 0, not the default 20, which is for a missing key. The key is
    // written in lower case to show that its case does not matter.
    struct Case {
        const char* stored;
        const char* read;
    } cases[] = {{"12x", "12"}, {"abc", "0"}, {"", "0"}, {"-3", "-3"}};
    for (const Case& c : cases) {
        WriteIni("QUORLAP.INI", "numberofrowinprintout", c.stored);
        EXPECT_EQ(GetValueFromGeneralSettings(6, nullptr), c.read) << c.stored;
    }
}

TEST_F(GeneralSettingsTest, SpecialReadingRules) {
    // The two language settings give "en" only for exactly that text and "sv" for anything else
    // tried here, "EN" included. The logo path "/a.p" reads as empty, while the longer "/a.png" is
    // kept.
    struct Case {
        unsigned int id;
        const char* stored; // null: key missing
        const char* read;
    } cases[] = {
        {9, "/a.p", ""},  {9, "/a.png", "/a.png"}, {9, nullptr, ""},    {49, "de", "sv"},
        {49, "en", "en"}, {49, "EN", "sv"},        {50, nullptr, "sv"}, {50, "en", "en"},
        {50, "", "sv"},   {67, "RACES", "RACES"},  {68, "db1", "db1"},
    };
    for (const Case& c : cases) {
        // Without this, a row with a missing key would find the value the previous row stored.
        RemoveFiles();
        // The result is used without a check against the end, so each id in the cases must stand
        // in Settings with an INI file.
        const Place& p = *std::find_if(std::begin(Settings), std::end(Settings),
                                       [&](const Place& s) { return s.id == c.id; });
        if (c.stored)
            WriteIni(p.file, p.key, c.stored);
        EXPECT_EQ(GetValueFromGeneralSettings(c.id, nullptr), c.read)
            << c.id << " " << (c.stored ? c.stored : "-");
    }
}

// Reading has a side effect here: an empty name is replaced in the file as well as in the result.
// For setting 68 the test stores no key at all, yet it is in the file after the read.
TEST_F(GeneralSettingsTest, EmptyDatabaseNameIsRewrittenToPassing) {
    WriteIni("QUORLAP.INI", "DATABASE_NAME", "");
    EXPECT_EQ(GetValueFromGeneralSettings(67, nullptr), "PASSING");
    EXPECT_EQ(Ini("QUORLAP.INI", "DATABASE_NAME"), "PASSING");
    EXPECT_EQ(GetValueFromGeneralSettings(68, nullptr), "PASSING");
    EXPECT_EQ(Ini("QUORLAP.INI", "DATABASE_SERVER"), "PASSING");
    EXPECT_EQ(GetDefaultValueFromGeneralSettings(67), "PASSING");
    EXPECT_EQ(GetDefaultValueFromGeneralSettings(68), "PASSING");
}

TEST_F(GeneralSettingsTest, HeatEndDelayBelowFiveReadsZero) {
    // The limit lies between 4 and 5. Negative numbers and text without a number also end up as 0.
    struct Case {
        const char* stored;
        const char* read;
    } cases[] = {{"3", "0"}, {"4", "0"}, {"5", "5"}, {"120", "120"}, {"-1", "0"}, {"x", "0"}};
    for (const Case& c : cases) {
        m_Db.rows[40] = c.stored;
        EXPECT_EQ(GetValueFromGeneralSettings(40, &m_Db), c.read) << c.stored;
    }
    m_Db.rows[3] = "3";
    EXPECT_EQ(GetValueFromGeneralSettings(3, &m_Db), "3") << "only setting 40 has the rule";
}

TEST_F(GeneralSettingsTest, IntAndBoolReadings) {
    // A flag is on only for numbers above zero, so -1 counts as off even though it is not zero.
    // This matters because -1 is also what a failed database read gives. The same texts go through
    // a database setting and an INI setting, which must agree.
    struct Case {
        const char* stored;
        int number;
        bool flag;
    } cases[] = {{"2", 2, true},    {"1", 1, true},    {"0", 0, false},
                 {"-1", -1, false}, {"abc", 0, false}, {"7 laps", 7, true}};
    for (const Case& c : cases) {
        m_Db.rows[27] = c.stored;
        EXPECT_EQ(GetIntValueFromGeneralSettings(27, &m_Db), c.number) << c.stored;
        EXPECT_EQ(GetBoolValueFromGeneralSettings(27, &m_Db), c.flag) << c.stored;
        WriteIni("QUORLAP.INI", "SHOWBIGICON", c.stored);
        EXPECT_EQ(GetBoolValueFromGeneralSettings(17, nullptr), c.flag) << c.stored;
    }
}

TEST_F(GeneralSettingsTest, DatabaseErrorReadsMinusOne) {
    m_Db.failing = true;
    // The error value comes through as it is; the default 20000 would hide the failure.
    EXPECT_EQ(GetValueFromGeneralSettings(30, &m_Db), "-1");
}

TEST_F(GeneralSettingsTest, WriteResults) {
    // Zero means that a row was added, not that the write failed. A successful INI write gives a
    // nonzero result, so the two kinds of setting cannot be judged by one test for zero.
    EXPECT_EQ(SetValueGeneralSettings(21, "30", &m_Db), 0) << "a new row";
    EXPECT_EQ(SetValueGeneralSettings(21, 45, &m_Db), 1) << "an updated row";
    EXPECT_EQ(m_Db.rows[21], "45");
    EXPECT_NE(SetValueGeneralSettings(12, 1, nullptr), 0);
}

TEST_F(GeneralSettingsTest, DatabaseSettingsNeedAnOpenConnection) {
    m_Db.open = false;
    // The casts give both entries one type, without which the list would not compile. No store and
    // a closed store must behave alike.
    for (GeneralSettingsStore* db :
         {static_cast<GeneralSettingsStore*>(nullptr), static_cast<GeneralSettingsStore*>(&m_Db)}) {
        try {
            GetValueFromGeneralSettings(7, db);
            ADD_FAILURE() << "read without a connection";
        } catch (const TextException& e) {
            EXPECT_EQ(e.text(), "Can't get value");
        }
        // Callers that treat an unreadable setting as off get 0 instead of the throw.
        EXPECT_EQ(GetIntValueFromGeneralSettingsOrZero(7, db), 0);
        try {
            SetValueGeneralSettings(7, "0", db);
            ADD_FAILURE() << "write without a connection";
        } catch (const TextException& e) {
            EXPECT_EQ(e.text(), "Can't set value");
        }
    }
    // The fake accepts writes while closed, so empty rows prove that the connection was checked
    // before the write.
    EXPECT_TRUE(m_Db.rows.empty());
    // A missing connection is only thrown; the prompter is kept for ids that do not exist.
    EXPECT_TRUE(TestPrompter().Texts().isEmpty());
}

TEST_F(GeneralSettingsTest, IdsThatAreNoSettingsAreReportedAndThrown) {
    // These are the gaps inside the two ranges of ids and the numbers just outside their ends.
    for (unsigned int id : {0u, 29u, 32u, 33u, 36u, 69u, 9999u, 10007u}) {
        TestPrompter().Clear();
        try {
            GetValueFromGeneralSettings(id, &m_Db);
            ADD_FAILURE() << id;
        } catch (const TextException& e) {
            EXPECT_EQ(e.text(), "Can't get setting");
        }
        try {
            SetValueGeneralSettings(id, 1, &m_Db);
            ADD_FAILURE() << id;
        } catch (const TextException& e) {
            EXPECT_EQ(e.text(), "Can't set setting");
        }
        // Each call reports to the prompter once and also throws. The list is compared whole, so
        // an extra message or another order fails too; that is why it is cleared for each id.
        EXPECT_EQ(TestPrompter().Texts(), QStringList({QString("Can't get setting for id%1").arg(id),
                                                       QString("Can't set setting for id%1").arg(id)}));
    }
    EXPECT_TRUE(m_Db.rows.empty());
}
