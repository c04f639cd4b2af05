/*
 * Runs three text helpers over tables of input and expected output, without a database or a page.
 * FormatChecked fills a pattern or shows it raw, SelectNumber finds a number in a list and may
 * rewrite it, and ServiceText turns UTF-8 bytes into text.
 */
#include "keldra/publish/servicetext.h"
#include "quorlap/wizard/wizardtext.h"

#include <gtest/gtest.h>

TEST(WizardText, PatternsAreFilledOrShownWithTheirArguments) {
    struct Case {
        const char* pattern;
        QStringList args;
        const char* shown;
    };
    const Case cases[] = {
        {"Drop-in %s min%s%s", {"17", " ", "Kids"}, "Drop-in 17 min Kids"},
        {"BestLap %d laps", {"3"}, "BestLap 3 laps"},
        {"%d%% of %ld", {"5", "20"}, "5% of 20"},
        // Too few, too many, or text where a number belongs: the pattern and the arguments.
        {"Drop-in %s min%s%s", {"17"}, "Drop-in %s min%s%s 17"},
        {"Drop-in", {"17", "Kids"}, "Drop-in 17 Kids"},
        {"BestLap %d laps", {"x"}, "BestLap %d laps x"},
        {"%s%s%s%s", {"a", "b", "c"}, "%s%s%s%s a b c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatChecked(c.pattern, c.args), QString::fromUtf8(c.shown)) << c.pattern;
}

TEST(WizardText, NumericListsSelectTheStoredTextOrStoreTheFallback) {
    struct Case {
        QStringList entries;
        int value;
        int fallback;
        int selected;
        int stored;
    };
    const QStringList raceLength = NumberRange(30, 120, 5) + NumberRange(180, 600, 60);
    const QStringList heatLength = NumberRange(1, 25) + NumberRange(25, 100, 5);
    // 73 is not in the list, so the entry at fallback 5 is taken and its 55 (30, 35, 40, 45, 50,
    // 55) is stored. 25 occurs twice in heatLength, at 24 and 25, and the first wins. An empty
    // list selects -1 and leaves the value alone.
    const Case cases[] = {
        {raceLength, 73, 5, 5, 55},
        {raceLength, 70, 5, 8, 70},
        {raceLength, 240, 5, 20, 240},
        {heatLength, 25, 0, 24, 25},
        {heatLength, 0, 0, 0, 1},
        {QStringList{"0"}, 1, 1, 0, 0}, // a fallback past the list takes its first entry
        {QStringList{}, 9, 0, -1, 9},
    };
    EXPECT_EQ(raceLength.size(), 27);
    EXPECT_EQ(heatLength.size(), 41);
    for (const Case& c : cases) {
        // SelectNumber writes through its argument, so each case works on a copy.
        int value = c.value;
        EXPECT_EQ(SelectNumber(c.entries, value, c.fallback), c.selected) << c.value;
        EXPECT_EQ(value, c.stored) << c.value;
    }
}

TEST(WizardText, ServiceTextsDecodeSafely) {
    struct Case {
        const char* what;
        std::string utf8;
        QString text;
    };
    // A broken sequence gives one underscore, not one per byte, and the z after it survives. The
    // literal is split before "b", which would otherwise count as a hex digit of the escape; the
    // zero byte needs the explicit length 3.
    const Case cases[] = {
        {"plain", "Anna", "Anna"},
        {"Swedish letters", "\xC3\x85sa \xC3\xB6", QString::fromUtf8("Åsa ö")},
        {"outside Latin-1", "5\xE2\x82\xAC", "5_"},
        {"four bytes",
         "a\xF0\x9F\x98\x80"
         "b",
         "a_b"},
        {"cut off at the end", "ab\xC3", "ab_"},
        {"cut off in the middle", "a\xE2\x82z", "a_z"},
        {"stray continuation", "a\x80z", "a_z"},
        {"invalid lead", "a\xFFz", "a_z"},
        {"code point 0", std::string("a\0z", 3), "a_z"},
        {"overlong", "a\xC1\x81z", "a_z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServiceText(c.utf8), c.text) << c.what;
}
