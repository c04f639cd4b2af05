// Results, start lists and published standings sort the whole field on every refresh:
// a field of 500 drivers with 50 laps each, once in each result mode.
#include "fixtures/competition.h"

#include <benchmark/benchmark.h>
#include <random>

namespace {
constexpr int kDrivers = 500;
constexpr int kLaps = 50;
constexpr int kHeats = 5;

// Ties a result mode's name to the Activity method that sorts for it. With group true the laps are
// driven in five heats beside the field, with false in the field itself.
struct Mode {
    const char* name;
    void (Activity::*order)();
    bool group;
};

// Five rows share ParticiPantOrderPoint and differ only by name, which is handed to the
// Competition, so the name must be right for the row to measure its own mode.
const Mode kModes[] = {
    {"Position", &Activity::ParticiPantOrderPosition, true},
    {"BestLap", &Activity::ParticiPantOrderQualify, false},
    {"NumberOfLaps", &Activity::ParticiPantOrderLapResult, false},
    {"DiffTime", &Activity::ParticiPantOrderDiffTime, false},
    {"Point", &Activity::ParticiPantOrderPoint, true},
    {"PointBestTime", &Activity::ParticiPantOrderPoint, true},
    {"PointRandom", &Activity::ParticiPantOrderPoint, true},
    {"PointStartPos", &Activity::ParticiPantOrderPoint, true},
    {"PointPriority", &Activity::ParticiPantOrderPoint, true},
    {"BestLapHerring", &Activity::ParticiPantOrderQualifyHerring, true},
};

void Race(RaceBuilder& race, ParticiPant* p, std::mt19937& random) {
    int64_t t = 0;
    // One passing at 0 and 50 more, each 40000 to 42999 after the one before, bound 50 laps.
    race.Pass(p, t);
    for (int lap = 0; lap < kLaps; ++lap)
        race.Pass(p, t += 40000 + static_cast<int64_t>(random() % 3000));
    p->SetNewLaps(true);
}

void BM_Ordering(benchmark::State& state) {
    const Mode& mode = kModes[state.range(0)];
    CountFirstLapScope scope(false);
    // The fixed seed starts each mode from the same sequence of draws, run after run.
    std::mt19937 random(500);
    Competition race(QString::fromLatin1(mode.name));
    race.SetRule(0, "", "3,1,2");
    std::vector<RaceBuilder*> heats;
    if (mode.group)
        for (int h = 0; h < kHeats; ++h)
            heats.push_back(
                &race.AddHeat(11 + h, "Heat " + std::to_string(h + 1), QStringLiteral("BestLap")));
    RaceBuilder& field = race.group();
    for (int person = 1; person <= kDrivers; ++person) {
        // Both numbers are drawn with repeats, 1 to 500 and 0 to 39, so several drivers can share
        // a value.
        ParticiPant* p = race.Place(field, person, static_cast<int>(random() % kDrivers) + 1,
                                    static_cast<int>(random() % 40));
        if (!mode.group) {
            Race(field, p, random);
            continue;
        }
        // Every driver races every heat.
        for (RaceBuilder* heat : heats) {
            // In the group modes this makes 500 x 5 entries of 51 passings, 127,500 in all,
            // against 25,500 without heats.
            ParticiPant* h = race.Place(*heat, person, static_cast<int>(random() % 100) + 1,
                                        static_cast<int>(random() % 10));
            Race(*heat, h, random);
        }
    }
    auto& list = race.activity().GetParticipants();
    for (auto _ : state) {
        // The list is the activity's own, so shuffling it undoes the order left by the previous
        // iteration; otherwise later iterations would sort a field already in order. The pause
        // keeps the shuffle out of the time.
        state.PauseTiming();
        std::shuffle(list.begin(), list.end(), random);
        state.ResumeTiming();
        (race.activity().*mode.order)();
        benchmark::DoNotOptimize(list.front().get());
    }
    state.SetLabel(mode.name);
}
} // namespace

// DenseRange includes both ends, hence the minus one: the arguments 0 to 9 index the ten modes.
BENCHMARK(BM_Ordering)->DenseRange(0, static_cast<int>(std::size(kModes)) - 1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
