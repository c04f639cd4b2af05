/*
 * Checks how a date-time value prints, parses, replaces its parts and compares. Parsing and
 * setting work on top of the time a value already holds, so these tests start from a known time
 * and read the whole text back to see which parts were kept.
 */
#include "keldra/util/micdatetime.h"

#include <gtest/gtest.h>

namespace {
// A text that fails to parse marks the test as failed, but the value is still returned and the
// caller goes on.
MiCDateTime At(const char* text) {
    MiCDateTime t;
    EXPECT_TRUE(t.SetAsDateTime(text, MiCDateTime::DateAndTime)) << text;
    return t;
}
} // namespace

TEST(MiCDateTime, TextFormsPadWithZeros) {
    MiCDateTime t;
    t.Set(2026, 12, 8, 1, 2, 3, 0, 45);
    EXPECT_EQ(t.GetAsString(), "2026-12-08 01:02:03.000045");
    EXPECT_EQ(t.GetAsTimeString(), "01:02:03");
    EXPECT_EQ(t.GetAsDateString(), "2026-12-08");
}

TEST(MiCDateTime, ParseCases) {
    struct Case {
        const char* text;
        MiCDateTime::TypeOperation type;
        bool ok;
        const char* expected; // GetAsString after parsing onto 2020-05-06 07:08:09.000011
    } cases[] = {
        {"2026-12-08 01:02:03.000045", MiCDateTime::DateAndTime, true, "2026-12-08 01:02:03.000045"},
        {"2026-12-08 01:02:03", MiCDateTime::DateAndTime, true, "2026-12-08 01:02:03.000011"},
        {"2026-12-08 01:02:03.5", MiCDateTime::DateAndTime, true, "2026-12-08 01:02:03.000005"},
        {"2026-12-08T01:02:03", MiCDateTime::DateAndTime, false, "2020-05-06 07:08:09.000011"},
        {"2026-12-0801:02:03.1", MiCDateTime::DateAndTime, false, "2020-05-06 07:08:09.000011"},
        {"2026-12-08", MiCDateTime::DateAndTime, false, "2020-05-06 07:08:09.000011"},
        {"2026-12-08", MiCDateTime::DateOnly, true, "2026-12-08 07:08:09.000011"},
        {"12:34:56", MiCDateTime::TimeOnly, true, "2020-05-06 12:34:56.000011"},
        {"12:34", MiCDateTime::TimeOnly, false, "2020-05-06 07:08:09.000011"},
        {"2026-12-08", static_cast<MiCDateTime::TypeOperation>(3), false, "2020-05-06 07:08:09.000011"},
    };
    // A fraction is read as a plain count of microseconds, so ".5" gives 000005, and a missing
    // fraction keeps the old 000011. A refused text must leave the whole value as it was.
    for (const auto& c : cases) {
        MiCDateTime t = At("2020-05-06 07:08:09.000011");
        EXPECT_EQ(t.SetAsDateTime(c.text, c.type), c.ok) << c.text;
        EXPECT_EQ(t.GetAsString(), c.expected) << c.text;
    }
}

TEST(MiCDateTime, OutOfRangePartsKeepCurrentParts) {
    MiCDateTime t = At("2020-05-06 07:08:09.000000");
    // Year 999, month 13, day 0, hour 24, minute 60 and second 61 are each refused on their own;
    // the 7 microseconds are still taken.
    t.Set(999, 13, 0, 24, 60, 61, 0, 7);
    EXPECT_EQ(t.GetAsString(), "2020-05-06 07:08:09.000007");
}

TEST(MiCDateTime, Comparisons) {
    const MiCDateTime a = At("2026-12-08 10:00:00.000001");
    const MiCDateTime b = At("2026-12-08 10:00:00.000002");
    const MiCDateTime c = At("2026-12-08 23:59:59.000000");
    const MiCDateTime d = At("2026-12-09 00:00:00.000000");
    EXPECT_NE(a, b);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    // The call reads from left to right: c.IsOtherDateLess(d) is true when c's day comes before
    // d's. The time of day plays no part.
    EXPECT_FALSE(a.IsOtherDateLess(c));
    EXPECT_FALSE(c.IsOtherDateLess(a));
    EXPECT_TRUE(c.IsOtherDateLess(d));
    EXPECT_TRUE(a.IsOtherDateEqual(c));
    EXPECT_FALSE(c.IsOtherDateEqual(d));
}
