/*
 * Feeds tables of inputs to free formatting and parsing helpers and compares the exact text or
 * numbers that come back. The JSON tests check the output both literally and by decoding it with
 * RapidJSON through a local helper. The tests do not depend on each other; the one state they
 * touch outside their own variables is Qt's default locale, which the speed test changes and puts
 * back.
 */
#include "keldra/util/format.h"
#include "keldra/util/textexception.h"

#include <QLocale>
#include <climits>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <string>

// Minutes appear from 60000 ms up and are not folded into hours: 83456 is 1 min, 23 s and 456 ms,
// while 3600000 reads 60:00:000. INT_MIN needs care with the sign, as its magnitude 2147483648
// does not fit an int.
TEST(TimeFormat, Milliseconds) {
    struct Case {
        int ms;
        const char* expected;
    } cases[] = {
        {0, "--:---"},         {5007, "05:007"},           {999, "00:999"},           {59999, "59:999"},
        {60000, "1:00:000"},   {83456, "1:23:456"},        {3600000, "60:00:000"},    {-1500, "-01:500"},
        {-60001, "-1:00:001"}, {INT_MIN, "-35791:23:648"}, {INT_MAX, "35791:23:647"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeFormat(c.ms), c.expected) << c.ms;
}

TEST(TimeFormat, TextIsReadAsItsLeadingNumber) {
    EXPECT_EQ(TimeFormat(QStringLiteral("83456")), "1:23:456");
    EXPECT_EQ(TimeFormat(QStringLiteral("-1500ms")), "-01:500");
    EXPECT_EQ(TimeFormat(QStringLiteral("none")), "--:---");
    EXPECT_EQ(TimeFormat(QString()), "--:---");
}

TEST(SpeedFormat, KilometresPerHourWithAPoint) {
    // A locale with a decimal comma must not change the text.
    const QLocale previous;
    // The default locale belongs to the whole process, so the old one is saved first. A conversion
    // that followed Swedish rules would give 48,00 and fail.
    QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
    // The speed is length / ms * 3600, times count: 400 over 30000 gives 48.00, and count 2 gives
    // 96.00. Count 0 is taken as one.
    struct Case {
        int length, ms, count;
        const char* expected;
    } cases[] = {
        {400, 30000, 0, "48.00"}, {400, 30000, 1, "48.00"},  {400, 30000, 2, "96.00"},
        {333, 27000, 0, "44.40"}, {1000, 7, 0, "514285.71"}, {0, 30000, 1, "--,--"},
        {400, 0, 1, "--,--"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpeedFormat(c.length, c.ms, c.count), c.expected)
            << c.length << " " << c.ms << " " << c.count;
    // EXPECT_EQ does not leave the function on a mismatch, so this line is reached even when a row
    // fails.
    QLocale::setDefault(previous);
}

TEST(FormatLapTime, EachMode) {
    // Without a length only the time is shown, and a zero time in a mode with speed gives unit
    // labels in place of numbers.
    struct Case {
        int ms;
        // An int, so that the table can hold 4 and -1, which match no mode.
        int mode;
        int length;
        int count;
        const char* expected;
    } cases[] = {
        {83456, ShowLaptimeTime, 400, 1, "1:23:456"},
        {0, ShowLaptimeTime, 400, 1, "--:---"},
        {30000, ShowLaptimeSpeed, 400, 0, "48.00"},
        {30000, ShowLaptimeSpeed, 0, 0, "30:000"},
        {0, ShowLaptimeSpeed, 400, 0, "km/h"},
        {30000, ShowLaptimeTimeAndSpeed, 400, 2, "30:000 / 96.00"},
        {30000, ShowLaptimeTimeAndSpeed, 0, 2, "30:000"},
        {0, ShowLaptimeTimeAndSpeed, 400, 2, "sek / km/h"},
        {30000, 4, 400, 1, "Error"},
        {30000, -1, 400, 1, "Error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatLapTime(c.ms, ShowLaptime(c.mode), c.length, c.count), c.expected)
            << "mode " << c.mode << " ms " << c.ms << " length " << c.length;
}

TEST(FormatLapTime, ModeZeroThrows) {
    try {
        FormatLapTime(30000, ShowLaptimeNone, 400, 1);
        FAIL() << "no exception";
    } catch (const TextException& e) {
        EXPECT_EQ(e.text(), "Wrong eHowToShowLapTime");
    }
}

namespace {
// Parses json as one JSON string value; false when it is not one.
bool ParseJsonString(const std::string& json, std::string& decoded) {
    rapidjson::Document doc;
    // RapidJSON lets ill-formed UTF-8 through unless this flag is set, and the broken-byte test
    // relies on its refusal.
    doc.Parse<rapidjson::kParseValidateEncodingFlag>(json.c_str(), json.size());
    if (doc.HasParseError() || !doc.IsString())
        return false;
    decoded.assign(doc.GetString(), doc.GetStringLength());
    return true;
}
} // namespace

TEST(MakeJSONstring, ExactText) {
    // An empty input becomes null, not an empty string. The literals are cut before "berg" because
    // a hex escape would swallow the b and e after it.
    struct Case {
        std::string in;
        std::string expected;
    } cases[] = {
        {"", "null"},
        {"a/b", "\"a\\/b\""},
        {"Anna", "\"Anna\""},
        {"a\"b\\c\t", "\"a\\\"b\\\\c\\t\""},
        {"\r\n\b\f", "\"\\r\\n\\b\\f\""},
        {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
        {"\xc3\x85sa \xc3\x96"
         "berg",
         "\"\xc3\x85sa \xc3\x96"
         "berg\""},
        {"a\xff", "\"a\\ufffd\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeJSONstring(c.in), c.expected) << c.in;
}

TEST(MakeJSONstring, DecodesBackToTheSameText) {
    std::string allAscii;
    for (int c = 1; c < 0x80; ++c)
        allAscii += char(c);
    // The explicit length 10 keeps the bytes behind the NUL. The empty string is absent because it
    // encodes as null, which ParseJsonString refuses.
    const std::string texts[] = {
        "a\"b\\c\t", allAscii, std::string("nul\0inside", 10), "</script>", "\xe2\x82\xac \xf0\x9f\x8f\x81",
        "\"",        "\\",
    };
    for (const auto& text : texts) {
        std::string decoded;
        ASSERT_TRUE(ParseJsonString(MakeJSONstring(text), decoded)) << MakeJSONstring(text);
        EXPECT_EQ(decoded, text);
    }
}

TEST(MakeJSONstring, BrokenUtf8StillGivesValidJson) {
    // In order: a byte UTF-8 does not use, a cut-off sequence, an overlong slash, a surrogate, a
    // code point above U+10FFFF and a lone continuation byte.
    const std::string broken[] = {"a\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "x\x80y"};
    for (const auto& text : broken) {
        std::string decoded;
        EXPECT_TRUE(ParseJsonString(MakeJSONstring(text), decoded)) << MakeJSONstring(text);
    }
    EXPECT_EQ(MakeJSONstring("x\x80y"), "\"x\\ufffdy\"");
}

TEST(FixName, Normalises) {
    // A letter is raised at the start and after a space, hyphen or apostrophe. Double quotes are
    // dropped without starting a new word, so o"brien" gives Obrien. Outer spaces go, inner double
    // spaces stay.
    struct Case {
        const char* in;
        const char* expected;
    } cases[] = {
        {"anna-lena o'brien", "Anna-Lena O'Brien"},
        {"d'angelo", "D'Angelo"},
        {"O'BRIEN", "O'Brien"},
        {"o\"brien\"", "Obrien"},
        {"james'", "James'"},
        {"jean-o'neil", "Jean-O'Neil"},
        {"a''b", "A''B"},
        {"  ANNA  ", "Anna"},
        {"anna  lena", "Anna  Lena"},
        {"\"erik\"", "Erik"},
        {"karl-erik von essen", "Karl-Erik Von Essen"},
        {"\xc3\xa5sa \xc3\xb6"
         "berg",
         "\xc3\x85sa \xc3\x96"
         "berg"},
        {"jean-", "Jean-"},
        {"a--b", "A--B"},
        {"anna -lena", "Anna -Lena"},
        {"", ""},
        {"'", "'"},
        {"\"", ""},
    };
    for (const auto& c : cases) {
        QString name = QString::fromUtf8(c.in);
        FixName(name);
        EXPECT_EQ(name, QString::fromUtf8(c.expected)) << c.in;
    }
}

TEST(CheckValidCharacter, RejectsQuotes) {
    EXPECT_TRUE(CheckValidCharacter("Anna-Lena"));
    EXPECT_TRUE(CheckValidCharacter(""));
    EXPECT_FALSE(CheckValidCharacter("O'Brien"));
    EXPECT_FALSE(CheckValidCharacter("a\"b"));
}

TEST(GetValueFromPacket, FindsValues) {
    // A key matches only at the start or right after a comma, so id finds 7 and not the 5 of aid.
    struct Case {
        const char* packet;
        const char* key;
        const char* expected;
    } cases[] = {
        {"x=1,y=2,", "x", "1"},     {"x=1,y=2,", "y", "2"},       {"x=,y=2,", "x", ""},
        {"aid=5,id=7,", "id", "7"}, {"name=a=b,", "name", "a=b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetValueFromPacket(c.packet, c.key), c.expected) << c.packet << " " << c.key;
}

TEST(GetValueFromPacket, MissingKeyOrCommaThrows) {
    // Even the last value needs its closing comma. The endpos message quotes just the text after
    // the key, here 2.
    struct Case {
        const char* packet;
        const char* key;
        const char* message;
    } cases[] = {
        {"x=1,y=2", "y", "Can't find endpos in 2"},
        {"x=1,", "z", "Can't find key z= in x=1,"},
        {"aid=5,", "id", "Can't find key id= in aid=5,"},
    };
    for (const auto& c : cases) {
        try {
            GetValueFromPacket(c.packet, c.key);
            ADD_FAILURE() << "no exception for " << c.packet;
        } catch (const TextException& e) {
            EXPECT_EQ(e.text(), c.message);
        }
    }
}

TEST(StretchBltFitSize, FitsTheBoxKeepingTheRatio) {
    // The size is scaled until one side meets the box, and the other is truncated: 800x200 in
    // 375x150 gives 375 * 200 / 800 = 93.75, so 93. A box side of zero or less, or a zero size,
    // leaves both numbers unchanged.
    struct Case {
        int boxW, boxH, w, h, expectedW, expectedH;
    } cases[] = {
        {210, 200, 100, 90, 210, 189}, {375, 150, 800, 200, 375, 93},
        {100, 100, 50, 50, 100, 100},  {100, 300, 10, 10, 100, 100},
        {300, 100, 10, 10, 100, 100},  {40000, 30000, 60000, 60000, 30000, 30000}, // products beyond 32 bits
        {0, 100, 50, 40, 50, 40},      {100, -1, 50, 40, 50, 40},
        {100, 100, 0, 40, 0, 40},      {100, 100, 50, 0, 50, 0},
    };
    for (const auto& c : cases) {
        int w = c.w, h = c.h;
        StretchBltFitSize(c.boxW, c.boxH, w, h);
        EXPECT_EQ(w, c.expectedW) << c.boxW << "x" << c.boxH << " " << c.w << "x" << c.h;
        EXPECT_EQ(h, c.expectedH) << c.boxW << "x" << c.boxH << " " << c.w << "x" << c.h;
    }
}
