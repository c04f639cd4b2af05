#include "keldra/model/resultmodes.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/languagefile.h"
#include "tests/model/competition.h"

#include <gtest/gtest.h>

namespace {
struct Entry {
    const char* mode;
    int laps;
};

void ExpectList(const std::vector<Entry>& expected, bool withNumberOfLaps, const Activity* a) {
    EXPECT_EQ(ResultModes::Texts(withNumberOfLaps, a).size(), static_cast<qsizetype>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        QString mode;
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
    ExpectList({{"Position", 1},
                {"DiffTime", 1},
                {"BestLap", 1},
                {"BestLap", 2},
                {"BestLap", 3},
                {"BestLap", 4},
                {"BestLap", 5}},
               false, &leaf.activity());
    EXPECT_EQ(ResultModes::ToIndex("BestLap", 0, false, &leaf.activity()), 2); // 0 laps read as 1
    ASSERT_TRUE(CMiString::LoadFromFile(LanguageFilePath("en")));
    const QStringList texts = ResultModes::Texts(false, &leaf.activity());
    EXPECT_EQ(texts.mid(0, 4), (QStringList{"Position", "DiffTime", "BestLap", "BestLap 2 laps"}));
    CMiString::LoadFromFile(QString()); // back to no texts
}

TEST(ResultModeList, LeafWithNumberOfLaps) {
    ExpectList({{"Position", 1},
                {"NumberOfLaps", 1},
                {"DiffTime", 1},
                {"BestLap", 1},
                {"BestLap", 2},
                {"BestLap", 3},
                {"BestLap", 4},
                {"BestLap", 5}},
               true, nullptr);
}

TEST(ResultModeList, GroupWithHerringBone) {
    Competition race(QStringLiteral("Point"));
    race.AddHeat(11, "A");
    race.AddHeat(12, "B");
    ASSERT_TRUE(race.activity().AllowHerringBoneCalculateResult());
    std::vector<Entry> expected{{"Position", 1},    {"Point", 1},         {"PointBestTime", 1},
                                {"PointRandom", 1}, {"PointStartPos", 1}, {"PointPriority", 1},
                                {"DiffTime", 1}};
    for (int n = 1; n <= 5; ++n) {
        expected.push_back({"BestLap", n});
        expected.push_back({"BestLapHerring", n});
    }
    ExpectList(expected, true, &race.activity()); // NumberOfLaps is not offered for a group
}
