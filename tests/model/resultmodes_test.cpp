/*
 * Checks that the list of result modes offered for an activity, its texts and the conversion
 * between a list index and a mode with its lap count all agree. WithLapModes writes down the
 * expected list, where the place of an entry is its index, and ExpectList walks it in both
 * directions. The tests cover a single activity with and without the number of laps, and a group
 * with heats.
 */
#include "keldra/model/resultmodes.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/languagefile.h"
#include "tests/model/competition.h"

#include <gtest/gtest.h>

namespace {
// Modes that take no lap count are expected to report 1 lap, so laps is never 0 here.
struct Entry {
    const char* mode;
    int laps;
};

// "DiffTime", then "BestLap" over 1 to 5 laps, each with "BestLapHerring" when asked.
std::vector<Entry> WithLapModes(std::vector<Entry> head, bool herring) {
    // The herring bone entries are mixed in, not added at the end: after a head of six, DiffTime
    // is 6, BestLap over 1 lap is 7, BestLapHerring over 1 lap is 8 and BestLap over 2 laps is 9.
    head.push_back({"DiffTime", 1});
    for (int n = 1; n <= 5; ++n) {
        head.push_back({"BestLap", n});
        if (herring)
            head.push_back({"BestLapHerring", n});
    }
    return head;
}

void ExpectList(const std::vector<Entry>& expected, bool withNumberOfLaps, const Activity* a) {
    // The loop below visits only the expected entries, so this size check is what notices extra
    // ones at the end.
    EXPECT_EQ(ResultModes::Texts(withNumberOfLaps, a).size(), static_cast<qsizetype>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        QString mode;
        // Starts at a value no entry has, so a call that leaves laps untouched fails the
        // comparison.
        int laps = -1;
        ResultModes::FromIndex(static_cast<int>(i), mode, laps, withNumberOfLaps, a);
        EXPECT_EQ(mode, QString::fromLatin1(expected[i].mode)) << i;
        EXPECT_EQ(laps, expected[i].laps) << i;
        EXPECT_EQ(ResultModes::ToIndex(mode, laps, withNumberOfLaps, a), static_cast<int>(i)) << i;
    }
}
} // namespace

TEST(ResultModeList, LeafWithoutNumberOfLaps) {
    RaceBuilder leaf;
    ExpectList(WithLapModes({{"Position", 1}}, false), false, &leaf.activity());
    EXPECT_EQ(ResultModes::ToIndex("BestLap", 0, false, &leaf.activity()), 2); // 0 laps read as 1
    // The wording is compared below, so the English texts have to be loaded first. A single lap is
    // not spelled out: "BestLap" stands for 1 lap and the count appears from 2 on.
    ASSERT_TRUE(CMiString::LoadFromFile(LanguageFilePath("en")));
    const QStringList texts = ResultModes::Texts(false, &leaf.activity());
    EXPECT_EQ(texts.mid(0, 4), (QStringList{"Position", "DiffTime", "BestLap", "BestLap 2 laps"}));
    CMiString::LoadFromFile(QString()); // back to no texts
}

TEST(ResultModeList, LeafWithNumberOfLaps) {
    // No activity is given at all, and the result is the list for a single activity with
    // NumberOfLaps in second place.
    ExpectList(WithLapModes({{"Position", 1}, {"NumberOfLaps", 1}}, false), true, nullptr);
}

TEST(ResultModeList, GroupWithHerringBone) {
    Competition race(QStringLiteral("Point"));
    race.AddHeat(11, "A");
    race.AddHeat(12, "B");
    // The expected list contains the herring bone entries, which holds only if this group allows
    // them, so the test stops here if it does not.
    ASSERT_TRUE(race.activity().AllowHerringBoneCalculateResult());
    const std::vector<Entry> expected = WithLapModes({{"Position", 1},
                                                      {"Point", 1},
                                                      {"PointBestTime", 1},
                                                      {"PointRandom", 1},
                                                      {"PointStartPos", 1},
                                                      {"PointPriority", 1}},
                                                     true);
    ExpectList(expected, true, &race.activity()); // NumberOfLaps is not offered for a group
}
