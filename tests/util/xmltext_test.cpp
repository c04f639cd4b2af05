#include "keldra/util/xmltext.h"
#include "tests/support/tempdir.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <tinyxml.h>
#include <unistd.h>

namespace {
// The bytes end right before a page that cannot be read: a read past them faults.
class GuardedText {
public:
    explicit GuardedText(const std::string& bytes) : m_Page(sysconf(_SC_PAGESIZE)) {
        m_Memory = static_cast<char*>(
            mmap(nullptr, 2 * m_Page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(m_Memory + m_Page, m_Page, PROT_NONE);
        m_Text = m_Memory + m_Page - bytes.size();
        std::memcpy(m_Text, bytes.data(), bytes.size());
    }
    ~GuardedText() { munmap(m_Memory, 2 * m_Page); }
    const char* Text() const { return m_Text; }

private:
    long m_Page;
    char* m_Memory = nullptr;
    char* m_Text = nullptr;
};

// Texts from a peer or a file that end inside a character of two, three or four bytes, in each
// place the parser reads one.
const char* const kCutTexts[] = {
    "<a>\xC3",
    "<a>x\xE2",
    "<\xEC",
    "<a b='\xEC",
    "<a>&\xF0",
    "<a \xF0",
    "<a>x</a>\xEC",
    "<!--\xE2",
    "<?xml version='1.0'?><root>\xC3",
    "<Events>\n  <Event>\n>\xAE\xAE\"?>\n<Ev\xEC",
};

void Parse(const char* text) {
    TiXmlDocument document;
    document.Parse(text, nullptr, TIXML_ENCODING_UTF8);
}
} // namespace

TEST(XmlTextDeathTest, WithoutRoomTheParserReadsPastACutCharacter) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string text = std::string("<a>\xC3") + '\0';
    EXPECT_DEATH(Parse(GuardedText(text).Text()), "");
}

// With the padding no read reaches the guard page, wherever the text is cut.
TEST(XmlText, PaddedTextStopsTheParserAtItsEnd) {
    for (const char* cut : kCutTexts) {
        SCOPED_TRACE(cut);
        Parse(GuardedText(PaddedXmlText(cut) + '\0').Text());
    }
}

TEST(XmlText, ParsesUtf8AndReportsWhatIsNotXml) {
    TiXmlDocument document;
    ASSERT_TRUE(ParseXmlText(document, "<root><DBN>\xC3\x85sa</DBN></root>"));
    EXPECT_STREQ(document.FirstChildElement("root")->FirstChildElement("DBN")->GetText(), "\xC3\x85sa");
    for (const char* bad : {"", "<root>", "<a>\xC3", "not xml"}) {
        TiXmlDocument other;
        EXPECT_FALSE(ParseXmlText(other, bad)) << bad;
        EXPECT_TRUE(other.Error()) << bad;
    }
}

// A file reads as the library's own LoadFile reads it: line ends, errors and all.
TEST(XmlText, FilesReadAsTheLibraryReadsThem) {
    TempDir dir;
    const char* const files[] = {
        "<a>x\r\ny\rz\n</a>", "<a>\xC3\x85", "", "\xEF\xBB\xBF<a b='1'>t</a>", "<a>x</a><b>",
    };
    int n = 0;
    for (const char* bytes : files) {
        const QString name = QStringLiteral("f%1.xml").arg(++n);
        dir.Write(name, bytes);
        TiXmlDocument ours, theirs;
        const bool read = LoadXmlFile(ours, dir.File(name));
        EXPECT_EQ(read, theirs.LoadFile(dir.File(name).toLocal8Bit().constData(), TIXML_ENCODING_UTF8))
            << bytes;
        EXPECT_STREQ(ours.ErrorDesc(), theirs.ErrorDesc()) << bytes;
        const TiXmlElement* a = ours.FirstChildElement("a");
        const TiXmlElement* b = theirs.FirstChildElement("a");
        ASSERT_EQ(!a, !b) << bytes;
        if (a && a->GetText())
            EXPECT_STREQ(a->GetText(), b->GetText()) << bytes;
    }
    TiXmlDocument missing, theirs;
    EXPECT_FALSE(LoadXmlFile(missing, dir.File("none.xml")));
    theirs.LoadFile(dir.File("none.xml").toLocal8Bit().constData());
    EXPECT_STREQ(missing.ErrorDesc(), theirs.ErrorDesc());
}
