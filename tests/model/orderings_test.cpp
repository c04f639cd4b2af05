// The orderings handed to std::sort must be strict weak orderings; otherwise the
// sort may read past the range. Random small sets with many ties check the axioms.
#include "tests/model/racebuilder.h"
#include "tests/model/strictweak.h"

#include <gtest/gtest.h>
#include <random>

TEST(Orderings, ParticipantOrderIsStrictWeak) {
    std::mt19937 random(20240601);
    for (int round = 0; round < 30; ++round) {
        // owned keeps the participants alive; items holds plain pointers to them, which stay valid
        // as owned grows.
        std::vector<std::unique_ptr<ParticiPant>> owned;
        std::vector<const ParticiPant*> items;
        for (int i = 0; i < 24; ++i) {
            owned.push_back(std::make_unique<ParticiPant>(nullptr, "", "", i, 0, i + 1));
            // With 2 * 4 * 4 = 32 combinations of flag, start and result position for 24
            // participants, ties are common.
            owned.back()->SetDisq(random() % 2);
            owned.back()->SetStartPosition(static_cast<int>(random() % 4));
            owned.back()->SetResultPosition(static_cast<int>(random() % 4));
            items.push_back(owned.back().get());
        }
        // The lambda compares the participants themselves; comparing the pointers would only order
        // addresses.
        ExpectStrictWeakOrder(
            items, [](const ParticiPant* a, const ParticiPant* b) { return *a < *b; }, "participant");
    }
}

TEST(Orderings, ChildAndHeatOrdersAreStrictWeak) {
    CountFirstLapScope scope(false);
    std::mt19937 random(7);
    // 0 stands for a heat whose driver gets no passings at all.
    const int64_t bestLaps[] = {0, 40000, 65535, 70000};
    for (int round = 0; round < 20; ++round) {
        std::vector<std::unique_ptr<RaceBuilder>> heats;
        std::vector<const Activity*> items;
        for (int i = 0; i < 20; ++i) {
            // Twenty heats share the ids 0 to 4, so some heats tie even on id.
            heats.push_back(std::make_unique<RaceBuilder>(
                QStringLiteral("BestLap"), QStringLiteral("Finished"), static_cast<int>(random() % 5)));
            Activity& a = heats.back()->activity();
            a.SetGroupSet(static_cast<int>(random() % 3));
            a.SetGrouping(static_cast<int>(random() % 3));
            a.name = std::string(1, random() % 2 ? 'A' : 'B');
            const int64_t best = bestLaps[random() % 4];
            // Passings at 0 and best make one lap of exactly that length, as the first passing
            // only starts the clock under CountFirstLapScope(false).
            ParticiPant* p = heats.back()->Driver(1);
            if (best > 0)
                heats.back()->Laps(p, {0, best});
            items.push_back(&a);
        }
        ExpectStrictWeakOrder(items, Activity::ChildOrderLess, "children");
        ExpectStrictWeakOrder(items, Activity::HeatFasterThan, "heats");
    }
}
