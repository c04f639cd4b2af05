// Lap-time texts and JSON strings are made for every participant on every refresh and
// every published result, so they must stay cheap.
#include "keldra/util/format.h"

#include <benchmark/benchmark.h>
#include <string>

static void BM_TimeFormat(benchmark::State& state) {
    int ms = 83456;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TimeFormat(ms));
        ms = (ms + 7919) % 600000;
    }
}
BENCHMARK(BM_TimeFormat);

static void BM_FormatLapTimeTimeAndSpeed(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatLapTime(30123, ShowLaptimeTimeAndSpeed, 400, 1));
}
BENCHMARK(BM_FormatLapTimeTimeAndSpeed);

static void BM_MakeJSONstring(benchmark::State& state) {
    const std::string name = "Anna-Lena \xc3\x96"
                             "berg / Kart Club \"Norr\"";
    for (auto _ : state)
        benchmark::DoNotOptimize(MakeJSONstring(name));
}
BENCHMARK(BM_MakeJSONstring);

BENCHMARK_MAIN();
