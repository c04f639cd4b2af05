/*
 * Checks how language files are parsed into numbered texts and how the loaded table answers
 * lookups. The parser tests compare records straight from bytes, while the fixture tests write a
 * file, load it and query the table. That table is shared by the whole process, so each fixture
 * test loads what it needs and teardown empties it again. The last tests read the shipped files
 * and switch language through the user's setting.
 */
#include "keldra/util/cmistring.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/languagefile.h"
#include "keldra/util/paths.h"
#include "tests/support/recordingprompter.h"
#include "tests/support/tempdir.h"

#include <QFile>
#include <gtest/gtest.h>
#include <set>

namespace {
struct Record {
    int id;
    const char* name;
    const char* text;
};

void ExpectRecords(const QByteArray& bytes, std::initializer_list<Record> expected) {
    const std::vector<Translated> got = ParseLanguageFile(bytes);
    // Stops this helper when the counts differ, so that the loop below never indexes past the
    // parsed records.
    ASSERT_EQ(got.size(), expected.size()) << bytes.toStdString();
    size_t i = 0;
    for (const Record& r : expected) {
        EXPECT_EQ(got[i].id, r.id);
        EXPECT_EQ(got[i].name, QString::fromUtf8(r.name));
        EXPECT_EQ(got[i].text, QString::fromUtf8(r.text));
        ++i;
    }
}

class LanguageTest : public ::testing::Test {
protected:
    // The prompter serves the whole run; clearing it lets a test count only its own messages.
    void SetUp() override { TestPrompter().Clear(); }
    void TearDown() override {
        // Leave an empty table behind for the other tests.
        m_Dir.Write("none.lang", "0,x,\"\"\r\n");
        // Id 0 ends the parsing at the first record, so this load succeeds and leaves no texts.
        CMiString::LoadFromFile(m_Dir.File("none.lang"));
    }
    bool Load(const QByteArray& bytes) {
        m_Dir.Write("t.lang", bytes);
        return CMiString::LoadFromFile(m_Dir.File("t.lang"));
    }
    TempDir m_Dir;
};
} // namespace

TEST(LanguageFile, ReadsRecordsWithCrLfOrLfLineEnds) {
    for (const char* end : {"\r\n", "\n"}) {
        const QByteArray e(end);
        // The third record shows that commas and quotes inside a text do not end it: only the
        // quote before the line end does.
        ExpectRecords("165,LostConnection,\"Lost connection to database.\"" + e + "12,,\"\"" + e +
                          "7,Mixed,\"a, \"quoted\", b\"" + e,
                      {{165, "LostConnection", "Lost connection to database."},
                       {12, "", ""},
                       {7, "Mixed", "a, \"quoted\", b"}});
    }
}

TEST(LanguageFile, StopsAtIdZeroNonNumberOrMissingLineEnd) {
    ExpectRecords("0,Zero,\"x\"\r\n5,Five,\"y\"\r\n", {});
    // An id that is not a number ends the list as id 0 does: record 5 is kept and the valid record
    // 6 is never reached.
    ExpectRecords("5,Five,\"y\"\r\nabc,Bad,\"z\"\r\n6,Six,\"w\"\r\n", {{5, "Five", "y"}});
    // A record counts only once its line end is there, so a file cut off in its last line loses
    // that record.
    ExpectRecords("5,Five,\"y\"\r\n6,Six,\"no line end\"", {{5, "Five", "y"}});
    ExpectRecords("5,NoTextField\r\n", {});
    // Blank lines between records are skipped over.
    ExpectRecords("5,Five,\"y\"\r\n\r\n6,Six,\"w\"\r\n", {{5, "Five", "y"}, {6, "Six", "w"}});
}

TEST(LanguageFile, NameEndedByQuoteKeepsWholeText) {
    // The quote that ends the name also opens the text. With no comma to step over, the text must
    // still start at its first letter.
    ExpectRecords("9,Name\"Text\"\n", {{9, "Name", "Text"}});
}

TEST(LanguageFile, DecodesWindows1252) {
    // Bytes 80, 93 and 94 are the euro sign and curly quotes in Windows-1252 but control
    // characters in Latin-1, so they tell the two encodings apart.
    ExpectRecords("468,Mall,\"Ny T\xe4vlingsmall \x80 \x93ok\x94\"\r\n",
                  {{468, "Mall", "Ny T\u00e4vlingsmall \u20ac \u201cok\u201d"}});
}

TEST_F(LanguageTest, LoadReplacesTableAndFirstRecordOfAnIdWins) {
    ASSERT_TRUE(Load("1,A,\"old\"\r\n2,B,\"two\"\r\n"));
    ASSERT_TRUE(Load("1,First,\"one\"\r\n1,Second,\"uno\"\r\n"));
    EXPECT_EQ(CMiString::GetLangString(1), "one");
    EXPECT_EQ(CMiString::GetTranslated(1).name, "First");
    // Id 2 came only from the first load, so an id of 0, the sign of a missing record, proves that
    // loading replaces rather than merges.
    EXPECT_EQ(CMiString::GetTranslated(2).id, 0);
}

TEST_F(LanguageTest, FileWhoseFirstIdIsZeroLoadsNothing) {
    // Success here means that the file had content to read, not that any text was taken from it.
    EXPECT_TRUE(Load("0,Zero,\"x\"\r\n5,Five,\"y\"\r\n"));
    EXPECT_EQ(CMiString::GetTranslated(5).id, 0);
}

TEST_F(LanguageTest, UnreadableFileIsReportedAsFailure) {
    ASSERT_TRUE(Load("1,A,\"one\"\r\n"));
    EXPECT_FALSE(CMiString::LoadFromFile(m_Dir.File("missing.lang")));
    // Exactly one message is expected, and the check also guards the index below.
    ASSERT_EQ(TestPrompter().Texts().size(), 1);
    EXPECT_TRUE(TestPrompter().Texts()[0].contains("missing.lang"));
    EXPECT_EQ(CMiString::GetTranslated(1).id, 0) << "a failed load leaves no stale texts";
}

TEST_F(LanguageTest, EmptyFileIsFalse) {
    EXPECT_FALSE(Load(""));
}

TEST_F(LanguageTest, MissingTextFallsBack) {
    ASSERT_TRUE(Load("1,A,\"one\"\r\n"));
    // Id 0 gives an empty text even when the caller passes a default.
    EXPECT_EQ(CMiString::GetLangString(0, "zero"), "");
    EXPECT_EQ(CMiString::GetLangString(1, "default"), "one");

    EXPECT_EQ(CMiString::GetLangString(165, "Lost connection to database."), "Lost connection to database.");
    EXPECT_EQ(CMiString::GetTranslated(165).id, 0) << "a default is not stored";
    // A null string passed as the default differs from leaving the argument out, which gives the
    // "String id=" text below.
    EXPECT_EQ(CMiString::GetLangString(166, QString()), "") << "an empty default is still a default";

    // Without a default the made-up text is stored under its id, which is why the later default
    // for 42 no longer has an effect.
    EXPECT_EQ(CMiString::GetLangString(42), "String id= 42");
    const Translated stored = CMiString::GetTranslated(42);
    EXPECT_EQ(stored.id, 42);
    EXPECT_EQ(stored.name, "");
    EXPECT_EQ(CMiString::GetLangString(42, "later default"), "String id= 42");
}

TEST_F(LanguageTest, LoadLangStringHoldsTheText) {
    ASSERT_TRUE(Load("3,C,\"three\"\r\n"));
    CMiString s("before");
    EXPECT_EQ(s.LoadLangString(3), "three");
    EXPECT_EQ(static_cast<const QString&>(s), "three");
    CMiString copy = s;
    // Assigning to the copy must leave the original's text alone.
    copy = QString("other");
    EXPECT_EQ(s.Text(), "three");
    EXPECT_EQ(copy.Text(), "other");
}

// Every shipped language holds the same numbers, every line is a record, and the
// texts that callers also carry as defaults match them in English.
TEST_F(LanguageTest, ShippedFilesAreComplete) {
    std::set<int> ids[2];
    int i = 0;
    for (const char* language : {"en", "sv"}) {
        QFile file(LanguageFilePath(language));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray bytes = file.readAll();
        const auto records = ParseLanguageFile(bytes);
        // Parsing stops at the first bad line, so fewer records than line ends would reveal a
        // broken line anywhere before the last.
        EXPECT_EQ(qsizetype(records.size()), bytes.count("\r\n")) << language;
        for (const auto& r : records)
            EXPECT_TRUE(ids[i].insert(r.id).second) << language << " repeats " << r.id;
        ++i;
    }
    // Comparing the sets catches a text added to one language but not to the other.
    EXPECT_EQ(ids[0], ids[1]);

    ASSERT_TRUE(CMiString::LoadFromFile(LanguageFilePath("en")));
    EXPECT_EQ(CMiString::GetLangString(165), "Lost connection to database.");
    EXPECT_EQ(CMiString::GetLangString(663), "Db upgrade from %ld to %ld.");
    EXPECT_EQ(CMiString::GetLangString(434), "Position");
}

TEST_F(LanguageTest, UserLanguageFollowsSettingFortyNine) {
    // Removing the settings file makes the first load use the default language, whatever was set
    // before.
    QFile::remove(ConfigFile(GeneralSettings::QuorlapIni));
    ASSERT_TRUE(LoadUserLanguage()); // "sv" when unset
    EXPECT_EQ(CMiString::GetLangString(468), "Ny T\u00e4vlingsmall");
    SetValueGeneralSettings(49, "en", nullptr);
    ASSERT_TRUE(LoadUserLanguage());
    EXPECT_EQ(CMiString::GetLangString(468), "New race template");
    QFile::remove(ConfigFile(GeneralSettings::QuorlapIni));
}
